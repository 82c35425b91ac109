#include "CDorvexDoc.h"

#include "core/history/CKRVHistory.h"
#include "core/history/CKRVHistoryStore.h"
#include "core/metrics/CKRVMetrics.h"
#include "core/monitor/CKRVScheduler.h"
#include "core/storage/CKRVColumnManager.h"
#include "core/storage/CKRVDvxArray.h"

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
    });
}

// The scheduler goes first: it refers to the list.
CDorvexDoc::~CDorvexDoc()
{
    m_list->SetDisabledHook({});
    m_scheduler.reset();
}

QString CDorvexDoc::HistoryKey(const tagDVXARRAY &entry)
{
    return entry.filePath.isEmpty() ? CKRVHistoryStore::FileNameFor(entry.description)
                                    : QFileInfo(entry.filePath).fileName();
}

QList<tagDVXARRAY> CDorvexDoc::LoadFolder(const QString &folder, bool addOnly, QStringList *unreadable)
{
    const int first = addOnly ? m_list->GetCount() : 0;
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
    if (m_metrics)
        m_metrics->Observe(entry.description, entry.dbName, record.ok, result.elapsedMs, record.utcMs);
}

void CDorvexDoc::SyncMetrics()
{
    QSet<QPair<QString, QString>> listed;
    for (int i = 0; i < m_list->GetCount(); ++i) {
        const tagDVXARRAY &entry = m_list->At(i);
        if (entry.status != STATUS_NEW_ROW)
            listed.insert({entry.description, entry.dbName});
    }
    m_metrics->Retain(listed);
    m_metrics->SetMonitoredDatabases(int(listed.size()));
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
