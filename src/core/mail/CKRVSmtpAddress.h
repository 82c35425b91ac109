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

    // Why text is not one address of the form local@domain (blanks, no "@",
    // an empty side, a second "@"), empty when it is one. The name form
    // "Name <local@domain>" is judged by the part in the brackets.
    static QString Problem(const QString &text);
    // The first problem of a list of items (ParseList), with the item named;
    // a list without any item has the problem of an empty text.
    static QString ListProblem(const QString &list);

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
