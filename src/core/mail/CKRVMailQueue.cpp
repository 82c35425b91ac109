#include "CKRVMailQueue.h"

#include "core/storage/CKRVLogger.h"

#include <QDateTime>
#include <QSet>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

std::atomic<int> g_leftBehind{0};
std::atomic<quint64> g_lastId{0};

struct Mail {
    quint64 id = 0;
    quint64 arrival = 0; // the queue's order: mails are tried in the order they came
    CKRVNotificationMail content;
    int kind = CKRVMailQueue::FailureMail;
    bool retry = false;
    int failures = 0;
    Clock::time_point notBefore{}; // the next try; the clock's epoch means at once
};

// A mail that has left the queue, for mailFinished.
struct Finished {
    quint64 id;
    int kind;
    bool accepted;
    qint64 atUtcMs;
};

// A log line decided under the lock and written after it.
struct Line {
    QString text;
    int kind;
};

Line NotSent(const Mail &mail, const char *why, int kind = LOG_ERROR)
{
    return Line{
        QStringLiteral("Mail about %1 not sent: %2").arg(mail.content.description, QLatin1String(why)), kind};
}

Finished Unsent(const Mail &mail)
{
    return Finished{mail.id, mail.kind, false, 0};
}

QString Wait(std::chrono::milliseconds delay)
{
    const qint64 ms = delay.count();
    if (ms >= 60000 && ms % 60000 == 0)
        return QStringLiteral("%1 min").arg(ms / 60000);
    return QStringLiteral("%1 s").arg((ms + 999) / 1000);
}

const char kOverflow[] = "more than 1000 mails were waiting for the mail server";
const char kStopped[] = "dorvex stopped before the mail server took it";
const char kWithdrawn[] = "the database was up again before the mail server took it";
} // namespace

struct CKRVMailQueue::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done;
    std::deque<Mail> queue; // by arrival, mails waiting for their next try included
    Mail current;
    bool currentWithdrawn = false;
    quint64 arrivals = 0;
    Sender sender;
    Backoff backoff;
    std::thread thread;
    bool sending = false;
    bool stopping = false;
    bool ended = false;

    // Whom mailFinished is emitted on; cleared when the queue object goes, so
    // a session left behind never reaches a destroyed object. Recursive: a
    // receiver connected directly may queue a mail from its slot.
    std::recursive_mutex ownerMutex;
    CKRVMailQueue *owner = nullptr;

    // Logs and announces what was decided under the lock; called without it.
    static void Report(const std::shared_ptr<State> &state, const std::vector<Line> &lines,
                       const std::vector<Finished> &finished)
    {
        for (const Line &line : lines)
            CKRVLogger::Log(line.text, line.kind);
        std::lock_guard<std::recursive_mutex> lock(state->ownerMutex);
        if (!state->owner)
            return;
        for (const Finished &f : finished)
            emit state->owner->mailFinished(f.id, f.kind, f.accepted, f.atUtcMs);
    }

    // The bound: the oldest mails go first, those waiting for a try included.
    void Trim(std::vector<Line> &lines, std::vector<Finished> &finished)
    {
        while (int(queue.size()) > kCapacity) {
            lines.push_back(NotSent(queue.front(), kOverflow));
            finished.push_back(Unsent(queue.front()));
            queue.pop_front();
        }
    }

    // The first mail in order that is due and does not stand behind a
    // waiting mail of its own database, or queue.size(); then wakeAt says
    // when the first waiting mail is due. Stopping, every mail is due.
    std::size_t Next(Clock::time_point now, Clock::time_point &wakeAt) const
    {
        wakeAt = Clock::time_point::max();
        if (stopping)
            return 0;
        QSet<QString> blocked;
        for (std::size_t i = 0; i < queue.size(); ++i) {
            const Mail &mail = queue[i];
            if (blocked.contains(mail.content.description))
                continue;
            if (mail.notBefore <= now)
                return i;
            blocked.insert(mail.content.description);
            wakeAt = std::min(wakeAt, mail.notBefore);
        }
        return queue.size();
    }

    // Shares the state, so a session left behind at shut-down still finds it:
    // the copy is the point.
    // NOLINTNEXTLINE(performance-unnecessary-value-param)
    static void Loop(std::shared_ptr<State> state)
    {
        std::unique_lock<std::mutex> lock(state->mutex);
        for (;;) {
            if (state->ended)
                return; // Stop() gave up while this thread was reporting
            if (state->stopping && state->queue.empty())
                break;
            Clock::time_point wakeAt;
            const std::size_t next = state->Next(Clock::now(), wakeAt);
            if (next == state->queue.size()) {
                if (wakeAt == Clock::time_point::max())
                    state->wake.wait(lock);
                else
                    state->wake.wait_until(lock, wakeAt);
                continue;
            }
            state->current = std::move(state->queue[next]);
            state->queue.erase(state->queue.begin() + std::ptrdiff_t(next));
            state->currentWithdrawn = false;
            state->sending = true;
            const CKRVNotificationMail content = state->current.content;
            lock.unlock();
            const CKRVMailHandling::Outcome outcome = state->sender(content);
            const qint64 atUtcMs = QDateTime::currentMSecsSinceEpoch();
            lock.lock();
            state->sending = false;
            if (state->ended) {
                // Stop() gave up on this session and has already reported it.
                g_leftBehind.fetch_sub(1);
                return;
            }

            std::vector<Line> lines;
            std::vector<Finished> finished;
            Mail mail = std::move(state->current);
            if (outcome == CKRVMailHandling::Outcome::Accepted) {
                finished.push_back(Finished{mail.id, mail.kind, true, atUtcMs});
                // The server takes mails again: nothing waits out its back-off.
                for (Mail &waiting : state->queue)
                    waiting.notBefore = Clock::time_point{};
            } else if (outcome == CKRVMailHandling::Outcome::TryAgain && mail.retry &&
                       !state->currentWithdrawn && !state->stopping) {
                ++mail.failures;
                const Backoff &backoff = state->backoff;
                const std::chrono::milliseconds delay =
                    backoff ? backoff(mail.failures) : RetryDelay(mail.failures);
                mail.notBefore = Clock::now() + delay;
                lines.push_back(Line{QStringLiteral("[%1] Mail message will be tried again in %2")
                                         .arg(mail.content.description, Wait(delay)),
                                     LOG_NOTICE});
                auto at = state->queue.begin();
                while (at != state->queue.end() && at->arrival < mail.arrival)
                    ++at;
                state->queue.insert(at, std::move(mail));
                state->Trim(lines, finished);
            } else {
                // Failed has been logged by the sender; a mail that would
                // have been tried again says why it is not.
                if (outcome == CKRVMailHandling::Outcome::TryAgain && mail.retry)
                    lines.push_back(state->currentWithdrawn ? NotSent(mail, kWithdrawn, LOG_NOTICE)
                                                            : NotSent(mail, kStopped));
                finished.push_back(Unsent(mail));
            }
            lock.unlock();
            Report(state, lines, finished);
            lock.lock();
        }
        state->ended = true;
        state->done.notify_all();
    }
};

CKRVMailQueue::CKRVMailQueue(Sender sender) : m_state(std::make_shared<State>())
{
    m_state->sender = sender ? std::move(sender) : Sender(&CKRVMailHandling::Send);
    m_state->owner = this;
}

CKRVMailQueue::~CKRVMailQueue()
{
    Stop(QDeadlineTimer(0));
    std::lock_guard<std::recursive_mutex> lock(m_state->ownerMutex);
    m_state->owner = nullptr;
}

CKRVMailQueue &CKRVMailQueue::Instance()
{
    // Never destroyed: a session left behind at shut-down may still use it.
    static CKRVMailQueue *const queue = new CKRVMailQueue;
    return *queue;
}

quint64 CKRVMailQueue::NewId()
{
    return g_lastId.fetch_add(1) + 1;
}

std::chrono::milliseconds CKRVMailQueue::RetryDelay(int failures)
{
    using std::chrono::minutes;
    if (failures >= 5)
        return minutes(15);
    return minutes(1 << std::max(0, failures - 1));
}

void CKRVMailQueue::SetBackoff(Backoff backoff)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->backoff = std::move(backoff);
}

quint64 CKRVMailQueue::Enqueue(const QString &nameOrPath, const QString &message, Kind kind, bool retry,
                               quint64 id, const QString &failureClass)
{
    CKRVNotificationMail mail;
    if (CKRVMailHandling::Compose(nameOrPath, message, mail) && !mail.recipients.isEmpty()) {
        mail.failureClass = failureClass;
        return Enqueue(mail, kind, retry, id);
    }
    // Logged by Compose, or nobody to tell.
    if (id == 0)
        id = NewId();
    State::Report(m_state, {}, {Finished{id, kind, false, 0}});
    return id;
}

quint64 CKRVMailQueue::Enqueue(const CKRVNotificationMail &content, Kind kind, bool retry, quint64 id)
{
    Mail mail;
    mail.id = id != 0 ? id : NewId();
    const quint64 queued = mail.id;
    mail.content = content;
    mail.content.recovery = kind == RecoveryMail;
    mail.kind = kind;
    mail.retry = retry;
    std::vector<Line> lines;
    std::vector<Finished> finished;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (m_state->stopping) {
            lines.push_back(NotSent(mail, "dorvex is stopping"));
            finished.push_back(Unsent(mail));
        } else {
            mail.arrival = ++m_state->arrivals;
            m_state->queue.push_back(std::move(mail));
            m_state->Trim(lines, finished);
            if (!m_state->thread.joinable())
                m_state->thread = std::thread(&State::Loop, m_state);
            m_state->wake.notify_one();
        }
    }
    State::Report(m_state, lines, finished);
    return queued;
}

void CKRVMailQueue::Withdraw(quint64 id)
{
    if (id == 0)
        return;
    std::vector<Line> lines;
    std::vector<Finished> finished;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        for (auto it = m_state->queue.begin(); it != m_state->queue.end(); ++it) {
            if (it->id == id) {
                lines.push_back(NotSent(*it, kWithdrawn, LOG_NOTICE));
                finished.push_back(Unsent(*it));
                m_state->queue.erase(it);
                // A mail of its database may have waited behind it.
                m_state->wake.notify_one();
                break;
            }
        }
        if (finished.empty() && m_state->sending && m_state->current.id == id)
            m_state->currentWithdrawn = true;
    }
    State::Report(m_state, lines, finished);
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
    // Out of time: what is still queued goes unsent, mails waiting for
    // their next try included, and so does the mail whose server has not
    // answered yet.
    std::deque<Mail> unsent;
    unsent.swap(m_state->queue);
    if (m_state->sending) {
        unsent.push_front(m_state->current);
        g_leftBehind.fetch_add(1);
    }
    m_state->ended = true;
    m_state->thread.detach();
    lock.unlock();
    std::vector<Line> lines;
    std::vector<Finished> finished;
    for (const Mail &mail : unsent) {
        lines.push_back(NotSent(mail, kStopped));
        finished.push_back(Unsent(mail));
    }
    State::Report(m_state, lines, finished);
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
