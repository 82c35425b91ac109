#pragma once

#include "CKRVHistoryStats.h"
#include "CheckRecord.h"

#include <QDeadlineTimer>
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
// and the checks go on; the figures then cover this run only. What the file
// did not take waits, in order, and is tried again every few seconds: at
// most kMaxWaitingRows checks, beyond which the oldest are dropped with one
// log line.
//
// Settings/historyDays (default 90) is how many days the file keeps; 0 turns
// the history off. The file is pruned when it is opened and once a day.
//
// Each database's open outage is kept with the alert's state of it (failures
// in a row, confirmed, last mail), so that a restart or a reload of the list
// goes on with it (Outage()); the file's are read first thing at start
// (outagesLoaded()).
//
// The figures' windows are whole hours that move on by the hour: every hour
// the sums before the last day are read from the file again (loaded()).
class CKRVHistory : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<qint64()>; // UTC ms since the epoch

    explicit CKRVHistory(const QString &path, QObject *parent = nullptr);
    // With this clock from the start: the writer's first prune uses it.
    CKRVHistory(const QString &path, Clock clock, QObject *parent = nullptr);
    // Stop(kStopMs) unless stopped before.
    ~CKRVHistory() override;

    void Record(const CheckRecord &record);
    HistoryFigures Figures(const QString &fileName) const;
    // The database's open outage, as this run recorded it or, before its
    // first check, as the file had it; sinceUtcMs 0 when there is none.
    OpenOutage Outage(const QString &fileName) const;
    // The database was disabled: its open outage ends at atUtcMs without a
    // success, in memory at once and in the file behind the pending checks.
    void EndOutage(const QString &fileName, qint64 atUtcMs);
    // A database was renamed: its history, in memory and in the file, goes
    // with it. The checks still waiting are written under the old name
    // first, so none is left behind.
    void Rename(const QString &oldFileName, const QString &newFileName, const QString &newDescription);
    // The folder this run monitors: databases that an earlier dorvex kept
    // under their bare file name become this folder's, in the file and in
    // the figures (CKRVHistoryStore::Claim); outagesLoaded() follows when
    // there were any.
    void Claim(const QString &folder);
    // Reads the sums before the last day from the file again, as happens
    // every hour; loaded() follows.
    void ReloadFigures();
    // Hands every queued check to the writer and waits until it is handled.
    void Flush();
    // Ends the history for good: hands the queued checks to the writer and
    // waits for the file until deadline, never longer. Checks the file has
    // not taken by then are given up with one log line that counts them, and
    // a writer still waiting for a locked file is left to end on its own.
    // True when everything was written. Record() does nothing afterwards.
    bool Stop(QDeadlineTimer deadline);

    // How long the destructor waits for the file.
    static constexpr int kStopMs = 1500;

    const QString &Path() const { return m_path; }
    // The clock of the figures and of the writer (its prune, roll-up and
    // hourly reload).
    void SetClock(Clock clock);
    qint64 NowMs() const { return m_clock(); }

    // Checks waiting in memory at most this long before they are written.
    static constexpr int kBatchDelayMs = 1000;
    static constexpr int kBatchRows = 500;
    // Checks the file did not take wait this long before the next try, and
    // at most this many of them.
    static constexpr int kRetryMs = 5000;
    static constexpr int kMaxWaitingRows = 10000;
    // A check stamped further ahead of the clock than this was stamped by a
    // clock that has been set back since.
    static constexpr qint64 kClockAheadMs = 5 * 60000;

signals:
    // A database's figures changed (a check, or the file's figures arrived).
    void figuresChanged(const QString &fileName);
    // The figures kept in the file have been merged in.
    void loaded();
    // The file's open outages have been read (Outage() knows them).
    void outagesLoaded();

private:
    class Writer;
    struct Shared;
    void StartWriter();
    void SendPending();
    void NoteClock(const CheckRecord &record, qint64 nowMs);

    QString m_path;
    Clock m_clock;
    CKRVHistoryStats m_stats;
    QList<CheckRecord> m_pending;
    QTimer m_batchTimer;
    QThread *m_thread = nullptr;
    Writer *m_writer = nullptr;
    std::shared_ptr<Shared> m_shared;
    bool m_stopped = false;
    bool m_clockNoted = false;
    qint64 m_lastNowMs = 0;
};
