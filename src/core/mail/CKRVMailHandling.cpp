#include "CKRVMailHandling.h"

#include "CKRVSmtpConnection.h"
#include "CKRVSmtpMessage.h"
#include "core/storage/CKRVCloack.h"
#include "core/storage/CKRVDvxFile.h"
#include "core/storage/CKRVFileException.h"
#include "core/storage/CKRVLogger.h"
#include "core/storage/CKRVSettings.h"

void CKRVMailHandling::SendMail(const QString &nameOrPath, const QString &message)
{
    using namespace CKRVSettings;
    const QString hostName = ReadText(mailHostName);
    const QString fromAddress = ReadText(mailFromEmail);

    // The database may have been deleted or renamed since its check began.
    const QString description =
        CKRVDvxFile::IsPath(nameOrPath) ? CKRVDvxFile::DescriptionFromPath(nameOrPath) : nameOrPath;
    CKRVDvxFile record;
    try {
        if (record.Read(nameOrPath) != 0) {
            CKRVLogger::Log(QStringLiteral("Couldn't send mail message for %1: its database file is damaged")
                                .arg(description),
                            LOG_ERROR);
            return;
        }
    } catch (const CKRVFileException &error) {
        CKRVLogger::Log(
            QStringLiteral("Couldn't send mail message for %1: %2").arg(description, error.Message()),
            LOG_ERROR);
        return;
    }

    QString recipients;
    for (const tagMAILADDRESS_INFO &recipient : record.recipients)
        recipients += QLatin1Char(',') + recipient.address;
    if (recipients.isEmpty())
        return;
    if (hostName.isEmpty() || fromAddress.isEmpty()) {
        CKRVLogger::Log(
            QStringLiteral(
                "First setup the mail options before sending is possible. Goto view/mail options menu"),
            LOG_NOTICE);
        return;
    }

    CKRVSmtpMessage mail;
    QString subject = ReadText(mailSubject);
    subject.replace(QStringLiteral("%s"), record.dbName);
    subject.replace(QStringLiteral("%h"), record.serverName);
    mail.AddRecipients(recipients);
    // Recipients whose addresses are all empty leave nobody to write to.
    if (mail.Recipients().isEmpty())
        return;
    mail.SetSubject(subject);
    mail.SetBody(
        QStringLiteral("[%1] Database %2 reports: %3").arg(record.description, record.dbName, message));

    const QString displayName = ReadText(mailSenderName);
    QString replyAddress = ReadText(mailReplyEmail);
    if (replyAddress.isEmpty())
        replyAddress = fromAddress;
    mail.SetFrom(CKRVSmtpAddress(displayName, fromAddress));
    mail.SetReplyTo(CKRVSmtpAddress(QString(), replyAddress));

    const QString userName = ReadText(mailUsername);
    QString password = ReadText(mailPassword);
    if (!password.isEmpty())
        password = CKRVCloack().UncloakTrimmed(password, true);
    const int method = ReadInt(mailAuthent);
    const int port = ReadInt(mailPort);

    CKRVSmtpConnection session;
    session.SetSecurity(ReadInt(mailSecurity));
    const bool authenticated = method != CKRVSmtpConnection::MethodNone;
    if (!session.Connect(hostName, method, authenticated ? userName : QString(),
                         authenticated ? password : QString(), port)) {
        QString line = QStringLiteral("Couldn't connect to mailserver %1!, Error:%2")
                           .arg(hostName, QString::number(session.LastError()));
        if (!session.LastResponse().isEmpty())
            line += QStringLiteral("\nResponse:") + session.LastResponse();
        CKRVLogger::Log(line, LOG_ERROR);
        return;
    }
    if (!session.SendMessage(mail))
        CKRVLogger::Log(
            QStringLiteral("Couldn't send mail message!\nResponse:%1").arg(session.LastResponse()),
            LOG_ERROR);
}
