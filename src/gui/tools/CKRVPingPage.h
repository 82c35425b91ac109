#pragma once

#include "core/nettools/CKRVPingSeries.h"

#include <QTimer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

class QAction;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableWidget;

// The Ping page: one echo request a second to a host, one row per request,
// with running statistics. Each request runs off the UI thread; the next one
// starts a second after the previous one ended.
class CKRVPingPage : public QWidget {
    Q_OBJECT
public:
    // Sends one request and waits for its reply (called off the UI thread);
    // gives up early when stop turns true.
    using PingFunction =
        std::function<PingResult(const QString &host, int timeoutMs, const std::atomic_bool &stop)>;

    explicit CKRVPingPage(QWidget *parent = nullptr);
    ~CKRVPingPage() override;

    void SetHostName(const QString &host);
    // Replaces the real ICMP request, e.g. to script results.
    void SetPingFunction(PingFunction function);

    void StartPing();
    void StopPing();
    void Copy();
    void ClearRows();
    bool IsStartEnabled() const;
    const CKRVPingSeries &Series() const { return m_series; }

signals:
    // A request's row has been added (or dropped because Start began anew).
    void requestFinished();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    struct Outcome {
        PingResult result;
        QString replyName;
    };

    void OnTimer();
    void AbandonRequest();
    void OnOutcome(quint64 series, const QString &host, const Outcome &outcome);
    void SetPinging(bool pinging);
    void SizeColumns();
    bool ReadTimeout(int &timeoutMs) const;

    QLineEdit *m_hostNameEdit;
    QLineEdit *m_timeoutEdit;
    QPushButton *m_startButton;
    QPushButton *m_stopButton;
    QTableWidget *m_resultList;
    QMenu *m_contextMenu;
    QTimer m_timer;
    CKRVPingSeries m_series;
    PingFunction m_ping;
    int m_timeoutMs = 1000;
    // Tells the rows of the current series from those of an abandoned one.
    quint64 m_seriesNumber = 0;
    // Set to end the request that waits, when Stop or Start abandons it.
    std::shared_ptr<std::atomic_bool> m_stopRequest;
    bool m_running = false;
};
