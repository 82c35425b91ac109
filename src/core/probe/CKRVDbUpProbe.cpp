#include "CKRVDbUpProbe.h"

#include "CKRVOciClient.h"
#include "core/mail/CKRVMailHandling.h"
#include "core/storage/CKRVCloack.h"
#include "core/storage/CKRVColumnManager.h"
#include "core/storage/CKRVLogger.h"
#include "core/storage/CKRVOptionHandler.h"

#include <QElapsedTimer>
#include <QMutexLocker>

const char *const CKRVDbUpProbe::kHostQuery = "select terminal, program from sys.v_$process where pid=2";

CKRVDbUpProbe::CKRVDbUpProbe(const ProbeParams &params) : m_params(params) {}

QMutex &CKRVDbUpProbe::ProcessLock()
{
    // Never destroyed: a probe left running at shut-down may still hold it
    // while the process ends.
    static QMutex *lock = new QMutex;
    return *lock;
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
    QString text = messageTemplate.isEmpty() ? QString::fromLatin1(CKRVColumnManager::kDefaultSuccessTemplate)
                                             : messageTemplate;
    text.replace(QLatin1String("%s"), dbName);
    text.replace(QLatin1String("%h"), serverName);
    return text;
}

int CKRVDbUpProbe::Run(Sink &sink)
{
    ProbeResult result;
    QString errorText;
    if (m_params.passwordCloaked) {
        const QString cloaked = m_params.password;
        m_params.password = CKRVCloack().UncloakTrimmed(cloaked, cloaked.size() != 32);
        m_params.passwordCloaked = false;
    }
    {
        QMutexLocker lock(&ProcessLock());
        CKRVOciClient &client = CKRVOciClient::Instance();
        client.Initialise();
        const int timeoutSec = CKRVOptionHandler().GetProbeTimeout();

        CKRVOciError error;
        QElapsedTimer timer;
        timer.start();
        std::unique_ptr<CKRVOciSession> session =
            client.Logon(m_params.userName, m_params.password, m_params.dbName, timeoutSec, &error);
        // Only the log-on is timed: the failure mail below can take far longer.
        result.elapsedMs = double(timer.nsecsElapsed()) / 1e6;

        if (session) {
            if (CKRVOptionHandler().GetShowMessages() == 0)
                sink.ProbeLog(LOG_INFO, QStringLiteral("[%1] Database %2 is running fine")
                                            .arg(m_params.description, m_params.dbName));
            if (m_params.detectHost) {
                QString terminal;
                QString program;
                CKRVOciError queryError;
                // A failed detection leaves the host unknown; the check still succeeded.
                if (session->QueryFirstRow(QString::fromLatin1(kHostQuery), &terminal, &program, &queryError))
                    result.detectedHost = DetectHost(terminal, program);
            }
            session->Logoff();
            session.reset();
        } else {
            errorText = error.text;
            errorText.remove(QLatin1Char('\n'));
            // A failure must never read as success, whatever the layer reported.
            result.errorCode = error.code != 0 ? error.code : -1;
            result.clientMissing = error.clientMissing;
            // A missing client is our machine's problem, not the database's:
            // nobody is mailed for it.
            if (m_mailOnFailure && !error.clientMissing)
                CKRVMailHandling::SendMail(
                    m_params.filePath.isEmpty() ? m_params.description : m_params.filePath, error.text);
            sink.ProbeLog(LOG_ERROR, QStringLiteral("[%1] Database %2 reports %3!")
                                         .arg(m_params.description, m_params.dbName, errorText));
        }
    }

    if (result.errorCode != 0) {
        result.message = errorText;
    } else if (CKRVOptionHandler().GetIndicateOk() == 1) {
        const CKRVColumnManager columns(true);
        CKRVColumnManager::tagCOLUMN_INFO info;
        columns.GetColumnInfo(COLUMN_MESSAGE, info);
        result.message = OkMessage(info.defaultText, m_params.dbName, m_params.serverName);
    }

    // The plain password is not needed any more.
    m_params.password.fill(QLatin1Char('\0'));
    m_params.password.clear();

    sink.ProbeFinished(m_params.probeId, result);
    m_running.store(false);
    return 0;
}
