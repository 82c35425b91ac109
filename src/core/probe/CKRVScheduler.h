#pragma once

#include "CKRVDbUpProbe.h"
#include "ProbeTypes.h"

#include "core/storage/CKRVDvxArray.h"

#include <QDateTime>
#include <QList>
#include <QObject>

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
// - alertRaised(): a check failed; show the alert (flash, tray, pop-up).
// - fileError(text): the host update or the automatic lock could not open the
//   database's file; the entry was not changed by that step. Show it.
// - log lines go to CKRVLogger (OnProbeLog), not through this class.
//
// Probes run on one worker thread; their reports arrive here as queued
// signals (carrying ProbeResult by value) connected to OnProbeFinished and
// OnProbeLog. A result is taken over only when an entry still holds its
// probeId with status STATUS_PROBING: a result for a database deleted,
// disabled, refreshed from its file or reloaded meanwhile is dropped (a
// rename keeps it).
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

    // The check timer's period: timeSlider seconds, 10 when 0.
    static int TimerPeriodMs();

    void SetClock(Clock clock);
    QDateTime Now() const;

    // Due test of one entry at now: never checked, or checked at least
    // interval minutes ago. A last check that lies in the future (the clock
    // was set back) counts as due, so no database waits for the clock to
    // catch up. Uses lastCheckedUtcMs; falls back to parsing lastChecked as
    // local time when the instant is missing.
    static bool IsDue(const tagDVXARRAY &entry, const QDateTime &now);

    // Probe slots: an entry's probeId indexes them. Slots are only appended.
    int SlotCount() const { return m_probeSlots.size(); }
    // The slot holds a probe that has not reported its result yet.
    bool IsSlotRunning(int probeId) const;

public slots:
    // Takes a probe's result over (see the class comment), then frees the
    // slot. A probeId outside the slots is ignored with a warning.
    void OnProbeFinished(int probeId, const ProbeResult &result);
    // Passes a probe's log line to CKRVLogger.
    void OnProbeLog(int kind, const QString &text);

signals:
    void entryChanged(const QString &description);
    void alertRaised();
    void fileError(const QString &text);
    // Every due entry of this run has its probe started.
    void runFinished();
    // A result was taken over into entry (the check's history and metrics
    // listen here).
    void resultTaken(const tagDVXARRAY &entry, const ProbeResult &result);
    // A result arrived; applied is false when it was dropped as stale.
    void resultHandled(int probeId, bool applied);

private:
    class Relay;
    // The error text of a file that could not be opened, else empty.
    QString HostUpdate(tagDVXARRAY &entry, const QString &detectedHost);

    CKRVDvxArray &m_list;
    QList<std::shared_ptr<CKRVDbUpProbe>> m_probeSlots;
    std::shared_ptr<Relay> m_relay;
    std::unique_ptr<CKRVProbeWorker> m_worker;
    Clock m_clock;
    bool m_inRun = false;
};
