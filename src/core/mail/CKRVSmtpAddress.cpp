/*
 * Parses mail addresses written as "Name <local@domain>" or bare, singly or as lists split by
 * commas or semicolons, checks them, and renders them for a message header. Parse splits at the
 * last '<' when the text ends in '>' and drops double quotes around the name. The problem checks
 * look only at the parsed address and return an empty string when it passes.
 */
#include "CKRVSmtpAddress.h"

#include "CKRVSmtpEncoding.h"

#include <QRegularExpression>

CKRVSmtpAddress::CKRVSmtpAddress(const QString &name, const QString &address)
    : m_name(name.trimmed()), m_address(address.trimmed())
{
}

CKRVSmtpAddress CKRVSmtpAddress::Parse(const QString &item)
{
    const QString text = item.trimmed();
    // The last '<' is used, so in "A <b> <x@y>" the name is "A <b>" and the address is "x@y".
    const qsizetype open = text.lastIndexOf(QLatin1Char('<'));
    if (open < 0 || !text.endsWith(QLatin1Char('>')))
        return CKRVSmtpAddress(QString(), text);
    QString name = text.left(open).trimmed();
    if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')))
        name = name.mid(1, name.size() - 2);
    // For "<x@y>", open is 0 and size is 5, so three characters, "x@y", remain once both brackets
    // are dropped.
    return CKRVSmtpAddress(name, text.mid(open + 1, text.size() - open - 2));
}

QList<CKRVSmtpAddress> CKRVSmtpAddress::ParseList(const QString &list)
{
    static const QRegularExpression separators(QStringLiteral("[,;]"));
    QList<CKRVSmtpAddress> addresses;
    for (const QString &item : list.split(separators)) {
        if (!item.trimmed().isEmpty())
            addresses.append(Parse(item));
    }
    return addresses;
}

namespace {

QString AddressProblem(const QString &address)
{
    if (address.isEmpty())
        return QStringLiteral("Please provide a mail address.");
    if (!CKRVSmtpAddress(QString(), address).IsUsableInCommand())
        return QStringLiteral("\"%1\" is not a mail address: it may hold no blanks, control characters or "
                              "angle brackets.")
            .arg(address);
    const qsizetype at = address.indexOf(QLatin1Char('@'));
    // Needs exactly one '@', neither first nor last, so "@y", "x@" and "x@y@z" all fail.
    if (at <= 0 || at == address.size() - 1 || address.indexOf(QLatin1Char('@'), at + 1) >= 0)
        return QStringLiteral("\"%1\" is not a mail address: it must read local@domain.").arg(address);
    return QString();
}

} // namespace

QString CKRVSmtpAddress::Problem(const QString &text)
{
    return AddressProblem(Parse(text).Address());
}

QString CKRVSmtpAddress::ListProblem(const QString &list)
{
    const QList<CKRVSmtpAddress> addresses = ParseList(list);
    // A list with no non-blank item reports the empty-address problem. Otherwise the first failing
    // address's problem is returned.
    if (addresses.isEmpty())
        return AddressProblem(QString());
    for (const CKRVSmtpAddress &address : addresses) {
        QString problem = AddressProblem(address.Address());
        if (!problem.isEmpty())
            return problem;
    }
    return QString();
}

bool CKRVSmtpAddress::IsUsableInCommand() const
{
    if (m_address.isEmpty())
        return false;
    for (QChar c : m_address) {
        const char16_t u = c.unicode();
        if (u <= 0x20 || u >= 0x7F || u == u'<' || u == u'>')
            return false;
    }
    return true;
}

QByteArray CKRVSmtpAddress::HeaderForm() const
{
    QByteArray address = CKRVSmtpEncoding::OneLine(m_address).toUtf8();
    if (m_name.isEmpty())
        return address;
    return CKRVSmtpEncoding::Phrase(m_name) + " <" + address + '>';
}
