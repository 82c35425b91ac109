#pragma once

#include <QDialog>

class CKRVPingPage;
class CKRVTnsPing;
class QTabWidget;

// The network tools window: a Tnsping tab and a Ping tab, and a close button.
// Enter runs the active page's main action instead of closing the window.
class CKRVNetworkTools : public QDialog {
    Q_OBJECT
public:
    enum Page { TnsPingPage = 0, PingPage = 1 };

    explicit CKRVNetworkTools(const QString &caption, QWidget *parent = nullptr, int firstPage = TnsPingPage);

    void SetHostName(const QString &host);
    void SetServiceName(const QString &name);

    CKRVTnsPing *TnsPing() const { return m_tnsPing; }
    CKRVPingPage *Ping() const { return m_ping; }

    // What Enter does on the active page.
    void RunMainAction();

    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QTabWidget *m_tabs;
    CKRVTnsPing *m_tnsPing;
    CKRVPingPage *m_ping;
};
