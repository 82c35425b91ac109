/*
 * Converts between stored bytes and text. Decode takes pure ASCII as it is, then tries strict
 * UTF-8, and only when that fails maps each byte on its own, using the Windows-1252 table for 0x80
 * to 0x9F. Encode always writes UTF-8, while EncodeRaw gives back the single bytes that a Decode
 * fallback produced.
 */
#include "CKRVText.h"

#include <QStringDecoder>

namespace CKRVText {

namespace {
// Windows-1252 differs from Latin-1 only in 0x80..0x9F; the five unassigned
// positions are kept as their C1 control characters.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};
} // namespace

QString Decode(const QByteArray &bytes)
{
    bool ascii = true;
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return QString::fromLatin1(bytes);

    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;

    // Each byte becomes exactly one character: bytes 0x80 to 0x9F go through the table, and every
    // other byte keeps its own code.
    text.resize(bytes.size());
    for (int i = 0; i < bytes.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        text[i] = (c >= 0x80 && c < 0xA0) ? QChar(kCp1252High[c - 0x80]) : QChar(c);
    }
    return text;
}

QByteArray Encode(const QString &text)
{
    return text.toUtf8();
}

QByteArray EncodeRaw(const QString &text)
{
    QByteArray single(text.size(), '\0');
    bool representable = true;
    // The loop stops at the first character that has no single byte; the partly filled array is
    // then discarded in favour of UTF-8.
    for (int i = 0; i < text.size() && representable; ++i) {
        const char16_t u = text[i].unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            single[i] = char(u);
            continue;
        }
        representable = false;
        for (int k = 0; k < 32; ++k) {
            if (kCp1252High[k] == u) {
                single[i] = char(0x80 + k);
                representable = true;
                break;
            }
        }
    }
    // The round trip matters because "Ã©" fits in the bytes 0xC3 0xA9, but those bytes are valid
    // UTF-8 and decode as "é", so such text is written as UTF-8 instead.
    if (representable && Decode(single) == text)
        return single;
    return text.toUtf8();
}

} // namespace CKRVText
