/*
 * Posts channel deliveries over HTTP on a thread of their own, one at a time per URL in arrival
 * order, with retries. Post may run on another thread: it counts the delivery as pending and
 * queues Worker::Add onto the worker. Add replaces a waiting delivery with the same key, or
 * appends the new one and calls Pump, which launches each waiting item whose URL is idle and whose
 * retry time has come. When a reply finishes, Done either ends the item through Finish, which logs
 * failures and emits finished, or puts it back in arrival order with a doubling delay. Stop lets
 * pending deliveries drain until its deadline, then has the worker drop the rest and end its
 * thread.
 */
#include "CKRVChannelQueue.h"

#include "core/storage/CKRVLogger.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <deque>

namespace {
using Delivery = CKRVChannelQueue::Delivery;
using Answer = CKRVChannelQueue::Answer;

// At most this many bytes of an answer's body are kept.
constexpr qsizetype kMaxAnswerBytes = 4096;

QNetworkReply *Start(QNetworkAccessManager &net, const Delivery &delivery)
{
    QNetworkRequest request(delivery.url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("dorvex"));
    for (const auto &header : delivery.headers)
        request.setRawHeader(header.first, header.second);
    // Certificates are verified as for mail: Qt's default configuration
    // checks the chain and the host name, and nothing here turns that off.
    QNetworkReply *reply = net.post(request, delivery.body);
    // A whole attempt, not only the time between two bytes, is bounded.
    QTimer::singleShot(CKRVChannelQueue::kAttemptMs, reply, [reply] {
        reply->setProperty("timedOut", true);
        reply->abort();
    });
    return reply;
}

Answer AnswerOf(QNetworkReply *reply)
{
    Answer answer;
    // Status is 0 when no HTTP answer arrived, because the attribute is then invalid.
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->read(kMaxAnswerBytes);
    const int status = answer.status;
    // Success needs both a 2xx status and no network error.
    if (status >= 200 && status < 300 && reply->error() == QNetworkReply::NoError)
        return answer;
    if (reply->property("timedOut").toBool())
        answer.error = QStringLiteral("no answer within %1 s").arg(CKRVChannelQueue::kAttemptMs / 1000);
    else if (status != 0)
        answer.error = QStringLiteral("HTTP %1 %2")
                           .arg(status)
                           .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString())
                           .trimmed();
    else
        answer.error = reply->errorString();
    // Retried only when there was no HTTP answer, on 429, or on any 5xx; every other failure is
    // final.
    answer.retry = status == 0 || status == 429 || status >= 500;
    return answer;
}

void NotDelivered(const Delivery &delivery, const QString &why)
{
    CKRVLogger::Log(QStringLiteral("Alert about %1 to channel %2 not delivered: %3")
                        .arg(delivery.description, delivery.channel, why),
                    LOG_ERROR);
}
} // namespace

class CKRVChannelQueue::Worker : public QObject {
public:
    // The timer is a child, so that it moves to the thread with the worker.
    explicit Worker(CKRVChannelQueue *owner) : m_owner(owner), m_wake(new QTimer(this))
    {
        m_wake->setSingleShot(true);
        connect(m_wake, &QTimer::timeout, this, &Worker::Pump);
    }

    // Atomics, because Pending, Stop and SetRetry read or set these from the caller's thread while
    // the worker uses them.
    std::atomic<int> pending{0};
    std::atomic<qint64> firstMs{5000};
    std::atomic<qint64> totalMs{15 * 60 * 1000};

    void Add(const Delivery &delivery)
    {
        // Keys are matched only against waiting items; a delivery whose key matches one already in
        // flight is queued as a new item.
        if (!delivery.key.isEmpty()) {
            for (Item &item : m_waiting) {
                if (item.delivery.key == delivery.key) {
                    item.delivery = delivery;
                    // Post counted this delivery, but only one item remains for both, so the count
                    // is taken back.
                    --pending;
                    return;
                }
            }
        }
        // When full, the oldest waiting item is reported as not delivered to make room. If every
        // slot is in flight, nothing is dropped and the new item is still added.
        if (m_waiting.size() + m_inFlight.size() >= size_t(kCapacity) && !m_waiting.empty()) {
            Finish(m_waiting.front(), false, 0,
                   QStringLiteral("more than %1 alerts were waiting for their channels").arg(kCapacity));
            m_waiting.pop_front();
        }
        Item item;
        item.seq = ++m_arrivals;
        item.delivery = delivery;
        item.since.start();
        m_waiting.push_back(item);
        Pump();
    }

    void Shutdown()
    {
        m_stopping = true;
        m_wake->stop();
        for (auto it = m_inFlight.begin(); it != m_inFlight.end(); ++it) {
            Finish(it.value().item, false, 0, QStringLiteral("dorvex stopped before it was delivered"));
            it.value().reply->abort();
        }
        m_inFlight.clear();
        for (const Item &item : m_waiting)
            Finish(item, false, 0, QStringLiteral("dorvex stopped before it was delivered"));
        m_waiting.clear();
        // Quitting ends the thread's event loop, and QThread::finished then deletes the worker
        // through the connection made in the constructor.
        QThread::currentThread()->quit();
    }

private:
    struct Item {
        quint64 seq = 0;
        Delivery delivery;
        int failures = 0;
        QElapsedTimer since;
        // All items share one elapsed clock, started by the first Pump.
        qint64 notBeforeMs = 0; // on m_clock; 0 = at once
    };
    struct Running {
        Item item;
        QPointer<QNetworkReply> reply;
    };

    void Pump()
    {
        if (m_stopping)
            return;
        if (!m_clock.isValid())
            m_clock.start();
        const qint64 now = m_clock.elapsed();
        QSet<QString> busy;
        qint64 nextMs = -1;
        for (auto it = m_waiting.begin(); it != m_waiting.end();) {
            const QString url = it->delivery.url.toString();
            // A URL already in flight, or blocked by an earlier item waiting to retry, keeps every
            // later item for it in place.
            if (busy.contains(url) || m_inFlight.contains(url)) {
                ++it;
                continue;
            }
            if (it->notBeforeMs > now) {
                // The first of its URL waits for its next try; the later
                // ones wait behind it.
                busy.insert(url);
                nextMs = nextMs < 0 ? it->notBeforeMs : qMin(nextMs, it->notBeforeMs);
                ++it;
                continue;
            }
            Launch(*it);
            it = m_waiting.erase(it);
        }
        // The wake timer is set for the soonest retry; for example, nextMs 12000 at now 7000 waits
        // 5000 ms.
        if (nextMs >= 0)
            m_wake->start(int(qMax<qint64>(0, nextMs - now)));
    }

    void Launch(const Item &item)
    {
        // Created on first launch, so it lives in the worker's thread, and as the worker's child
        // it is deleted with it.
        if (m_net == nullptr)
            m_net = new QNetworkAccessManager(this);
        const QString url = item.delivery.url.toString();
        QNetworkReply *reply = Start(*m_net, item.delivery);
        m_inFlight.insert(url, Running{item, reply});
        connect(reply, &QNetworkReply::finished, this, [this, url, reply] {
            reply->deleteLater();
            const auto running = m_inFlight.constFind(url);
            // Only the reply recorded for its URL is acted on; after Shutdown, the handler only
            // schedules the reply's deletion.
            if (m_stopping || running == m_inFlight.constEnd() || running->reply != reply)
                return;
            Item done = running->item;
            m_inFlight.erase(running);
            Done(done, AnswerOf(reply));
            Pump();
        });
    }

    void Done(Item &item, const Answer &answer)
    {
        if (answer.error.isEmpty()) {
            Finish(item, true, answer.status, QString());
            return;
        }
        if (answer.retry) {
            ++item.failures;
            // The delay doubles per failure, with the shift capped at 20. With the default 5000 ms
            // first delay, the delays are 5, 10, 20, 40 s and so on.
            const qint64 delay = firstMs.load() << qMin(item.failures - 1, 20);
            // The item stays only while its age plus the delay fits in totalMs. With the defaults,
            // ignoring request time, the 7th failure waits 320 s at age 315 s, but the 8th would
            // need 640 s at age 635 s, which exceeds 900 s, so it gives up after 8 tries.
            if (item.since.elapsed() + delay <= totalMs.load()) {
                item.notBeforeMs = m_clock.elapsed() + delay;
                // Back in its place, so the later ones of its URL stay behind.
                auto at = m_waiting.begin();
                // Reinserted by arrival number, ahead of every later item.
                while (at != m_waiting.end() && at->seq < item.seq)
                    ++at;
                m_waiting.insert(at, item);
                return;
            }
            Finish(item, false, answer.status,
                   QStringLiteral("%1, given up after %2 tries").arg(answer.error).arg(item.failures));
            return;
        }
        Finish(item, false, answer.status, answer.error);
    }

    void Finish(const Item &item, bool delivered, int status, const QString &why)
    {
        if (!delivered)
            NotDelivered(item.delivery, why);
        // Every item ends here exactly once, which keeps pending equal to the items not yet
        // finished.
        --pending;
        emit m_owner->finished(item.delivery.channel, item.delivery.description, delivered, status);
    }

    CKRVChannelQueue *m_owner;
    QNetworkAccessManager *m_net = nullptr;
    std::deque<Item> m_waiting;         // by arrival
    QHash<QString, Running> m_inFlight; // by URL
    quint64 m_arrivals = 0;
    QElapsedTimer m_clock;
    QTimer *m_wake;
    bool m_stopping = false;
};

CKRVChannelQueue::CKRVChannelQueue() : m_thread(new QThread), m_worker(new Worker(this))
{
    m_thread->setObjectName(QStringLiteral("dorvex channels"));
    m_worker->moveToThread(m_thread);
    // The worker has no parent, so it can be moved, and it is deleted in its own thread once the
    // thread ends.
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread->start();
}

CKRVChannelQueue::~CKRVChannelQueue()
{
    // An expired deadline skips waiting for pending deliveries and goes straight to shutdown.
    Stop(QDeadlineTimer(0));
    // A thread that did not end in time is left to the process's end rather
    // than destroyed running.
    if (m_thread->isFinished())
        delete m_thread;
}

CKRVChannelQueue &CKRVChannelQueue::Instance()
{
    static CKRVChannelQueue queue;
    // Ended while the application still exists: its thread's events and the
    // log need it.
    static const bool stopAtExit = [] {
        // Registered once, on the first Instance call.
        qAddPostRoutine([] { Instance().Stop(QDeadlineTimer(0)); });
        return true;
    }();
    Q_UNUSED(stopAtExit);
    return queue;
}

void CKRVChannelQueue::Post(const Delivery &delivery)
{
    // After Stop, a posted delivery is only logged as not delivered.
    if (m_stopped) {
        NotDelivered(delivery, QStringLiteral("dorvex is stopping"));
        return;
    }
    // Counted before it is queued, so a Stop that follows at once still waits for it.
    ++m_worker->pending;
    Worker *worker = m_worker;
    QMetaObject::invokeMethod(
        m_worker, [worker, delivery] { worker->Add(delivery); }, Qt::QueuedConnection);
}

int CKRVChannelQueue::Pending() const
{
    return m_stopped ? 0 : m_worker->pending.load();
}

// Applies to retries decided after the call; items already scheduled keep their delay.
void CKRVChannelQueue::SetRetry(std::chrono::milliseconds first, std::chrono::milliseconds total)
{
    m_worker->firstMs = first.count();
    m_worker->totalMs = total.count();
}

void CKRVChannelQueue::Stop(QDeadlineTimer deadline)
{
    if (m_stopped)
        return;
    // Polls every 20 ms until nothing is pending or the deadline passes.
    while (m_worker->pending.load() > 0 && !deadline.hasExpired())
        QThread::msleep(20);
    m_stopped = true;
    Worker *worker = m_worker;
    QMetaObject::invokeMethod(
        m_worker, [worker] { worker->Shutdown(); }, Qt::QueuedConnection);
    // Waits up to two seconds for the thread; the destructor deletes it only if it ended.
    m_thread->wait(QDeadlineTimer(2000));
}

// Sends one delivery synchronously on the caller's thread with its own manager and event loop,
// with no retry and no queue. The attempt timer in Start still bounds the wait.
CKRVChannelQueue::Answer CKRVChannelQueue::SendOnce(const Delivery &delivery)
{
    QNetworkAccessManager net;
    QEventLoop loop;
    QNetworkReply *reply = Start(net, delivery);
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    Answer answer = AnswerOf(reply);
    reply->deleteLater();
    return answer;
}
