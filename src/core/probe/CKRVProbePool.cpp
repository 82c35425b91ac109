/*
 * Keeps a list of seats, each pairing one helper process with at most one job, fed from a first-in
 * first-out queue of checks. Fill launches helpers up to the capacity. Dispatch hands queued jobs
 * to idle helpers and arms a per-seat deadline timer. The helper's ready, replied and ended
 * signals and the deadline then drive each seat. Each of those paths frees or removes the seat,
 * refills and redispatches before emitting finished, so a receiver already sees the pool in its
 * new state. After a helper fails before it is ready, a single-shot back-off timer delays the next
 * Fill, and queued checks fail at once with the problem text.
 */
#include "CKRVProbePool.h"

#include "CKRVProbeHelper.h"
#include "core/storage/CKRVLogger.h"
#include "core/storage/CKRVOptionHandler.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace {
// This caps every back-off delay, however many start failures in a row there have been.
constexpr int kMaxBackoffMs = 60 * 1000;
#ifdef Q_OS_WIN
const QString kHelperName = QStringLiteral("dorvex-probe.exe");
#else
const QString kHelperName = QStringLiteral("dorvex-probe");
#endif
} // namespace

// The helper path is resolved once here; a later change to the environment or files is not seen by
// this pool.
CKRVProbePool::CKRVProbePool(QObject *parent) : QObject(parent), m_program(HelperProgram())
{
    RegisterProbeTypes();
    m_clock.start();
    m_backoff.setSingleShot(true);
    connect(&m_backoff, &QTimer::timeout, this, &CKRVProbePool::Fill);
}

CKRVProbePool::~CKRVProbePool()
{
    Stop();
}

QString CKRVProbePool::HelperProgram()
{
    // applicationDirPath needs an application object, so without one the search starts at the
    // environment variable.
    if (QCoreApplication::instance()) {
        const QFileInfo beside(QCoreApplication::applicationDirPath() + QLatin1Char('/') + kHelperName);
        if (beside.isFile() && beside.isExecutable())
            return beside.absoluteFilePath();
    }
    QString configured = qEnvironmentVariable("DORVEX_PROBE_HELPER");
    if (!configured.isEmpty())
        return configured;
    const QString found = QStandardPaths::findExecutable(kHelperName);
    // When nothing is found, the bare name is left for QProcess to look up at start.
    return found.isEmpty() ? kHelperName : found;
}

int CKRVProbePool::BoundSec()
{
    return CKRVOptionHandler().GetProbeTimeout() + kGraceSec;
}

void CKRVProbePool::SetCapacity(int helpers)
{
    m_capacity =
        std::clamp(helpers, CKRVOptionHandler::kMinParallelChecks, CKRVOptionHandler::kMaxParallelChecks);
    // Idle helpers beyond the new number end now, busy ones after their check.
    int keep = 0;
    // The first m_capacity non-retiring seats are kept in list order, and past that only idle
    // seats retire now. For example, capacity 4 to 2 with seats idle, busy, idle, busy: the first
    // two are kept, the third retires, and the fourth retires in OnReplied once its count of 3
    // active seats exceeds 2.
    for (Seat &seat : m_seats) {
        if (seat.retiring)
            continue;
        if (keep < m_capacity) {
            ++keep;
            continue;
        }
        if (seat.job.probeId == -1) {
            seat.retiring = true;
            seat.helper->Retire();
        }
    }
    // If the capacity rose, Fill launches the extra helpers.
    Fill();
}

void CKRVProbePool::Start(int probeId, std::shared_ptr<CKRVDbUpProbe> probe)
{
    if (m_stopped)
        return;
    // The check is queued even while a problem is known, so FailQueued can report it.
    m_queue.push_back(Job{probeId, std::move(probe)});
    if (!m_problem.isEmpty()) {
        // Nothing can run it now; say so from the event loop, not from
        // inside the caller.
        QTimer::singleShot(0, this, [this] {
            // This is tested again because a helper may have become ready before the deferred call
            // runs.
            if (!m_problem.isEmpty())
                FailQueued(m_problem);
        });
        return;
    }
    Fill();
    Dispatch();
}

bool CKRVProbePool::Cancel(int probeId)
{
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
        if (it->probeId == probeId) {
            m_queue.erase(it);
            return true;
        }
    }
    for (int i = 0; i < m_seats.size(); ++i) {
        if (m_seats.at(i).job.probeId != probeId)
            continue;
        // A log-on cannot be called back: the helper goes, a fresh one comes.
        m_seats[i].helper->Kill();
        // The killed helper emits nothing and NoteLost is not called, so no result is reported and
        // the cancellation does not count in LostWithin.
        Remove(i);
        emit helperReplaced(QStringLiteral("cancel"));
        Fill();
        return true;
    }
    return false;
}

void CKRVProbePool::Stop()
{
    m_stopped = true;
    m_queue.clear();
    m_backoff.stop();
    while (!m_seats.isEmpty()) {
        m_seats.constFirst().helper->Kill();
        Remove(0);
    }
}

int CKRVProbePool::Running() const
{
    return int(
        std::count_if(m_seats.cbegin(), m_seats.cend(), [](const Seat &s) { return s.job.probeId != -1; }));
}

bool CKRVProbePool::Has(int probeId) const
{
    for (const Job &job : m_queue)
        if (job.probeId == probeId)
            return true;
    return std::any_of(m_seats.cbegin(), m_seats.cend(),
                       [probeId](const Seat &s) { return s.job.probeId == probeId; });
}

bool CKRVProbePool::IsRunning(int probeId) const
{
    return probeId != -1 && std::any_of(m_seats.cbegin(), m_seats.cend(),
                                        [probeId](const Seat &s) { return s.job.probeId == probeId; });
}

int CKRVProbePool::LostWithin(int windowSec) const
{
    // For example, with the clock at 10,000 ms and a 5 s window, since is 5,000, so losses at
    // 4,000 and 6,000 count as 1.
    const qint64 since = m_clock.elapsed() - qint64(windowSec) * 1000;
    return int(
        std::count_if(m_lostAtMs.cbegin(), m_lostAtMs.cend(), [since](qint64 at) { return at >= since; }));
}

void CKRVProbePool::NoteLost()
{
    m_lostAtMs.append(m_clock.elapsed());
    // Only the recent past matters: the longest window asked for is an hour.
    const qint64 keepFrom = m_clock.elapsed() - 3600 * 1000;
    // Old entries are trimmed only when a new loss is noted, so the list stays near one hour's
    // worth of losses.
    while (!m_lostAtMs.isEmpty() && m_lostAtMs.constFirst() < keepFrom)
        m_lostAtMs.removeFirst();
}

int CKRVProbePool::SeatOf(const CKRVProbeHelper *helper) const
{
    for (int i = 0; i < m_seats.size(); ++i)
        if (m_seats.at(i).helper == helper)
            return i;
    return -1;
}

void CKRVProbePool::Remove(int seat)
{
    Seat taken = m_seats.takeAt(seat);
    if (taken.deadline) {
        taken.deadline->stop();
        taken.deadline->deleteLater();
    }
    // Disconnecting before the deferred deletion stops anything the helper still emits from
    // reaching the pool's handlers.
    taken.helper->disconnect(this);
    taken.helper->deleteLater();
}

void CKRVProbePool::Fill()
{
    // While the back-off runs, nothing is launched; the timer's timeout calls Fill again.
    if (m_stopped || m_backoff.isActive())
        return;
    int active =
        int(std::count_if(m_seats.cbegin(), m_seats.cend(), [](const Seat &s) { return !s.retiring; }));
    // After a helper failed to start, one at a time until one is ready.
    const int wanted = m_startFailures > 0 ? std::min(m_capacity, 1) : m_capacity;
    const bool starting = std::any_of(m_seats.cbegin(), m_seats.cend(), [](const Seat &s) {
        return s.helper->GetState() == CKRVProbeHelper::Starting;
    });
    // A second helper is never started while one is still starting after failures, so failing
    // starts are tried one at a time.
    if (m_startFailures > 0 && starting)
        return;
    while (active < wanted) {
        Launch();
        ++active;
    }
}

void CKRVProbePool::Launch()
{
    auto *helper = new CKRVProbeHelper(m_program, this);
    // Each handler captures the helper rather than a seat index, because indices shift on Remove;
    // SeatOf returns -1 once the seat has gone.
    connect(helper, &CKRVProbeHelper::ready, this,
            [this, helper](const CKRVProbeProtocol::Hello &hello) { OnReady(helper, hello); });
    connect(helper, &CKRVProbeHelper::replied, this,
            [this, helper](const CKRVProbeProtocol::Reply &reply) { OnReplied(helper, reply); });
    connect(helper, &CKRVProbeHelper::ended, this,
            [this, helper](const QString &why, bool crashed) { OnEnded(helper, why, crashed); });
    Seat seat;
    seat.helper = helper;
    m_seats.append(seat);
    helper->Launch();
}

void CKRVProbePool::Dispatch()
{
    if (m_stopped)
        return;
    // The timeout is read at each dispatch, so a changed probeTimeout applies to the next checks
    // sent.
    const int timeoutSec = CKRVOptionHandler().GetProbeTimeout();
    QList<int> unwanted;
    QList<int> sentNow;
    for (int i = 0; i < m_seats.size() && !m_queue.empty(); ++i) {
        Seat &seat = m_seats[i];
        if (seat.retiring || seat.job.probeId != -1 || seat.helper->GetState() != CKRVProbeHelper::Idle)
            continue;
        Job job = std::move(m_queue.front());
        m_queue.pop_front();
        // m_wanted receives the probe by reference and may replace it before it is sent.
        if (m_wanted && !m_wanted(job.probeId, job.probe)) {
            unwanted << job.probeId;
            --i; // the seat is still free
            continue;
        }
        // Every request takes a fresh id from m_nextId; the helper rejects a reply carrying any
        // other id.
        if (!seat.helper->Send(job.probe->Request(m_nextId++, timeoutSec))) {
            // The helper is gone (its end is on its way): the check waits
            // for the next one.
            m_queue.push_front(std::move(job));
            continue;
        }
        sentNow << job.probeId;
        seat.job = std::move(job);
        seat.boundSec = timeoutSec + kGraceSec;
        // The deadline timer is created once per seat and reused. It captures the helper, not the
        // index, for the same reason as the signal handlers.
        if (!seat.deadline) {
            seat.deadline = new QTimer(this);
            seat.deadline->setSingleShot(true);
            CKRVProbeHelper *helper = seat.helper;
            connect(seat.deadline, &QTimer::timeout, this, [this, helper] { OnDeadline(helper); });
        }
        seat.deadline->start(seat.boundSec * 1000);
    }
    // These signals are emitted only after the loop, so a receiver calling back into the pool
    // cannot disturb the iteration.
    for (int probeId : std::as_const(unwanted))
        emit dropped(probeId);
    for (int probeId : std::as_const(sentNow))
        emit sent(probeId);
}

void CKRVProbePool::OnReady(CKRVProbeHelper *helper, const CKRVProbeProtocol::Hello &hello)
{
    const int seat = SeatOf(helper);
    if (seat == -1)
        return;
    // m_hello always holds what the most recent ready helper said, whether or not a client was
    // found.
    m_hello = hello;
    m_seats[seat].ready = true;
    emit clientKnown();
    if (!hello.available) {
        // No client on this machine: every helper would say the same. Try
        // again now and then, so a client installed meanwhile is found.
        helper->Kill();
        Remove(seat);
        ++m_startFailures;
        SetProblem(hello.loadError);
        FailQueued(hello.loadError);
        // The delay is the base shifted by failures minus one, with the shift capped at 16 and the
        // result capped at kMaxBackoffMs. With a 1000 ms base this gives 1 s, 2 s, 4 s, and so on
        // up to 32 s, then 60 s.
        m_backoff.start(std::min(kMaxBackoffMs, m_backoffBaseMs << std::min(m_startFailures - 1, 16)));
        return;
    }
    if (m_startFailures > 0) {
        // Resetting the count lets the next failure write its log line again, since OnEnded logs
        // only when the count is 0.
        m_startFailures = 0;
        CKRVLogger::Log(QStringLiteral("The probe helper %1 runs again").arg(m_program), LOG_NOTICE);
    }
    SetProblem(QString());
    Fill();
    Dispatch();
}

void CKRVProbePool::OnReplied(CKRVProbeHelper *helper, const CKRVProbeProtocol::Reply &reply)
{
    const int index = SeatOf(helper);
    if (index == -1)
        return;
    Seat &seat = m_seats[index];
    if (seat.deadline)
        seat.deadline->stop();
    // The job is taken out before Fill and Dispatch, so this seat counts as free and may receive
    // the next queued check at once.
    const Job job = std::move(seat.job);
    seat.job = Job();
    // Helpers already on their way out do not count: retiring this one
    // beside them would leave no helper for the checks still queued.
    const auto active =
        std::count_if(m_seats.cbegin(), m_seats.cend(), [](const Seat &s) { return !s.retiring; });
    if (active > m_capacity && !seat.retiring) {
        seat.retiring = true;
        helper->Retire();
    }
    Fill();
    Dispatch();
    emit finished(job.probeId, job.probe->Finish(reply));
}

void CKRVProbePool::OnDeadline(CKRVProbeHelper *helper)
{
    const int index = SeatOf(helper);
    // A deadline reaching a seat with no job is ignored.
    if (index == -1 || m_seats.at(index).job.probeId == -1)
        return;
    // The job and its bound are copied before Remove deletes the seat.
    const Job job = m_seats.at(index).job;
    const int boundSec = m_seats.at(index).boundSec;
    helper->Kill();
    Remove(index);
    NoteLost();
    Fill();
    Dispatch();
    emit helperReplaced(QStringLiteral("timeout"));
    emit finished(job.probeId, job.probe->GiveUp(boundSec));
}

void CKRVProbePool::OnEnded(CKRVProbeHelper *helper, const QString &why, bool crashed)
{
    const int index = SeatOf(helper);
    if (index == -1)
        return;
    const Seat seat = m_seats.at(index);
    Remove(index);
    // For example, "broke the conversation: ..." gives protocol, and "signal 11" with crashed
    // gives crash.
    const QString reason = why.startsWith(QLatin1String("broke"))
                               ? QStringLiteral("protocol")
                               : (crashed ? QStringLiteral("crash") : QStringLiteral("exit"));
    if (seat.job.probeId != -1) {
        // Died during a check: that check fails, a fresh helper takes over.
        NoteLost();
        Fill();
        Dispatch();
        emit helperReplaced(reason);
        emit finished(seat.job.probeId, seat.job.probe->HelperEnded(why));
        return;
    }
    // A retiring helper that ends idle has done what was asked of it; no replacement is launched.
    if (seat.retiring)
        return;
    if (seat.ready) {
        // Ended while idle: replaced at once.
        Fill();
        Dispatch();
        emit helperReplaced(reason);
        return;
    }
    // Ended before it was ready: started again with a back-off, never in a
    // tight loop; one line says why.
    const QString problem = QStringLiteral("the probe helper %1 does not start (%2)").arg(m_program, why);
    // The post-increment logs only the first failure of a run; m_startFailures becomes at least 1
    // and feeds the back-off.
    if (m_startFailures++ == 0)
        CKRVLogger::Log(
            QStringLiteral("No database is checked: %1; it is started again with a back-off").arg(problem),
            LOG_ERROR);
    SetProblem(problem);
    FailQueued(problem);
    m_backoff.start(std::min(kMaxBackoffMs, m_backoffBaseMs << std::min(m_startFailures - 1, 16)));
    emit helperReplaced(QStringLiteral("startup"));
}

void CKRVProbePool::SetProblem(const QString &problem)
{
    if (m_problem == problem)
        return;
    m_problem = problem;
    emit problemChanged(problem);
}

void CKRVProbePool::FailQueued(const QString &problem)
{
    // Every queued check gets the same synthetic reply: error code -1, with clientMissing set and
    // the problem as its text.
    CKRVProbeProtocol::Reply reply;
    reply.errorCode = -1;
    reply.errorText = problem;
    reply.clientMissing = true;
    // The loop also ends if a receiver of finished stops the pool.
    while (!m_queue.empty() && !m_stopped) {
        const Job job = std::move(m_queue.front());
        m_queue.pop_front();
        emit finished(job.probeId, job.probe->Finish(reply));
    }
}
