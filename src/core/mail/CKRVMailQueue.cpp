#include "CKRVMailQueue.h"

#include "CKRVMailHandling.h"
#include "core/storage/CKRVLogger.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

namespace {
std::atomic<int> g_leftBehind{0};

struct Mail {
    QString description;
    QString message;
    QString file; // where the recipients are read; empty: the description's file
};

void LogNotSent(const Mail &mail, const char *why)
{
    CKRVLogger::Log(QStringLiteral("Mail about %1 not sent: %2").arg(mail.description, QLatin1String(why)),
                    LOG_ERROR);
}
} // namespace

struct CKRVMailQueue::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done;
    std::deque<Mail> queue;
    Mail current;
    Sender sender;
    std::thread thread;
    bool sending = false;
    bool stopping = false;
    bool ended = false;

    // Shares the state, so a session left behind at shut-down still finds it.
    static void Loop(std::shared_ptr<State> state)
    {
        std::unique_lock<std::mutex> lock(state->mutex);
        for (;;) {
            state->wake.wait(lock, [&] { return state->stopping || !state->queue.empty(); });
            if (state->queue.empty())
                break;
            state->current = std::move(state->queue.front());
            state->queue.pop_front();
            state->sending = true;
            const Mail mail = state->current;
            lock.unlock();
            state->sender(mail.file.isEmpty() ? mail.description : mail.file, mail.message);
            lock.lock();
            state->sending = false;
            if (state->ended) {
                // Stop() gave up on this session and has already reported it.
                g_leftBehind.fetch_sub(1);
                return;
            }
        }
        state->ended = true;
        state->done.notify_all();
    }
};

CKRVMailQueue::CKRVMailQueue(Sender sender) : m_state(std::make_shared<State>())
{
    m_state->sender = sender ? std::move(sender) : Sender(&CKRVMailHandling::SendMail);
}

CKRVMailQueue::~CKRVMailQueue()
{
    Stop(QDeadlineTimer(0));
}

CKRVMailQueue &CKRVMailQueue::Instance()
{
    // Never destroyed: a session left behind at shut-down may still use it.
    static CKRVMailQueue *const queue = new CKRVMailQueue;
    return *queue;
}

void CKRVMailQueue::Enqueue(const QString &description, const QString &message, const QString &file)
{
    Mail dropped;
    bool overflow = false;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (m_state->stopping) {
            dropped = Mail{description, message, file};
        } else {
            if (int(m_state->queue.size()) >= kCapacity) {
                dropped = std::move(m_state->queue.front());
                m_state->queue.pop_front();
                overflow = true;
            }
            m_state->queue.push_back(Mail{description, message, file});
            if (!m_state->thread.joinable())
                m_state->thread = std::thread(&State::Loop, m_state);
            m_state->wake.notify_one();
        }
    }
    if (!dropped.description.isNull())
        LogNotSent(dropped,
                   overflow ? "more than 1000 mails were waiting for the mail server" : "dorvex is stopping");
}

int CKRVMailQueue::Pending() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return int(m_state->queue.size()) + (m_state->sending ? 1 : 0);
}

bool CKRVMailQueue::Stop(QDeadlineTimer deadline)
{
    std::unique_lock<std::mutex> lock(m_state->mutex);
    m_state->stopping = true;
    m_state->wake.notify_all();
    if (!m_state->thread.joinable())
        return true;
    const auto ended = [&] { return m_state->ended; };
    if (deadline.isForever())
        m_state->done.wait(lock, ended);
    else
        m_state->done.wait_until(lock, std::chrono::steady_clock::now() + deadline.remainingTimeAsDuration(),
                                 ended);
    if (m_state->ended) {
        lock.unlock();
        m_state->thread.join();
        return true;
    }
    // Out of time: what is still queued goes unsent, and so does the mail
    // whose server has not answered yet.
    std::deque<Mail> unsent;
    unsent.swap(m_state->queue);
    if (m_state->sending) {
        unsent.push_front(m_state->current);
        g_leftBehind.fetch_add(1);
    }
    m_state->ended = true;
    m_state->thread.detach();
    lock.unlock();
    for (const Mail &mail : unsent)
        LogNotSent(mail, "dorvex stopped before the mail server took it");
    return false;
}

bool CKRVMailQueue::LeftBehind()
{
    return g_leftBehind.load() > 0;
}

int CKRVMailQueue::EndProcess(int code)
{
    if (!LeftBehind())
        return code;
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}
