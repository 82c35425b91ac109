#include "CKRVHistory.h"

#include "CKRVHistoryStore.h"
#include "core/storage/CKRVLogger.h"
#include "core/storage/CKRVSettings.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

namespace {
constexpr qint64 kHourMs = 3600000;
constexpr qint64 kDayMs = 24 * kHourMs;

int HistoryDays()
{
    return CKRVSettings::ReadInt(CKRVSettings::historyDays);
}

QString IsoUtc(qint64 utcMs)
{
    return QDateTime::fromMSecsSinceEpoch(utcMs, Qt::UTC).toString(Qt::ISODate);
}
} // namespace

// What the front and its writer share across the threads. The front may
// stop waiting for a writer that hangs on a locked file; the writer then
// outlives it and must no longer reach it.
struct CKRVHistory::Shared {
    QMutex mutex;
    QWaitCondition changed;
    CKRVHistory *front = nullptr; // null once the front has stopped
    CKRVHistory::Clock clock;     // the front's, copied: never a call into it
    qint64 handed = 0;            // checks handed to the writer
    qint64 handled = 0;           // of those, written or dropped
    bool finished = false;        // the writer has closed the file
    bool abandoned = false;       // given up: what still waits is dropped

    qint64 Now()
    {
        QMutexLocker lock(&mutex);
        const CKRVHistory::Clock now = clock;
        lock.unlock();
        return now();
    }
};

// Owns the file's connection on the history thread. Everything for the file
// goes through one queue of tasks, done in order: what the file did not take
// waits there, and the checks of a database are never written after its
// rename or its outage's end that came later.
class CKRVHistory::Writer : public QObject {
public:
    struct Task {
        enum Kind { WriteRows, EndOutageOf, RenameFile, ClaimFolder } kind = WriteRows;
        QList<CheckRecord> rows;
        QString file; // EndOutage and Rename: the key; Claim: the folder
        QString newFile;
        QString description;
        qint64 atUtcMs = 0;
    };

    Writer(const QString &path, std::shared_ptr<Shared> shared) : m_path(path), m_shared(std::move(shared)) {}

    void Start()
    {
        m_pruneTimer = new QTimer(this);
        m_pruneTimer->setInterval(int(kDayMs / 1000) * 1000);
        QObject::connect(m_pruneTimer, &QTimer::timeout, this, [this] { Prune(); });
        m_pruneTimer->start();
        m_retryTimer = new QTimer(this);
        m_retryTimer->setSingleShot(true);
        m_retryTimer->setInterval(kRetryMs);
        QObject::connect(m_retryTimer, &QTimer::timeout, this, [this] { Drain(); });
        m_hourTimer = new QTimer(this);
        m_hourTimer->setSingleShot(true);
        QObject::connect(m_hourTimer, &QTimer::timeout, this, [this] { ReloadHours(); });
        ArmHourTimer();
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
        if (!m_store)
            return;
        const qint64 now = m_shared->Now();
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

    void Add(Task task)
    {
        if (task.kind == Task::WriteRows)
            m_waitingRows += task.rows.size();
        m_tasks.append(std::move(task));
        Bound();
        // While the file refuses, the tasks wait for the retry: a locked
        // file must not make every batch wait for it again.
        if (!m_retryTimer || !m_retryTimer->isActive())
            Drain();
    }

    // Reads the sums before the last day again: the oldest day of the
    // window is read hour by hour, and the day that follows it is whole
    // until then, so that the figures lose one hour at a time.
    void ReloadHours()
    {
        ArmHourTimer();
        if (Abandoned() || !m_tasks.isEmpty() || !EnsureOpen())
            return;
        const qint64 now = m_shared->Now();
        QList<HourBucket> hours =
            m_store->Hours(CKRVHistoryStats::MonthStartMs(now), CKRVHistoryStats::DayStartMs(now));
        if (!m_store->LastError().isEmpty()) {
            Report(m_store->LastError());
            m_store.reset();
            return;
        }
        Deliver([hours, now](CKRVHistory *front) {
            front->m_stats.LoadOlderHours(hours, now);
            for (const QString &file : front->m_stats.Files())
                emit front->figuresChanged(file);
            emit front->loaded();
        });
    }

    // The last task: one more try for what waits, then closes the file and
    // ends the thread.
    void Finish()
    {
        if (m_retryTimer)
            m_retryTimer->stop();
        Drain();
        m_store.reset();
        delete m_pruneTimer;
        m_pruneTimer = nullptr;
        delete m_retryTimer;
        m_retryTimer = nullptr;
        delete m_hourTimer;
        m_hourTimer = nullptr;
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

    void Handled(qint64 rows)
    {
        QMutexLocker lock(&m_shared->mutex);
        m_shared->handled += rows;
        m_shared->changed.wakeAll();
    }

    bool EnsureOpen()
    {
        if (m_store)
            return true;
        auto store = std::make_unique<CKRVHistoryStore>(m_path);
        store->SetClock([shared = m_shared] { return shared->Now(); });
        if (!store->Open()) {
            Report(store->LastError());
            return false;
        }
        store->SetCancelCheck([this] { return Abandoned(); });
        m_store = std::move(store);
        return true;
    }

    // Does the waiting tasks in order until one fails; that one and those
    // behind it wait for the retry.
    void Drain()
    {
        while (!m_tasks.isEmpty()) {
            // Given up by the front, which counted what still waits as lost.
            if (Abandoned())
                return;
            if (!EnsureOpen()) {
                if (m_retryTimer)
                    m_retryTimer->start();
                return;
            }
            const Task &task = m_tasks.constFirst();
            QStringList claimed;
            bool ok = false;
            switch (task.kind) {
            case Task::WriteRows:
                ok = m_store->Append(task.rows);
                break;
            case Task::EndOutageOf:
                ok = m_store->EndOutage(task.file, task.atUtcMs);
                break;
            case Task::RenameFile:
                ok = m_store->Rename(task.file, task.newFile, task.description);
                break;
            case Task::ClaimFolder:
                ok = m_store->Claim(task.file, &claimed);
                break;
            }
            if (!ok) {
                Report(m_store->LastError());
                // A file that failed once is opened afresh for the next try.
                m_store.reset();
                if (m_retryTimer)
                    m_retryTimer->start();
                return;
            }
            m_reported = false;
            m_dropReported = false;
            if (task.kind == Task::WriteRows) {
                m_waitingRows -= task.rows.size();
                Handled(task.rows.size());
            } else if (task.kind == Task::ClaimFolder && !claimed.isEmpty()) {
                DeliverClaim(task.file, claimed);
            }
            m_tasks.removeFirst();
        }
    }

    // At most kMaxWaitingRows checks wait: beyond that the oldest go.
    void Bound()
    {
        qint64 dropped = 0;
        for (auto it = m_tasks.begin(); m_waitingRows > kMaxWaitingRows && it != m_tasks.end();) {
            if (it->kind != Task::WriteRows) {
                ++it;
                continue;
            }
            const qsizetype n = qMin<qint64>(it->rows.size(), m_waitingRows - kMaxWaitingRows);
            it->rows.remove(0, n);
            m_waitingRows -= n;
            dropped += n;
            it = it->rows.isEmpty() ? m_tasks.erase(it) : it + 1;
        }
        if (dropped == 0)
            return;
        Handled(dropped);
        if (!m_dropReported) {
            m_dropReported = true;
            CKRVLogger::Log(
                QStringLiteral("%1 checks wait for the check history: the oldest are dropped until "
                               "%2 takes them again")
                    .arg(kMaxWaitingRows)
                    .arg(QDir::toNativeSeparators(m_path)),
                LOG_ERROR);
        }
    }

    void DeliverClaim(const QString &folder, const QStringList &names)
    {
        Deliver([folder, names](CKRVHistory *front) {
            for (const QString &name : names) {
                const QString key = CKRVHistoryStore::KeyFor(folder, name);
                front->m_stats.Claim(name, key);
                emit front->figuresChanged(key);
            }
            emit front->outagesLoaded();
        });
    }

    void Prune()
    {
        const int days = HistoryDays();
        if (days <= 0 || Abandoned() || !EnsureOpen())
            return;
        // How far the newest check can truly be: where it was at the first
        // prune, plus the time gone since as the monotonic clock counts it,
        // plus a day for a clock put right. A clock that jumps ahead during
        // the run stamps its checks ahead too; the cut does not follow them.
        if (!m_runClock.isValid()) {
            const qint64 newest = m_store->NewestCheck();
            m_newestAtStart = newest >= 0 ? newest : m_shared->Now();
            m_runClock.start();
        }
        const qint64 cap = m_newestAtStart + m_runClock.elapsed() + kDayMs;
        QString skipped;
        if (!m_store->Prune(m_shared->Now(), days, &skipped, cap)) {
            Report(m_store->LastError());
            m_store.reset();
        } else if (!skipped.isEmpty()) {
            CKRVLogger::Log(QStringLiteral("The check history is not pruned: %1").arg(skipped), LOG_NOTICE);
        }
    }

    // Just past the next whole hour of the clock.
    void ArmHourTimer()
    {
        if (!m_hourTimer)
            return;
        const qint64 now = m_shared->Now();
        const qint64 untilNext = (now / kHourMs + 1) * kHourMs - now;
        m_hourTimer->start(int(qBound<qint64>(1000, untilNext + 2000, kHourMs + 2000)));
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
    std::unique_ptr<CKRVHistoryStore> m_store;
    QList<Task> m_tasks;
    qint64 m_waitingRows = 0;
    QTimer *m_pruneTimer = nullptr;
    QTimer *m_retryTimer = nullptr;
    QTimer *m_hourTimer = nullptr;
    bool m_reported = false;
    bool m_dropReported = false;
    QElapsedTimer m_runClock; // since the first prune
    qint64 m_newestAtStart = 0;
};

CKRVHistory::CKRVHistory(const QString &path, QObject *parent)
    : CKRVHistory(
          path, [] { return QDateTime::currentMSecsSinceEpoch(); }, parent)
{
}

CKRVHistory::CKRVHistory(const QString &path, Clock clock, QObject *parent)
    : QObject(parent), m_path(path), m_clock(std::move(clock)), m_shared(std::make_shared<Shared>())
{
    m_shared->clock = m_clock;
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

void CKRVHistory::SetClock(Clock clock)
{
    m_clock = std::move(clock);
    QMutexLocker lock(&m_shared->mutex);
    m_shared->clock = m_clock;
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
        if (!finished)
            m_shared->abandoned = true;
        lost = m_shared->handed - m_shared->handled;
    }
    if (finished) {
        // The writer went with its thread.
        m_thread->wait();
        delete m_thread;
    }
    // Still waiting for the file (another program holds it locked), the
    // thread ends on its own once SQLite gives up, and cleans up after
    // itself; what it still holds is not written. Finished with checks
    // still waiting, the file refused them one last time.
    if (lost > 0)
        CKRVLogger::Log(QStringLiteral("%1 %2 not kept in the history: %3 did not take %4 in time")
                            .arg(lost)
                            .arg(lost == 1 ? QStringLiteral("check") : QStringLiteral("checks"),
                                 QDir::toNativeSeparators(m_path),
                                 lost == 1 ? QStringLiteral("it") : QStringLiteral("them")),
                        LOG_ERROR);
    m_writer = nullptr;
    m_thread = nullptr;
    return finished && lost == 0;
}

void CKRVHistory::StartWriter()
{
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("dorvex-history"));
    m_shared->front = this;
    m_writer = new Writer(m_path, m_shared);
    m_writer->moveToThread(m_thread);
    // Whenever the thread ends, also after Stop() gave up waiting for it.
    connect(m_thread, &QThread::finished, m_writer, &QObject::deleteLater);
    connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
    m_thread->start();
    QMetaObject::invokeMethod(
        m_writer, [w = m_writer] { w->Start(); }, Qt::QueuedConnection);
}

// A check stamped well ahead of the clock was stamped before the clock was
// set back; a clock that runs backwards did the same. Either is said once.
void CKRVHistory::NoteClock(const CheckRecord &record, qint64 nowMs)
{
    const bool ahead = record.utcMs > nowMs + kClockAheadMs;
    const bool back = m_lastNowMs - nowMs > kClockAheadMs;
    m_lastNowMs = qMax(m_lastNowMs, nowMs);
    if (m_clockNoted || !(ahead || back))
        return;
    m_clockNoted = true;
    CKRVLogger::Log(
        QStringLiteral("The clock was set back: the check of %1 at %2 is kept as stamped, the clock "
                       "now says %3 (the check history notes this once)")
            .arg(record.description, IsoUtc(record.utcMs), IsoUtc(nowMs)),
        LOG_NOTICE);
}

void CKRVHistory::Record(const CheckRecord &record)
{
    if (m_stopped || HistoryDays() <= 0)
        return;
    if (!m_thread)
        StartWriter();
    const qint64 now = m_clock();
    NoteClock(record, now);
    m_stats.Add(record, now);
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
    Writer::Task task;
    task.rows.swap(m_pending);
    {
        QMutexLocker lock(&m_shared->mutex);
        m_shared->handed += task.rows.size();
    }
    QMetaObject::invokeMethod(
        m_writer, [w = m_writer, task] { w->Add(task); }, Qt::QueuedConnection);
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
    if (m_writer) {
        Writer::Task task;
        task.kind = Writer::Task::RenameFile;
        task.file = oldFileName;
        task.newFile = newFileName;
        task.description = newDescription;
        QMetaObject::invokeMethod(
            m_writer, [w = m_writer, task] { w->Add(task); }, Qt::QueuedConnection);
    }
    emit figuresChanged(newFileName);
}

void CKRVHistory::Claim(const QString &folder)
{
    if (m_stopped || !m_writer)
        return;
    Writer::Task task;
    task.kind = Writer::Task::ClaimFolder;
    task.file = folder;
    QMetaObject::invokeMethod(
        m_writer, [w = m_writer, task] { w->Add(task); }, Qt::QueuedConnection);
}

void CKRVHistory::ReloadFigures()
{
    if (m_writer)
        QMetaObject::invokeMethod(
            m_writer, [w = m_writer] { w->ReloadHours(); }, Qt::QueuedConnection);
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
    if (m_writer) {
        Writer::Task task;
        task.kind = Writer::Task::EndOutageOf;
        task.file = fileName;
        task.atUtcMs = atUtcMs;
        QMetaObject::invokeMethod(
            m_writer, [w = m_writer, task] { w->Add(task); }, Qt::QueuedConnection);
    }
    emit figuresChanged(fileName);
}
