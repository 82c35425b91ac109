#include "CKRVProbeWorker.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {
// How long shut-down waits for a running probe before leaving it behind.
constexpr std::chrono::seconds kShutdownWait{3};
} // namespace

struct CKRVProbeWorker::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<std::shared_ptr<CKRVDbUpProbe>> queue;
    std::shared_ptr<CKRVDbUpProbe::Sink> sink;
    std::thread thread;
    bool stop = false;
    bool busy = false;

    static void Loop(std::shared_ptr<State> state)
    {
        std::unique_lock<std::mutex> lock(state->mutex);
        for (;;) {
            state->wake.wait(lock, [&] { return state->stop || !state->queue.empty(); });
            if (state->stop)
                break;
            std::shared_ptr<CKRVDbUpProbe> probe = std::move(state->queue.front());
            state->queue.pop_front();
            state->busy = true;
            lock.unlock();
            probe->Run(*state->sink);
            probe.reset();
            lock.lock();
            state->busy = false;
            state->idle.notify_all();
        }
        state->busy = false;
        state->idle.notify_all();
    }
};

CKRVProbeWorker::CKRVProbeWorker(std::shared_ptr<CKRVDbUpProbe::Sink> sink)
    : m_state(std::make_shared<State>())
{
    m_state->sink = std::move(sink);
}

CKRVProbeWorker::~CKRVProbeWorker()
{
    std::unique_lock<std::mutex> lock(m_state->mutex);
    if (!m_state->thread.joinable())
        return;
    m_state->stop = true;
    m_state->queue.clear();
    m_state->wake.notify_all();
    const bool ended = m_state->idle.wait_for(lock, kShutdownWait, [&] { return !m_state->busy; });
    lock.unlock();
    if (ended)
        m_state->thread.join();
    else
        m_state->thread.detach(); // the thread keeps its state alive until it ends
}

void CKRVProbeWorker::Start(std::shared_ptr<CKRVDbUpProbe> probe)
{
    probe->MarkStarted();
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (!m_state->thread.joinable())
        m_state->thread = std::thread(&State::Loop, m_state);
    m_state->queue.push_back(std::move(probe));
    m_state->wake.notify_one();
}

int CKRVProbeWorker::Pending() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return int(m_state->queue.size()) + (m_state->busy ? 1 : 0);
}
