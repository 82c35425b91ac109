#include "CKRVFolderWatch.h"

#include "core/storage/CKRVDvxArray.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// How long the folder must be quiet after a change notice before it is
// looked at: a tool writing a record renames a temporary file into place.
constexpr int kQuietMs = 200;

} // namespace

CKRVFolderWatch::CKRVFolderWatch(QObject *parent) : QObject(parent)
{
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(kQuietMs);
    connect(&m_quiet, &QTimer::timeout, this, &CKRVFolderWatch::Rescan);
    connect(&m_rescan, &QTimer::timeout, this, &CKRVFolderWatch::Rescan);
}

CKRVFolderWatch::~CKRVFolderWatch() = default;

void CKRVFolderWatch::Start(const QString &folder, int rescanMs)
{
    Stop();
    m_folder = folder;
    // The files there now are the starting point: the caller has just read
    // them.
    for (const QString &path : CKRVDvxArray::ListFolder(folder))
        m_stamps.insert(path, StampOf(path));
    WatchFolder();
    m_rescan.start(qMax(100, rescanMs));
}

void CKRVFolderWatch::Stop()
{
    m_quiet.stop();
    m_rescan.stop();
    delete m_watcher;
    m_watcher = nullptr;
    m_stamps.clear();
    m_problem.clear();
    m_folder.clear();
}

void CKRVFolderWatch::WatchFolder()
{
    if (m_watcher && !m_watcher->directories().isEmpty())
        return;
    if (!m_watcher) {
        m_watcher = new QFileSystemWatcher(this);
        connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { m_quiet.start(); });
    }
    // Fails on a folder that is gone; the rescan then tries again.
    m_watcher->addPath(m_folder);
}

CKRVFolderWatch::Stamp CKRVFolderWatch::StampOf(const QString &path)
{
    Stamp stamp;
#ifdef Q_OS_UNIX
    // One stat and no time zone: a rescan looks at every record of the
    // folder, ten thousand of them every few seconds.
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return stamp;
    stamp.size = info.st_size;
    stamp.modifiedMs = qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
    // A record replaced by a rename keeps neither its inode nor this time.
    stamp.statusChangedMs = qint64(info.st_ctim.tv_sec) * 1000 + info.st_ctim.tv_nsec / 1000000;
#else
    const QFileInfo info(path);
    if (!info.exists())
        return stamp;
    stamp.size = info.size();
    stamp.modifiedMs = info.lastModified().toMSecsSinceEpoch();
    // A record replaced by a rename keeps neither its inode nor this time.
    stamp.statusChangedMs = info.metadataChangeTime().toMSecsSinceEpoch();
#endif
    return stamp;
}

void CKRVFolderWatch::SetProblem(const QString &problem)
{
    if (problem == m_problem)
        return;
    m_problem = problem;
    emit folderProblemChanged(problem);
}

void CKRVFolderWatch::Rescan()
{
    if (m_folder.isEmpty())
        return;
    const QFileInfo folder(m_folder);
    if (!folder.isDir()) {
        SetProblem(
            QStringLiteral("The folder %1 is gone or not mounted").arg(QDir::toNativeSeparators(m_folder)));
        return;
    }
    if (!folder.isReadable() || !folder.isExecutable()) {
        SetProblem(QStringLiteral("The folder %1 cannot be read").arg(QDir::toNativeSeparators(m_folder)));
        return;
    }
    // Back (or still there): a folder that was replaced needs a new watch.
    if (!m_problem.isEmpty() && m_watcher)
        m_watcher->removePaths(m_watcher->directories());
    WatchFolder();

    Changes changes;
    QHash<QString, Stamp> now;
    const QStringList paths = CKRVDvxArray::ListFolder(m_folder);
    // Gone between the look at the folder and its listing: not a folder
    // emptied.
    if (paths.isEmpty() && !m_stamps.isEmpty() && !QFileInfo(m_folder).isDir()) {
        SetProblem(
            QStringLiteral("The folder %1 is gone or not mounted").arg(QDir::toNativeSeparators(m_folder)));
        return;
    }
    now.reserve(paths.size());
    for (const QString &path : paths) {
        const Stamp stamp = StampOf(path);
        now.insert(path, stamp);
        const auto before = m_stamps.constFind(path);
        if (before == m_stamps.constEnd())
            changes.added.append(path);
        else if (!(*before == stamp))
            changes.changed.append(path);
    }
    for (auto it = m_stamps.constBegin(); it != m_stamps.constEnd(); ++it) {
        if (!now.contains(it.key()))
            changes.removed.append(it.key());
    }
    m_stamps = std::move(now);
    SetProblem(QString());
    if (!changes.IsEmpty())
        emit changed(changes);
}
