/*
 * Runs one outside program through QProcess, with error output merged into standard output and
 * input empty, and turns what it writes into lines as blocks arrive. Start finds the program and
 * either emits processStarted or records why it could not start. On each readyRead, ReadBlocks
 * feeds a line splitter. OnFinished drains the rest, flushes a last unterminated line and emits
 * finished. m_done lets finished through at most once and never after Stop or a failed start.
 */
#include "ProcessRunner.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>

namespace {

// Each read takes at most this many bytes before handing them to the splitter.
constexpr qint64 kBlockSize = 1024;

} // namespace

QString GetSystemErrorText(int code)
{
    char buffer[256] = {};
    // The GNU strerror_r may return a static string instead of filling buffer.
    const char *text = nullptr;
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
    // The GNU variant returns the text to use, which need not be buffer.
    text = strerror_r(code, buffer, sizeof buffer);
#else
    text = strerror_r(code, buffer, sizeof buffer) == 0 ? buffer : nullptr;
#endif
    QString message = text ? QString::fromLocal8Bit(text) : QString();
    // Keeps only the text before the first carriage return.
    const qsizetype cut = message.indexOf(QLatin1Char('\r'));
    if (cut >= 0)
        message.truncate(cut);
    return message.isEmpty() ? QStringLiteral("Unknown error") : message;
}

ProcessRunner::ProcessRunner(const QString &program, const QStringList &arguments, int cookie,
                             QObject *parent)
    : QObject(parent), m_program(program), m_arguments(arguments), m_cookie(cookie)
{
    // Merged, so error output arrives through readyReadStandardOutput together with normal output.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // A child that reads input sees end-of-file at once instead of waiting.
    m_process.setStandardInputFile(QProcess::nullDevice());
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &ProcessRunner::ReadBlocks);
    connect(&m_process, &QProcess::finished, this, &ProcessRunner::OnFinished);
    connect(&m_process, &QProcess::errorOccurred, this, &ProcessRunner::OnError);
}

ProcessRunner::~ProcessRunner()
{
    Stop();
}

QString ProcessRunner::FindProgram(const QString &name)
{
    // A name with a folder is taken as it stands and never searched for.
    if (name.contains(QLatin1Char('/')) || name.contains(QDir::separator()))
        return QFileInfo(name).isFile() ? name : QString();
    QString path = QStandardPaths::findExecutable(name);
    const QString oracleHome = qEnvironmentVariable("ORACLE_HOME");
    // ORACLE_HOME/bin is searched only when PATH finds nothing.
    if (path.isEmpty() && !oracleHome.isEmpty())
        path = QStandardPaths::findExecutable(name, {QDir(oracleHome).filePath(QStringLiteral("bin"))});
    return path;
}

QString ProcessRunner::NotFoundText(const QString &name)
{
    if (name.contains(QLatin1Char('/')) || name.contains(QDir::separator()))
        return QStringLiteral("%1 was not found.").arg(QDir::toNativeSeparators(name));
    // Say where it was looked for, so that the DBA knows what to fix.
    const QString path = qEnvironmentVariable("PATH");
    const QString oracleHome = qEnvironmentVariable("ORACLE_HOME");
    QString text = QStringLiteral("%1 was not found in the folders of PATH (%2)")
                       .arg(name, path.isEmpty() ? QStringLiteral("empty") : path);
    if (oracleHome.isEmpty())
        return text + QStringLiteral("; ORACLE_HOME is not set.");
    return text + QStringLiteral(" nor in %1.")
                      .arg(QDir::toNativeSeparators(QDir(oracleHome).filePath(QStringLiteral("bin"))));
}

bool ProcessRunner::Start()
{
    const QString path = FindProgram(m_program);
    if (path.isEmpty()) {
        m_lastError = ENOENT;
        m_lastErrorText = NotFoundText(m_program);
        m_done = true;
        return false;
    } else if (!QFileInfo(path).isExecutable()) {
        m_lastError = EACCES;
    } else {
        m_process.start(path, m_arguments, QIODevice::ReadOnly);
        // Waits without a time limit until the start succeeds or fails.
        if (m_process.waitForStarted(-1)) {
            emit processStarted(m_process.processId(), m_cookie);
            return true;
        }
        m_lastError = EIO;
        m_lastErrorText = m_process.errorString();
        m_done = true;
        return false;
    }
    m_lastErrorText = GetSystemErrorText(m_lastError);
    m_done = true;
    return false;
}

void ProcessRunner::Stop()
{
    m_done = true;
    // Blocking this object's signals and dropping the connections keeps the kill below from
    // reaching OnFinished.
    const QSignalBlocker blocker(this);
    m_process.disconnect(this);
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        // Waits at most three seconds for the killed child to end.
        m_process.waitForFinished(3000);
    }
}

void ProcessRunner::ReadBlocks()
{
    for (QByteArray block = m_process.read(kBlockSize); !block.isEmpty();
         block = m_process.read(kBlockSize)) {
        for (const QByteArray &line : m_splitter.Feed(block))
            emit lineRead(QString::fromLocal8Bit(line), m_cookie);
    }
}

void ProcessRunner::OnFinished()
{
    // Already set by Stop or a failed Start, or by an earlier finish.
    if (m_done)
        return;
    m_done = true;
    // Bytes still buffered in QProcess must reach the splitter before Finish returns its
    // remainder.
    ReadBlocks();
    const QByteArray rest = m_splitter.Finish();
    if (!rest.isEmpty())
        emit lineRead(QString::fromLocal8Bit(rest), m_cookie);
    // The code is the read error alone; the program's exit status is not reported.
    emit finished(m_readError, m_cookie);
}

void ProcessRunner::OnError(QProcess::ProcessError error)
{
    // A start failure is reported by Start(), and a crash still ends with
    // finished(); a failed read is told when the output ends.
    if (error == QProcess::ReadError)
        m_readError = EIO;
}
