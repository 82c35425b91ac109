#pragma once

#include "ProbeTypes.h"

#include <QMutex>
#include <QString>

#include <atomic>

// One check of one database: log on, time the log-on, detect the host on the
// first successful check, log off. Run() works on the calling thread; the
// scheduler runs probes on its worker (CKRVProbeWorker), `dorvexctl check`
// runs one directly. A probe touches neither the monitor list nor any file:
// everything it learns leaves through its Sink.
class CKRVDbUpProbe {
public:
    // Receives a probe's log lines and its result, on the probe's thread.
    class Sink {
    public:
        virtual ~Sink() = default;
        virtual void ProbeLog(int kind, const QString &text) = 0;
        virtual void ProbeFinished(int probeId, const ProbeResult &result) = 0;
    };

    explicit CKRVDbUpProbe(const ProbeParams &params);

    // Runs the check once and returns 0. The database work (log-on, failure
    // mail, host detection, log-off) happens under ProcessLock(), so log-ons
    // of the whole process never overlap. Reports a log line (success only
    // when showMessages is 0; every failure), then the result.
    int Run(Sink &sink);

    const ProbeParams &Params() const { return m_params; }

    // Whether a failed log-on mails the database's recipients (default yes;
    // a one-off check from the command line sends nothing).
    void SetMailOnFailure(bool on) { m_mailOnFailure = on; }

    // True from MarkStarted() until Run() has returned.
    bool IsRunning() const { return m_running.load(); }
    void MarkStarted() { m_running.store(true); }

    // The one lock every probe of the process holds for its database work.
    static QMutex &ProcessLock();

    // The host from the first row of the detection query: terminal unless it
    // is exactly "UNKNOWN"; then the part of program after its first "@" (from
    // the start without one) up to its first blank (empty without a blank).
    static QString DetectHost(const QString &terminal, const QString &program);

    // The success message with indicateOk: every "%s" replaced by dbName, then
    // every "%h" by serverName; "Database %s on %h is running fine" when the
    // template is empty.
    static QString OkMessage(const QString &messageTemplate, const QString &dbName,
                             const QString &serverName);

    static const char *const kHostQuery;

private:
    ProbeParams m_params;
    bool m_mailOnFailure = true;
    std::atomic<bool> m_running{false};
};
