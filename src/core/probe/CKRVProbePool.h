#pragma once

#include "CKRVDbUpProbe.h"
#include "CKRVProbeProtocol.h"
#include "ProbeTypes.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>

class CKRVProbeHelper;

// Runs checks in probe helper processes (dorvex-probe), parallelChecks of
// them, one check per helper at a time, in the order they were started.
// Lives on the UI thread; everything arrives as signals on it.
//
// No log-on can blind or kill the monitor:
// - a helper that has not answered probeTimeout + kGraceSec seconds after its
//   check was sent is killed and replaced; the check fails with "no answer
//   from the Oracle client within N s";
// - a helper that dies during a check (a crash or an exit inside the client)
//   fails that check with "the Oracle client ended unexpectedly (signal 11)"
//   and is replaced;
// - a helper that dies before it is ready is started again with a back-off
//   (1 s, doubling up to a minute), one log line saying why.
// A killed helper leaves nothing behind, so a database never has two
// log-ons in flight.
class CKRVProbePool : public QObject {
    Q_OBJECT
public:
    // Seconds a check gets beyond probeTimeout before its helper is killed:
    // the client's own timeouts come first whenever they work.
    static constexpr int kGraceSec = 5;

    explicit CKRVProbePool(QObject *parent = nullptr);
    // Kills every helper; never waits for a database.
    ~CKRVProbePool() override;

    // Where dorvex-probe is: beside the running program first, then
    // DORVEX_PROBE_HELPER, then the PATH.
    static QString HelperProgram();
    // The bound of a check sent now: probeTimeout + kGraceSec.
    static int BoundSec();

    // Helpers to keep (parallelChecks, 1 to 64). A smaller number retires
    // helpers as they become idle.
    void SetCapacity(int helpers);
    int Capacity() const { return m_capacity; }

    // Queues the check; its result arrives as finished(probeId, ...).
    void Start(int probeId, std::shared_ptr<CKRVDbUpProbe> probe);
    // Forgets the check: a waiting one leaves the queue, a running one has
    // its helper killed and replaced. No result is reported for it. False
    // when the pool does not have it.
    bool Cancel(int probeId);
    // Asked just before a waiting check is sent: false drops it (its
    // database was disabled or deleted meanwhile), reported by dropped().
    // It may replace the probe with one of the entry's current data (edited
    // while it waited).
    using Wanted = std::function<bool(int probeId, std::shared_ptr<CKRVDbUpProbe> &probe)>;
    void SetStillWanted(Wanted wanted) { m_wanted = std::move(wanted); }
    // Kills every helper and forgets every check; nothing is reported
    // afterwards and Start() does nothing.
    void Stop();

    int Waiting() const { return int(m_queue.size()); }
    int Running() const;
    // Helper processes alive now.
    int Helpers() const { return int(m_seats.size()); }
    bool Has(int probeId) const;
    // The check is with a helper now (sent, no answer yet), rather than
    // waiting for a free one.
    bool IsRunning(int probeId) const;

    // Why no check can run now (no usable Oracle client, the helper cannot
    // start); empty while checks run or before the first helper spoke.
    QString Problem() const { return m_problem; }
    // What the last helper to start said about the client.
    const CKRVProbeProtocol::Hello &Client() const { return m_hello; }

    // Helpers killed or died during a check within the last windowSec
    // seconds (cancelled checks not counted).
    int LostWithin(int windowSec) const;

    // The first step of the start-up back-off (tests shorten it).
    void SetBackoffBaseMs(int ms) { m_backoffBaseMs = ms; }

signals:
    void finished(int probeId, const ProbeResult &result);
    // A waiting check was sent to a helper: it runs now.
    void sent(int probeId);
    // A waiting check was dropped because it was no longer wanted.
    void dropped(int probeId);
    // A helper was replaced; reason: "timeout", "crash", "exit", "protocol",
    // "cancel" or "startup".
    void helperReplaced(const QString &reason);
    // Problem() changed.
    void problemChanged(const QString &problem);
    // A helper said what it found of the client (Client() is filled in).
    void clientKnown();

private:
    struct Job {
        int probeId = -1;
        std::shared_ptr<CKRVDbUpProbe> probe;
    };
    struct Seat {
        CKRVProbeHelper *helper = nullptr;
        Job job; // probeId -1: none
        QTimer *deadline = nullptr;
        int boundSec = 0;
        bool retiring = false; // its input closed: it ends by itself
        bool ready = false;    // said hello
    };

    void Fill();
    void Launch();
    void Dispatch();
    void OnReady(CKRVProbeHelper *helper, const CKRVProbeProtocol::Hello &hello);
    void OnReplied(CKRVProbeHelper *helper, const CKRVProbeProtocol::Reply &reply);
    void OnEnded(CKRVProbeHelper *helper, const QString &why, bool crashed);
    void OnDeadline(CKRVProbeHelper *helper);
    int SeatOf(const CKRVProbeHelper *helper) const;
    // Takes the helper's seat away; the helper is deleted later (it may be
    // the sender of the signal being handled).
    void Remove(int seat);
    void SetProblem(const QString &problem);
    void FailQueued(const QString &problem);
    void NoteLost();

    QList<Seat> m_seats;
    std::deque<Job> m_queue;
    CKRVProbeProtocol::Hello m_hello;
    QString m_problem;
    QString m_program;
    QTimer m_backoff;
    int m_capacity = 1;
    int m_startFailures = 0; // helpers in a row that ended before they were ready
    int m_backoffBaseMs = 1000;
    qint64 m_nextId = 1;
    QElapsedTimer m_clock;
    QList<qint64> m_lostAtMs; // m_clock ms of helpers lost during checks
    Wanted m_wanted;
    bool m_stopped = false;
};
