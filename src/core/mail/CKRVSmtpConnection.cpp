/*
 * Runs one SMTP client session over a blocking Qt socket. Connect resolves the host with a bounded
 * lookup, then opens a plain, implicit-TLS or STARTTLS socket, reads the 220 greeting, greets with
 * HELO or EHLO and authenticates. SendMessage then walks MAIL FROM, RCPT TO, DATA and the
 * dot-stuffed payload. Each exchange goes through Command, which chains SendLine, ReadReply and
 * Expect; the two I/O steps each wait at most the reply limit. Failures all land in Fail, which
 * sets the values behind LastError, LastReplyCode and LastResponse, while SocketFailed and
 * TimedOut also clear m_answering, which blocks further writes and makes Disconnect skip QUIT.
 */
#include "CKRVSmtpConnection.h"

#include "CKRVSmtpEncoding.h"
#include "CKRVSmtpMessage.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QMessageAuthenticationCode>
#include <QMutex>
#include <QSysInfo>
#include <QTcpSocket>
#if QT_CONFIG(ssl)
#include <QSslConfiguration>
#include <QSslSocket>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace {

// 60 000 ms, the reply limit a new session starts with unless SetDefaultReplyTimeout changed it.
constexpr int kDefaultReplyTimeout = 60 * 1000;
// A reply larger than this is no SMTP reply; stop reading rather than grow.
constexpr qint64 kMaxReplyBytes = 64 * 1024;

// Read once per session in the constructor, so changing it leaves sessions that already exist on
// their old limit; atomic so that setting and reading it from different threads is no data race.
std::atomic<int> g_defaultReplyTimeout{kDefaultReplyTimeout};

#if QT_CONFIG(ssl)
// Guards g_testCaCertificates, which AddTestCaCertificates only appends to and OpenSocket copies
// into each TLS configuration.
QMutex g_caMutex;
QList<QSslCertificate> g_testCaCertificates;
#endif

// Maps a Qt socket error to an errno value where one fits, to this class's negative codes for an
// unknown host or a failed handshake, and to EIO for anything else.
int SystemErrorCode(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return ECONNREFUSED;
    case QAbstractSocket::RemoteHostClosedError:
        return ECONNRESET;
    case QAbstractSocket::HostNotFoundError:
        return CKRVSmtpConnection::ErrorHostNotFound;
    case QAbstractSocket::SocketAccessError:
        return EACCES;
    case QAbstractSocket::SocketResourceError:
        return EMFILE;
    case QAbstractSocket::SocketTimeoutError:
        return ETIMEDOUT;
    case QAbstractSocket::NetworkError:
        return ENETUNREACH;
    case QAbstractSocket::UnsupportedSocketOperationError:
        return EAFNOSUPPORT;
    case QAbstractSocket::SslHandshakeFailedError:
        return CKRVSmtpConnection::ErrorTls;
    default:
        return EIO;
    }
}

// The addresses of host, looked up on a thread of its own: a socket
// waiting to connect looks a name up without any bound, so a silent name
// server would hold the mail sender far beyond the reply limit. A lookup
// still running when the time is up is left to end on its own.
// Returns 0, or the error code of the failure with why set.
int LookUp(const QString &host, int timeoutMs, QList<QHostAddress> *addresses, QString *why)
{
    // A numeric address needs no name server, so it skips the lookup thread entirely.
    if (QHostAddress literal; literal.setAddress(host)) {
        *addresses = {literal};
        return 0;
    }
    // The promise is shared with the thread: when the wait below times out, this function returns
    // and drops its future, and the detached thread still needs a live promise to store its late
    // result in.
    auto lookup = std::make_shared<std::promise<QHostInfo>>();
    std::future<QHostInfo> answer = lookup->get_future();
    std::thread([host, lookup] { lookup->set_value(QHostInfo::fromName(host)); }).detach();
    // Waits the whole reply limit, for example 60 000 ms; the thread is never joined, whichever
    // way this goes.
    if (answer.wait_for(std::chrono::milliseconds(timeoutMs)) != std::future_status::ready) {
        *why = QStringLiteral("The name %1 was not resolved within %2 s").arg(host).arg(timeoutMs / 1000.0);
        return ETIMEDOUT;
    }
    const QHostInfo info = answer.get();
    // A lookup that reports no error yet yields no address is treated as an unknown host too, so
    // callers can rely on a non-empty list after a 0 return.
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        *why = info.errorString();
        return CKRVSmtpConnection::ErrorHostNotFound;
    }
    *addresses = info.addresses();
    return 0;
}

bool HasLineBreak(const QString &text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

} // namespace

// The reply limit is copied here; SetReplyTimeout changes it for this session only.
CKRVSmtpConnection::CKRVSmtpConnection() : m_replyTimeout(g_defaultReplyTimeout.load()) {}

CKRVSmtpConnection::~CKRVSmtpConnection()
{
    // Ends an open session politely with QUIT before the socket is dropped.
    Disconnect();
}

void CKRVSmtpConnection::SetDefaultReplyTimeout(int milliseconds)
{
    g_defaultReplyTimeout = milliseconds;
}

int CKRVSmtpConnection::DefaultReplyTimeout()
{
    return g_defaultReplyTimeout.load();
}

void CKRVSmtpConnection::AddTestCaCertificates(const QList<QSslCertificate> &certificates)
{
#if QT_CONFIG(ssl)
    QMutexLocker locker(&g_caMutex);
    g_testCaCertificates.append(certificates);
#else
    Q_UNUSED(certificates);
#endif
}

bool CKRVSmtpConnection::TlsAvailable()
{
#if QT_CONFIG(ssl)
    return QSslSocket::supportsSsl();
#else
    return false;
#endif
}

// Turns the machine name into a greeting argument by filtering it: "my_host" becomes "myhost", and
// a name that filters away to nothing becomes "localhost".
QByteArray CKRVSmtpConnection::LocalHostName()
{
    // Only what a HELO argument may hold: a name that is odd or empty would
    // get the greeting refused.
    QByteArray name;
    for (char c : QSysInfo::machineHostName().toLatin1()) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.')
            name += c;
    }
    return name.isEmpty() ? QByteArray("localhost") : name;
}

// Doubles a leading dot on every line so that no line of the payload can read as the end-of-data
// mark: "a\r\n.b" becomes "a\r\n..b", and a line holding only "." becomes "..". Only a byte after
// LF starts a line, as does the very first byte.
QByteArray CKRVSmtpConnection::DotStuffed(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size() + 16);
    bool lineStart = true;
    for (char c : text) {
        if (lineStart && c == '.')
            out += '.';
        out += c;
        lineStart = c == '\n';
    }
    return out;
}

// Disconnect comes first so that a reused object drops any earlier session and its error state
// before the new attempt.
bool CKRVSmtpConnection::Connect(const QString &host, int method, const QString &userName,
                                 const QString &password, int port)
{
    Disconnect();
    m_lastError = 0;
    m_lastReplyCode = 0;
    m_lastResponse.clear();
    // An unknown level must not quietly fall back to a session in the clear.
    if (m_security < SecurityNone || m_security > SecurityTls) {
        Fail(ErrorTls, QStringLiteral("Unknown connection security %1").arg(m_security));
        return false;
    }
    // Both checks run before any network traffic, so an unusable TLS setting fails without
    // contacting the server.
    if (m_security != SecurityNone && !TlsAvailable()) {
        Fail(ErrorTls, QStringLiteral("TLS is not available on this computer"));
        return false;
    }
    if (!OpenSocket(host, port))
        return false;
    // A failed opening still ends with Disconnect, which sends QUIT when the server is still
    // answering and restores the error that caused the failure.
    if (!Open(method, userName, password)) {
        Disconnect();
        return false;
    }
    // m_open is set only once the whole opening has succeeded; SendMessage refuses to run without
    // it.
    m_open = true;
    return true;
}

// Order: greeting, then with STARTTLS the switch to TLS (which sends its own EHLO in the clear),
// then HELO or EHLO again inside the session. A method outside the known ones still gets its EHLO
// before Authenticate rejects it.
bool CKRVSmtpConnection::Open(int method, const QString &userName, const QString &password)
{
    Reply greeting;
    if (!ReadReply(greeting) || !Expect(greeting, 220, ErrorGreeting))
        return false;
    if (m_security == SecurityStartTls && !StartTls())
        return false;
    if (method == MethodNone)
        return Hello("HELO");
    return Hello("EHLO") && Authenticate(method, userName, password);
}

// With any TLS level the socket is a QSslSocket; for STARTTLS it starts unencrypted and is
// switched later by StartTls.
bool CKRVSmtpConnection::OpenSocket(const QString &host, int port)
{
    // The socket takes 16 bits: a larger number would quietly reach another port.
    if (port < 1 || port > 65535) {
        Fail(ErrorPort, QStringLiteral("Port %1 is outside 1 to 65535").arg(port));
        return false;
    }
    // The lookup counts inside the reply limit, like every other wait.
    const QDeadlineTimer deadline(m_replyTimeout);
    QList<QHostAddress> addresses;
    QString why;
    // The lookup may use the whole reply limit; the deadline started above, so time spent
    // resolving shrinks what is left for connecting.
    if (const int failure = LookUp(host, m_replyTimeout, &addresses, &why)) {
        Fail(failure, why);
        return false;
    }
#if QT_CONFIG(ssl)
    if (m_security != SecurityNone) {
        auto socket = std::make_unique<QSslSocket>();
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        {
            QMutexLocker locker(&g_caMutex);
            if (!g_testCaCertificates.isEmpty())
                config.addCaCertificates(g_testCaCertificates);
        }
        // Peer verification stays on whether or not test authorities were added.
        config.setPeerVerifyMode(QSslSocket::VerifyPeer);
        socket->setSslConfiguration(config);
        // We connect to the addresses looked up; the certificate must still
        // name the server the user configured.
        socket->setPeerVerifyName(host);
        m_socket = std::move(socket);
    }
#endif
    if (!m_socket)
        m_socket = std::make_unique<QTcpSocket>();

    // Every address in turn (a name often has an IPv6 and an IPv4 one and
    // the server listens on only one), all within the same limit.
    for (const QHostAddress &address : std::as_const(addresses)) {
        // Clears whatever state the previous address attempt left before trying the next one.
        m_socket->abort();
        // At least 1 ms, so that an expired deadline never becomes 0 or -1 here; the Qt wait calls
        // treat -1 as no limit at all.
        const int remaining = int(std::max<qint64>(1, deadline.remainingTime()));
#if QT_CONFIG(ssl)
        if (m_security == SecurityTls) {
            auto *ssl = static_cast<QSslSocket *>(m_socket.get());
            // Connects to the looked-up address while naming the configured host, so the handshake
            // checks the certificate against that name.
            ssl->connectToHostEncrypted(address.toString(), quint16(port), host);
            if (ssl->waitForEncrypted(remaining)) {
                m_answering = true;
                return true;
            }
            // Refused at the TLS stage: another address will not do better.
            if (ssl->state() == QAbstractSocket::ConnectedState || deadline.hasExpired())
                break;
            continue;
        }
#endif
        m_socket->connectToHost(address, quint16(port));
        if (m_socket->waitForConnected(remaining)) {
            m_answering = true;
            return true;
        }
        if (deadline.hasExpired())
            break;
    }
    // The error reported is that of the last address tried.
    SocketFailed();
    return false;
}

// The server must have been greeted with EHLO before STARTTLS; Open greets it again afterwards,
// because the greeting made in the clear does not carry over into the encrypted session.
bool CKRVSmtpConnection::StartTls()
{
#if QT_CONFIG(ssl)
    if (!Hello("EHLO") || !Command("STARTTLS", 220, ErrorStartTls))
        return false;
    // Anything already sent after the 220 came before encryption; read later
    // it would pass as a reply from inside the protected session.
    if (m_socket->bytesAvailable() > 0) {
        Fail(ErrorStartTls, QStringLiteral("The mail server sent data before TLS began"));
        m_answering = false;
        return false;
    }
    auto *ssl = static_cast<QSslSocket *>(m_socket.get());
    // The handshake gets a full reply limit of its own, counted from here.
    ssl->startClientEncryption();
    if (!ssl->waitForEncrypted(m_replyTimeout)) {
        SocketFailed();
        return false;
    }
    return true;
#else
    Fail(ErrorTls, QStringLiteral("TLS is not available on this computer"));
    return false;
#endif
}

// Sends for example "EHLO myhost" and accepts only an exact 250.
bool CKRVSmtpConnection::Hello(const char *verb)
{
    return Command(QByteArray(verb) + ' ' + LocalHostName(), 250, ErrorHello);
}

bool CKRVSmtpConnection::Authenticate(int method, const QString &userName, const QString &password)
{
    const QByteArray user = userName.toUtf8();
    const QByteArray secret = password.toUtf8();
    Reply reply;
    switch (method) {
    case MethodCramMd5: {
        if (!Command("AUTH CRAM-MD5", 334, ErrorAuth, &reply))
            return false;
        // The challenge is the base64 text after "334 "; HMAC-MD5 keyed with the password, in hex,
        // gives 32 digits, and the answer is base64 of "user digits".
        const QByteArray challenge = QByteArray::fromBase64(reply.lastText.trimmed());
        const QByteArray digest =
            QMessageAuthenticationCode::hash(challenge, secret, QCryptographicHash::Md5).toHex();
        return Command((user + ' ' + digest).toBase64(), 235, ErrorAuth);
    }
    case MethodLogin:
        // Three steps, each needing its exact code; the first refusal stops the chain and keeps
        // that reply as the failure.
        return Command("AUTH LOGIN", 334, ErrorAuth) && Command(user.toBase64(), 334, ErrorAuth) &&
               Command(secret.toBase64(), 235, ErrorAuth);
    case MethodLoginPlain:
        // The credentials go as lines of their own: a line break inside them
        // would let the rest pass as further commands.
        if (HasLineBreak(userName) || HasLineBreak(password)) {
            Fail(ErrorAuth, QStringLiteral("The user name or password contains a line break"));
            return false;
        }
        if (!Command("AUTH LOGIN PLAIN", 334, ErrorAuth, &reply))
            return false;
        // The prompts are compared as plain text, not base64. When the reply after a step carries
        // neither prompt, the method returns success at that point and nothing further is sent.
        if (reply.lastText.trimmed() == "Username:" && !Command(user, 334, ErrorAuth, &reply))
            return false;
        if (reply.lastText.trimmed() == "Password:")
            return Command(secret, 235, ErrorAuth);
        return true;
    default:
        Fail(ErrorMethod, QStringLiteral("Unknown authentication method %1").arg(method));
        return false;
    }
}

// Clears the refusals of any earlier message before anything else, so Refused() only ever
// describes this call.
bool CKRVSmtpConnection::SendMessage(const CKRVSmtpMessage &message, const QDateTime &date)
{
    m_refused.clear();
    if (!m_open) {
        Fail(ErrorNotOpen, QStringLiteral("No open session with the mail server"));
        return false;
    }
    if (!message.From().IsUsableInCommand()) {
        Fail(ErrorAddress, QStringLiteral("Invalid mail address \"%1\"")
                               .arg(CKRVSmtpEncoding::OneLine(message.From().Address())));
        return false;
    }

    // Expected class 2, so any 2xx reply accepts the sender.
    if (!Command("MAIL FROM:<" + message.From().Address().toLatin1() + '>', 2, ErrorRefused))
        return false;
    // RFC 5321 lets a server refuse single recipients; the alert still goes
    // to everybody it accepts.
    qsizetype accepted = 0;
    for (const CKRVSmtpAddress &recipient : message.Recipients()) {
        if (!recipient.IsUsableInCommand()) {
            m_refused.append(Refusal{CKRVSmtpEncoding::OneLine(recipient.Address()),
                                     QStringLiteral("Invalid mail address"), 0});
            continue;
        }
        if (Command("RCPT TO:<" + recipient.Address().toLatin1() + '>', 2, ErrorRefused)) {
            ++accepted;
            continue;
        }
        // A refusal by reply leaves m_answering set; only a socket failure or timeout clears it,
        // and then the whole send stops.
        if (!m_answering)
            return false; // the session itself broke down
        // m_lastResponse and m_lastReplyCode hold the server's refusal here, as Fail recorded it
        // inside Expect.
        m_refused.append(Refusal{recipient.Address(), m_lastResponse, m_lastReplyCode});
    }
    // For example, two recipients both refused give "No recipient was accepted", while an empty
    // list gives "No recipient".
    if (accepted == 0) {
        Fail(ErrorRefused, m_refused.isEmpty() ? QStringLiteral("No recipient")
                                               : QStringLiteral("No recipient was accepted"));
        return false;
    }
    // Class 3 accepts the server's 354 go-ahead.
    if (!Command("DATA", 3, ErrorRefused))
        return false;
    QByteArray data = DotStuffed(message.Compose(date));
    // The payload must end in CR LF so that the "." sent next, followed by the CR LF that SendLine
    // adds, forms the "\r\n.\r\n" end mark on a line of its own.
    if (!data.endsWith("\r\n"))
        data += "\r\n";
    return Command(data + '.', 2, ErrorRefused);
}

void CKRVSmtpConnection::Disconnect()
{
    if (m_socket && m_answering && m_socket->state() == QAbstractSocket::ConnectedState) {
        // The outcome of QUIT must not hide why the session ended.
        const int error = m_lastError;
        const int replyCode = m_lastReplyCode;
        const QString response = m_lastResponse;
        Reply reply;
        if (SendLine("QUIT"))
            ReadReply(reply);
        m_lastError = error;
        m_lastReplyCode = replyCode;
        m_lastResponse = response;
    }
    m_open = false;
    m_answering = false;
    if (m_socket) {
        m_socket->abort();
        m_socket.reset();
    }
}

// Pass reply to read the server's answer text, as Authenticate does for its challenges and
// prompts.
bool CKRVSmtpConnection::Command(const QByteArray &line, int expected, int failureCode, Reply *reply)
{
    Reply own;
    Reply &answer = reply ? *reply : own;
    return SendLine(line) && ReadReply(answer) && Expect(answer, expected, failureCode);
}

// For example, with expected 2 a reply of 251 passes; with expected 334 a reply of 235 fails. A
// reply whose code could not be read has code 0 and fails every check.
bool CKRVSmtpConnection::Expect(const Reply &reply, int expected, int failureCode)
{
    // A single digit asks for a reply class (2: any 2xx), else the exact code.
    const bool ok = expected < 10 ? reply.code / 100 == expected : reply.code == expected;
    if (!ok)
        Fail(failureCode, reply.text, reply.code);
    else
        m_lastResponse = reply.text; // what a test mail shows: the server's own words
    return ok;
}

// Appends CR LF and waits until every byte has left the socket buffer, so that a write failure
// shows up here rather than while the reply is being read.
bool CKRVSmtpConnection::SendLine(const QByteArray &line)
{
    if (!m_socket || !m_answering)
        return false;
    if (m_socket->write(line + "\r\n") < 0) {
        SocketFailed();
        return false;
    }
    const QDeadlineTimer deadline(m_replyTimeout);
    while (m_socket->bytesToWrite() > 0) {
        if (!m_socket->waitForBytesWritten(int(deadline.remainingTime()))) {
            if (deadline.hasExpired() || m_socket->error() == QAbstractSocket::SocketTimeoutError)
                TimedOut();
            else
                SocketFailed();
            return false;
        }
    }
    return true;
}

// Reads lines until one without a "-" after its code; text gathers every line, while code and
// lastText come from the last line only.
bool CKRVSmtpConnection::ReadReply(Reply &reply)
{
    reply = Reply();
    const QDeadlineTimer deadline(m_replyTimeout);
    for (;;) {
        while (!m_socket->canReadLine()) {
            // Guards the wait for a line end: a peer sending data without any line break would
            // otherwise grow the buffer for as long as the limit allows.
            if (m_socket->bytesAvailable() > kMaxReplyBytes) {
                Fail(EIO, QStringLiteral("The mail server's reply is too long"));
                m_answering = false;
                return false;
            }
            if (deadline.hasExpired()) {
                TimedOut();
                return false;
            }
            if (!m_socket->waitForReadyRead(int(deadline.remainingTime()))) {
                if (deadline.hasExpired() || m_socket->error() == QAbstractSocket::SocketTimeoutError)
                    TimedOut();
                else
                    SocketFailed();
                return false;
            }
        }
        QByteArray line = m_socket->readLine(kMaxReplyBytes);
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        if (!reply.text.isEmpty())
            reply.text += QLatin1Char('\n');
        reply.text += QString::fromUtf8(line);
        // The limit is checked again over all lines combined, since each line on its own may stay
        // under it.
        if (reply.text.size() > kMaxReplyBytes) {
            Fail(EIO, QStringLiteral("The mail server's reply is too long"));
            m_answering = false;
            return false;
        }
        bool numeric = false;
        // "250-SIZE" gives code 250 and continues the reply; "250 OK" ends it with lastText "OK";
        // "abc" gives code 0 and also ends it.
        const int code = line.size() >= 3 ? line.left(3).toInt(&numeric) : 0;
        reply.code = numeric ? code : 0;
        reply.lastText = line.size() > 4 ? line.mid(4) : QByteArray();
        // "250-..." continues a reply; "250 ...", "250" or junk ends it.
        if (!(numeric && line.size() > 3 && line.at(3) == '-'))
            return true;
    }
}

// When the TLS handshake rejected the certificate, that reason replaces the socket's generic
// error, and its code becomes ErrorCertificate.
void CKRVSmtpConnection::SocketFailed()
{
    QString detail = m_socket ? m_socket->errorString() : QString();
    int code = m_socket ? SystemErrorCode(m_socket->error()) : EIO;
#if QT_CONFIG(ssl)
    if (auto *ssl = qobject_cast<QSslSocket *>(m_socket.get())) {
        const QList<QSslError> errors = ssl->sslHandshakeErrors();
        if (!errors.isEmpty()) {
            QStringList texts;
            for (const QSslError &error : errors)
                texts.append(error.errorString());
            code = ErrorCertificate;
            detail = QStringLiteral("The mail server's certificate was refused: %1")
                         .arg(texts.join(QStringLiteral("; ")));
        }
    }
#endif
    Fail(code, detail);
    m_answering = false;
}

// The limit is shown in seconds: 60 000 ms reads "60 s".
void CKRVSmtpConnection::TimedOut()
{
    Fail(ETIMEDOUT, QStringLiteral("No reply from the mail server within %1 s").arg(m_replyTimeout / 1000.0));
    m_answering = false;
}

// replyCode stays 0 for failures that come with no server reply, which is what LastReplyCode
// reports for those.
void CKRVSmtpConnection::Fail(int code, const QString &response, int replyCode)
{
    m_lastError = code;
    m_lastReplyCode = replyCode;
    m_lastResponse = response;
}
