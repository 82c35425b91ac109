#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// One notification mail with everything it takes from the database's file,
// read when the mail is made: a rename, an edit or a deleted folder while it
// waits for the mail server changes neither whom it goes to nor what it says.
// The mail settings are not part of it; they are read afresh at each attempt.
struct CKRVNotificationMail {
    QString description; // names the database in the log lines and the body
    QString dbName;      // the body, and %s in the subject
    QString serverName;  // %h in the subject; the connect identifier while no host is known
    QStringList recipients;
    QString message;       // "[description] Database dbName reports: message"
    QString failureClass;  // %c in the subject: why the log-on failed
    bool recovery = false; // the database is up again: the recovery subject
    // Set for a mail that speaks of several databases (the digest): its
    // subject and body as they are, instead of the templates.
    QString subject;
    QString body;
};

// Sends the notification mail of a failed check to the database's
// recipients. Called on the mail queue's thread; returns when the SMTP
// dialogue is over. Problems are reported as log lines, never thrown.
class CKRVMailHandling {
public:
    enum class Outcome {
        Accepted, // the server took the mail (perhaps not for every recipient)
        TryAgain, // not reached, or refused for now (4xx): a later attempt may succeed
        Failed,   // nothing to send, settings that cannot work, or refused for good (5xx)
    };

    // The mail settings of one attempt, read together so that a mail never
    // mixes two versions of them. The password is plain here only while the
    // attempt runs.
    struct Settings {
        QString subject;
        QString recoverySubject; // empty: "RECOVERED: " and the subject
        QString senderName;
        QString fromAddress;
        QString replyAddress; // empty: the from address
        QString hostName;
        int port = 25;
        int security = 0;
        int method = 0;
        QString userName;
        QString password;

        static Settings Current();
        // Why no mail can be sent with these, empty when one can.
        QString Problem() const;
    };

    // The subject of mail: the failure or the recovery template with %s (the
    // database), %h (its host, else its connect identifier) and %c (the
    // failure's class) filled in.
    static QString Subject(const Settings &settings, const CKRVNotificationMail &mail);
    // The one line a mail about one database says.
    static QString Body(const CKRVNotificationMail &mail);

    // Sends one test mail to address with settings, on the caller's thread,
    // and returns what to show: the server's answer, or why it failed.
    // accepted tells which.
    static QString SendTest(const Settings &settings, const QString &address, bool *accepted);

    // Reads the database's file (nameOrPath: the file, or its description in
    // the .dvx folder) into mail. False, with a log line, when the file
    // cannot be read; mail is then left untouched.
    // When the file cannot be read (a share gone for a while), the content
    // comes from the one who last read it, if it remembers (the document's
    // list): the recipients taken when the folder was last read.
    static bool Compose(const QString &nameOrPath, const QString &message, CKRVNotificationMail &mail);
    // Who remembers a database's file: fills mail (description, dbName,
    // serverName, recipients) and returns true, or returns false. Empty: no
    // one. Called on the thread that calls Compose.
    using Remembered = std::function<bool(const QString &nameOrPath, CKRVNotificationMail &mail)>;
    static void SetRemembered(Remembered remembered);

    // Sends mail with the current mail settings. Every problem is logged
    // once; a mail without recipients sends and logs nothing (Failed).
    static Outcome Send(const CKRVNotificationMail &mail);

    // Compose, then Send.
    static Outcome SendMail(const QString &nameOrPath, const QString &message);
};
