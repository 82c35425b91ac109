#include "CKRVFolderLock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>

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
    const QStringList places{m_folder + QLatin1Char('/') + kLockName, RuntimeLockPath(m_folder)};
    for (const QString &path : places) {
        m_path = path;
        m_lock = std::make_unique<QLockFile>(path);
        // Held for as long as the monitor runs: only a dead holder makes it
        // stale, never its age.
        m_lock->setStaleLockTime(0);
        if (m_lock->tryLock(0))
            return true;
        if (m_lock->error() != QLockFile::PermissionError)
            break;
    }
    if (!HeldByOther())
        m_problem = QStringLiteral("cannot create %1").arg(QDir::toNativeSeparators(m_path));
    return false;
}

bool CKRVFolderLock::HeldByOther() const
{
    return m_lock && m_lock->error() == QLockFile::LockFailedError;
}

QString CKRVFolderLock::Holder() const
{
    qint64 pid = 0;
    QString host;
    QString application;
    if (!m_lock->getLockInfo(&pid, &host, &application))
        return QStringLiteral("another program");
    return QStringLiteral("process %1 (%2) on %3").arg(pid).arg(application, host);
}

QString CKRVFolderLock::FilePath() const
{
    return m_path;
}
