#pragma once

#include "CKRVHistoryStats.h"
#include "CheckRecord.h"

#include <QList>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

class QThread;

// The check history of one run. Record() is called on the UI thread for every
// finished check; the figures of the list's columns change at once, the file
// gets the check in the next batch, written on a thread of its own.
//
// The history never stands in the way of monitoring: a file that is locked,
// full or damaged costs one log line (another only after it has worked again)
// and the checks go on; the figures then cover this run only.
//
// Settings/historyDays (default 90) is how many days the file keeps; 0 turns
// the history off. The file is pruned when it is opened and once a day.
class CKRVHistory : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<qint64()>; // UTC ms since the epoch

    explicit CKRVHistory(const QString &path, QObject *parent = nullptr);
    // Writes what is still queued before it returns.
    ~CKRVHistory() override;

    void Record(const CheckRecord &record);
    HistoryFigures Figures(const QString &fileName) const;
    // A database was renamed: its history, in memory and in the file, goes
    // with it. The checks still waiting are written under the old name
    // first, so none is left behind.
    void Rename(const QString &oldFileName, const QString &newFileName, const QString &newDescription);
    // Hands every queued check to the writer and waits until it is handled.
    void Flush();

    const QString &Path() const { return m_path; }
    void SetClock(Clock clock) { m_clock = std::move(clock); }
    qint64 NowMs() const { return m_clock(); }

    // Checks waiting in memory at most this long before they are written.
    static constexpr int kBatchDelayMs = 1000;
    static constexpr int kBatchRows = 500;

signals:
    // A database's figures changed (a check, or the file's figures arrived).
    void figuresChanged(const QString &fileName);
    // The figures kept in the file have been merged in.
    void loaded();

private:
    class Writer;
    void StartWriter();
    void SendPending();

    QString m_path;
    Clock m_clock;
    CKRVHistoryStats m_stats;
    QList<CheckRecord> m_pending;
    QTimer m_batchTimer;
    QThread *m_thread = nullptr;
    Writer *m_writer = nullptr;
};
