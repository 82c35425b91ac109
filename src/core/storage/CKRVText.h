#pragma once

#include <QByteArray>
#include <QString>

// Text as stored in files and ciphers: written as UTF-8; on reading, bytes
// that are valid UTF-8 are UTF-8 and anything else is Windows-1252, so files
// made by dorvex on Windows stay readable.
namespace CKRVText {
QString Decode(const QByteArray &bytes);
QByteArray Encode(const QString &text);
// The bytes that Decode turned into text, where the text came from Decode:
// lets binary data read as text (an old raw cipher) go back to its bytes.
QByteArray EncodeRaw(const QString &text);
} // namespace CKRVText
