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
    const qsizetype open = text.lastIndexOf(QLatin1Char('<'));
    if (open < 0 || !text.endsWith(QLatin1Char('>')))
        return CKRVSmtpAddress(QString(), text);
    QString name = text.left(open).trimmed();
    if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')))
        name = name.mid(1, name.size() - 2);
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
