#include "CKRVHistory.h"

#include "CKRVHistoryStore.h"
#include "core/storage/CKRVLogger.h"
#include "core/storage/CKRVSettings.h"

#include <QDateTime>
#include <QDir>
#include <QThread>

namespace {
constexpr qint64 kDayMs = 24LL * 3600 * 1000;

int HistoryDays()
{
    return CKRVSettings::ReadInt(CKRVSettings::historyDays);
}
} // namespace

// Owns the file's connection on the history thread.
class CKRVHistory::Writer : public QObject {
public:
    Writer(const QString &path, CKRVHistory *front, CKRVHistory::Clock clock)
        : m_path(path), m_front(front), m_clock(std::move(clock))
    {
    }

    void Start()
    {
        m_pruneTimer = new QTimer(this);
        m_pruneTimer->setInterval(int(kDayMs / 1000) * 1000);
        QObject::connect(m_pruneTimer, &QTimer::timeout, this, [this] { Prune(); });
        m_pruneTimer->start();
        if (!EnsureOpen())
            return;
        Prune();
        const qint64 now = m_clock();
        const QList<HourBucket> hours =
            m_store->Hours(CKRVHistoryStats::MonthStartMs(now), CKRVHistoryStats::DayStartMs(now));
        const QHash<QString, qint64> open = m_store->OpenOutages();
        CKRVHistory *front = m_front;
        QMetaObject::invokeMethod(
            front,
            [front, hours, open] {
                front->m_stats.Load(hours, open);
                QSet<QString> files(open.keyBegin(), open.keyEnd());
                for (const HourBucket &b : hours)
                    files.insert(b.fileName);
                for (const QString &file : std::as_const(files))
                    emit front->figuresChanged(file);
                emit front->loaded();
            },
            Qt::QueuedConnection);
    }

    void Write(const QList<CheckRecord> &batch)
    {
        if (!EnsureOpen())
            return;
        if (m_store->Append(batch)) {
            m_reported = false;
            return;
        }
        Report(m_store->LastError());
        // A file that failed once is opened afresh for the next batch.
        m_store.reset();
    }

    void Rename(const QString &oldFile, const QString &newFile, const QString &newDescription)
    {
        if (!EnsureOpen())
            return;
        if (m_store->Rename(oldFile, newFile, newDescription)) {
            m_reported = false;
            return;
        }
        Report(m_store->LastError());
        m_store.reset();
    }

    void Stop()
    {
        m_store.reset();
        delete m_pruneTimer;
        m_pruneTimer = nullptr;
    }

private:
    bool EnsureOpen()
    {
        if (m_store)
            return true;
        auto store = std::make_unique<CKRVHistoryStore>(m_path);
        if (!store->Open()) {
            Report(store->LastError());
            return false;
        }
        m_store = std::move(store);
        return true;
    }

    void Prune()
    {
        const int days = HistoryDays();
        if (days > 0 && EnsureOpen() && !m_store->Prune(m_clock() - days * kDayMs))
            Report(m_store->LastError());
    }

    void Report(const QString &error)
    {
        if (m_reported)
            return;
        m_reported = true;
        CKRVLogger::Log(
            QStringLiteral("The check history cannot be written, checks go on without it: %1").arg(error),
            LOG_ERROR);
    }

    QString m_path;
    CKRVHistory *m_front;
    CKRVHistory::Clock m_clock;
    std::unique_ptr<CKRVHistoryStore> m_store;
    QTimer *m_pruneTimer = nullptr;
    bool m_reported = false;
};

CKRVHistory::CKRVHistory(const QString &path, QObject *parent)
    : QObject(parent), m_path(path), m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    m_batchTimer.setSingleShot(true);
    m_batchTimer.setInterval(kBatchDelayMs);
    connect(&m_batchTimer, &QTimer::timeout, this, &CKRVHistory::SendPending);
    if (HistoryDays() > 0)
        StartWriter();
}

CKRVHistory::~CKRVHistory()
{
    if (!m_thread)
        return;
    Flush();
    QMetaObject::invokeMethod(
        m_writer, [w = m_writer] { w->Stop(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_writer;
    delete m_thread;
}

void CKRVHistory::StartWriter()
{
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("dorvex-history"));
    // The clock is copied: the writer must not call back into this object.
    m_writer = new Writer(m_path, this, m_clock);
    m_writer->moveToThread(m_thread);
    m_thread->start();
    QMetaObject::invokeMethod(
        m_writer, [w = m_writer] { w->Start(); }, Qt::QueuedConnection);
}

void CKRVHistory::Record(const CheckRecord &record)
{
    if (HistoryDays() <= 0)
        return;
    if (!m_thread)
        StartWriter();
    m_stats.Add(record);
    m_pending.append(record);
    if (m_pending.size() >= kBatchRows)
        SendPending();
    else if (!m_batchTimer.isActive())
        m_batchTimer.start();
    emit figuresChanged(record.fileName);
}

void CKRVHistory::SendPending()
{
    m_batchTimer.stop();
    if (m_pending.isEmpty() || !m_writer)
        return;
    QList<CheckRecord> batch;
    batch.swap(m_pending);
    QMetaObject::invokeMethod(
        m_writer, [w = m_writer, batch] { w->Write(batch); }, Qt::QueuedConnection);
}

void CKRVHistory::Flush()
{
    SendPending();
    if (m_writer)
        QMetaObject::invokeMethod(
            m_writer, [] {}, Qt::BlockingQueuedConnection);
}

void CKRVHistory::Rename(const QString &oldFileName, const QString &newFileName,
                         const QString &newDescription)
{
    if (oldFileName == newFileName)
        return;
    SendPending();
    m_stats.Rename(oldFileName, newFileName);
    if (m_writer)
        QMetaObject::invokeMethod(
            m_writer,
            [w = m_writer, oldFileName, newFileName, newDescription] {
                w->Rename(oldFileName, newFileName, newDescription);
            },
            Qt::QueuedConnection);
    emit figuresChanged(newFileName);
}

HistoryFigures CKRVHistory::Figures(const QString &fileName) const
{
    return m_stats.Figures(fileName, m_clock());
}
