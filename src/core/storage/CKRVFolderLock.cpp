#include "CKRVFolderLock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>
#include <QSysInfo>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const QString kLockName = QStringLiteral(".dorvex-monitor.lock");

// Where the lock goes when the folder itself takes no new file: one name per
// folder, in a place only this user writes to.
QString RuntimeLockPath(const QString &folder)
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty())
        base = QDir::tempPath();
    const QByteArray key =
        QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return base + QStringLiteral("/dorvex-monitor-") + QString::fromLatin1(key) + QStringLiteral(".lock");
}

// What QLockFile writes into its file, one line each: the process id, the
// program's file name, the host name, the machine's id and the boot's id
// (the last two may be empty).
struct Holding {
    qint64 pid = 0;
    QString application;
    QString host;
    QByteArray machineId;
    QByteArray bootId;
};

bool ParseHolding(const QByteArray &content, Holding &out)
{
    const QList<QByteArray> lines = content.split('\n');
    bool ok = false;
    out.pid = lines.value(0).toLongLong(&ok);
    if (!ok || out.pid <= 0)
        return false;
    out.application = QString::fromUtf8(lines.value(1));
    out.host = QString::fromUtf8(lines.value(2));
    out.machineId = lines.value(3);
    out.bootId = lines.value(4);
    return true;
}

bool ReadHolding(const QString &path, Holding &out)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && ParseHolding(file.read(4096), out);
}

enum class Liveness { Running, Gone, Unknown };

// Whether the process that wrote a lock still runs, judged as QLockFile
// judges its own: only on the same machine, where a lock from before the
// last boot is gone, and so is one whose process id now belongs to another
// program. A process of another user answers too.
Liveness HolderState(const Holding &holding)
{
    bool sameMachine = holding.host == QSysInfo::machineHostName();
    if (const QByteArray ours = QSysInfo::machineUniqueId(); !holding.machineId.isEmpty() && !ours.isEmpty())
        sameMachine = holding.machineId == ours;
    if (!sameMachine)
        return Liveness::Unknown;
    if (!holding.bootId.isEmpty() && holding.bootId != QSysInfo::bootUniqueId())
        return Liveness::Gone;
#ifdef Q_OS_UNIX
    if (::kill(pid_t(holding.pid), 0) != 0 && errno == ESRCH)
        return Liveness::Gone;
#ifdef Q_OS_LINUX
    // The kernel keeps 15 bytes of a program's name, readable for any
    // process (unlike the link to its executable).
    QFile comm(QStringLiteral("/proc/%1/comm").arg(holding.pid));
    if (comm.open(QIODevice::ReadOnly)) {
        const QByteArray running = comm.readAll().trimmed();
        const QByteArray written = QFile::encodeName(QFileInfo(holding.application).fileName()).left(15);
        if (!running.isEmpty() && !written.isEmpty() && running != written)
            return Liveness::Gone;
    }
#endif
    return Liveness::Running;
#else
    return Liveness::Unknown;
#endif
}

} // namespace

CKRVFolderLock::CKRVFolderLock(const QString &folder)
{
    const QFileInfo info(folder);
    m_folder = info.exists() ? info.canonicalFilePath() : QDir::cleanPath(info.absoluteFilePath());
    m_path = m_folder + QLatin1Char('/') + kLockName;
}

CKRVFolderLock::~CKRVFolderLock() = default;

bool CKRVFolderLock::TryLock()
{
    if (m_lock && m_lock->isLocked())
        return true;
    m_problem.clear();
    m_takeOverProblem.clear();
    for (int place = 0; place < 2; ++place) {
        // The runtime folder is looked up only when needed.
        m_path = place == 0 ? m_folder + QLatin1Char('/') + kLockName : RuntimeLockPath(m_folder);
        m_lock = std::make_unique<QLockFile>(m_path);
        // Held for as long as the monitor runs: only a dead holder makes it
        // stale, never its age.
        m_lock->setStaleLockTime(0);
        if (m_lock->tryLock(0))
            return true;
        if (m_lock->error() == QLockFile::LockFailedError && RemoveDeadHolder() && m_lock->tryLock(0))
            return true;
        if (m_lock->error() != QLockFile::PermissionError)
            break;
    }
    if (!HeldByOther())
        m_problem = QStringLiteral("cannot create %1").arg(QDir::toNativeSeparators(m_path));
    return false;
}

bool CKRVFolderLock::RemoveDeadHolder()
{
#ifdef Q_OS_UNIX
    // QLockFile takes a dead holder's lock over only when it may open the
    // file for writing, which it may not when another user made it; removing
    // it takes the folder's permission alone. A live QLockFile keeps an
    // flock on its file, so getting one here shows that nobody holds it, and
    // reading the content through the same descriptor shows that it is the
    // lock judged, not a new one put in its place.
    const QByteArray native = QFile::encodeName(m_path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    bool removed = false;
    struct stat info = {};
    char content[4096];
    Holding holding;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        const ssize_t got = ::read(fd, content, sizeof content);
        if (got > 0 && ParseHolding(QByteArray(content, qsizetype(got)), holding) &&
            HolderState(holding) == Liveness::Gone) {
            removed = ::unlink(native.constData()) == 0;
            if (!removed) {
                const int error = errno;
                m_takeOverProblem = QStringLiteral("%1 cannot be removed: %2")
                                        .arg(QDir::toNativeSeparators(m_path), qt_error_string(error));
            }
        }
    }
    ::close(fd);
    return removed;
#else
    return false;
#endif
}

bool CKRVFolderLock::HeldByOther() const
{
    return m_lock && m_lock->error() == QLockFile::LockFailedError;
}

QString CKRVFolderLock::Holder() const
{
    Holding holding;
    if (!ReadHolding(m_path, holding))
        return QStringLiteral("another program (%1 cannot be read)").arg(QDir::toNativeSeparators(m_path));
    QString holder = QStringLiteral("process %1 (%2) on %3")
                         .arg(holding.pid)
                         .arg(QFileInfo(holding.application).fileName(), holding.host);
    switch (HolderState(holding)) {
    case Liveness::Running:
        return holder + QStringLiteral(", still running");
    case Liveness::Gone:
        holder += QStringLiteral(", no longer running");
        if (!m_takeOverProblem.isEmpty())
            holder += QStringLiteral("; its lock %1").arg(m_takeOverProblem);
        return holder;
    case Liveness::Unknown:
        break;
    }
    return holder + QStringLiteral(", which may still be running (remove %1 once it is not)")
                        .arg(QDir::toNativeSeparators(m_path));
}

QString CKRVFolderLock::FilePath() const
{
    return m_path;
}
