#include "CKRVSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <atomic>
#include <chrono>
#include <climits>

#ifdef Q_OS_LINUX
#include <sys/stat.h>
#endif

namespace CKRVSettings {

namespace {

QString Organisation()
{
    return QString::fromLatin1(kOrganisation);
}

QString Application()
{
    return QString::fromLatin1(kApplication);
}

// The registry's keys are case-insensitive; those of the INI files are not.
QString LookupKey(const QString &path)
{
#ifdef Q_OS_WIN
    return path.toCaseFolded();
#else
    return path;
#endif
}

int ToInt(const QVariant &value, int defaultValue)
{
    if (!value.isValid())
        return defaultValue;
    bool ok = false;
    // Values arrive as 32-bit registry numbers on Windows and as text in an
    // INI file; both signed and unsigned spellings of -1 must read as -1.
    const qlonglong number = value.toString().trimmed().toLongLong(&ok);
    if (!ok || number < INT_MIN || number > qlonglong(UINT_MAX))
        return defaultValue;
    return static_cast<int>(static_cast<quint32>(number));
}

QString ToText(const QVariant &value, const QString &defaultValue)
{
    return value.isValid() ? value.toString() : defaultValue;
}

// Whether the settings files tell a change by another process. The registry
// is no file, and on macOS the preferences daemon writes the files when it
// pleases.
#if defined(Q_OS_WIN) || defined(Q_OS_DARWIN)
constexpr bool kFilesTellChanges = false;
#else
constexpr bool kFilesTellChanges = true;
#endif

// One version of a file. QSettings writes by renaming a new file over the
// old one (another inode); an editor writing in place changes the size or the
// modification time; a change of access changes the status time.
struct FileStamp {
    bool exists = false;
    qint64 device = 0;
    qint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;
    qint64 mode = 0;
    bool operator==(const FileStamp &) const = default;
};

FileStamp StampOf(const QString &path)
{
    FileStamp stamp;
#ifdef Q_OS_LINUX
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = qint64(info.st_dev);
    stamp.inode = qint64(info.st_ino);
    stamp.size = qint64(info.st_size);
    stamp.modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.changedNs = qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    stamp.mode = qint64(info.st_mode);
#else
    const QFileInfo info(path);
    if (!info.exists())
        return stamp;
    stamp.exists = true;
    stamp.size = info.size();
    stamp.modifiedNs = info.lastModified().toMSecsSinceEpoch() * 1000000;
    stamp.changedNs = info.metadataChangeTime().toMSecsSinceEpoch() * 1000000;
    stamp.mode = qint64(info.permissions());
#endif
    return stamp;
}

QList<FileStamp> StampsOf(const QStringList &files)
{
    QList<FileStamp> stamps;
    stamps.reserve(files.size());
    for (const QString &file : files)
        stamps.append(StampOf(file));
    return stamps;
}

// The files Open() reads, the user's own first: the user's and the
// installation's, each the application's file and the organisation's.
QStringList StoreFiles()
{
    QStringList files;
    for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope}) {
        for (const QString &application : {Application(), QString()})
            files.append(QSettings(QSettings::NativeFormat, scope, Organisation(), application).fileName());
    }
    files.removeDuplicates();
    return files;
}

Values ReadStore(QSettings::Scope scope)
{
    QSettings settings(QSettings::NativeFormat, scope, Organisation(), Application());
    return Values::Read(settings);
}

// The process-wide copy of the stores.
struct Cache {
    QMutex mutex;
    bool valid = false;
    Values user;
    Values system;
    QStringList files;
    QList<FileStamp> stamps;
    qint64 lookedAtMs = 0;
    CacheCounts counts;
};

Cache &TheCache()
{
    static Cache cache;
    return cache;
}

// Handles from Open() and OpenSystem() not yet closed.
std::atomic<int> g_openHandles{0};
std::atomic<qint64 (*)()> g_clock{nullptr};

qint64 NowMs()
{
    if (const auto clock = g_clock.load())
        return clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// With the cache's mutex held.
void Reload(Cache &cache, qint64 nowMs)
{
    cache.files = StoreFiles();
#ifndef Q_OS_WIN
    // Reading used to open a handle, which keeps the file its owner's only.
    KeepOwnerOnly(cache.files.constFirst());
#endif
    // Taken before the stores are read: a change made while they are read
    // shows at the next look.
    cache.stamps = StampsOf(cache.files);
    cache.user = ReadStore(QSettings::UserScope);
    cache.system = ReadStore(QSettings::SystemScope);
    cache.valid = true;
    cache.lookedAtMs = nowMs;
    ++cache.counts.loads;
}

Values Cached(QSettings::Scope scope)
{
    // An open handle may hold values it has not written yet. QSettings shares
    // them with every handle on the same file, so a fresh one sees them.
    if (g_openHandles.load() > 0)
        return ReadStore(scope);
    Cache &cache = TheCache();
    QMutexLocker lock(&cache.mutex);
    const qint64 nowMs = NowMs();
    if (!cache.valid) {
        Reload(cache, nowMs);
    } else if (nowMs - cache.lookedAtMs >= kReloadIntervalMs) {
        cache.lookedAtMs = nowMs;
        ++cache.counts.looks;
        if (!kFilesTellChanges || StampsOf(cache.files) != cache.stamps)
            Reload(cache, nowMs);
    }
    return scope == QSettings::UserScope ? cache.user : cache.system;
}

// A handle from Open() or OpenSystem(): it counts as open from its creation
// and drops the cached copy once what it set is written.
class Handle final : public QSettings {
public:
    explicit Handle(Scope scope) : QSettings(NativeFormat, scope, Organisation(), Application())
    {
        g_openHandles.fetch_add(1);
    }
    ~Handle() override
    {
        sync();
        // Before the count falls, so that no read in between takes the old copy.
        Invalidate();
        g_openHandles.fetch_sub(1);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
};

} // namespace

std::unique_ptr<QSettings> Open()
{
    auto settings = std::make_unique<Handle>(QSettings::UserScope);
#ifndef Q_OS_WIN
    KeepOwnerOnly(settings->fileName());
#endif
    return settings;
}

void KeepOwnerOnly(const QString &path)
{
    // The file holds the cloaked SMTP password. Every write replaces it with
    // a file of the same mode, so the mode set here before any write lasts.
    constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QFile file(path);
    if (!file.exists()) {
        QDir().mkpath(QFileInfo(path).path());
        if (file.open(QIODevice::WriteOnly, ownerOnly))
            file.close();
        return;
    }
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    if (QFileInfo(path).isFile() && (file.permissions() & others))
        file.setPermissions(ownerOnly);
}

std::unique_ptr<QSettings> OpenSystem()
{
    return std::make_unique<Handle>(QSettings::SystemScope);
}

Values Values::Read(QSettings &settings)
{
    Values values;
    const QStringList keys = settings.allKeys();
    values.m_values.reserve(keys.size());
    for (const QString &key : keys)
        values.m_values.insert(LookupKey(key), settings.value(key));
    return values;
}

QVariant Values::Value(const QString &path) const
{
    return m_values.value(LookupKey(path));
}

int Values::ReadInt(const QString &path, int defaultValue) const
{
    return ToInt(Value(path), defaultValue);
}

QString Values::ReadText(const QString &path, const QString &defaultValue) const
{
    return ToText(Value(path), defaultValue);
}

Values Current()
{
    return Cached(QSettings::UserScope);
}

Values CurrentSystem()
{
    return Cached(QSettings::SystemScope);
}

int ReadInt(QSettings &settings, const QString &path, int defaultValue)
{
    return ToInt(settings.value(path), defaultValue);
}

int ReadInt(const IntKey &key)
{
    return Current().ReadInt(key.path(), key.defaultValue);
}

QString ReadText(QSettings &settings, const QString &path, const QString &defaultValue)
{
    return ToText(settings.value(path), defaultValue);
}

QString ReadText(const TextKey &key)
{
    return Current().ReadText(key.path(), QString::fromUtf8(key.defaultValue));
}

QString ReadSystemText(const TextKey &key)
{
    return CurrentSystem().ReadText(key.path(), QString::fromUtf8(key.defaultValue));
}

bool WriteInt(const IntKey &key, int value)
{
    auto settings = Open();
    settings->setValue(key.path(), value);
    settings->sync();
    return settings->status() == QSettings::NoError;
}

bool WriteText(const TextKey &key, const QString &value)
{
    auto settings = Open();
    settings->setValue(key.path(), value);
    settings->sync();
    return settings->status() == QSettings::NoError;
}

QString NotSavedMessage()
{
    // Only the file's name: a handle from Open() would drop the cached copy.
    const QSettings settings(QSettings::NativeFormat, QSettings::UserScope, Organisation(), Application());
    return QStringLiteral("The settings could not be saved to %1. Nothing you changed here will be kept.")
        .arg(QDir::toNativeSeparators(settings.fileName()));
}

void Invalidate()
{
    Cache &cache = TheCache();
    QMutexLocker lock(&cache.mutex);
    cache.valid = false;
}

CacheCounts Counts()
{
    Cache &cache = TheCache();
    QMutexLocker lock(&cache.mutex);
    return cache.counts;
}

void SetClock(qint64 (*clock)())
{
    g_clock.store(clock);
    Invalidate();
}

} // namespace CKRVSettings
