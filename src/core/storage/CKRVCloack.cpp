/*
 * Turns password text into upper-case hex cipher text and back with one fixed 16-byte key. Cloak
 * pads the UTF-8 bytes with zero bytes to whole 32-byte blocks, encrypts them through RunCipher
 * and writes hex. Uncloak reads hex, or takes the text's raw bytes, decrypts, cuts at the first
 * zero byte and decodes. Every cipher call goes through one mutex and a freshly opened libmcrypt
 * module, so no cipher state outlives a call.
 */
#include "CKRVCloack.h"

#include "CKRVSettings.h"
#include "CKRVText.h"

#include <QMutex>
#include <QMutexLocker>

#include <mcrypt.h>

namespace {
constexpr int kBlock = 32; // Rijndael with a 256-bit block
constexpr int kKeyBytes = 16;

// libmcrypt keeps module state in globals while opening; serialise its use.
QMutex g_cipherMutex;

// Input that is empty or not whole blocks is refused before the library is touched, so the library
// never has to pad. Any failure in open, init or the cipher step gives an empty array.
QByteArray RunCipher(const QByteArray &key, const QByteArray &input, bool encrypt)
{
    if (input.isEmpty() || input.size() % kBlock != 0)
        return {};
    QMutexLocker lock(&g_cipherMutex);
    MCRYPT td =
        mcrypt_module_open(const_cast<char *>("rijndael-256"), nullptr, const_cast<char *>("cbc"), nullptr);
    if (td == MCRYPT_FAILED)
        return {};
    // The library takes non-const pointers, so it works on copies. The chain block starts zeroed
    // on every call, so the same text and key always cloak to the same hex.
    QByteArray keyCopy = key;
    QByteArray chain(kBlock, '\0');
    QByteArray data = input;
    if (mcrypt_generic_init(td, keyCopy.data(), kKeyBytes, chain.data()) < 0) {
        mcrypt_module_close(td);
        return {};
    }
    // A return code of 0 means success; anything else discards the half-processed buffer.
    const int rc = encrypt ? mcrypt_generic(td, data.data(), data.size())
                           : mdecrypt_generic(td, data.data(), data.size());
    mcrypt_generic_deinit(td);
    mcrypt_module_close(td);
    return rc == 0 ? data : QByteArray();
}

// Only upper-case hex digits are accepted, matching what Cloak writes; a lower-case digit gives -1
// and makes Uncloak return empty.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

CKRVCloack::CKRVCloack() : CKRVCloack(CKRVSettings::ReadSystemText(CKRVSettings::cloakKey).toLatin1()) {}

// Only the first 16 bytes of the key text are used; longer text is cut there.
CKRVCloack::CKRVCloack(const QByteArray &keyText) : m_key(keyText.left(kKeyBytes))
{
    // A shorter key text is filled with zero bytes, as a C string buffer would be.
    m_key.append(QByteArray(kKeyBytes - m_key.size(), '\0'));
}

QByteArray CKRVCloack::EncryptBytes(const QByteArray &plain) const
{
    return RunCipher(m_key, plain, true);
}

QByteArray CKRVCloack::DecryptBytes(const QByteArray &cipher) const
{
    return RunCipher(m_key, cipher, false);
}

QString CKRVCloack::Cloak(const QString &plainText) const
{
    if (plainText.isEmpty())
        return {};
    QByteArray buffer = plainText.toUtf8();
    // Rounds up to a whole block: a 5-byte password pads to 32 bytes, exactly 32 stays 32, and 33
    // becomes 64.
    const int padded = (buffer.size() + kBlock - 1) / kBlock * kBlock;
    buffer.append(QByteArray(padded - buffer.size(), '\0'));
    return QString::fromLatin1(EncryptBytes(buffer).toHex().toUpper());
}

QString CKRVCloack::Uncloak(const QString &cloakedText, bool hexEncoded) const
{
    if (cloakedText.isEmpty())
        return {};
    QByteArray cipher;
    if (hexEncoded) {
        const QByteArray digits = cloakedText.toLatin1();
        // An odd digit count cannot form whole bytes, so it is rejected.
        if (digits.size() % 2 != 0 || cloakedText.size() != digits.size())
            return {};
        cipher.resize(digits.size() / 2);
        for (int i = 0; i < cipher.size(); ++i) {
            const int high = HexValue(digits[2 * i]);
            const int low = HexValue(digits[2 * i + 1]);
            if (high < 0 || low < 0)
                return {};
            // The first digit of each pair is the high nibble: "4F" gives 0x4F.
            cipher[i] = char(high << 4 | low);
        }
    } else {
        cipher = CKRVText::EncodeRaw(cloakedText);
    }
    // The raw older form must also come in whole blocks, or it is rejected before decryption.
    if (cipher.size() % kBlock != 0)
        return {};
    const QByteArray plain = DecryptBytes(cipher);
    // Cutting at the first zero byte drops the padding Cloak added; a password with an embedded
    // zero byte would be cut there too.
    const int end = plain.indexOf('\0');
    return CKRVText::Decode(end < 0 ? plain : plain.left(end));
}

QString CKRVCloack::UncloakTrimmed(const QString &cloakedText, bool hexEncoded) const
{
    QString plain = Uncloak(cloakedText, hexEncoded);
    // Every trailing '~' goes: "abc~~" becomes "abc".
    while (plain.endsWith(QLatin1Char('~')))
        plain.chop(1);
    return plain;
}
