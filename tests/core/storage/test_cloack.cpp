/*
 * Checks the cloaking cipher against a published vector, then pins the text form it produces:
 * uppercase hex, 64 digits per 32-byte block, and an empty result for any malformed input. Each
 * test builds its own CKRVCloack. The installation-key test writes a system setting and syncs it
 * before constructing one, then removes it afterwards, so the key is read when the object is built
 * and later tests see the default key again.
 */
#include "core/storage/CKRVCloack.h"
#include "core/storage/CKRVSettings.h"
#include "core/storage/CKRVText.h"
#include "support/DorvexTest.h"

class TestCloack : public QObject {
    Q_OBJECT
private slots:
    // A published Rijndael vector for a 256-bit block and a 128-bit key
    // (one block, so CBC with a zero chain block equals the plain cipher).
    void knownAnswer()
    {
        const CKRVCloack cloack(QByteArray::fromHex("2b7e151628aed2a6abf7158809cf4f3c"));
        const QByteArray plain =
            QByteArray::fromHex("3243f6a8885a308d313198a2e03707344a4093822299f31d0082efa98ec4e6c8");
        const QByteArray cipher =
            QByteArray::fromHex("7d15479076b69a46ffb3b3beae97ad8313f622f67fedb487de9f06b9ed9c8f19");
        // Checking only the round trip would pass with any invertible cipher; comparing with the
        // fixed vector pins the cipher itself.
        QCOMPARE(cloack.EncryptBytes(plain), cipher);
        QCOMPARE(cloack.DecryptBytes(cipher), plain);
    }

    void chainIsResetForEveryValue()
    {
        // Two equal blocks in one value differ (chaining), yet cloaking the
        // same value twice gives the same text (no carried-over state).
        const CKRVCloack cloack;
        // 64 Latin characters fill two 32-byte blocks, so the cloaked text is 2 × 64 = 128 hex
        // digits.
        const QString twoBlocks = QString(64, QLatin1Char('a'));
        const QString cloaked = cloack.Cloak(twoBlocks);
        QCOMPARE(cloaked.size(), 128);
        QVERIFY(cloaked.left(64) != cloaked.mid(64));
        QCOMPARE(cloack.Cloak(twoBlocks), cloaked);
        QCOMPARE(cloack.Uncloak(cloaked, true), twoBlocks);
    }

    void sizesAndRoundTrip_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::addColumn<int>("digits");
        // clang-format off
        QTest::newRow("empty")                << QString()                          << 0;
        QTest::newRow("one character")        << QStringLiteral("x")                << 64;
        QTest::newRow("31")                   << QString(31, QLatin1Char('p'))      << 64;
        QTest::newRow("exactly 32")           << QString(32, QLatin1Char('p'))      << 64;
        QTest::newRow("33")                   << QString(33, QLatin1Char('p'))      << 128;
        // Characters named here as separators must pass through the cipher as ordinary data.
        QTest::newRow("separator characters") << QStringLiteral("pa/ss@word$#@@#$") << 64;
        // Non-ASCII text still fits in one block and comes back unchanged through the conversion
        // to bytes and back.
        QTest::newRow("non-ASCII")            << QStringLiteral("pässwörd€")        << 64;
        // clang-format on
    }

    void sizesAndRoundTrip()
    {
        QFETCH(QString, plain);
        QFETCH(int, digits);
        const CKRVCloack cloack;
        const QString cloaked = cloack.Cloak(plain);
        QCOMPARE(cloaked.size(), digits);
        // Only uppercase hex digits are produced; the malformed-input rows rely on lowercase being
        // refused.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]*$")).match(cloaked).hasMatch());
        QCOMPARE(cloack.Uncloak(cloaked, true), plain);
    }

    void malformedInputGivesEmptyText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("hex");
        // A valid cloaked value is built first and damaged in one way per row, so each row fails
        // for a single reason.
        const QString good = CKRVCloack().Cloak(QStringLiteral("secret"));
        // clang-format off
        QTest::newRow("lower-case digits") << good.toLower()                                 << true;
        QTest::newRow("odd length")        << good.left(63)                                  << true;
        // 62 digits is an even count but only 31 bytes, which is short of a whole 32-byte block.
        QTest::newRow("not whole blocks")  << good.left(62)                                  << true;
        QTest::newRow("non-hex")           << QString(good).replace(10, 1, QLatin1Char('G')) << true;
        QTest::newRow("non-Latin")         << QString(good).replace(10, 1, QChar(0x4E2D))    << true;
        // In the raw form, text shorter than one 32-byte block cannot hold a cipher block.
        QTest::newRow("raw, short")        << QString(31, QLatin1Char('z'))                  << false;
        // clang-format on
    }

    void malformedInputGivesEmptyText()
    {
        QFETCH(QString, text);
        QFETCH(bool, hex);
        // Each failure gives an empty string, never partial plaintext.
        QCOMPARE(CKRVCloack().Uncloak(text, hex), QString());
    }

    void rawFormUncloaks_data()
    {
        QTest::addColumn<QString>("plain");
        // clang-format off
        for (const char *p : {"tiger", "manager", "change_on_install", "x"})
            QTest::newRow(p) << QString::fromLatin1(p);
        // clang-format on
    }

    void rawFormUncloaks()
    {
        // The older stored form: the 32 cipher bytes themselves, as the record
        // reader turns them into text.
        QFETCH(QString, plain);
        const CKRVCloack cloack;
        // The plaintext is padded with NUL bytes to one 32-byte block. Uncloak must drop that
        // padding, because the comparison is with the unpadded text.
        const QByteArray cipher = cloack.EncryptBytes(plain.toLatin1().leftJustified(32, '\0'));
        // Passing hex as false selects the raw form instead of hex digits.
        QCOMPARE(cloack.Uncloak(CKRVText::Decode(cipher), false), plain);
    }

    void trailingTildesAreTrimmed()
    {
        const CKRVCloack cloack;
        // Only trailing tildes are trimmed: "scott~~" loses both, while the leading and inner
        // tildes of "~a~b" stay.
        QCOMPARE(cloack.UncloakTrimmed(cloack.Cloak(QStringLiteral("scott~~")), true),
                 QStringLiteral("scott"));
        QCOMPARE(cloack.UncloakTrimmed(cloack.Cloak(QStringLiteral("~a~b")), true), QStringLiteral("~a~b"));
    }

    void keyComesFromTheInstallation()
    {
        const QString withDefault = CKRVCloack().Cloak(QStringLiteral("tiger"));
        // With no installation key set, the default constructor cloaks exactly as this explicit
        // key does.
        QCOMPARE(withDefault, CKRVCloack(QByteArray("velkor_%%_brinta")).Cloak(QStringLiteral("tiger")));

        auto system = CKRVSettings::OpenSystem();
        // The key goes into the system-wide settings and is synced before the next CKRVCloack is
        // constructed, so that object uses it.
        system->setValue(CKRVSettings::cloakKey.path(), QStringLiteral("another-key-1234"));
        system->sync();
        const QString withOwnKey = CKRVCloack().Cloak(QStringLiteral("tiger"));
        QVERIFY(withOwnKey != withDefault);
        QCOMPARE(CKRVCloack().Uncloak(withOwnKey, true), QStringLiteral("tiger"));
        // Removing the key restores the default for the tests that follow.
        system->remove(CKRVSettings::cloakKey.path());
        system->sync();
    }
};

DORVEX_TEST_MAIN(TestCloack)
#include "test_cloack.moc"
