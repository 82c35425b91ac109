#pragma once

#include "CKRVDbUpProbe.h"

#include <memory>

// Runs probes on a fixed number of worker threads (SetCapacity, the setting
// parallelChecks), in the order they were started.
//
// A log-on that has not returned probeTimeout + kGraceSec seconds after it
// started is given up: the probe reports its failure at once
// (CKRVDbUpProbe::GiveUp), a fresh worker takes its place, and the stuck
// thread is left to end on its own; its late result is dropped. Threads stay
// bounded: at most twice the capacity exist, so with as many log-ons stuck
// as there are workers, further probes wait (one log line says why) until
// one returns.
//
// The worker shares ownership of a queued probe, so the caller may drop its
// own reference at any time. Destroying the worker forgets probes that have
// not started and waits a moment for the running ones; shut-down never waits
// for a database.
class CKRVProbeWorker {
public:
    // Seconds a log-on gets beyond probeTimeout before it is given up: the
    // client's own timeouts come first whenever they work.
    static constexpr int kGraceSec = 5;

    // sink receives every probe's reports on a worker thread, or on the
    // watchdog's for a probe given up. The threads share its ownership, so a
    // probe left running at shut-down can still report; the sink decides
    // whether anyone listens by then.
    explicit CKRVProbeWorker(std::shared_ptr<CKRVDbUpProbe::Sink> sink, int capacity = 1);
    ~CKRVProbeWorker();

    CKRVProbeWorker(const CKRVProbeWorker &) = delete;
    CKRVProbeWorker &operator=(const CKRVProbeWorker &) = delete;

    // Number of log-ons that may run at once; a smaller number takes effect
    // as workers finish their probe.
    void SetCapacity(int workers);

    // Marks the probe started and queues it.
    void Start(std::shared_ptr<CKRVDbUpProbe> probe);

    // Probes queued or running, not counting those given up.
    int Pending() const;
    // Threads that were given up and have not returned yet.
    int Stuck() const;
    // Threads of this worker alive now, stuck ones included (the watchdog
    // not counted).
    int Threads() const;

    // The bound of a log-on started now: probeTimeout + kGraceSec.
    static int BoundSec();

    // The end of main(): returns code, unless a thread is still inside the
    // Oracle client or a mail session; then the process ends at once with
    // code, so that neither meets the exit handlers of libraries it is using.
    static int EndProcess(int code);

private:
    struct State;
    std::shared_ptr<State> m_state;
};
