#include "CKRVMailQueue.h"

#include "core/storage/CKRVLogger.h"
#include "core/storage/CKRVOptionHandler.h"

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

std::atomic<int> g_leftBehind{0};
std::atomic<quint64> g_lastId{0};

// A mail handed to Enqueue, as mailFinished reports it.
struct Member {
    quint64 id;
    int kind;
};

struct Mail {
    quint64 id = 0;
    quint64 arrival = 0; // the queue's order: mails are tried in the order they came
    CKRVNotificationMail content;
    int kind = CKRVMailQueue::FailureMail;
    bool retry = false;
    int failures = 0;
    Clock::time_point notBefore{}; // the next try; the clock's epoch means at once
    // The mails this one delivers: itself, or those a digest gathered.
    std::vector<Member> members;
    // The databases it speaks of: a later mail of any of them waits while
    // this one waits for its next try.
    QStringList descriptions;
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

QString Plural(int count, const char *one, const char *many)
{
    return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}

// The mail that goes instead of several gathered within the digest's time:
// each database's line, grouped by its host, and a subject that counts the
// databases down (whose last mail here is a failure) and those up again.
CKRVNotificationMail Digest(const std::vector<const Mail *> &mails, const QStringList &recipients)
{
    QMap<QString, bool> downByDatabase; // the last word on each database
    QStringList hosts;
    QHash<QString, QStringList> linesByHost;
    QStringList descriptions;
    for (const Mail *mail : mails) {
        const CKRVNotificationMail &content = mail->content;
        const bool down = mail->kind == CKRVMailQueue::FailureMail;
        downByDatabase[content.description] = down;
        if (!descriptions.contains(content.description))
            descriptions << content.description;
        const QString host = content.serverName.isEmpty() ? content.dbName : content.serverName;
        if (!hosts.contains(host))
            hosts << host;
        linesByHost[host] << (down ? QStringLiteral("  DOWN      ") : QStringLiteral("  UP AGAIN  ")) +
                                 CKRVMailHandling::Body(content);
    }
    const int down = int(std::count(downByDatabase.cbegin(), downByDatabase.cend(), true));
    const int up = int(downByDatabase.size()) - down;
    QString count = down > 0 ? Plural(down, "database down", "databases down") : QString();
    if (up > 0) {
        if (down > 0)
            count += QStringLiteral(", %1 up again").arg(up);
        else
            count = Plural(up, "database up again", "databases up again");
    }

    CKRVNotificationMail digest;
    digest.description = descriptions.join(QStringLiteral(", "));
    digest.recipients = recipients;
    digest.recovery = down == 0;
    digest.subject = QStringLiteral("dorvex: ") + count;
    QStringList body{count + QLatin1Char('.')};
    for (const QString &host : std::as_const(hosts))
        body << QString() << QStringLiteral("Host %1").arg(host) << linesByHost.value(host);
    digest.body = body.join(QLatin1Char('\n'));
    return digest;
}

std::chrono::seconds DigestTime()
{
    return std::chrono::seconds(CKRVOptionHandler().GetMailDigestSeconds());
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
    // Mails gathered for the digest, by arrival, and when they go.
    std::deque<Mail> held;
    Clock::time_point digestDue{};
    // A mail handed to Enqueue that went out in several (its recipients
    // split between digests): how many have yet to finish, and how.
    struct Parts {
        int left = 0;
        bool accepted = false;
        qint64 atUtcMs = 0;
    };
    std::unordered_map<quint64, Parts> parts;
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

    // mail has left the queue: the mails it delivers are finished, each once
    // every mail it went out in has.
    void Finish(const Mail &mail, bool accepted, qint64 atUtcMs, std::vector<Finished> &finished)
    {
        for (const Member &member : mail.members) {
            const auto it = parts.find(member.id);
            if (it == parts.end()) {
                finished.push_back(Finished{member.id, member.kind, accepted, accepted ? atUtcMs : 0});
                continue;
            }
            Parts &of = it->second;
            if (accepted) {
                of.accepted = true;
                of.atUtcMs = std::max(of.atUtcMs, atUtcMs);
            }
            if (--of.left == 0) {
                finished.push_back(Finished{member.id, member.kind, of.accepted, of.atUtcMs});
                parts.erase(it);
            }
        }
    }

    // The bound: the oldest mails go first, those waiting for a try and
    // those gathered for the digest included.
    void Trim(std::vector<Line> &lines, std::vector<Finished> &finished)
    {
        while (int(queue.size() + held.size()) > kCapacity) {
            std::deque<Mail> &from = queue.empty() ? held : queue;
            lines.push_back(NotSent(from.front(), kOverflow));
            Finish(from.front(), false, 0, finished);
            from.pop_front();
        }
    }

    // Puts mail into the queue at its place by arrival, after those that
    // came with it (the mails one digest time made share its arrival).
    void Insert(Mail mail)
    {
        auto at = queue.begin();
        while (at != queue.end() && at->arrival <= mail.arrival)
            ++at;
        queue.insert(at, std::move(mail));
    }

    // The gathered mails go: to each group of recipients that got the same
    // mails, one mail; the digest where that is more than one.
    void ReleaseHeld()
    {
        std::deque<Mail> gathered;
        gathered.swap(held);
        // Recipients compare without regard to case or spaces; a mail
        // without recipients goes as it is (and fails there, as always).
        std::map<QString, std::vector<std::size_t>> byRecipient;
        QHash<QString, QString> spelling;
        QStringList order;
        for (std::size_t i = 0; i < gathered.size(); ++i) {
            if (gathered[i].content.recipients.isEmpty()) {
                Insert(std::move(gathered[i]));
                continue;
            }
            for (const QString &recipient : std::as_const(gathered[i].content.recipients)) {
                const QString key = recipient.trimmed().toLower();
                std::vector<std::size_t> &mails = byRecipient[key];
                if (!mails.empty() && mails.back() == i)
                    continue;
                mails.push_back(i);
                if (!spelling.contains(key)) {
                    spelling.insert(key, recipient.trimmed());
                    order << key;
                }
            }
        }
        // The groups, in the order their first recipient was met.
        std::vector<std::pair<std::vector<std::size_t>, QStringList>> groups;
        for (const QString &key : std::as_const(order)) {
            const std::vector<std::size_t> &mails = byRecipient[key];
            auto group =
                std::find_if(groups.begin(), groups.end(), [&](const auto &g) { return g.first == mails; });
            if (group == groups.end())
                groups.emplace_back(mails, QStringList{spelling.value(key)});
            else
                group->second << spelling.value(key);
        }
        std::unordered_map<std::size_t, int> groupsOf;
        for (const auto &group : groups) {
            for (std::size_t i : group.first)
                ++groupsOf[i];
        }
        for (const auto &[index, count] : groupsOf) {
            if (count > 1)
                parts[gathered[index].id].left = count;
        }
        for (const auto &[indices, recipients] : groups) {
            const Mail &first = gathered[indices.front()];
            Mail out;
            out.arrival = first.arrival;
            if (indices.size() == 1) {
                out = first;
                out.content.recipients = recipients;
                if (groupsOf[indices.front()] > 1)
                    out.id = NewId();
            } else {
                std::vector<const Mail *> mails;
                for (std::size_t i : indices) {
                    const Mail &mail = gathered[i];
                    mails.push_back(&mail);
                    out.members.insert(out.members.end(), mail.members.begin(), mail.members.end());
                    out.retry = out.retry || mail.retry;
                    for (const QString &description : mail.descriptions) {
                        if (!out.descriptions.contains(description))
                            out.descriptions << description;
                    }
                }
                out.id = NewId();
                out.content = Digest(mails, recipients);
                out.kind = out.content.recovery ? RecoveryMail : FailureMail;
            }
            Insert(std::move(out));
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
        if (!held.empty())
            wakeAt = digestDue;
        QSet<QString> blocked;
        for (std::size_t i = 0; i < queue.size(); ++i) {
            const Mail &mail = queue[i];
            const bool waitsBehind = std::any_of(mail.descriptions.cbegin(), mail.descriptions.cend(),
                                                 [&](const QString &d) { return blocked.contains(d); });
            if (waitsBehind)
                continue;
            if (mail.notBefore <= now)
                return i;
            for (const QString &description : mail.descriptions)
                blocked.insert(description);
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
            if (!state->held.empty() && (state->stopping || Clock::now() >= state->digestDue))
                state->ReleaseHeld();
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
                state->Finish(mail, true, atUtcMs, finished);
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
                state->Insert(std::move(mail));
                state->Trim(lines, finished);
            } else {
                // Failed has been logged by the sender; a mail that would
                // have been tried again says why it is not.
                if (outcome == CKRVMailHandling::Outcome::TryAgain && mail.retry)
                    lines.push_back(state->currentWithdrawn ? NotSent(mail, kWithdrawn, LOG_NOTICE)
                                                            : NotSent(mail, kStopped));
                state->Finish(mail, false, 0, finished);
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
    mail.members = {Member{mail.id, kind}};
    mail.descriptions = QStringList{content.description};
    const std::chrono::seconds digest = DigestTime();
    std::vector<Line> lines;
    std::vector<Finished> finished;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (m_state->stopping) {
            lines.push_back(NotSent(mail, "dorvex is stopping"));
            m_state->Finish(mail, false, 0, finished);
        } else {
            mail.arrival = ++m_state->arrivals;
            if (digest.count() > 0) {
                // The first mail gathered sets when they all go, so none
                // waits longer than the digest's time.
                if (m_state->held.empty())
                    m_state->digestDue = Clock::now() + digest;
                m_state->held.push_back(std::move(mail));
            } else {
                m_state->queue.push_back(std::move(mail));
            }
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
        // A digest that carries it goes all the same: it speaks of others.
        for (std::deque<Mail> *mails : {&m_state->held, &m_state->queue}) {
            for (auto it = mails->begin(); it != mails->end(); ++it) {
                if (it->id == id) {
                    lines.push_back(NotSent(*it, kWithdrawn, LOG_NOTICE));
                    m_state->Finish(*it, false, 0, finished);
                    mails->erase(it);
                    // A mail of its database may have waited behind it.
                    m_state->wake.notify_one();
                    break;
                }
            }
            if (!finished.empty())
                break;
        }
        if (finished.empty() && m_state->sending && m_state->current.id == id)
            m_state->currentWithdrawn = true;
    }
    State::Report(m_state, lines, finished);
}

int CKRVMailQueue::Pending() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return int(m_state->held.size() + m_state->queue.size()) + (m_state->sending ? 1 : 0);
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
    unsent.swap(m_state->held);
    unsent.insert(unsent.end(), m_state->queue.begin(), m_state->queue.end());
    m_state->queue.clear();
    if (m_state->sending) {
        unsent.push_front(m_state->current);
        g_leftBehind.fetch_add(1);
    }
    m_state->ended = true;
    m_state->thread.detach();
    std::vector<Line> lines;
    std::vector<Finished> finished;
    for (const Mail &mail : unsent) {
        lines.push_back(NotSent(mail, kStopped));
        m_state->Finish(mail, false, 0, finished);
    }
    lock.unlock();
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
