#pragma once

#include "CKRVSmtpAddress.h"

#include <QDateTime>
#include <QList>
#include <QString>

// One plain-text mail: To recipients, From, Reply-To, subject and body.
class CKRVSmtpMessage {
public:
    // Adds the To recipients of a list such as "a@b, Name <c@d>; e@f".
    void AddRecipients(const QString &list);
    void AddRecipient(const CKRVSmtpAddress &recipient) { m_recipients.append(recipient); }
    void SetSubject(const QString &subject) { m_subject = subject; }
    void SetBody(const QString &body) { m_body = body; }
    void SetFrom(const CKRVSmtpAddress &from) { m_from = from; }
    void SetReplyTo(const CKRVSmtpAddress &replyTo) { m_replyTo = replyTo; }

    const QList<CKRVSmtpAddress> &Recipients() const { return m_recipients; }
    const CKRVSmtpAddress &From() const { return m_from; }
    const QString &Subject() const { return m_subject; }
    const QString &Body() const { return m_body; }

    // Header and body as they go after DATA, lines ending in CR LF, before
    // dot-stuffing. The body is iso-8859-1 when its text fits, else UTF-8;
    // text outside ASCII (or a line too long for SMTP) travels
    // quoted-printable, so the message is 7-bit clean for any server.
    QByteArray Compose(const QDateTime &date) const;

    static constexpr const char *kMailer = "dorvex";

private:
    QList<CKRVSmtpAddress> m_recipients;
    CKRVSmtpAddress m_from;
    CKRVSmtpAddress m_replyTo;
    QString m_subject;
    QString m_body;
};
