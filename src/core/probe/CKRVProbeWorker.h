#pragma once

#include "CKRVDbUpProbe.h"

#include <memory>

// Runs queued probes one after another on one thread of its own. Log-ons are
// serialised process-wide anyway, so more threads would only wait on the lock;
// one thread keeps memory flat whatever the number of databases.
//
// The worker shares ownership of a queued probe, so the caller may drop its
// own reference at any time. Destroying the worker forgets probes that have
// not started and, when the running one does not end within a few seconds
// (a log-on that hangs until its timeout), leaves that thread to finish on
// its own: shut-down never waits for a database.
class CKRVProbeWorker {
public:
    // sink receives every probe's reports on the worker thread. The thread
    // shares its ownership, so a probe left running at shut-down can still
    // report; the sink decides whether anyone listens by then.
    explicit CKRVProbeWorker(std::shared_ptr<CKRVDbUpProbe::Sink> sink);
    ~CKRVProbeWorker();

    CKRVProbeWorker(const CKRVProbeWorker &) = delete;
    CKRVProbeWorker &operator=(const CKRVProbeWorker &) = delete;

    // Marks the probe started and queues it.
    void Start(std::shared_ptr<CKRVDbUpProbe> probe);

    // Probes queued or running.
    int Pending() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};
