#pragma once

#include <QByteArray>
#include <QString>

// Cloaking of stored passwords: Rijndael with a 256-bit block and a 128-bit
// key in CBC mode (zero chain block, zero padding), as upper-case hex text.
class CKRVCloack {
public:
    // Uses the installation's key text (CKRVSettings::cloakKey).
    CKRVCloack();
    explicit CKRVCloack(const QByteArray &keyText);

    QString Cloak(const QString &plainText) const;
    // hexEncoded false: the text's own bytes are the cipher (older form).
    // Malformed input (odd length, non-hex digits, not whole blocks) gives
    // the empty text.
    QString Uncloak(const QString &cloakedText, bool hexEncoded) const;

    // Raw block operations (exposed for the known-answer tests).
    QByteArray EncryptBytes(const QByteArray &plain) const;
    QByteArray DecryptBytes(const QByteArray &cipher) const;

    // Every typed password is cut to this many characters before cloaking.
    static constexpr int kMaxPasswordLength = 32;
    // Uncloak as the scheduler and the mail sender do: then trim trailing '~'.
    QString UncloakTrimmed(const QString &cloakedText, bool hexEncoded) const;

private:
    QByteArray m_key; // exactly 16 bytes
};
