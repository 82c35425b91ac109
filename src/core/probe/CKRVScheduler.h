#pragma once

#include "CKRVDbUpProbe.h"
#include "ProbeTypes.h"

#include "core/storage/CKRVDvxArray.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>

#include <functional>
#include <memory>

class CKRVDvxArray;
class CKRVProbeWorker;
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
//   STATUS_PROBING) and when its result has been taken over.
// - alertRaised(): a check failed and counts as an outage (see
//   CKRVAlertPolicy); show the alert (flash, tray, pop-up).
// - fileError(text): the host update or the automatic lock could not open or
//   write the database's file; the entry was not changed by that step. Show
//   it (the same text again is the same failure).
// - log lines go to CKRVLogger (OnProbeLog), not through this class.
//
// Due probes wait in list order until one of parallelChecks log-ons is free
// and then run on CKRVProbeWorker; their reports arrive here as queued
// signals (carrying ProbeResult by value, with the check's log line) connected
// to OnProbeFinished. A probe is handed to the worker, and a result taken over, only
// while an entry still holds its probeId with status STATUS_PROBING: a
// database deleted, disabled, refreshed from its file or reloaded meanwhile
// is not logged on to, or its result is dropped (a rename keeps it).
class CKRVScheduler : public QObject {
    Q_OBJECT
public:
    // The current time; replaceable for tests.
    using Clock = std::function<QDateTime()>;

    explicit CKRVScheduler(CKRVDvxArray &list, QObject *parent = nullptr);
    ~CKRVScheduler() override;

    // One scheduler run: starts a probe for every enabled entry that is due
    // and has no probe running. Re-entrant calls return at once.
    void Run();

    // Ends checking for good: waiting probes are forgotten, running ones are
    // left to end on their own and their results dropped. Run() does
    // nothing afterwards.
    void Stop();

    // The check timer's period: timeSlider seconds, 10 when 0.
    static int TimerPeriodMs();

    void SetClock(Clock clock);
    QDateTime Now() const;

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
    // Probes handed to the worker whose result has not arrived, and probes
    // waiting for a free log-on.
    int InFlight() const { return m_inFlight.size(); }
    int Waiting() const { return m_pending.size(); }
    const CKRVProbeWorker &Worker() const { return *m_worker; }

public slots:
    // Takes a probe's result over (see the class comment), then frees the
    // slot. A probeId outside the slots is ignored with a warning.
    void OnProbeFinished(int probeId, const ProbeResult &result);
    // Passes a probe's log line to CKRVLogger.
    void OnProbeLog(int kind, const QString &text);
    // CKRVMailQueue::mailFinished, connected queued: the entry waiting for
    // this outage mail records it as sent (outage.lastMailUtcMs, on this
    // scheduler's clock) only when the server accepted it, and waits no more.
    void OnMailFinished(quint64 id, int kind, bool accepted, qint64 acceptedAtUtcMs);

signals:
    void entryChanged(const QString &description);
    void alertRaised();
    void fileError(const QString &text);
    // Every due entry of this run has its probe started.
    void runFinished();
    // A result was taken over into entry (the check's history and metrics
    // listen here).
    void resultTaken(const tagDVXARRAY &entry, const ProbeResult &result);
    // A result arrived, or a waiting probe was cancelled; applied is false
    // when it was dropped as stale or cancelled.
    void resultHandled(int probeId, bool applied);

private:
    class Relay;
    // The error text of a file that could not be opened, else empty.
    QString HostUpdate(tagDVXARRAY &entry, const QString &detectedHost);
    // Without a usable Oracle client: the rows say why, the log once an hour.
    void ClientMissing(const QString &reason, const QDateTime &now);
    // Hands waiting probes to the worker while log-ons are free; cancels
    // those whose entry no longer waits for them.
    void Dispatch();

    CKRVDvxArray &m_list;
    QList<std::shared_ptr<CKRVDbUpProbe>> m_probeSlots;
    std::shared_ptr<Relay> m_relay;
    std::unique_ptr<CKRVProbeWorker> m_worker;
    QList<int> m_pending; // slots waiting for a free log-on, in list order
    QSet<int> m_inFlight; // slots handed to the worker
    Clock m_clock;
    QDateTime m_clientNoticeAt; // the last notice of a missing client
    bool m_inRun = false;
};
