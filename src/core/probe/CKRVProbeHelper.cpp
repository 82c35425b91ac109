#include "CKRVProbeHelper.h"

#include <QProcess>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/wait.h>
#endif

namespace {
#ifdef Q_OS_UNIX
// A crashed child's signal number: QProcess keeps it as the exit code.
QString SignalText(int code)
{
    return QStringLiteral("signal %1").arg(code);
}
#endif
} // namespace

CKRVProbeHelper::CKRVProbeHelper(const QString &program, QObject *parent)
    : QObject(parent), m_program(program)
{
}

CKRVProbeHelper::~CKRVProbeHelper()
{
    Kill();
}

void CKRVProbeHelper::Launch()
{
    m_process = new QProcess(this);
    // The helper's own complaints (a simulator, a client printing to stderr)
    // go where ours go.
    m_process->setReadChannel(QProcess::StandardOutput);
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(m_process, &QProcess::readyReadStandardOutput, this, &CKRVProbeHelper::OnReadable);
    connect(m_process, &QProcess::finished, this,
            [this](int code, QProcess::ExitStatus status) { OnFinished(code, int(status)); });
    connect(m_process, &QProcess::errorOccurred, this,
            [this](QProcess::ProcessError error) { OnError(int(error)); });
    m_state = Starting;
    m_process->start(m_program, QStringList(), QIODevice::ReadWrite | QIODevice::Unbuffered);
}

bool CKRVProbeHelper::Send(const CKRVProbeProtocol::Request &request)
{
    if (m_state != Idle || !m_process)
        return false;
    const QByteArray frame = CKRVProbeProtocol::Frame(CKRVProbeProtocol::ToJson(request));
    if (m_process->write(frame) != frame.size()) {
        Fail(QStringLiteral("cannot be written to"), false);
        return false;
    }
    m_requestId = request.id;
    m_state = Busy;
    return true;
}

void CKRVProbeHelper::Kill()
{
    m_state = Ended;
    if (!m_process)
        return;
    QProcess *process = m_process;
    m_process = nullptr;
    process->disconnect(this);
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        // SIGKILL cannot be refused: the wait only reaps the child, so no
        // zombie is left behind.
        process->waitForFinished(1000);
    }
    // Possibly inside one of its own signals (a start that failed): it goes
    // once that has returned.
    process->deleteLater();
}

void CKRVProbeHelper::Retire()
{
    if (m_process)
        m_process->closeWriteChannel();
}

qint64 CKRVProbeHelper::Pid() const
{
    return m_process ? m_process->processId() : 0;
}

void CKRVProbeHelper::OnReadable()
{
    if (!m_process)
        return;
    m_reader.Append(m_process->readAllStandardOutput());
    for (;;) {
        QJsonObject message;
        QString error;
        const CKRVProbeProtocol::Reader::Status status = m_reader.Next(&message, &error);
        if (status == CKRVProbeProtocol::Reader::NeedMore)
            return;
        if (status == CKRVProbeProtocol::Reader::Broken) {
            Fail(QStringLiteral("broke the conversation: %1").arg(error), false);
            return;
        }
        if (m_state == Starting) {
            CKRVProbeProtocol::Hello hello;
            if (!CKRVProbeProtocol::FromJson(message, &hello, &error)) {
                Fail(QStringLiteral("broke the conversation: %1").arg(error), false);
                return;
            }
            m_state = Idle;
            emit ready(hello);
        } else if (m_state == Busy) {
            CKRVProbeProtocol::Reply reply;
            if (!CKRVProbeProtocol::FromJson(message, &reply, &error) || reply.id != m_requestId) {
                Fail(QStringLiteral("broke the conversation: %1")
                         .arg(error.isEmpty() ? QStringLiteral("an answer to another check") : error),
                     false);
                return;
            }
            m_state = Idle;
            emit replied(reply);
        } else {
            Fail(QStringLiteral("broke the conversation: a message nobody asked for"), false);
            return;
        }
        // A receiver may have killed us meanwhile.
        if (!m_process)
            return;
    }
}

void CKRVProbeHelper::OnFinished(int exitCode, int exitStatus)
{
    if (exitStatus == QProcess::CrashExit) {
#ifdef Q_OS_UNIX
        Fail(SignalText(exitCode), true);
#else
        Fail(QStringLiteral("crashed with code 0x%1").arg(uint(exitCode), 8, 16, QLatin1Char('0')), true);
#endif
        return;
    }
    Fail(QStringLiteral("exit status %1").arg(exitCode), false);
}

void CKRVProbeHelper::OnError(int error)
{
    // Only a start that failed is ours to report here: a crash, a kill or a
    // broken pipe also end in finished().
    if (error != QProcess::FailedToStart || !m_process)
        return;
    Fail(QStringLiteral("cannot start %1: %2").arg(m_program, m_process->errorString()), false);
}

void CKRVProbeHelper::Fail(const QString &why, bool crashed)
{
    if (m_state == Ended)
        return;
    Kill();
    emit ended(why, crashed);
}
