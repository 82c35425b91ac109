#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>

class CKRVSmtpMessage;
class QSslCertificate;
class QTcpSocket;

// One SMTP session with blocking socket calls, so that it runs on a worker
// thread without an event loop. Every reply is awaited for at most the reply
// limit; destroying an open session ends it with QUIT.
class CKRVSmtpConnection {
public:
    enum Method { MethodNone = 0, MethodCramMd5 = 1, MethodLogin = 2, MethodLoginPlain = 3 };
    enum Security { SecurityNone = 0, SecurityStartTls = 1, SecurityTls = 2 };

    // Error codes of failures that have no system error code of their own
    // (all negative, so they never meet an errno value).
    enum Error {
        ErrorGreeting = -1,    // the server's first reply was not 220
        ErrorHello = -2,       // HELO or EHLO refused
        ErrorAuth = -3,        // authentication refused
        ErrorMethod = -4,      // authentication method unknown
        ErrorStartTls = -5,    // STARTTLS refused
        ErrorCertificate = -6, // the server's certificate was refused
        ErrorTls = -7,         // TLS unavailable here or unknown level, or the handshake failed
        ErrorHostNotFound = -8,
        ErrorAddress = -9, // an address unfit for MAIL FROM / RCPT TO
        ErrorNotOpen = -10,
        ErrorRefused = -11, // MAIL, RCPT, DATA or the message refused
        ErrorPort = -12,    // a port outside 1 to 65535
    };

    // A recipient the message did not reach, and why.
    struct Refusal {
        QString address;
        QString response;
        int code = 0; // the server's reply code; 0 when it was never asked
    };

    CKRVSmtpConnection();
    ~CKRVSmtpConnection();
    CKRVSmtpConnection(const CKRVSmtpConnection &) = delete;
    CKRVSmtpConnection &operator=(const CKRVSmtpConnection &) = delete;

    void SetReplyTimeout(int milliseconds) { m_replyTimeout = milliseconds; }
    void SetSecurity(int security) { m_security = security; }

    // Connects, reads the greeting and opens the session as the method asks
    // (0: HELO; 1: EHLO, AUTH CRAM-MD5; 2: EHLO, AUTH LOGIN; 3: EHLO,
    // "AUTH LOGIN PLAIN"; others: EHLO, then failure). With STARTTLS the
    // opening follows the switch to TLS.
    bool Connect(const QString &host, int method, const QString &userName, const QString &password, int port);
    // MAIL FROM, RCPT TO per recipient, DATA, the dot-stuffed message and the
    // end-of-data mark. A recipient the server refuses, or whose address
    // cannot go into a command, is skipped and listed in Refused(); the
    // message goes to the others. Fails when no recipient is left.
    bool SendMessage(const CKRVSmtpMessage &message, const QDateTime &date = QDateTime::currentDateTime());
    // The recipients the last SendMessage skipped.
    const QList<Refusal> &Refused() const { return m_refused; }
    // QUIT (when the session still answers) and close.
    void Disconnect();

    bool IsOpen() const { return m_open; }
    // A system error code (errno values) or one of Error.
    int LastError() const { return m_lastError; }
    // The server's last reply, or what went wrong instead when there is none.
    const QString &LastResponse() const { return m_lastResponse; }
    // The code of the server's reply that made the last step fail (421,
    // 535, ...); 0 when the step failed without a reply.
    int LastReplyCode() const { return m_lastReplyCode; }

    // The name this computer greets with.
    static QByteArray LocalHostName();
    static bool TlsAvailable();
    // Lines of a DATA payload that start with "." get a second one.
    static QByteArray DotStuffed(const QByteArray &text);

    // Reply limit of every new session (60 s); tests shorten it.
    static void SetDefaultReplyTimeout(int milliseconds);
    static int DefaultReplyTimeout();
    // Test hook: extra certificate authorities trusted besides the system's,
    // for a test server with a certificate of its own. Verification itself
    // always stays on.
    static void AddTestCaCertificates(const QList<QSslCertificate> &certificates);

private:
    struct Reply {
        int code = 0;
        QString text;        // all lines as received
        QByteArray lastText; // the last line after its code
    };

    bool OpenSocket(const QString &host, int port);
    bool Open(int method, const QString &userName, const QString &password);
    bool StartTls();
    bool Hello(const char *verb);
    bool Authenticate(int method, const QString &userName, const QString &password);
    bool SendLine(const QByteArray &line);
    bool ReadReply(Reply &reply);
    bool Command(const QByteArray &line, int expectedClass, int failureCode, Reply *reply = nullptr);
    bool Expect(const Reply &reply, int expectedClass, int failureCode);
    void SocketFailed();
    void TimedOut();
    void Fail(int code, const QString &response, int replyCode = 0);

    std::unique_ptr<QTcpSocket> m_socket;
    int m_replyTimeout;
    int m_security = SecurityNone;
    bool m_open = false;
    bool m_answering = false; // the peer still follows the dialogue
    int m_lastError = 0;
    int m_lastReplyCode = 0;
    QString m_lastResponse;
    QList<Refusal> m_refused;
};
