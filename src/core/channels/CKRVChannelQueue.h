#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>

class QThread;

// Alerts leave for their channels here, from a thread of its own with its
// own network access, so a slow or silent receiver never delays a check.
//
// Each attempt has kAttemptMs. A 5xx, a 429 and a network error are tried
// again after a back-off (5 s, doubling) for up to 15 min in all; any other
// 4xx is final. A delivery that fails for good is one log line naming the
// database and the channel. Deliveries to one URL go in the order they came,
// one at a time, so a resolved alert never overtakes its firing one; other
// URLs go on meanwhile. A delivery with a key replaces one waiting with the
// same key (Alertmanager's repeats: only the newest state matters). The
// queue is bounded like the mail queue: past kCapacity the oldest waiting
// delivery is dropped, with a log line.
class CKRVChannelQueue : public QObject {
    Q_OBJECT
public:
    struct Delivery {
        QString channel;     // its name, for the log
        QString description; // the database, for the log
        QUrl url;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers; // besides the JSON content type
        QString key;                                  // empty: never replaced
    };

    // What one attempt got.
    struct Answer {
        int status = 0;  // the HTTP status; 0 when none came
        QString error;   // empty when a 2xx came
        QByteArray body; // the receiver's answer, at most 4 KiB
        bool retry = false;
    };

    static constexpr int kCapacity = 1000;
    static constexpr int kAttemptMs = 10000;

    CKRVChannelQueue();
    ~CKRVChannelQueue() override;
    CKRVChannelQueue(const CKRVChannelQueue &) = delete;
    CKRVChannelQueue &operator=(const CKRVChannelQueue &) = delete;

    // The queue the checks of this process use.
    static CKRVChannelQueue &Instance();

    // Any thread. Stop()ped, the delivery is only logged as not delivered.
    void Post(const Delivery &delivery);
    // Deliveries waiting, waiting for their next try or under way.
    int Pending() const;

    // The back-off's first wait and the time after which a delivery is
    // given up (5 s and 15 min); tests shorten them.
    void SetRetry(std::chrono::milliseconds first, std::chrono::milliseconds total);

    // Lets the thread deliver until deadline, then logs what did not go and
    // ends the thread. Post() afterwards logs only.
    void Stop(QDeadlineTimer deadline);

    // One attempt now, on the caller's thread (dorvexctl channel test).
    static Answer SendOnce(const Delivery &delivery);

signals:
    // A delivery left the queue: delivered, or given up.
    void finished(const QString &channel, const QString &description, bool delivered, int status);

private:
    class Worker;
    QThread *m_thread = nullptr;
    Worker *m_worker = nullptr;
    bool m_stopped = false;
};
