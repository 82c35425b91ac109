#pragma once

#include <QList>
#include <QString>

// One mailbox: an address with an optional display name, as the recipient
// lists and the From setting give it ("Name <a@b>" or a bare "a@b").
class CKRVSmtpAddress {
public:
    CKRVSmtpAddress() = default;
    CKRVSmtpAddress(const QString &name, const QString &address);

    // "Name <a@b>", "<a@b>" or "a@b"; surrounding blanks and quotes of the
    // name are dropped.
    static CKRVSmtpAddress Parse(const QString &item);
    // Items separated by "," or ";"; empty items are skipped.
    static QList<CKRVSmtpAddress> ParseList(const QString &list);

    const QString &Name() const { return m_name; }
    const QString &Address() const { return m_address; }

    // Whether the address may go into MAIL FROM / RCPT TO as it is: plain
    // ASCII without blanks, controls or angle brackets, so that no stored
    // value can end a command early or smuggle in another one.
    bool IsUsableInCommand() const;

    // The mailbox as a header field value: the name as plain text, a quoted
    // string or an encoded word, whichever it needs.
    QByteArray HeaderForm() const;

private:
    QString m_name;
    QString m_address;
};
