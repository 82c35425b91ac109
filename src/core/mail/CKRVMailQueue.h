#pragma once

#include <QDeadlineTimer>
#include <QString>

#include <functional>
#include <memory>

// Notification mails leave the probes here: one thread of its own sends them
// in the order they came, so a slow or silent mail server delays other mails
// but never a check. The queue is bounded; when it is full the oldest mail
// is dropped with a log line, because the newest failure is the one a DBA
// needs to hear about.
class CKRVMailQueue {
public:
    // Sends one mail; CKRVMailHandling::SendMail unless a test puts its own.
    using Sender = std::function<void(const QString &description, const QString &message)>;

    static constexpr int kCapacity = 1000;

    explicit CKRVMailQueue(Sender sender = {});
    ~CKRVMailQueue();

    CKRVMailQueue(const CKRVMailQueue &) = delete;
    CKRVMailQueue &operator=(const CKRVMailQueue &) = delete;

    // The queue the probes of this process use.
    static CKRVMailQueue &Instance();

    // Queues the mail about a check of description, whose recipients are read
    // from file (empty: the description's file in the .dvx folder). After
    // Stop() the mail is only logged as not sent.
    void Enqueue(const QString &description, const QString &message, const QString &file = QString());

    // Mails queued or being sent.
    int Pending() const;

    // Lets the thread send what is queued until deadline, then logs every
    // mail that did not go and leaves a session still talking to its server
    // behind. Returns true when every mail was sent (the thread has ended).
    bool Stop(QDeadlineTimer deadline);

    // Whether a mail session was left behind by Stop() and is still running.
    static bool LeftBehind();

    // The end of main(): returns code, unless a mail session was left
    // behind; then the process ends at once with code, so that the session's
    // thread never meets the exit handlers of the libraries it is using.
    static int EndProcess(int code);

private:
    struct State;
    std::shared_ptr<State> m_state;
};
