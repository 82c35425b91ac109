#pragma once

#include "CKRVCheckDecision.h"
#include "CKRVLockKeeper.h"

#include "core/maint/CKRVMaintCalendar.h"
#include "core/probe/CKRVDbUpProbe.h"
#include "core/probe/ProbeTypes.h"
#include "core/storage/CKRVDvxArray.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>

#include <functional>
#include <memory>

class CKRVDvxArray;
class CKRVProbePool;
struct tagDVXARRAY;

// Decides when each database is due, starts its probe and takes the probe's
// result over into the monitor list and the database's file. No widgets: the
// window's view and the headless monitor drive it the same way.
//
// Contract for the driver (UI thread only):
// - own a QTimer with the period TimerPeriodMs() (read anew at each start),
//   call Run() on every tick; stop it around a folder load and start it again
//   afterwards. Run() itself does not touch the timer: restart it when
//   runFinished() arrives if you use a single-shot timer.
// - listen to entryChanged(description) and update that row
//   (UpdateListEntryByDescription): emitted when a check starts (status
//   STATUS_PROBING, waiting for a helper while IsWaiting), when a helper
//   takes it, and when its result has been taken over.
// - alertRaised(description, dbName, kind, text): a database changed its
//   state (CKRVAlertPolicy::AlertKind: down, up again, locked); show the
//   alert (flash, tray, pop-up). A database that stays down raises none.
// - fileError(text): the host update or the automatic lock could not open or
//   write the database's file; the entry was not changed by that step. Show
//   it (the same text again is the same failure).
// - log lines go to CKRVLogger (OnProbeLog), not through this class.
//
// Due probes wait in list order until one of parallelChecks probe helpers is
// free (CKRVProbePool); their results arrive here as signals carrying
// ProbeResult by value, with the check's log line, on OnProbeFinished. A
// probe is sent to a helper, and a result taken over, only while an entry
// still holds its probeId with status STATUS_PROBING: a database deleted,
// disabled or reloaded meanwhile is not logged on to, its running check is
// cancelled at the next run (its helper killed and replaced), or its result
// is dropped (a rename, or a refresh of an enabled entry, keeps it).
//
// Every run also asks the folder's maintenance windows (SetFolder) which
// databases are in one, and keeps each entry's maintUntilUtcMs, maintId and
// maintComment in line: the log says when a window begins and ends for a
// database, and one whose window has just ended is checked in that run, so
// that a database still down starts its outage when the window ends.
//
// The scheduler also watches itself: when no check has completed for three
// timer periods while checks are outstanding, or more than half of the
// helpers were killed or died within one probeTimeout, troubleChanged()
// says why; it says so again, with an empty text, when checks flow again.
class CKRVScheduler : public QObject {
    Q_OBJECT
public:
    // The current time; replaceable for tests.
    using Clock = std::function<QDateTime()>;

    explicit CKRVScheduler(CKRVDvxArray &list, QObject *parent = nullptr);
    ~CKRVScheduler() override;

    // One scheduler run: undoes the locks whose end has come
    // (CKRVLockKeeper), brings the entries' maintenance windows up to date,
    // then starts a probe for every enabled entry that is due and has no
    // probe running. Re-entrant calls return at once.
    void Run();

    // A run that checks the entries named now, due or not, and only them;
    // every entry when descriptions is empty. Disabled entries and those
    // with a check under way are left as they are.
    void CheckNow(const QStringList &descriptions);

    // Ends checking for good: waiting probes are forgotten, running ones'
    // helpers killed. Run() does nothing afterwards.
    void Stop();

    // Cancels every check whose entry no longer waits for it (deleted,
    // disabled, reloaded): waiting ones leave the queue, running ones lose
    // their helper. Run() does this too; a front end calls it right after
    // such a change so no log-on goes on meanwhile.
    void CancelStale();

    // The check timer's period: timeSlider seconds, 10 when 0.
    static int TimerPeriodMs();

    void SetClock(Clock clock);
    QDateTime Now() const;

    // The .dvx folder whose settings hold the maintenance windows; empty
    // for none (no database is in a window then).
    void SetFolder(const QString &folder);

    // Due test of one entry at now: never checked, or checked at least
    // interval minutes ago; an unconfirmed failure (STATUS_UNCONFIRMED) is
    // due again after retrySeconds when that comes sooner. A last check that lies in the future (the clock
    // was set back) counts as due, so no database waits for the clock to
    // catch up. Uses lastCheckedUtcMs; falls back to parsing lastChecked as
    // local time when the instant is missing.
    static bool IsDue(const tagDVXARRAY &entry, const QDateTime &now, int retrySeconds = 30);

    // Probe slots: an entry's probeId indexes them. Slots are only appended.
    int SlotCount() const { return m_probeSlots.size(); }
    // The slot holds a probe that has not reported its result yet (waiting
    // for a free log-on or running).
    bool IsSlotRunning(int probeId) const;
    // The slot's check waits for a free helper (queued, not yet sent): the
    // row shows it waiting, not running.
    bool IsWaiting(int probeId) const;
    // Probes queued or running whose result has not arrived, and of them
    // those waiting for a free helper.
    int InFlight() const { return m_inFlight.size(); }
    int Waiting() const;
    CKRVProbePool &Pool() { return *m_pool; }
    // Why the monitor is in trouble, empty when it is not.
    QString Trouble() const { return m_trouble; }
    // When the last round (every check one run started) was complete.
    QDateTime LastRoundCompleted() const { return m_lastRoundCompleted; }

public slots:
    // Takes a probe's result over (see the class comment), then frees the
    // slot. What the result means is CKRVCheckDecision's to say; this
    // carries the decision's effects out, in their order. A probeId outside
    // the slots is ignored with a warning.
    void OnProbeFinished(int probeId, const ProbeResult &result);
    // Passes a probe's log line to CKRVLogger.
    void OnProbeLog(int kind, const QString &text);
    // CKRVMailQueue::mailFinished, connected queued: the entry waiting for
    // this outage mail records it as sent (outage.lastMailUtcMs, on this
    // scheduler's clock) only when the server accepted it, and waits no more.
    void OnMailFinished(quint64 id, int kind, bool accepted, qint64 acceptedAtUtcMs);

signals:
    void entryChanged(const QString &description);
    void alertRaised(const QString &description, const QString &dbName, int kind, const QString &text);
    // What answered a database changed (its role, its open mode, its
    // instance or host) or its log-on became slow or fast again: one notice,
    // told to the alert channels too, kind naming the alert (OracleDatabaseRoleChanged,
    // ...; CKRVOracleNotices).
    void databaseChanged(const QString &description, const QString &kind, const QString &text);
    void fileError(const QString &text);
    // Every due entry of this run has its probe started.
    void runFinished();
    // The entry went into a maintenance window, out of one, or into another
    // (entryChanged is emitted too).
    void maintenanceChanged(const tagDVXARRAY &entry);
    // A result was taken over into entry (the check's history and metrics
    // listen here).
    void resultTaken(const tagDVXARRAY &entry, const ProbeResult &result);
    // A result arrived, or a probe was cancelled; applied is false when it
    // was dropped as stale or cancelled.
    void resultHandled(int probeId, bool applied);
    // Every check one run started has its result (or was cancelled).
    void roundCompleted(const QDateTime &when);
    // The monitor got into trouble (why) or out of it (empty).
    void troubleChanged(const QString &why);
    // A probe helper was replaced (timeout, crash, exit, protocol, cancel,
    // startup).
    void helperReplaced(const QString &reason);

private:
    // Writes the host found into the file at path, unless it has one or did
    // not read completely; the error text of a file that could not be
    // written, else empty.
    static QString HostUpdate(const QString &path, const QString &dbName, const QString &detectedHost);
    // Hands a ChannelAlert effect to the channels, after the result is shown.
    static void DispatchChannelAlert(const tagDVXARRAY &entry, const CKRVCheckDecision::Effect &effect,
                                     qint64 nowMs);
    // Without a usable Oracle client: the rows say why, the log once an hour.
    void ClientMissing(const QString &reason, const QDateTime &now);
    // A probe of the entry's data as it is now.
    static std::shared_ptr<CKRVDbUpProbe> ProbeOf(const tagDVXARRAY &entry, int slot);
    // Frees a slot whose check will report nothing.
    void Dropped(int slot);
    // A slot's check is over: its round may be complete.
    void SlotDone(int slot);
    void CheckTrouble();
    void SetTrouble(const QString &why);
    // Brings every entry's maintenance state in line with the folder's
    // windows at now; the descriptions whose window ended go to ended.
    void UpdateMaintenance(const QDateTime &now, QSet<QString> &ended);
    // The folder's windows as read last; the calendar is rebuilt only when
    // they change.
    void ReadWindows();
    // The lock keeper's part of a round, its changes announced.
    void KeepLocks(const QDateTime &now);

    CKRVDvxArray &m_list;
    QList<std::shared_ptr<CKRVDbUpProbe>> m_probeSlots;
    CKRVProbePool *m_pool = nullptr;
    QSet<int> m_inFlight;        // slots handed to the pool
    QSet<int> m_shownWaiting;    // of them, those whose rows show them waiting
    QHash<int, int> m_roundOf;   // slot -> the run that started it
    QHash<int, int> m_roundLeft; // run -> its checks without a result
    int m_round = 0;
    QDateTime m_lastRoundCompleted;
    QElapsedTimer m_sinceCompletion; // restarted by every result taken over
    QString m_trouble;
    bool m_stopped = false;
    Clock m_clock;
    QDateTime m_clientNoticeAt; // the last notice of a missing client
    bool m_inRun = false;
    // CheckNow's entries for the run it starts; forceAll: every entry.
    QSet<QString> m_forced;
    bool m_forceAll = false;
    QString m_folder;
    QList<CKRVMaintWindow> m_windowsRead;
    CKRVMaintCalendar m_calendar;
    // Some entry was in a window at the last run: with no windows left it
    // still has to be taken out of it.
    bool m_anyInMaintenance = false;
    // The window each database was last said to be in, by description: a
    // list read again (a reload of the folder) starts without its windows,
    // and finding the same window then is no news.
    QHash<QString, QString> m_announcedWindow;
    CKRVLockKeeper m_locks;
};
