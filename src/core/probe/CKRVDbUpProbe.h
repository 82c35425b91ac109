#pragma once

#include "CKRVFailureClass.h"
#include "CKRVProbeProtocol.h"
#include "ProbeTypes.h"

#include <QString>

// One check of one database: what the probe helper is asked (Request) and
// what its answer, or its silence, means for the monitor (Finish, GiveUp,
// HelperEnded): the Message column, the log line and the failure mail. The
// log-on itself happens in a probe helper process (CKRVProbePool); a probe
// touches neither the monitor list nor any file.
class CKRVDbUpProbe {
public:
    explicit CKRVDbUpProbe(const ProbeParams &params);

    const ProbeParams &Params() const { return m_params; }

    // Whether a failed log-on asks for a mail to the database's recipients
    // (default yes; a one-off check from the command line sends nothing).
    void SetMailOnFailure(bool on) { m_mailOnFailure = on; }

    // The request for a helper; timeoutSec is the client's own bound of each
    // round trip (probeTimeout).
    CKRVProbeProtocol::Request Request(qint64 id, int timeoutSec) const;

    // The result of the helper's answer, with its log line (success only
    // when showMessages is 0; every failure).
    ProbeResult Finish(const CKRVProbeProtocol::Reply &reply) const;
    // The helper did not answer within boundSec and was killed.
    ProbeResult GiveUp(int boundSec) const;
    // The helper ended during the check; why says how ("signal 11", "exit
    // status 3").
    ProbeResult HelperEnded(const QString &why) const;

    // The text of a check given up after boundSec.
    static QString NoAnswerText(int boundSec);
    // The text of a check whose helper ended.
    static QString HelperEndedText(const QString &why);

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
    ProbeResult Failed(int code, const QString &text, bool clientMissing, double elapsedMs,
                       CKRVFailureClass::Kind kind) const;

    ProbeParams m_params;
    bool m_mailOnFailure = true;
};
