#include "CKRVHistory.h"

#include "CKRVHistoryStore.h"
#include "core/storage/CKRVLogger.h"
#include "core/storage/CKRVSettings.h"

#include <QDateTime>
#include <QDir>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

namespace {
constexpr qint64 kDayMs = 24LL * 3600 * 1000;

int HistoryDays()
{
    return CKRVSettings::ReadInt(CKRVSettings::historyDays);
}
} // namespace

// What the front and its writer share across the threads. The front may
// stop waiting for a writer that hangs on a locked file; the writer then
// outlives it and must no longer reach it.
struct CKRVHistory::Shared {
    QMutex mutex;
    QWaitCondition changed;
    CKRVHistory *front = nullptr; // null once the front has stopped
    qint64 handed = 0;            // checks handed to the writer
    qint64 handled = 0;           // of those, written or failed
    bool finished = false;        // the writer has closed the file
    bool abandoned = false;       // given up: what still waits is dropped
};

// Owns the file's connection on the history thread.
class CKRVHistory::Writer : public QObject {
public:
    Writer(const QString &path, std::shared_ptr<Shared> shared, CKRVHistory::Clock clock)
        : m_path(path), m_shared(std::move(shared)), m_clock(std::move(clock))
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
        // The open outages first, read as the file was opened: the list
        // goes on with them even while pruning waits for a busy file.
        const QHash<QString, OpenOutage> open = m_store->OpenOutageDetails();
        Deliver([open](CKRVHistory *front) {
            front->m_stats.LoadOutages(open);
            for (auto it = open.cbegin(); it != open.cend(); ++it)
                emit front->figuresChanged(it.key());
            emit front->outagesLoaded();
        });
        Prune();
        const qint64 now = m_clock();
        const QList<HourBucket> hours =
            m_store->Hours(CKRVHistoryStats::MonthStartMs(now), CKRVHistoryStats::DayStartMs(now));
        Deliver([hours](CKRVHistory *front) {
            front->m_stats.LoadHours(hours);
            QSet<QString> files;
            for (const HourBucket &b : hours)
                files.insert(b.fileName);
            for (const QString &file : std::as_const(files))
                emit front->figuresChanged(file);
            emit front->loaded();
        });
    }

    void Write(const QList<CheckRecord> &batch)
    {
        if (!Abandoned() && EnsureOpen()) {
            if (m_store->Append(batch)) {
                m_reported = false;
            } else {
                Report(m_store->LastError());
                // A file that failed once is opened afresh for the next batch.
                m_store.reset();
            }
        }
        QMutexLocker lock(&m_shared->mutex);
        m_shared->handled += batch.size();
        m_shared->changed.wakeAll();
    }

    void Rename(const QString &oldFile, const QString &newFile, const QString &newDescription)
    {
        if (Abandoned() || !EnsureOpen())
            return;
        if (m_store->Rename(oldFile, newFile, newDescription)) {
            m_reported = false;
            return;
        }
        Report(m_store->LastError());
        m_store.reset();
    }

    void EndOutage(const QString &file, qint64 atUtcMs)
    {
        if (Abandoned() || !EnsureOpen())
            return;
        if (m_store->EndOutage(file, atUtcMs)) {
            m_reported = false;
            return;
        }
        Report(m_store->LastError());
        m_store.reset();
    }

    // The last task: closes the file and ends the thread.
    void Finish()
    {
        m_store.reset();
        delete m_pruneTimer;
        m_pruneTimer = nullptr;
        {
            QMutexLocker lock(&m_shared->mutex);
            m_shared->finished = true;
            m_shared->changed.wakeAll();
        }
        QThread::currentThread()->quit();
    }

private:
    // Runs job on the front's thread, unless the front has stopped.
    template <class Job> void Deliver(Job job)
    {
        QMutexLocker lock(&m_shared->mutex);
        CKRVHistory *front = m_shared->front;
        if (front)
            QMetaObject::invokeMethod(
                front, [front, job] { job(front); }, Qt::QueuedConnection);
    }

    bool Abandoned()
    {
        QMutexLocker lock(&m_shared->mutex);
        return m_shared->abandoned;
    }

    bool EnsureOpen()
    {
        if (m_store)
            return true;
        auto store = std::make_unique<CKRVHistoryStore>(m_path);
        if (!store->Open()) {
            Report(store->LastError());
            return false;
        }
        store->SetCancelCheck([this] { return Abandoned(); });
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
        // Once given up, the lost checks have had their line.
        if (m_reported || Abandoned())
            return;
        m_reported = true;
        CKRVLogger::Log(
            QStringLiteral("The check history cannot be written, checks go on without it: %1").arg(error),
            LOG_ERROR);
    }

    QString m_path;
    std::shared_ptr<Shared> m_shared;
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
    Stop(QDeadlineTimer(kStopMs));
}

bool CKRVHistory::Stop(QDeadlineTimer deadline)
{
    if (m_stopped)
        return true;
    m_stopped = true;
    if (!m_thread)
        return true;
    SendPending();
    QMetaObject::invokeMethod(
        m_writer, [w = m_writer] { w->Finish(); }, Qt::QueuedConnection);
    bool finished = false;
    qint64 lost = 0;
    {
        QMutexLocker lock(&m_shared->mutex);
        m_shared->front = nullptr;
        while (!m_shared->finished && !deadline.hasExpired())
            m_shared->changed.wait(&m_shared->mutex, deadline);
        finished = m_shared->finished;
        if (!finished) {
            m_shared->abandoned = true;
            lost = m_shared->handed - m_shared->handled;
        }
    }
    if (finished) {
        // The writer went with its thread.
        m_thread->wait();
        delete m_thread;
    } else if (lost > 0) {
        // Still waiting for the file (another program holds it locked): the
        // thread ends on its own once SQLite gives up, and cleans up after
        // itself; what it still holds is not written.
        CKRVLogger::Log(QStringLiteral("%1 %2 not kept in the history: %3 did not take %4 in time")
                            .arg(lost)
                            .arg(lost == 1 ? QStringLiteral("check") : QStringLiteral("checks"),
                                 QDir::toNativeSeparators(m_path),
                                 lost == 1 ? QStringLiteral("it") : QStringLiteral("them")),
                        LOG_ERROR);
    }
    m_writer = nullptr;
    m_thread = nullptr;
    return finished;
}

void CKRVHistory::StartWriter()
{
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("dorvex-history"));
    m_shared = std::make_shared<Shared>();
    m_shared->front = this;
    // The clock is copied: the writer must not call back into this object.
    m_writer = new Writer(m_path, m_shared, m_clock);
    m_writer->moveToThread(m_thread);
    // Whenever the thread ends, also after Stop() gave up waiting for it.
    connect(m_thread, &QThread::finished, m_writer, &QObject::deleteLater);
    connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
    m_thread->start();
    QMetaObject::invokeMethod(
        m_writer, [w = m_writer] { w->Start(); }, Qt::QueuedConnection);
}

void CKRVHistory::Record(const CheckRecord &record)
{
    if (m_stopped || HistoryDays() <= 0)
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
    {
        QMutexLocker lock(&m_shared->mutex);
        m_shared->handed += batch.size();
    }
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

OpenOutage CKRVHistory::Outage(const QString &fileName) const
{
    return m_stats.Outage(fileName);
}

void CKRVHistory::EndOutage(const QString &fileName, qint64 atUtcMs)
{
    // Behind the checks still waiting, so that none of them opens it again.
    SendPending();
    m_stats.EndOutage(fileName);
    if (m_writer)
        QMetaObject::invokeMethod(
            m_writer, [w = m_writer, fileName, atUtcMs] { w->EndOutage(fileName, atUtcMs); },
            Qt::QueuedConnection);
    emit figuresChanged(fileName);
}
