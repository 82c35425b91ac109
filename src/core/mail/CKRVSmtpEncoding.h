#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// The text forms a mail message needs on the wire: one-line header values,
// encoded words for text outside ASCII, quoted-printable bodies, the date.
class CKRVSmtpEncoding {
public:
    static bool IsAscii(const QString &text);
    static bool FitsLatin1(const QString &text);

    // Line breaks and other control characters become blanks, so that a
    // value taken from a setting or a record can never start a header line
    // of its own.
    static QString OneLine(const QString &text);

    // An unstructured header value (the subject): ASCII as it is, anything
    // else as RFC 2047 encoded words, folded so no line grows too long.
    static QByteArray HeaderText(const QString &text);
    // A display name: an atom list as it is, other ASCII as a quoted string,
    // anything else as encoded words.
    static QByteArray Phrase(const QString &text);

    // Quoted-printable of text whose lines end in CR LF (RFC 2045).
    static QByteArray QuotedPrintable(const QByteArray &text);

    // "Sun, 13 Dec 2026 18:40:24 +0100": English names whatever the locale.
    static QByteArray Date(const QDateTime &when);

    // Bare CR or LF become CR LF.
    static QString NormaliseLineBreaks(const QString &text);

private:
    static QByteArray EncodedWords(const QString &text);
};
