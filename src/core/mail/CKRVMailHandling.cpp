/*
 * Turns a check's message into a notification mail and delivers it over SMTP, classifying the
 * result as accepted, worth retrying or failed. Compose takes recipients and names from the
 * database's file or, when reading it throws, from the callback installed by SetRemembered, which
 * a mutex guards. Send reads the mail settings afresh, drops addresses unfit for a command, fills
 * the subject template, opens a session and sends. SendTest follows the same connect-and-send path
 * for one address on the caller's thread and returns text to show instead of an outcome. SendMail
 * is just Compose followed by Send.
 */
#include "CKRVMailHandling.h"

#include "CKRVSmtpConnection.h"
#include "CKRVSmtpEncoding.h"
#include "CKRVSmtpMessage.h"
#include "core/storage/CKRVCloack.h"
#include "core/storage/CKRVDvxFile.h"
#include "core/storage/CKRVFileException.h"
#include "core/storage/CKRVLogger.h"
#include "core/storage/CKRVSettings.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace {

// Every mail line names its database the way the check lines do, so that a
// DBA reading the pane knows whose alert went astray.
void Report(const QString &description, const QString &text, int kind)
{
    CKRVLogger::Log(QStringLiteral("[%1] %2").arg(description, text), kind);
}

// Whether the same mail may get through later: the server was not reached,
// stopped answering or refused for now (4xx). A refusal for good (5xx) or a
// setting that cannot work fails the same way at every attempt.
bool WorthRetrying(const CKRVSmtpConnection &session)
{
    // A reply code means the server answered. Below 500 (a 4xx such as 451) is TryAgain; 550 is
    // Failed.
    if (session.LastReplyCode() != 0)
        return session.LastReplyCode() < 500;
    // With no reply code, the kind of error decides. The settings errors listed first would fail
    // again at every attempt.
    switch (session.LastError()) {
    case CKRVSmtpConnection::ErrorAuth: // a credential unfit to be sent
    case CKRVSmtpConnection::ErrorMethod:
    case CKRVSmtpConnection::ErrorCertificate:
    case CKRVSmtpConnection::ErrorTls:
    case CKRVSmtpConnection::ErrorAddress:
    case CKRVSmtpConnection::ErrorPort:
        return false;
    case CKRVSmtpConnection::ErrorRefused: {
        // No recipient was accepted: worth another go only when one of them
        // was refused for now (a greylisting server, a full mailbox).
        const QList<CKRVSmtpConnection::Refusal> &refused = session.Refused();
        return std::any_of(refused.cbegin(), refused.cend(), [](const CKRVSmtpConnection::Refusal &refusal) {
            return refusal.code >= 400 && refusal.code < 500;
        });
    }
    default: // a system error: refused connection, no reply in time, name not found
        return true;
    }
}

const char kSetupNotice[] =
    "First setup the mail options before sending is possible. Goto view/mail options menu";

} // namespace

namespace {

// The callback is copied out under this lock and called without it, so a slow callback does not
// hold up SetRemembered.
std::mutex g_rememberedMutex;
CKRVMailHandling::Remembered g_remembered;

// The content the list remembers for a file that cannot be read now.
bool FromMemory(const QString &nameOrPath, const QString &why, const QString &message,
                CKRVNotificationMail &mail)
{
    CKRVMailHandling::Remembered remembered;
    {
        std::lock_guard<std::mutex> lock(g_rememberedMutex);
        remembered = g_remembered;
    }
    CKRVNotificationMail copy;
    // An empty callback counts as no memory.
    if (!remembered || !remembered(nameOrPath, copy))
        return false;
    Report(copy.description, QStringLiteral("%1; the mail goes to the recipients read before").arg(why),
           LOG_NOTICE);
    // The remembered content is reused, but the message is this check's.
    copy.message = message;
    // mail is assigned only on success, so a failed lookup leaves it untouched.
    mail = copy;
    return true;
}

} // namespace

void CKRVMailHandling::SetRemembered(Remembered remembered)
{
    std::lock_guard<std::mutex> lock(g_rememberedMutex);
    g_remembered = std::move(remembered);
}

bool CKRVMailHandling::Compose(const QString &nameOrPath, const QString &message, CKRVNotificationMail &mail)
{
    // The database may have been deleted or renamed since its check began.
    const QString description =
        CKRVDvxFile::IsPath(nameOrPath) ? CKRVDvxFile::DescriptionFromPath(nameOrPath) : nameOrPath;
    CKRVDvxFile record;
    try {
        // A nonzero result from Read means the file was read but is damaged. Only a thrown read
        // error falls back to memory.
        if (record.Read(nameOrPath) != 0) {
            Report(description, QStringLiteral("Couldn't send mail message! Its database file is damaged"),
                   LOG_ERROR);
            return false;
        }
    } catch (const CKRVFileException &error) {
        if (FromMemory(nameOrPath, error.Message(), message, mail))
            return true;
        Report(description, QStringLiteral("Couldn't send mail message! %1").arg(error.Message()), LOG_ERROR);
        return false;
    }
    mail.description = description;
    mail.dbName = record.dbName;
    mail.serverName = record.serverName;
    // Cleared because the caller may pass a mail that already holds recipients.
    mail.recipients.clear();
    for (const tagMAILADDRESS_INFO &recipient : record.recipients)
        mail.recipients.append(recipient.address);
    mail.message = message;
    return true;
}

CKRVMailHandling::Outcome CKRVMailHandling::SendMail(const QString &nameOrPath, const QString &message)
{
    CKRVNotificationMail mail;
    if (!Compose(nameOrPath, message, mail))
        return Outcome::Failed;
    return Send(mail);
}

CKRVMailHandling::Settings CKRVMailHandling::Settings::Current()
{
    using namespace CKRVSettings;
    Settings settings;
    settings.subject = ReadText(mailSubject);
    settings.recoverySubject = ReadText(mailRecoverySubject);
    settings.senderName = ReadText(mailSenderName);
    settings.fromAddress = ReadText(mailFromEmail);
    settings.replyAddress = ReadText(mailReplyEmail);
    settings.hostName = ReadText(mailHostName);
    settings.port = ReadInt(mailPort);
    settings.security = ReadInt(mailSecurity);
    settings.method = ReadInt(mailAuthent);
    settings.userName = ReadText(mailUsername);
    const QString cloaked = ReadText(mailPassword);
    // An empty stored password is not uncloaked and leaves the password empty.
    if (!cloaked.isEmpty())
        settings.password = CKRVCloack().UncloakTrimmed(cloaked, true);
    return settings;
}

QString CKRVMailHandling::Settings::Problem() const
{
    if (hostName.isEmpty() || fromAddress.isEmpty())
        return QLatin1String(kSetupNotice);
    // The port is checked here so a bad value is reported as a setting rather than as a connect
    // error.
    if (port < 1 || port > 65535)
        return QStringLiteral("Couldn't send mail message! The mail port %1 is outside 1 to 65535. Goto "
                              "view/mail options menu")
            .arg(port);
    return QString();
}

QString CKRVMailHandling::Subject(const Settings &settings, const CKRVNotificationMail &mail)
{
    QString subject = settings.subject;
    if (mail.recovery)
        subject = settings.recoverySubject.isEmpty() ? QStringLiteral("RECOVERED: ") + subject
                                                     : settings.recoverySubject;
    // A host is learnt at the first log-on that succeeds; before that the
    // connect identifier is the best name of where the database lives.
    const QString host = mail.serverName.isEmpty() ? mail.dbName : mail.serverName;
    // One pass, so that a name holding "%h" is not filled in again.
    const std::pair<QChar, const QString *> placeholders[] = {
        {QLatin1Char('s'), &mail.dbName}, {QLatin1Char('h'), &host}, {QLatin1Char('c'), &mail.failureClass}};
    QString filled;
    // Each "%" followed by s, h or c is replaced by its value and the letter is skipped. Any other
    // pair, such as "%x", and a trailing "%" (next is a null QChar) are copied as they are. For
    // "%s on %h", with dbName PROD and no server name, the result is "PROD on PROD". Values go
    // into filled and are never scanned again.
    for (qsizetype i = 0; i < subject.size(); ++i) {
        const QChar next = i + 1 < subject.size() ? subject.at(i + 1) : QChar();
        const QString *value = nullptr;
        for (const auto &[letter, text] : placeholders) {
            if (subject.at(i) == QLatin1Char('%') && next == letter)
                value = text;
        }
        if (value == nullptr) {
            filled += subject.at(i);
            continue;
        }
        filled += *value;
        ++i;
    }
    return filled;
}

QString CKRVMailHandling::Body(const CKRVNotificationMail &mail)
{
    return QStringLiteral("[%1] Database %2 reports: %3").arg(mail.description, mail.dbName, mail.message);
}

namespace {

// The From and Reply-To of every mail.
void SetSender(CKRVSmtpMessage &mail, const CKRVMailHandling::Settings &settings)
{
    mail.SetFrom(CKRVSmtpAddress(settings.senderName, settings.fromAddress));
    // Reply-To carries no display name and falls back to the from address.
    mail.SetReplyTo(CKRVSmtpAddress(QString(), settings.replyAddress.isEmpty() ? settings.fromAddress
                                                                               : settings.replyAddress));
}

// Opens the session the settings describe; false leaves the reason in it.
bool OpenSession(CKRVSmtpConnection &session, const CKRVMailHandling::Settings &settings)
{
    session.SetSecurity(settings.security);
    // Without an authentication method, no user name or password reaches the session.
    const bool authenticated = settings.method != CKRVSmtpConnection::MethodNone;
    return session.Connect(settings.hostName, settings.method, authenticated ? settings.userName : QString(),
                           authenticated ? settings.password : QString(), settings.port);
}

QString ConnectFailure(const QString &hostName, const CKRVSmtpConnection &session)
{
    // The error is shown as its number; the server's last response is added only when there was
    // one.
    QString line = QStringLiteral("Couldn't connect to mailserver %1!, Error:%2")
                       .arg(hostName, QString::number(session.LastError()));
    if (!session.LastResponse().isEmpty())
        line += QStringLiteral(" Response:") + session.LastResponse();
    return line;
}

} // namespace

CKRVMailHandling::Outcome CKRVMailHandling::Send(const CKRVNotificationMail &notification)
{
    const QString &description = notification.description;
    // Returns without logging anything, as the header promises.
    if (notification.recipients.isEmpty())
        return Outcome::Failed;
    const Settings settings = Settings::Current();
    const QString problem = settings.Problem();
    if (!problem.isEmpty()) {
        Report(description, problem, LOG_NOTICE);
        return Outcome::Failed;
    }

    // Addresses that cannot go into a command never reach the server (nor
    // the To header); the others still get the alert.
    CKRVSmtpMessage mail;
    QStringList unusable;
    for (const CKRVSmtpAddress &address :
         CKRVSmtpAddress::ParseList(QLatin1Char(',') + notification.recipients.join(QLatin1Char(',')))) {
        if (address.IsUsableInCommand())
            mail.AddRecipient(address);
        else
            unusable.append(CKRVSmtpEncoding::OneLine(address.Address()));
    }
    // When no address is usable, this one line is the only report; the per-address lines below are
    // written only when something is sent.
    if (mail.Recipients().isEmpty()) {
        Report(description, QStringLiteral("Couldn't send mail message! No usable recipient address"),
               LOG_ERROR);
        return Outcome::Failed;
    }
    for (const QString &address : unusable)
        Report(description,
               QStringLiteral("Mail message not sent to \"%1\": invalid mail address").arg(address),
               LOG_ERROR);

    // An empty subject selects the templates. A digest brings its own subject and body, which are
    // used as they are.
    if (notification.subject.isEmpty()) {
        mail.SetSubject(Subject(settings, notification));
        mail.SetBody(Body(notification));
    } else {
        mail.SetSubject(notification.subject);
        mail.SetBody(notification.body);
    }
    SetSender(mail, settings);

    CKRVSmtpConnection session;
    if (!OpenSession(session, settings)) {
        Report(description, ConnectFailure(settings.hostName, session), LOG_ERROR);
        // A failed connect is still classified, so an unreachable server gives TryAgain and a bad
        // certificate gives Failed.
        return WorthRetrying(session) ? Outcome::TryAgain : Outcome::Failed;
    }
    const bool sent = session.SendMessage(mail);
    // Refusals are logged even when the mail was sent, since the server may have accepted only
    // some recipients.
    for (const CKRVSmtpConnection::Refusal &refusal : session.Refused())
        Report(
            description,
            QStringLiteral("Mail message not sent to %1! Response:%2").arg(refusal.address, refusal.response),
            LOG_ERROR);
    if (sent)
        return Outcome::Accepted;
    Report(description, QStringLiteral("Couldn't send mail message! Response:%1").arg(session.LastResponse()),
           LOG_ERROR);
    return WorthRetrying(session) ? Outcome::TryAgain : Outcome::Failed;
}

QString CKRVMailHandling::SendTest(const Settings &settings, const QString &address, bool *accepted)
{
    *accepted = false;
    QString problem = settings.Problem();
    if (!problem.isEmpty())
        return problem;
    // Unlike Send, an invalid test address is returned as text and no session is opened.
    QString invalid = CKRVSmtpAddress::Problem(address);
    if (!invalid.isEmpty())
        return invalid;

    CKRVSmtpMessage mail;
    mail.AddRecipient(CKRVSmtpAddress(QString(), address.trimmed()));
    CKRVNotificationMail sample;
    sample.dbName = QStringLiteral("TEST");
    sample.serverName = QStringLiteral("dbhost");
    mail.SetSubject(Subject(settings, sample));
    mail.SetBody(QStringLiteral("This is a test mail from dorvex. Notification mails will look like this:\n\n"
                                "[TEST] Database TEST reports: ORA-12541: TNS:no listener"));
    SetSender(mail, settings);

    CKRVSmtpConnection session;
    if (!OpenSession(session, settings))
        return ConnectFailure(settings.hostName, session);
    if (!session.SendMessage(mail)) {
        const QList<CKRVSmtpConnection::Refusal> &refused = session.Refused();
        // When a recipient was refused, that refusal's response is shown instead of the session's
        // last response.
        return QStringLiteral("Couldn't send mail message! Response:%1")
            .arg(refused.isEmpty() ? session.LastResponse() : refused.first().response);
    }
    *accepted = true;
    return QStringLiteral("The mail server took the test mail: %1").arg(session.LastResponse());
}
