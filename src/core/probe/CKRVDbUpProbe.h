#pragma once

#include "ProbeTypes.h"

#include <QString>

#include <atomic>

// One check of one database: log on, time the log-on, detect the host on the
// first successful check, log off. Run() works on the calling thread; the
// scheduler and `dorvexctl check` run probes on CKRVProbeWorker, which gives
// up on a log-on that does not return (GiveUp). A probe touches neither the
// monitor list nor any file: everything it learns leaves through its Sink,
// its failure mail as ProbeResult::mailText.
class CKRVDbUpProbe {
public:
    // Receives a probe's result, with its log line, on the probe's thread.
    class Sink {
    public:
        virtual ~Sink() = default;
        virtual void ProbeFinished(int probeId, const ProbeResult &result) = 0;
    };

    explicit CKRVDbUpProbe(const ProbeParams &params);

    // Runs the check once and returns 0. Reports the result with its log line
    // (success only when showMessages is 0; every failure); nothing at all
    // when GiveUp() came first.
    int Run(Sink &sink);

    // Reports the check as failed because the client did not return within
    // boundSec, unless Run() has reported already. Run()'s own report is
    // dropped from then on. Any thread; true when this call reported.
    bool GiveUp(Sink &sink, int boundSec);

    // The text of a check given up after boundSec.
    static QString NoAnswerText(int boundSec);

    // Probes inside Run() in the whole process, given up or not: while one
    // is, the process must not run the client's exit handling.
    static int InFlight();

    const ProbeParams &Params() const { return m_params; }

    // Whether a failed log-on asks for a mail to the database's recipients
    // (default yes; a one-off check from the command line sends nothing).
    void SetMailOnFailure(bool on) { m_mailOnFailure = on; }

    // True from MarkStarted() until Run() has returned.
    bool IsRunning() const { return m_running.load(); }
    void MarkStarted() { m_running.store(true); }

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
    // Log line, result, mail: exactly once, by Run() or GiveUp().
    bool Report(Sink &sink, int kind, const QString &line, ProbeResult result);

    ProbeParams m_params;
    bool m_mailOnFailure = true;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_reported{false};
};
