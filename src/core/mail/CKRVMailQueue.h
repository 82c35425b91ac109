#pragma once

#include "CKRVMailHandling.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

// Notification mails leave the probes here: one thread of its own sends them
// in the order they came, so a slow or silent mail server delays other mails
// but never a check. The queue is bounded; when it is full the oldest mail
// is dropped with a log line, because the newest failure is the one a DBA
// needs to hear about.
//
// A mail queued with retry is tried again, after RetryDelay(), for as long as
// the server cannot be reached or refuses it for now (4xx), until it goes,
// is withdrawn, is pushed out by the bound or the queue stops. Meanwhile the
// later mails of the same database wait behind it, so that a recovery never
// arrives before the failure it ends, nor after the next one; mails of other
// databases go on. When a mail goes, every mail waiting for its next try is
// tried at once: the server takes mails again. A mail refused for good (5xx,
// settings that cannot work) is logged once and not tried again.
//
// With a digest time set (Settings/mailDigestSeconds), mails are gathered
// from the first one on for that time, then each group of recipients that
// got the same mails gets them as one: a digest listing each database with
// its host and its line, grouped by host, under a subject that says how many
// are down. A group that got one mail gets it as it was.
//
// Every mail handed to Enqueue ends with exactly one mailFinished, from the
// queue's thread (or the caller's, when it never got into the queue), so
// receivers connect it queued.
class CKRVMailQueue : public QObject {
    Q_OBJECT
public:
    // What a mail reports; carried by mailFinished for its receivers.
    enum Kind { FailureMail = 0, RecoveryMail = 1 };

    // Sends one mail; CKRVMailHandling::Send unless a test puts its own.
    using Sender = std::function<CKRVMailHandling::Outcome(const CKRVNotificationMail &mail)>;
    // The wait before the next try of a mail that failed failures times.
    using Backoff = std::function<std::chrono::milliseconds(int failures)>;

    static constexpr int kCapacity = 1000;

    explicit CKRVMailQueue(Sender sender = {});
    ~CKRVMailQueue() override;

    CKRVMailQueue(const CKRVMailQueue &) = delete;
    CKRVMailQueue &operator=(const CKRVMailQueue &) = delete;

    // The queue the probes of this process use.
    static CKRVMailQueue &Instance();

    // A new mail id, never 0 and never handed out twice in this process, for
    // a caller that records the mail before it queues it.
    static quint64 NewId();

    // 1, 2, 4 and 8 minutes after the first to the fourth failure, then 15.
    static std::chrono::milliseconds RetryDelay(int failures);
    // Replaces RetryDelay for the mails failing from now on (tests); an
    // empty function restores it.
    void SetBackoff(Backoff backoff);

    // Queues the mail and returns its id (id itself, or a new one when 0).
    // Stop()ped, the mail is only logged as not sent.
    quint64 Enqueue(const CKRVNotificationMail &mail, Kind kind = FailureMail, bool retry = false,
                    quint64 id = 0);
    // The same for a mail read now from the database's file (nameOrPath: the
    // file, or a description in the .dvx folder): whatever happens to the
    // file later, the mail goes to the recipients it had now. A file that
    // cannot be read is logged and a database without recipients is quietly
    // passed over; neither is queued, and both end with mailFinished.
    // failureClass fills the subject's %c.
    quint64 Enqueue(const QString &nameOrPath, const QString &message, Kind kind = FailureMail,
                    bool retry = false, quint64 id = 0, const QString &failureClass = QString());

    // Drops the mail, with a notice, when it is still waiting; a mail being
    // sent just now is not tried again should this attempt fail. For an
    // outage mail whose outage has ended (the recovery supersedes it).
    void Withdraw(quint64 id);

    // Mails queued, gathered for a digest, waiting for their next try or
    // being sent.
    int Pending() const;

    // Lets the thread send what is queued until deadline (a mail waiting
    // for its next try is tried at once, and once only), then logs every
    // mail that did not go and leaves a session still talking to its server
    // behind. Returns true when every mail was sent or given up (the thread
    // has ended).
    bool Stop(QDeadlineTimer deadline);

    // Whether a mail session was left behind by Stop() and is still running.
    static bool LeftBehind();

    // The end of main(): returns code, unless a mail session was left
    // behind; then the process ends at once with code, so that the session's
    // thread never meets the exit handlers of the libraries it is using.
    static int EndProcess(int code);

signals:
    // The mail id has left the queue: accepted by the server at
    // acceptedAtUtcMs (ms since the epoch), or not (refused, not queued,
    // withdrawn, pushed out by the bound, given up at Stop; acceptedAtUtcMs 0).
    void mailFinished(quint64 id, int kind, bool accepted, qint64 acceptedAtUtcMs);

private:
    struct State;
    std::shared_ptr<State> m_state;
};
