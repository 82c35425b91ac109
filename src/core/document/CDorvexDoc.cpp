#include "CDorvexDoc.h"

#include "core/history/CKRVHistory.h"
#include "core/history/CKRVHistoryStore.h"
#include "core/metrics/CKRVMetrics.h"
#include "core/probe/CKRVScheduler.h"
#include "core/storage/CKRVColumnManager.h"
#include "core/storage/CKRVDvxArray.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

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
}

// The scheduler goes first: it refers to the list.
CDorvexDoc::~CDorvexDoc()
{
    m_scheduler.reset();
}

void CDorvexDoc::OnResultTaken(const tagDVXARRAY &entry, const ProbeResult &result)
{
    // A check that could not run for want of an Oracle client says nothing
    // about the database.
    if (result.clientMissing)
        return;
    CheckRecord record;
    // The history is kept under the name of the file the entry was read
    // from.
    record.fileName = entry.filePath.isEmpty() ? CKRVHistoryStore::FileNameFor(entry.description)
                                               : QFileInfo(entry.filePath).fileName();
    record.description = entry.description;
    record.utcMs = entry.lastCheckedUtcMs;
    record.elapsedMs = qint32(result.elapsedMs);
    record.ok = result.errorCode == 0;
    record.errorCode = result.errorCode;
    record.message = result.message;
    record.host = entry.serverName;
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
