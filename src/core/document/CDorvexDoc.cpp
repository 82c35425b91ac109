#include "CDorvexDoc.h"

#include "CKRVFolderWatch.h"
#include "core/channels/CKRVChannelQueue.h"
#include "core/folder/CKRVFolderSettings.h"
#include "core/history/CKRVHistory.h"
#include "core/history/CKRVHistoryStore.h"
#include "core/mail/CKRVMailHandling.h"
#include "core/mail/CKRVMailQueue.h"
#include "core/metrics/CKRVMetrics.h"
#include "core/monitor/CKRVScheduler.h"
#include "core/storage/CKRVColumnManager.h"
#include "core/storage/CKRVDvxArray.h"
#include "core/storage/CKRVDvxFile.h"
#include "core/storage/CKRVDvxName.h"
#include "core/storage/CKRVFileException.h"
#include "core/storage/CKRVFolderLock.h"
#include "core/storage/CKRVLogger.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>

CDorvexDoc::CDorvexDoc(QObject *parent)
    : QObject(parent), m_list(std::make_unique<CKRVDvxArray>()),
      m_columns(std::make_unique<CKRVColumnManager>()), m_scheduler(std::make_unique<CKRVScheduler>(*m_list)),
      m_history(std::make_unique<CKRVHistory>(CKRVHistoryStore::DefaultPath()))
{
    connect(m_scheduler.get(), &CKRVScheduler::resultTaken, this, &CDorvexDoc::OnResultTaken);
    connect(m_scheduler.get(), &CKRVScheduler::helperReplaced, this, [this](const QString &reason) {
        if (m_metrics)
            m_metrics->HelperReplaced(reason);
    });
    // A window begins or ends between checks: the metric follows at once.
    connect(m_scheduler.get(), &CKRVScheduler::maintenanceChanged, this, [this](const tagDVXARRAY &entry) {
        if (m_metrics)
            m_metrics->SetMaintenance(entry.description, entry.dbName, entry.InMaintenance());
    });
    connect(m_scheduler.get(), &CKRVScheduler::roundCompleted, this, [this](const QDateTime &when) {
        if (m_metrics)
            m_metrics->RoundCompleted(when.toMSecsSinceEpoch());
    });
    // The file's outages arrive from the history's thread, usually before
    // the first check; the list may have been loaded before them.
    connect(m_history.get(), &CKRVHistory::outagesLoaded, this, [this] { RestoreOutages(0); });
    // However an entry was disabled (its automatic lock, a command, an edit,
    // its file read again), its outage ends in the history too, at the time
    // of the checks.
    m_list->SetDisabledHook([this](const tagDVXARRAY &entry) {
        m_history->EndOutage(HistoryKey(entry), m_scheduler->Now().toMSecsSinceEpoch());
        // Nobody checks it now: its series leave the scrape.
        if (m_metrics)
            m_metrics->Forget(entry.description, entry.dbName);
    });

    // A failure mail whose file cannot be read (the folder's share is gone)
    // goes to the recipients the list read last.
    CKRVMailHandling::SetRemembered([this](const QString &nameOrPath, CKRVNotificationMail &mail) {
        const int index = m_list->FindPathIndex(nameOrPath);
        if (index < 0)
            return false;
        const tagDVXARRAY &entry = m_list->At(index);
        mail.description = entry.description;
        mail.dbName = entry.dbName;
        mail.serverName = entry.serverName;
        mail.recipients = entry.recipients;
        return true;
    });
    m_checkTimer.setObjectName(QStringLiteral("checkTimer"));
    m_checkTimer.setSingleShot(true);
    connect(&m_checkTimer, &QTimer::timeout, this, &CDorvexDoc::RunChecks);
    connect(m_scheduler.get(), &CKRVScheduler::troubleChanged, this, [this](const QString &why) {
        m_schedulerTrouble = why;
        EmitTrouble();
    });
}

// The scheduler goes first: it refers to the list.
CDorvexDoc::~CDorvexDoc()
{
    m_checkTimer.stop();
    CKRVMailHandling::SetRemembered({});
    m_list->SetDisabledHook({});
    m_scheduler.reset();
}

// ---- the monitor's life ----

CDorvexDoc::Claim CDorvexDoc::ClaimFolder(const QString &folder, QString *text)
{
    m_folderLock = std::make_unique<CKRVFolderLock>(folder);
    if (m_folderLock->TryLock())
        return Claim::Claimed;
    const bool other = m_folderLock->HeldByOther();
    if (text)
        *text = other ? m_folderLock->Holder() : m_folderLock->Problem();
    if (other)
        m_folderLock.reset();
    return other ? Claim::HeldByOther : Claim::Unmarked;
}

QList<tagDVXARRAY> CDorvexDoc::Open(const QString &folder, bool addOnly, QStringList *unreadable)
{
    m_checkTimer.stop();
    QList<tagDVXARRAY> appended = LoadFolder(folder, addOnly, unreadable);
    if (!m_watch) {
        m_watch = new CKRVFolderWatch(this);
        connect(m_watch, &CKRVFolderWatch::changed, this, [this](const CKRVFolderWatch::Changes &changes) {
            OnFolderChanged(changes.added, changes.removed, changes.changed);
        });
        connect(m_watch, &CKRVFolderWatch::folderProblemChanged, this, &CDorvexDoc::OnFolderProblem);
    }
    // A folder loaded again (the options named another) is watched from its
    // present state.
    if (!addOnly || m_watch->Folder() != folder) {
        if (!m_watch->Problem().isEmpty())
            OnFolderProblem(QString());
        m_watch->Start(folder);
    }
    m_checkTimer.start(CKRVScheduler::TimerPeriodMs());
    return appended;
}

void CDorvexDoc::RunChecks()
{
    m_checkTimer.stop();
    m_scheduler->Run();
    m_checkTimer.start(CKRVScheduler::TimerPeriodMs());
}

void CDorvexDoc::CheckNow(const QStringList &descriptions)
{
    m_scheduler->CheckNow(descriptions);
}

void CDorvexDoc::RescanFolder()
{
    if (m_watch)
        m_watch->Rescan();
}

void CDorvexDoc::Stop(const QDeadlineTimer &deadline)
{
    m_checkTimer.stop();
    if (m_watch)
        m_watch->Stop();
    m_scheduler->Stop();
    // A history file locked by another program costs its pending checks,
    // not the stop.
    m_history->Stop(deadline);
    CKRVMailQueue::Instance().Stop(deadline);
    CKRVChannelQueue::Instance().Stop(deadline);
    m_folderLock.reset();
}

QString CDorvexDoc::Trouble() const
{
    const QString folderProblem = m_watch ? m_watch->Problem() : QString();
    return folderProblem.isEmpty() ? m_schedulerTrouble : folderProblem;
}

void CDorvexDoc::EmitTrouble()
{
    const QString now = Trouble();
    if (now == m_lastTrouble)
        return;
    m_lastTrouble = now;
    emit troubleChanged(now);
}

void CDorvexDoc::OnFolderProblem(const QString &problem)
{
    // The list and its checks go on from memory: a share that is briefly
    // gone must not look like every database deleted.
    if (!problem.isEmpty())
        CKRVLogger::Log(QStringLiteral("%1; the databases listed are still checked, and changes to them are "
                                       "taken up once it is back")
                            .arg(problem),
                        LOG_ERROR);
    else if (m_watch)
        CKRVLogger::Log(QStringLiteral("The folder %1 can be read again")
                            .arg(QDir::toNativeSeparators(m_watch->Folder())),
                        LOG_INFO);
    EmitTrouble();
}

void CDorvexDoc::OnFolderChanged(const QStringList &added, const QStringList &removed,
                                 const QStringList &changed)
{
    // Removed first: a file taken away and another renamed into its name
    // must not leave two entries on one file.
    for (const QString &path : removed) {
        const int index = m_list->FindPathIndex(path);
        if (index < 0)
            continue;
        const QString description = m_list->At(index).description;
        m_list->RemoveAt(index);
        CKRVLogger::Log(
            QStringLiteral("[%1] Its file was removed by another program; it is no longer checked")
                .arg(description),
            LOG_INFO);
        emit entryRemoved(description);
    }
    for (const QString &path : added + changed) {
        const int index = m_list->FindPathIndex(path);
        CKRVDvxFile record;
        try {
            if (record.Read(path) != 0)
                throw CKRVFileException(path, QStringLiteral("not a readable dorvex database file"));
        } catch (const CKRVFileException &e) {
            // Kept as it was: a record half written by another program is
            // read again at its next change.
            CKRVLogger::Log(QStringLiteral("Not taken up: %1").arg(e.Message()), LOG_ERROR);
            continue;
        }
        if (index < 0) {
            if (m_list->Contains(record.description))
                continue; // a row with that name has its own file
            tagDVXARRAY entry;
            m_list->AppendFromFile(record, entry);
            RestoreOutages(m_list->GetCount() - 1);
            entry = m_list->At(m_list->GetCount() - 1);
            CKRVLogger::Log(QStringLiteral("[%1] Added by another program").arg(entry.description), LOG_INFO);
            emit entryAdded(entry);
            continue;
        }
        tagDVXARRAY entry = m_list->At(index);
        const tagDVXARRAY stored = CKRVDvxArray::EntryFromFile(record);
        const bool wasDisabled = entry.status == STATUS_DISABLED;
        const bool disabled = stored.status == STATUS_DISABLED;
        // Our own writes (host, lock) come back here too: only what differs
        // from the entry is news. New recipients are taken silently.
        entry.recipients = stored.recipients;
        const bool lockMoved = stored.lockUntilUtcMs != entry.lockUntilUtcMs;
        entry.lockedSinceUtcMs = stored.lockedSinceUtcMs;
        entry.lockUntilUtcMs = stored.lockUntilUtcMs;
        m_list->SetAt(index, entry);
        if (stored.dbName == entry.dbName && stored.userName == entry.userName &&
            stored.password == entry.password && stored.serverName == entry.serverName &&
            stored.interval == entry.interval && wasDisabled == disabled && !lockMoved)
            continue;
        entry.dbName = stored.dbName;
        entry.userName = stored.userName;
        entry.password = stored.password;
        entry.serverName = stored.serverName;
        entry.interval = stored.interval;
        entry.recipients = stored.recipients;
        if (wasDisabled != disabled) {
            CKRVDvxArray::TakeDisabled(entry, disabled);
            CKRVLogger::Log(disabled
                                ? QStringLiteral("[%1] Disabled by another program; its checks stop")
                                      .arg(entry.description)
                                : QStringLiteral("[%1] Enabled by another program").arg(entry.description),
                            LOG_INFO);
        }
        m_list->SetAt(index, entry);
        emit entryChanged(entry.description, m_list->At(index));
    }
}

// ---- operations on stored databases ----

namespace {

QString FileErrorText(const QString &path, const QString &cause)
{
    return CKRVFileException(path, cause).Message();
}

} // namespace

QString CDorvexDoc::CheckIdentity(const tagDVXARRAY &entry) const
{
    if (entry.filePath.isEmpty())
        return {};
    if (QString problem = CKRVDvxFile::IdentityProblem(entry.filePath, entry.dbName); !problem.isEmpty())
        return QStringLiteral("%1. Nothing was changed.").arg(problem);
    return {};
}

QString CDorvexDoc::AddFromFile(const QString &path, tagDVXARRAY *out)
{
    // The watch may have taken the new file up already.
    const int bound = m_list->FindPathIndex(path);
    if (bound >= 0) {
        if (out)
            *out = m_list->At(bound);
        return {};
    }
    CKRVDvxFile record;
    try {
        if (record.Read(path) != 0)
            return FileErrorText(path, QStringLiteral("not a readable dorvex database file"));
    } catch (const CKRVFileException &e) {
        return e.Message();
    }
    if (m_list->Contains(record.description))
        return QStringLiteral("The list already holds a database named %1.").arg(record.description);
    tagDVXARRAY entry;
    m_list->AppendFromFile(record, entry);
    if (out)
        *out = entry;
    emit entryAdded(entry);
    return {};
}

QString CDorvexDoc::Rename(const QString &oldDescription, const QString &newDescription)
{
    // Like Escape: an emptied or unchanged label renames nothing.
    if (newDescription.isEmpty() || newDescription == oldDescription)
        return {};
    const int index = m_list->FindIndex(oldDescription);
    if (index < 0)
        return QStringLiteral("No database %1 in the list.").arg(oldDescription);
    const tagDVXARRAY old = m_list->At(index);
    const QString oldPath = old.filePath;
    if (oldPath.isEmpty())
        return {};
    const QString folder = QFileInfo(oldPath).path();
    if (QString problem = CKRVDvxName::Problem(newDescription, folder); !problem.isEmpty())
        return problem;
    const QString newPath = folder + QLatin1Char('/') + newDescription + QStringLiteral(".dvx");
    // A row of that name, even one whose file is gone, would share the file.
    if (QFileInfo(newPath).exists() || QFileInfo(newPath).isSymLink() || m_list->Contains(newDescription) ||
        m_list->FindPathIndex(newPath) >= 0)
        return QStringLiteral("This description already exists");
    if (!QFileInfo::exists(oldPath))
        return FileErrorText(oldPath, QStringLiteral("The file is gone; another program removed it"));
    if (QString problem = CheckIdentity(old); !problem.isEmpty())
        return problem;
    CKRVDvxFile record;
    try {
        // A file that does not read as a record is moved as it is: writing
        // the empty record over it would lose whatever it still holds.
        const bool readable = record.Read(oldPath) == 0;
        QFile file(oldPath);
        if (!file.rename(newPath))
            return FileErrorText(oldPath, file.errorString());
        if (readable && record.Write(newPath) != 0) {
            // Back under the old name, so file, entry and row still agree.
            QFile::rename(newPath, oldPath);
            return FileErrorText(newPath, QStringLiteral("The file could not be written"));
        }
    } catch (const CKRVFileException &e) {
        if (QFile::exists(newPath) && !QFile::exists(oldPath))
            QFile::rename(newPath, oldPath);
        return e.Message();
    }
    tagDVXARRAY entry;
    m_list->Rename(oldDescription, newDescription, newPath, entry);
    emit entryChanged(oldDescription, entry);
    // After the row, so that the figures find it under its new name.
    m_history->Rename(CKRVHistoryStore::KeyFor(oldPath), CKRVHistoryStore::KeyFor(newPath), newDescription);
    MoveLabels(QFileInfo(newPath).absolutePath(), oldDescription, newDescription);
    return {};
}

void CDorvexDoc::MoveLabels(const QString &folder, const QString &oldDescription,
                            const QString &newDescription)
{
    CKRVFolderSettings settings;
    if (!CKRVFolderSettings::Load(folder, settings) || !settings.labels.contains(oldDescription))
        return;
    settings.labels.insert(newDescription, settings.labels.take(oldDescription));
    if (QString error; !settings.Save(folder, &error))
        CKRVLogger::Log(
            QStringLiteral("The labels of %1 stay under its old name: %2").arg(newDescription, error),
            LOG_ERROR);
}

QString CDorvexDoc::Delete(const QString &description)
{
    const int index = m_list->FindIndex(description);
    if (index < 0)
        return {};
    const tagDVXARRAY entry = m_list->At(index);
    // The entry's own file, and only while it still holds this database: a
    // file another program put under that name is another database's.
    QString problem = CheckIdentity(entry);
    if (problem.isEmpty() && !entry.filePath.isEmpty()) {
        QFile file(entry.filePath);
        if (file.exists() && !file.remove())
            return FileErrorText(entry.filePath, file.errorString());
    }
    m_list->RemoveAt(index);
    emit entryRemoved(description);
    if (!problem.isEmpty())
        return QStringLiteral("%1 now holds another database; the file was kept and only the row %2 was "
                              "removed.")
            .arg(QDir::toNativeSeparators(entry.filePath), description);
    return {};
}

QString CDorvexDoc::ChangeLock(const QString &description,
                               const std::function<QString(tagDVXARRAY &entry, qint64 nowMs)> &change)
{
    const int index = m_list->FindIndex(description);
    if (index < 0)
        return QStringLiteral("No database %1 in the list.").arg(description);
    tagDVXARRAY entry = m_list->At(index);
    if (entry.filePath.isEmpty())
        return {};
    if (QString problem = CheckIdentity(entry); !problem.isEmpty())
        return problem;
    if (QString error = change(entry, m_scheduler->Now().toMSecsSinceEpoch()); !error.isEmpty())
        return error;
    m_list->SetAt(index, entry);
    emit entryChanged(description, m_list->At(index));
    return {};
}

QString CDorvexDoc::ToggleDisabled(const QString &description, bool *disabledNow)
{
    return ChangeLock(description, [disabledNow](tagDVXARRAY &entry, qint64 nowMs) {
        bool disabled = false;
        try {
            disabled = CKRVDvxFile::ToggleDisabled(entry.filePath, nowMs);
        } catch (const CKRVFileException &e) {
            return e.Message();
        }
        CKRVDvxArray::TakeDisabled(entry, disabled);
        if (disabled) {
            entry.lockedSinceUtcMs = nowMs;
            entry.lockUntilUtcMs = 0;
        }
        if (disabledNow)
            *disabledNow = disabled;
        return QString();
    });
}

QString CDorvexDoc::DisableUntil(const QString &description, qint64 untilUtcMs)
{
    return ChangeLock(description, [&description, untilUtcMs](tagDVXARRAY &entry, qint64 nowMs) {
        if (untilUtcMs != 0 && untilUtcMs <= nowMs)
            return QStringLiteral("The end of the lock has passed already.");
        CKRVDvxFile record;
        try {
            record = CKRVDvxFile::Lock(entry.filePath, nowMs, untilUtcMs);
        } catch (const CKRVFileException &e) {
            return e.Message();
        }
        CKRVDvxArray::TakeDisabled(entry, true);
        entry.lockedSinceUtcMs = record.lockedSinceUtcMs;
        entry.lockUntilUtcMs = record.lockUntilUtcMs;
        // The end is said once here, so that the line that undoes the lock
        // has its beginning in the log.
        if (untilUtcMs != 0)
            CKRVLogger::Log(QStringLiteral("[%1] Disabled until %2")
                                .arg(description, QDateTime::fromMSecsSinceEpoch(untilUtcMs)
                                                      .toLocalTime()
                                                      .toString(QStringLiteral("yyyy-MM-dd HH:mm"))),
                            LOG_INFO);
        return QString();
    });
}

QString CDorvexDoc::Refresh(const QString &description)
{
    tagDVXARRAY entry;
    try {
        m_list->LoadRefresh(description, entry);
    } catch (const CKRVFileException &e) {
        return e.Message();
    }
    emit entryChanged(description, entry);
    return {};
}

QString CDorvexDoc::HistoryKey(const tagDVXARRAY &entry)
{
    return entry.filePath.isEmpty() ? CKRVHistoryStore::FileNameFor(entry.description)
                                    : CKRVHistoryStore::KeyFor(entry.filePath);
}

QList<tagDVXARRAY> CDorvexDoc::LoadFolder(const QString &folder, bool addOnly, QStringList *unreadable)
{
    const int first = addOnly ? m_list->GetCount() : 0;
    // A history from before it knew folders becomes this folder's.
    m_history->Claim(folder);
    // The folder's settings hold the maintenance windows.
    if (!addOnly)
        m_scheduler->SetFolder(folder);
    QList<tagDVXARRAY> appended = m_list->LoadFolder(folder, addOnly, unreadable);
    RestoreOutages(first);
    for (int i = 0; i < appended.size(); ++i)
        appended[i] = m_list->At(first + i);
    return appended;
}

void CDorvexDoc::RestoreOutages(int first)
{
    const qint64 nowMs = m_scheduler->Now().toMSecsSinceEpoch();
    for (int i = first; i < m_list->GetCount(); ++i) {
        tagDVXARRAY entry = m_list->At(i);
        // A check of this run has the word: it went on with what the entry
        // had, or started afresh before the file was read.
        if (entry.status == STATUS_NEW_ROW || entry.lastCheckedUtcMs != 0 || entry.outage.failures != 0)
            continue;
        const QString key = HistoryKey(entry);
        const OpenOutage open = m_history->Outage(key);
        if (open.sinceUtcMs == 0)
            continue;
        if (entry.status == STATUS_DISABLED) {
            // Disabled while nothing watched it (dorvexctl toggle, an edit of
            // the file): the outage ended then, not to be recovered from.
            m_history->EndOutage(key, nowMs);
            continue;
        }
        entry.outage.sinceUtcMs = open.sinceUtcMs;
        entry.outage.failures = qMax(1, open.failures);
        entry.outage.confirmed = open.confirmed;
        entry.outage.lastMailUtcMs = open.lastMailUtcMs;
        m_list->SetAt(i, entry);
    }
}

void CDorvexDoc::OnResultTaken(const tagDVXARRAY &entry, const ProbeResult &result)
{
    // A check that could not run for want of an Oracle client says nothing
    // about the database.
    if (result.clientMissing)
        return;
    CheckRecord record;
    record.fileName = HistoryKey(entry);
    record.description = entry.description;
    record.utcMs = entry.lastCheckedUtcMs;
    record.elapsedMs = qint32(result.elapsedMs);
    record.ok = result.errorCode == 0;
    record.errorCode = result.errorCode;
    record.message = result.message;
    record.host = entry.serverName;
    record.seen = result.facts;
    record.planned = entry.InMaintenance();
    // The outage as the alert left it, so that a restart goes on with it.
    // A failure that locked the database left none.
    record.failures = entry.outage.failures;
    record.confirmed = entry.outage.confirmed;
    // The history keeps when the outage was last mailed as the repeat counts
    // it: from the later of the last mail queued and the last one accepted.
    // (A mail still waiting for its next try when the monitor stops is not
    // tried again after a restart.)
    record.lastMailUtcMs = std::max(entry.outage.lastMailUtcMs, entry.outage.lastMailQueuedUtcMs);
    m_history->Record(record);
    // A check that locked the database was its last until it is enabled.
    if (m_metrics && entry.status != STATUS_DISABLED) {
        m_metrics->Observe(entry.description, entry.dbName, record.ok, result.elapsedMs, record.utcMs,
                           result.failureClass);
        m_metrics->SetMaintenance(entry.description, entry.dbName, entry.InMaintenance());
        const QString folder = QFileInfo(HistoryKey(entry)).absolutePath();
        m_metrics->SetInfo(entry.description, entry.dbName, entry.serverName, entry.lastSeen.instance,
                           entry.lastSeen.role,
                           CKRVFolderSettings::Current(folder).labels.value(entry.description));
    }
}

void CDorvexDoc::SyncMetrics()
{
    QSet<QPair<QString, QString>> listed;
    int count = 0;
    for (int i = 0; i < m_list->GetCount(); ++i) {
        const tagDVXARRAY &entry = m_list->At(i);
        count += entry.status != STATUS_NEW_ROW ? 1 : 0;
        if (entry.status != STATUS_NEW_ROW && entry.status != STATUS_DISABLED)
            listed.insert({entry.description, entry.dbName});
    }
    m_metrics->Retain(listed);
    m_metrics->SetMonitoredDatabases(count);
    m_metricsGeneration = m_list->Generation();
}

bool CDorvexDoc::StartMetrics(const QString &address, QString *error)
{
    if (address.isEmpty())
        return true;
    auto metrics = std::make_unique<CKRVMetrics>();
    if (!metrics->Listen(address, error))
        return false;
    m_metrics = std::move(metrics);
    SyncMetrics();
    // Entries deleted, renamed or pointed elsewhere leave the metrics within
    // a second, whether or not another check comes.
    auto *sync = new QTimer(this);
    connect(sync, &QTimer::timeout, this, [this] {
        if (m_list->Generation() != m_metricsGeneration)
            SyncMetrics();
    });
    sync->start(1000);
    return true;
}

namespace {

bool ReadLittleEndian(QFile &file, int bytes, quint32 &value)
{
    const QByteArray data = file.read(bytes);
    if (data.size() != bytes)
        return false;
    value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= quint32(static_cast<unsigned char>(data[i])) << (8 * i);
    return true;
}

// The byte length of the archive string at the file's position: a one-byte
// length, or 0xFF and a 16-bit one, or 0xFFFF and a 32-bit one; 0xFF 0xFFFE
// marks UTF-16 text whose length follows.
bool ReadStringLength(QFile &file, quint64 &bytes)
{
    quint32 value = 0;
    bool wide = false;
    if (!ReadLittleEndian(file, 1, value))
        return false;
    if (value == 0xFF) {
        if (!ReadLittleEndian(file, 2, value))
            return false;
        if (value == 0xFFFE) {
            wide = true;
            if (!ReadLittleEndian(file, 1, value))
                return false;
            if (value == 0xFF && !ReadLittleEndian(file, 2, value))
                return false;
        }
        if (value == 0xFFFF && !ReadLittleEndian(file, 4, value))
            return false;
    }
    bytes = wide ? quint64(value) * 2 : value;
    return true;
}

} // namespace

bool CDorvexDoc::ReadStoredForm(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Cannot open %1: %2").arg(path, file.errorString());
        return false;
    }
    quint64 bytes = 0;
    if (!ReadStringLength(file, bytes) || quint64(file.size() - file.pos()) < bytes) {
        if (error)
            *error = QStringLiteral("Unexpected end of file while reading %1.").arg(path);
        return false;
    }
    return true;
}
