/*
 * Builds the complete message as bytes: the header fields in a fixed order, a blank line, then the
 * body. The body is first normalised to CR LF and encoded as Latin-1 when every character fits,
 * else as UTF-8. It is sent quoted-printable, with MIME-Version and a transfer-encoding header,
 * when it holds non-ASCII text or a line over the length limit, and as it is otherwise.
 */
#include "CKRVSmtpMessage.h"

#include "CKRVSmtpEncoding.h"

namespace {

// RFC 5321 limit of a text line, CR LF excluded.
constexpr qsizetype kMaxLineOctets = 998;

bool HasLongLine(const QByteArray &text)
{
    // The body is already in CR LF form, so each piece split at LF still ends in its CR.
    for (const QByteArray &line : text.split('\n')) {
        if (line.size() > kMaxLineOctets)
            return true;
    }
    return false;
}

} // namespace

void CKRVSmtpMessage::AddRecipients(const QString &list)
{
    m_recipients.append(CKRVSmtpAddress::ParseList(list));
}

QByteArray CKRVSmtpMessage::Compose(const QDateTime &date) const
{
    const QString body = CKRVSmtpEncoding::NormaliseLineBreaks(m_body);
    const bool latin1 = CKRVSmtpEncoding::FitsLatin1(body);
    const QByteArray bodyBytes = latin1 ? body.toLatin1() : body.toUtf8();
    const bool quoted = !CKRVSmtpEncoding::IsAscii(body) || HasLongLine(bodyBytes);

    QList<QByteArray> to;
    for (const CKRVSmtpAddress &recipient : m_recipients)
        to.append(recipient.HeaderForm());
    // An empty Reply-To address makes replies go to the sender.
    const CKRVSmtpAddress &replyTo = m_replyTo.Address().isEmpty() ? m_from : m_replyTo;

    QByteArray text;
    text += "From: " + m_from.HeaderForm() + "\r\n";
    text += "To: " + to.join(",\r\n ") + "\r\n";
    text += "Subject: " + CKRVSmtpEncoding::HeaderText(m_subject) + "\r\n";
    text += "Date: " + CKRVSmtpEncoding::Date(date) + "\r\n";
    text += QByteArray("X-Mailer: ") + kMailer + "\r\n";
    if (quoted)
        text += "MIME-Version: 1.0\r\n";
    text += QByteArray("Content-Type: text/plain; charset=") + (latin1 ? "iso-8859-1" : "utf-8") + "\r\n";
    if (quoted)
        text += "Content-Transfer-Encoding: quoted-printable\r\n";
    text += "Reply-To: " + replyTo.HeaderForm() + "\r\n";
    text += "\r\n";
    text += quoted ? CKRVSmtpEncoding::QuotedPrintable(bodyBytes) : bodyBytes;
    return text;
}
