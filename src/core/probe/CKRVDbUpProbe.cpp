/*
 * Turns what a probe helper sends back into a ProbeResult for one database, and builds the request
 * the helper is sent. Every failure goes through Failed, which sets the error code, failure class,
 * message, mail text and log line. GiveUp and HelperEnded call Failed with texts of their own for
 * a helper that gave no answer or ended. Finish either hands a failed reply to Failed or fills in
 * a success. DetectHost and OkMessage are stateless helpers for the reply's host columns and the
 * success text.
 */
#include "CKRVDbUpProbe.h"

#include "core/storage/CKRVColumnManager.h"
#include "core/storage/CKRVLogger.h"
#include "core/storage/CKRVOptionHandler.h"

// DetectHost expects the two columns in this order: terminal first, then program.
const char *const CKRVDbUpProbe::kHostQuery = "select terminal, program from sys.v_$process where pid=2";

CKRVDbUpProbe::CKRVDbUpProbe(const ProbeParams &params) : m_params(params) {}

QString CKRVDbUpProbe::NoAnswerText(int boundSec)
{
    return QStringLiteral("no answer from the Oracle client within %1 s").arg(boundSec);
}

QString CKRVDbUpProbe::HelperEndedText(const QString &why)
{
    return QStringLiteral("the Oracle client ended unexpectedly (%1)").arg(why);
}

CKRVProbeProtocol::Request CKRVDbUpProbe::Request(qint64 id, int timeoutSec) const
{
    CKRVProbeProtocol::Request request;
    request.id = id;
    request.connect = m_params.dbName;
    request.userName = m_params.userName;
    request.password = m_params.password;
    request.passwordCloaked = m_params.passwordCloaked;
    // Passed on unchanged; the helper clamps it to 1..3600 seconds, both for the log-on and for
    // the facts it reads after it.
    request.timeoutSec = timeoutSec;
    request.detectHost = m_params.detectHost;
    return request;
}

ProbeResult CKRVDbUpProbe::Failed(int code, const QString &text, bool clientMissing, double elapsedMs,
                                  CKRVFailureClass::Kind kind) const
{
    ProbeResult result;
    result.elapsedMs = elapsedMs;
    // A failure must never read as success, whatever the layer reported.
    result.errorCode = code != 0 ? code : -1;
    result.clientMissing = clientMissing;
    result.failureClass = CKRVFailureClass::Name(kind);
    result.message = text;
    // Newlines go so that the log line stays on one line; the mail text below keeps the text as it
    // came.
    result.message.remove(QLatin1Char('\n'));
    // A missing client is our machine's problem, not the database's: nobody
    // is mailed for it.
    if (m_mailOnFailure && !clientMissing)
        result.mailText = text;
    // Without a client the monitor says so once for the whole list, not
    // once per database.
    if (clientMissing)
        return result;
    result.logKind = LOG_ERROR;
    result.logLine = QStringLiteral("[%1] Database %2 reports (%3) %4!")
                         .arg(m_params.description, m_params.dbName, result.failureClass, result.message);
    return result;
}

ProbeResult CKRVDbUpProbe::GiveUp(int boundSec) const
{
    // The elapsed time is the whole bound, so a bound of 30 s reports 30000 ms.
    return Failed(-1, NoAnswerText(boundSec), false, boundSec * 1000.0, CKRVFailureClass::Timeout);
}

ProbeResult CKRVDbUpProbe::HelperEnded(const QString &why) const
{
    // The elapsed time is 0 because the helper gave no measured time; the log line is then
    // replaced with its colon form.
    ProbeResult result = Failed(-1, HelperEndedText(why), false, 0, CKRVFailureClass::Client);
    // "reports (client): the Oracle client ended ...": the helper, not the database,
    // is what spoke.
    result.logLine = QStringLiteral("[%1] Database %2 reports (%3): %4")
                         .arg(m_params.description, m_params.dbName, result.failureClass, result.message);
    return result;
}

ProbeResult CKRVDbUpProbe::Finish(const CKRVProbeProtocol::Reply &reply) const
{
    // Any nonzero code is a failure; a missing client always gets the Client class, whatever the
    // code.
    if (reply.errorCode != 0)
        return Failed(reply.errorCode, reply.errorText, reply.clientMissing, reply.elapsedMs,
                      reply.clientMissing ? CKRVFailureClass::Client
                                          : CKRVFailureClass::ForCode(reply.errorCode));

    ProbeResult result;
    result.elapsedMs = reply.elapsedMs;
    result.detectedHost = reply.detectedHost;
    result.facts = reply.facts;
    CKRVOptionHandler options;
    // Only with showMessages at 0 does a success get a log line; otherwise logKind and logLine
    // keep their defaults.
    if (options.GetShowMessages() == 0) {
        result.logKind = LOG_INFO;
        result.logLine =
            QStringLiteral("[%1] Database %2 is running fine").arg(m_params.description, m_params.dbName);
    }
    // A warning takes the message column ahead of the ok text.
    if (reply.warningCode != 0) {
        // Logged on with a warning: the database runs, and the row says what
        // the warning was.
        result.warningCode = reply.warningCode;
        result.message = reply.errorText;
        result.message.remove(QLatin1Char('\n'));
    } else if (options.GetIndicateOk() == 1) {
        const CKRVColumnManager columns(true);
        CKRVColumnManager::tagCOLUMN_INFO info;
        columns.GetColumnInfo(COLUMN_MESSAGE, info);
        result.message = OkMessage(info.defaultText, m_params.dbName, m_params.serverName);
    }
    return result;
}

QString CKRVDbUpProbe::DetectHost(const QString &terminal, const QString &program)
{
    if (terminal != QLatin1String("UNKNOWN"))
        return terminal;
    // "oracle@dbhost (PMON)": the host sits between the first '@' and the
    // first blank.
    const qsizetype from = program.indexOf(QLatin1Char('@')) + 1;
    const qsizetype blank = program.indexOf(QLatin1Char(' '));
    if (blank < from)
        return QString();
    return program.mid(from, blank - from);
}

QString CKRVDbUpProbe::OkMessage(const QString &messageTemplate, const QString &dbName,
                                 const QString &serverName)
{
    // Every "%s" becomes the database name and every "%h" the server name.
    QString text = messageTemplate.isEmpty() ? QString::fromLatin1(CKRVColumnManager::kDefaultSuccessTemplate)
                                             : messageTemplate;
    text.replace(QLatin1String("%s"), dbName);
    text.replace(QLatin1String("%h"), serverName);
    return text;
}
