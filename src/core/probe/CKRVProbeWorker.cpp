#include "CKRVProbeWorker.h"

#include "core/mail/CKRVMailQueue.h"
#include "core/storage/CKRVLogger.h"
#include "core/storage/CKRVOptionHandler.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

// How long destruction waits for running probes before leaving them behind.
constexpr std::chrono::milliseconds kShutdownWait{500};

struct Job {
    std::shared_ptr<CKRVDbUpProbe> probe;
    Clock::time_point deadline;
    int boundSec = 0;
    bool givenUp = false;
};
} // namespace

struct CKRVProbeWorker::State {
    std::mutex mutex;
    std::condition_variable work;     // workers: a probe queued, or stop
    std::condition_variable watch;    // watchdog: a deadline to watch, or stop
    std::condition_variable finished; // destruction: a thread ended
    std::deque<std::shared_ptr<CKRVDbUpProbe>> queue;
    std::list<std::shared_ptr<Job>> running;
    std::shared_ptr<CKRVDbUpProbe::Sink> sink;
    int capacity = 1;
    int threads = 0; // workers alive, stuck ones included
    int working = 0; // workers not given up
    int idle = 0;    // workers waiting for a probe
    int stuck = 0;
    bool watchdog = false;
    bool stop = false;
    bool waitLogged = false;

    // Called with the mutex held: starts a worker when a queued probe has
    // nobody to take it and the bounds allow one. Returns the number of stuck
    // log-ons when probes must wait for them and that is news, else 0: log
    // it with WaitNotice() once the mutex is released.
    int Spawn(const std::shared_ptr<State> &self)
    {
        int notice = 0;
        while (!stop && idle < int(queue.size()) && working < capacity) {
            if (threads >= 2 * capacity) {
                if (!waitLogged) {
                    waitLogged = true;
                    notice = stuck;
                }
                break;
            }
            ++threads;
            ++working;
            ++idle;
            std::thread(&State::WorkerLoop, self).detach();
        }
        if (!watchdog && !stop && threads > 0) {
            watchdog = true;
            std::thread(&State::WatchLoop, self).detach();
        }
        return notice;
    }

    static void WaitNotice(int stuck)
    {
        if (stuck > 0)
            CKRVLogger::Log(QStringLiteral("%1 Oracle log-ons have not returned; further checks wait until "
                                           "one of them does")
                                .arg(stuck),
                            LOG_NOTICE);
    }

    static void WorkerLoop(std::shared_ptr<State> s)
    {
        std::unique_lock<std::mutex> lock(s->mutex);
        for (;;) {
            s->work.wait(lock, [&] { return s->stop || !s->queue.empty() || s->working > s->capacity; });
            if (s->stop || s->working > s->capacity) {
                --s->working;
                --s->idle;
                break;
            }
            --s->idle;
            auto job = std::make_shared<Job>();
            job->probe = std::move(s->queue.front());
            s->queue.pop_front();
            lock.unlock();
            job->boundSec = BoundSec(); // reads the settings: not under our lock
            job->deadline = Clock::now() + std::chrono::seconds(job->boundSec);
            lock.lock();
            s->running.push_back(job);
            s->watch.notify_all();
            lock.unlock();

            job->probe->Run(*s->sink);

            lock.lock();
            s->running.remove(job);
            job->probe.reset();
            if (job->givenUp) {
                --s->stuck;
                s->waitLogged = false;
                // Back from the client at last: work again if a seat is free.
                if (s->stop || s->working >= s->capacity)
                    break;
                ++s->working;
            }
            ++s->idle;
            // A seat came free for a probe that waited for one.
            const int notice = s->Spawn(s);
            if (notice) {
                lock.unlock();
                WaitNotice(notice);
                lock.lock();
            }
        }
        --s->threads;
        s->finished.notify_all();
    }

    static void WatchLoop(std::shared_ptr<State> s)
    {
        std::unique_lock<std::mutex> lock(s->mutex);
        while (!s->stop) {
            auto next = Clock::time_point::max();
            std::vector<std::shared_ptr<Job>> expired;
            const auto now = Clock::now();
            for (const auto &job : s->running) {
                if (job->givenUp)
                    continue;
                if (job->deadline <= now)
                    expired.push_back(job);
                else
                    next = std::min(next, job->deadline);
            }
            if (expired.empty()) {
                if (next == Clock::time_point::max())
                    s->watch.wait(lock);
                else
                    s->watch.wait_until(lock, next);
                continue;
            }
            for (const auto &job : expired) {
                job->givenUp = true;
                --s->working;
                ++s->stuck;
            }
            const int notice = s->Spawn(s);
            lock.unlock();
            WaitNotice(notice);
            for (const auto &job : expired)
                job->probe->GiveUp(*s->sink, job->boundSec);
            lock.lock();
        }
        s->watchdog = false;
    }
};

CKRVProbeWorker::CKRVProbeWorker(std::shared_ptr<CKRVDbUpProbe::Sink> sink, int capacity)
    : m_state(std::make_shared<State>())
{
    m_state->sink = std::move(sink);
    m_state->capacity = std::max(1, capacity);
}

CKRVProbeWorker::~CKRVProbeWorker()
{
    std::unique_lock<std::mutex> lock(m_state->mutex);
    m_state->stop = true;
    m_state->queue.clear();
    m_state->work.notify_all();
    m_state->watch.notify_all();
    // Threads still in the client keep the state alive until they return;
    // those already given up are not waited for at all.
    m_state->finished.wait_for(lock, kShutdownWait, [&] { return m_state->threads == m_state->stuck; });
}

void CKRVProbeWorker::SetCapacity(int workers)
{
    int notice = 0;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->capacity = std::max(1, workers);
        m_state->work.notify_all();
        notice = m_state->Spawn(m_state);
    }
    State::WaitNotice(notice);
}

void CKRVProbeWorker::Start(std::shared_ptr<CKRVDbUpProbe> probe)
{
    probe->MarkStarted();
    int notice = 0;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (m_state->stop)
            return;
        m_state->queue.push_back(std::move(probe));
        m_state->work.notify_one();
        notice = m_state->Spawn(m_state);
    }
    State::WaitNotice(notice);
}

int CKRVProbeWorker::Pending() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return int(m_state->queue.size()) + int(m_state->running.size()) - m_state->stuck;
}

int CKRVProbeWorker::Stuck() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->stuck;
}

int CKRVProbeWorker::Threads() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->threads;
}

int CKRVProbeWorker::BoundSec()
{
    return CKRVOptionHandler().GetProbeTimeout() + kGraceSec;
}

int CKRVProbeWorker::EndProcess(int code)
{
    if (CKRVDbUpProbe::InFlight() == 0 && !CKRVMailQueue::LeftBehind())
        return code;
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}
