/*
 * Produces the wire forms of message text. OneLine blanks control characters, which HeaderText and
 * Phrase apply before choosing between plain ASCII, a quoted string or RFC 2047 encoded words.
 * EncodedWords uses ISO-8859-1 when every character fits and UTF-8 otherwise, and folds its words
 * onto continuation lines. QuotedPrintable rewrites LF-separated lines with soft breaks, and Date
 * formats the time in English whatever the locale.
 */
#include "CKRVSmtpEncoding.h"

#include <QLocale>

namespace {

// Base64 of 39 bytes is 52 characters: with "=?ISO-8859-1?B?" and "?=" a
// word takes 69, so even after "Subject: " a line stays within 78.
constexpr int kWordBytes = 39;
// RFC 2045: encoded lines of at most 76 characters, the soft break included.
constexpr int kQpLineLength = 76;

// ASCII letters and digits, the atom specials and the space, so a name of several plain words such
// as "Alert Desk" needs no quotes.
bool IsAtomText(QChar c)
{
    if (c.isLetterOrNumber() && c.unicode() < 0x80)
        return true;
    // Reached only for text that passed IsAscii, so the cast to char loses nothing.
    return QByteArrayView("!#$%&'*+-/=?^_`{|}~ ").contains(char(c.unicode()));
}

QByteArray Encode(const QString &text, bool latin1)
{
    return latin1 ? text.toLatin1() : text.toUtf8();
}

} // namespace

bool CKRVSmtpEncoding::IsAscii(const QString &text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

bool CKRVSmtpEncoding::FitsLatin1(const QString &text)
{
    for (QChar c : text) {
        if (c.unicode() > 0xFF)
            return false;
    }
    return true;
}

// Tab stays; NEL, LINE SEPARATOR and PARAGRAPH SEPARATOR are blanked along with the C0 controls
// and DEL, since they can also end a line.
QString CKRVSmtpEncoding::OneLine(const QString &text)
{
    QString line = text;
    for (QChar &c : line) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\t') || u == 0x7F || u == 0x85 || u == 0x2028 || u == 0x2029)
            c = QLatin1Char(' ');
    }
    return line;
}

QByteArray CKRVSmtpEncoding::HeaderText(const QString &text)
{
    const QString line = OneLine(text);
    if (IsAscii(line))
        return line.toLatin1();
    return EncodedWords(line);
}

QByteArray CKRVSmtpEncoding::Phrase(const QString &text)
{
    const QString line = OneLine(text);
    if (!IsAscii(line))
        return EncodedWords(line);
    if (std::all_of(line.begin(), line.end(), IsAtomText))
        return line.toLatin1();
    QByteArray quoted = "\"";
    for (QChar c : line) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            quoted += '\\';
        quoted += char(c.unicode());
    }
    return quoted + '"';
}

QByteArray CKRVSmtpEncoding::EncodedWords(const QString &text)
{
    const bool latin1 = FitsLatin1(text);
    const QByteArray prefix = latin1 ? "=?ISO-8859-1?B?" : "=?UTF-8?B?";
    QList<QByteArray> words;
    QByteArray chunk;
    for (qsizetype i = 0; i < text.size();) {
        // A surrogate pair is one character: never split it between words.
        const qsizetype length = (text.at(i).isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        const QByteArray bytes = Encode(text.mid(i, length), latin1);
        // A new word begins when the next character would exceed 39 bytes: 50 Latin-1 characters
        // give words of 39 and 11 bytes.
        if (!chunk.isEmpty() && chunk.size() + bytes.size() > kWordBytes) {
            words.append(prefix + chunk.toBase64() + "?=");
            chunk.clear();
        }
        chunk += bytes;
        i += length;
    }
    if (!chunk.isEmpty())
        words.append(prefix + chunk.toBase64() + "?=");
    // Joining with CR LF and a blank folds each word after the first onto a continuation line.
    return words.join("\r\n ");
}

QByteArray CKRVSmtpEncoding::QuotedPrintable(const QByteArray &text)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    // Splits at LF and drops a trailing CR, so the output ends its lines in CR LF whatever the
    // input used.
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QByteArray line = lines.at(n);
        if (line.endsWith('\r'))
            line.chop(1);
        int column = 0;
        for (qsizetype i = 0; i < line.size(); ++i) {
            const auto b = static_cast<unsigned char>(line.at(i));
            const bool last = i + 1 == line.size();
            QByteArray token;
            // Blanks at the end of a line would be lost in transport.
            if ((b >= 33 && b <= 126 && b != '=') || ((b == ' ' || b == '\t') && !last))
                token = QByteArray(1, char(b));
            else
                token = QByteArray{"="} + hex[b >> 4] + hex[b & 0xF];
            // A token that is not the last needs room for the "=" of a soft break, so its limit is
            // 75: at column 74, "=E9" would reach 77, so a soft break goes first.
            const int room = last ? kQpLineLength : kQpLineLength - 1;
            if (column + token.size() > room) {
                out += "=\r\n";
                column = 0;
            }
            out += token;
            column += int(token.size());
        }
        if (n + 1 < lines.size())
            out += "\r\n";
    }
    return out;
}

QByteArray CKRVSmtpEncoding::Date(const QDateTime &when)
{
    // Converting to local time first makes the offset in the date match the weekday taken from the
    // same value.
    const QDateTime local = when.toLocalTime();
    const QString day = QLocale::c().dayName(local.date().dayOfWeek(), QLocale::ShortFormat);
    return (day + QStringLiteral(", ") + local.toString(Qt::RFC2822Date)).toLatin1();
}

// CR LF must become LF before lone CRs do, or each CR LF would end up as two line breaks:
// "a\r\nb\rc" becomes "a\nb\nc" and then "a\r\nb\r\nc".
QString CKRVSmtpEncoding::NormaliseLineBreaks(const QString &text)
{
    QString unix = text;
    unix.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    unix.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return unix.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}
