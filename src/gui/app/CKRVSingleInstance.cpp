/*
 * Derives one local-socket name per monitored folder, so that a process started later on the same
 * folder can pass its command line to the one already running. HandOver is the sending side, and
 * Listen, OnNewConnection and OnReadyRead are the receiving side. The sender writes the arguments
 * as a single QDataStream-serialised QStringList, then waits for one answer byte. The receiver
 * sends that byte only once the whole list has been read, then disconnects and emits
 * argumentsReceived.
 */
#include "CKRVSingleInstance.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace {

constexpr char kTaken = 'K';
// Both sides must read and write with the same stream version, or a list written by one process
// may not read back in the other.
constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_6_0;

} // namespace

CKRVSingleInstance::CKRVSingleInstance(const QString &folder, QObject *parent) : QObject(parent)
{
    // An existing folder is resolved to its canonical path, so two spellings of one folder share a
    // channel; a folder that does not exist is only made absolute and cleaned.
    const QFileInfo info(folder);
    const QString canonical =
        info.exists() ? info.canonicalFilePath() : QDir::cleanPath(info.absoluteFilePath());
    // The key is the first 16 hex digits of the SHA-256 of the UTF-8 path, so the name has the
    // same length whatever the folder path is.
    const QString key = QString::fromLatin1(
        QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
#ifdef Q_OS_WIN
    // Windows local server names are pipe names that span the machine, so the user name keeps
    // different users' instances apart.
    m_name = QStringLiteral("dorvex-") + qEnvironmentVariable("USERNAME") + QLatin1Char('-') + key;
#else
    // A full path in the user's own runtime folder: nobody else can put a
    // socket of this name in the way.
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty())
        base = QDir::tempPath();
    m_name = base + QStringLiteral("/dorvex-") + key + QStringLiteral(".socket");
#endif
}

bool CKRVSingleInstance::HandOver(const QStringList &arguments, int timeoutMs) const
{
    // One deadline covers connecting, writing and reading the answer, so the whole hand-over stays
    // within about timeoutMs.
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    // The running one may hold the folder but not listen yet: it is still
    // starting up.
    for (;;) {
        socket.connectToServer(m_name);
        // The remaining time is clamped at 0 so that a negative value is never passed to the wait.
        if (socket.waitForConnected(int(qMax<qint64>(deadline.remainingTime(), 0))))
            break;
        if (deadline.hasExpired())
            return false;
        // A failed connect is retried every 100 ms until the deadline.
        QThread::msleep(100);
    }
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out.setVersion(kStreamVersion);
    out << arguments;
    socket.write(message);
    if (!socket.waitForBytesWritten(int(qMax<qint64>(deadline.remainingTime(), 0))))
        return false;
    // Only the single answer byte is awaited. A close without it, or any byte other than kTaken,
    // counts as not taken.
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(int(qMax<qint64>(deadline.remainingTime(), 0))))
            return false;
    }
    char answer = 0;
    return socket.getChar(&answer) && answer == kTaken;
}

bool CKRVSingleInstance::Listen()
{
    m_server = new QLocalServer(this);
    // The socket is restricted to the user running this process.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // This process holds the folder, so a socket left by one that died is
    // stale.
    QLocalServer::removeServer(m_name);
    if (!m_server->listen(m_name)) {
        m_error = m_server->errorString();
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &CKRVSingleInstance::OnNewConnection);
    return true;
}

void CKRVSingleInstance::OnNewConnection()
{
    // All pending connections are drained, because one newConnection signal may stand for several
    // connections.
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        // Each socket deletes itself once the sender disconnects, which happens after it reads the
        // answer.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
        // Data can already be buffered before readyRead was connected. It is read now, because no
        // signal would come for it.
        if (socket->bytesAvailable() > 0)
            OnReadyRead(socket);
    }
}

void CKRVSingleInstance::OnReadyRead(QLocalSocket *socket)
{
    QDataStream in(socket);
    in.setVersion(kStreamVersion);
    // If the list is incomplete, the transaction rolls the read position back, so the next
    // readyRead parses from the start of the message again.
    in.startTransaction();
    QStringList arguments;
    in >> arguments;
    if (!in.commitTransaction())
        return; // the rest is still on its way
    // The answer goes out before the signal, so the waiting sender is released however long
    // handling the arguments takes.
    socket->putChar(kTaken);
    socket->flush();
    socket->disconnectFromServer();
    emit argumentsReceived(arguments);
}
