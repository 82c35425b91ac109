#include "core/storage/CKRVDvxFile.h"
#include "core/storage/CKRVFileException.h"
#include "core/storage/CKRVSettings.h"
#include "support/DorvexTest.h"

#include <QFile>

#include <csignal>

#include <sys/resource.h>

namespace {

QByteArray Str(const QByteArray &text)
{
    QByteArray out;
    if (text.size() < 255) {
        out.append(char(text.size()));
    } else {
        out.append(char(0xFF));
        out.append(char(text.size() & 0xFF));
        out.append(char(text.size() >> 8));
    }
    return out + text;
}

QByteArray Int(qint32 value)
{
    QByteArray out;
    for (int i = 0; i < 4; ++i)
        out.append(char((quint32(value) >> (8 * i)) & 0xFF));
    return out;
}

void WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray ReadBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const QByteArray kCloaked(64, 'A');

// Lowers the largest file this process may write while it lives; a write
// beyond it fails with EFBIG instead of ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit lowered = m_saved;
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_saved); }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_saved{};
};

} // namespace

class TestDvxFile : public QObject {
    Q_OBJECT
private:
    QString m_folder;

private slots:
    void init() { m_folder = DorvexTest::UseRecordFolder(QStringLiteral("dvx")); }

    void writesTheDocumentedLayout()
    {
        CKRVDvxFile record;
        record.dbName = QStringLiteral("ORCL");
        record.userName = QStringLiteral("scott");
        record.password = QString::fromLatin1(kCloaked);
        record.interval = 5;
        record.serverName = QStringLiteral("dbhost");
        QCOMPARE(record.Write(m_folder + QStringLiteral("/ORCL.dvx")), 0);

        const QByteArray expected = QByteArray("KRV*dorvex*1*0*21\n") + char(4) + "ORCL" + char(75) +
                                    "scott$#@@#$" + kCloaked + Int(5) + Int(0) + char(6) + "dbhost" + Int(0);
        const QByteArray actual = ReadBytes(m_folder + QStringLiteral("/ORCL.dvx"));
        QCOMPARE(actual.size(), 18 + 5 + 76 + 4 + 4 + 7 + 4);
        QCOMPARE(actual, expected);
        QCOMPARE(record.recipientCount, 0);
    }

    void roundTripKeepsEveryField()
    {
        CKRVDvxFile record;
        record.dbName = QStringLiteral("PROD.world");
        record.userName = QStringLiteral("système");
        record.password = QString::fromLatin1(kCloaked);
        record.interval = 60;
        record.disabled = 1;
        record.serverName = QString(300, QLatin1Char('h'));
        record.recipients = {{QStringLiteral("a@x.org"), QStringLiteral("Alice"), 0},
                             {QStringLiteral("b@x.org"), QStringLiteral("b@x.org"), 1},
                             {QStringLiteral("c@x.org"), QString(), 2}};
        QString path;
        QCOMPARE(record.Write(QStringLiteral("Prod"), &path), 0);
        QCOMPARE(path, m_folder + QStringLiteral("/Prod.dvx"));

        CKRVDvxFile back;
        QCOMPARE(back.Read(QStringLiteral("Prod")), 0);
        QCOMPARE(back.filePath, path);
        QCOMPARE(back.description, QStringLiteral("Prod"));
        QCOMPARE(back.formatLevel, 2);
        QCOMPARE(back.dbName, record.dbName);
        QCOMPARE(back.userName, record.userName);
        QCOMPARE(back.password, record.password);
        QCOMPARE(back.interval, 60);
        QCOMPARE(back.disabled, 1);
        QCOMPARE(back.serverName, record.serverName);
        QCOMPARE(back.recipientCount, 3);
        QCOMPARE(back.recipients.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(back.recipients[i].address, record.recipients[i].address);
            QCOMPARE(back.recipients[i].description, record.recipients[i].description);
            QCOMPARE(back.recipients[i].type, record.recipients[i].type);
        }
        // The description is stored before the address.
        QVERIFY(ReadBytes(path).indexOf("Alice") < ReadBytes(path).indexOf("a@x.org"));
    }

    void stringLengthPrefixes_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<QByteArray>("prefix");
        // clang-format off
        QTest::newRow("254")   << 254   << QByteArray("\xFE");
        QTest::newRow("255")   << 255   << QByteArray("\xFF\xFF\x00", 3);
        QTest::newRow("65533") << 65533 << QByteArray("\xFF\xFD\xFF");
        QTest::newRow("65534") << 65534 << QByteArray("\xFF\xFF\xFF\xFE\xFF\x00\x00", 7);
        // clang-format on
    }

    void stringLengthPrefixes()
    {
        QFETCH(int, length);
        QFETCH(QByteArray, prefix);
        CKRVDvxFile record;
        record.dbName = QString(length, QLatin1Char('d'));
        const QString path = m_folder + QStringLiteral("/long.dvx");
        QCOMPARE(record.Write(path), 0);
        QCOMPARE(ReadBytes(path).mid(18, prefix.size()), prefix);
        CKRVDvxFile back;
        QCOMPARE(back.Read(path), 0);
        QCOMPARE(back.dbName.size(), length);
    }

    void readsOlderAndOtherForms_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("server");

        const QByteArray basic = Str("ORCL") + Str("scott$#@@#$tiger") + Int(5) + Int(0);
        const QByteArray full = basic + Str("dbhost") + Int(0);
        // clang-format off
        QTest::newRow("version 18")             << QByteArray("KRV*dorvex*1*0*18\n") + basic                                           << 1 << "scott" << "tiger"    << "";
        QTest::newRow("version 22")             << QByteArray("KRV*dorvex*1*0*22\n") + full                                            << 2 << "scott" << "tiger"    << "dbhost";
        QTest::newRow("CRLF header")            << QByteArray("KRV*dorvex*1*0*21\r\n") + full                                          << 2 << "scott" << "tiger"    << "dbhost";
        QTest::newRow("trailing bytes ignored") << QByteArray("KRV*dorvex*1*0*21\n") + full + "junk"                                   << 2 << "scott" << "tiger"    << "dbhost";
        QTest::newRow("no separator")           << QByteArray("KRV*dorvex*1*0*16\n") + Str("ORCL") + Str("abcdefgh") + Int(1) + Int(0) << 1 << ""      << "fgh"      << "";
        QTest::newRow("separator in user name") << QByteArray("KRV*dorvex*1*0*21\n") + Str("ORCL") + Str("a$#@@#$b$#@@#$c") + Int(1) + Int(0) + Str("") + Int(0) << 2 << "a" << "b$#@@#$c" << "";
        // clang-format on
        // UTF-16 text: 0xFF, 0xFFFE, then the character count.
        const QString wide = QStringLiteral("ab$#@@#$cd");
        // clang-format off
        QTest::newRow("wide text")         << QByteArray("KRV*dorvex*1*0*21\n") + Str("ORCL") + QByteArray("\xFF\xFE\xFF", 3) + char(wide.size()) + QByteArray(reinterpret_cast<const char *>(wide.utf16()), wide.size() * 2) + Int(1) + Int(0) + Str("") + Int(0) << 2 << "ab" << "cd" << "";
        QTest::newRow("Windows-1252 text") << QByteArray("KRV*dorvex*1*0*21\n") + Str("ORCL") + Str("J\xF6rg$#@@#$x") + Int(1) + Int(0) + Str("h\x80st") + Int(0) << 2 << QStringLiteral("Jörg") << "x" << QStringLiteral("h€st");
        // clang-format on
    }

    void readsOlderAndOtherForms()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, level);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, server);
        const QString path = m_folder + QStringLiteral("/old.dvx");
        WriteBytes(path, bytes);
        CKRVDvxFile record;
        QCOMPARE(record.Read(path), 0);
        QCOMPARE(record.formatLevel, level);
        QCOMPARE(record.userName, user);
        QCOMPARE(record.password, password);
        QCOMPARE(record.serverName, server);
    }

    void basicLayoutIsRewrittenInFull()
    {
        const QString path = m_folder + QStringLiteral("/ORCL.dvx");
        WriteBytes(path, QByteArray("KRV*dorvex*1*0*18\n") + Str("ORCL") + Str("scott$#@@#$tiger") + Int(5) +
                             Int(0));
        CKRVDvxFile record;
        QCOMPARE(record.Read(path), 0);
        QCOMPARE(record.Write(path), 0);
        QCOMPARE(ReadBytes(path), QByteArray("KRV*dorvex*1*0*21\n") + Str("ORCL") + Str("scott$#@@#$tiger") +
                                      Int(5) + Int(0) + Str("") + Int(0));
    }

    void damagedFilesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray head = QByteArray("KRV*dorvex*1*0*21\n");
        const QByteArray fields = Str("ORCL") + Str("scott$#@@#$tiger") + Int(5) + Int(0) + Str("host");
        // clang-format off
        QTest::newRow("empty file")               << QByteArray();
        QTest::newRow("unknown version")          << QByteArray("KRV*dorvex*1*0*23\n") + fields + Int(0);
        QTest::newRow("lower-case header")        << QByteArray("krv*dorvex*1*0*21\n") + fields + Int(0);
        QTest::newRow("ends early")               << head + Str("ORCL") + Str("scott");
        QTest::newRow("length past the end")      << head + QByteArray("\xFF\xFF\xFF\xF0\xFF\xFF\x7F", 7) + "x";
        QTest::newRow("64-bit length")            << head + QByteArray("\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 7) + QByteArray(8, '\xFF');
        QTest::newRow("negative recipient count") << head + fields + Int(-1);
        QTest::newRow("millions of recipients")   << head + fields + Int(50'000'000) + Str("d") + Str("a") + Int(0);
        QTest::newRow("recipient cut short")      << head + fields + Int(2) + Str("d") + Str("a") + Int(0) + Str("d");
        // clang-format on
    }

    void damagedFilesAreRefused()
    {
        QFETCH(QByteArray, bytes);
        const QString path = m_folder + QStringLiteral("/bad.dvx");
        WriteBytes(path, bytes);
        CKRVDvxFile record;
        QCOMPARE(record.Read(path), -1);
        QCOMPARE(record.filePath, path);
    }

    void recipientCountIsCapped_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("result");
        // clang-format off
        QTest::newRow("the most allowed") << 10000 << 0;
        QTest::newRow("one more")         << 10001 << -1;
        // clang-format on
    }

    // Empty recipients are six bytes each, so a file of zeros reads as
    // millions of them unless the count is capped.
    void recipientCountIsCapped()
    {
        QFETCH(int, count);
        QFETCH(int, result);
        QByteArray bytes = QByteArray("KRV*dorvex*1*0*21\n") + Str("ORCL") + Str("u$#@@#$p") + Int(5) +
                           Int(0) + Str("") + Int(count);
        bytes.append(QByteArray(qsizetype(count) * 6, '\0'));
        const QString path = m_folder + QStringLiteral("/many.dvx");
        WriteBytes(path, bytes);
        CKRVDvxFile record;
        QCOMPARE(record.Read(path), result);
        if (result == 0)
            QCOMPARE(record.recipients.size(), count);
    }

    void unknownRecipientTypeBecomesTo()
    {
        const QString path = m_folder + QStringLiteral("/t.dvx");
        WriteBytes(path, QByteArray("KRV*dorvex*1*0*21\n") + Str("ORCL") + Str("u$#@@#$p") + Int(5) + Int(0) +
                             Str("") + Int(1) + Str("d") + Str("a@b") + Int(7));
        CKRVDvxFile record;
        QCOMPARE(record.Read(path), 0);
        QCOMPARE(record.recipients.value(0).type, 0);
    }

    void descriptionComesFromTheFileName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        // clang-format off
        QTest::newRow("plain")             << "ORCL.dvx"     << "ORCL";
        // Only the ending goes: the description leads back to its file.
        QTest::newRow("doubled extension") << "ORCL.dvx.dvx" << "ORCL.dvx";
        QTest::newRow("inner extension")   << "A.dvxB.dvx"   << "A.dvxB";
        QTest::newRow("upper case kept")   << "X.DVX.dvx"    << "X.DVX";
        QTest::newRow("colon kept")        << "prod:db.dvx"  << "prod:db";
        QTest::newRow("backslash kept")    << "a\\b.dvx"     << "a\\b";
        // clang-format on
    }

    void descriptionComesFromTheFileName()
    {
        QFETCH(QString, name);
        QFETCH(QString, description);
        CKRVDvxFile record;
        record.dbName = QStringLiteral("D");
        QCOMPARE(record.Write(m_folder + QLatin1Char('/') + name), 0);
        CKRVDvxFile back;
        QCOMPARE(back.Read(m_folder + QLatin1Char('/') + name), 0);
        QCOMPARE(back.description, description);
    }

    void bareDescriptionNeverReplacesAFile()
    {
        CKRVDvxFile record;
        record.dbName = QStringLiteral("first");
        QString path;
        QCOMPARE(record.Write(QStringLiteral("ORCL"), &path), 0);
        QCOMPARE(path, m_folder + QStringLiteral("/ORCL.dvx"));
        QCOMPARE(record.Write(QStringLiteral("ORCL"), &path), 0);
        QCOMPARE(path, m_folder + QStringLiteral("/ORCL1.dvx"));
        QCOMPARE(record.Write(QStringLiteral("ORCL"), &path), 0);
        QCOMPARE(path, m_folder + QStringLiteral("/ORCL2.dvx"));

        // A full path replaces without numbering.
        record.dbName = QStringLiteral("second");
        QCOMPARE(record.Write(m_folder + QStringLiteral("/ORCL.dvx"), &path), 0);
        QCOMPARE(path, m_folder + QStringLiteral("/ORCL.dvx"));
        CKRVDvxFile back;
        QCOMPARE(back.Read(QStringLiteral("ORCL")), 0);
        QCOMPARE(back.dbName, QStringLiteral("second"));
        QCOMPARE(QDir(m_folder).entryList(QDir::Files).size(), 3);
    }

    void newRecordsAreOwnerOnlyAndReplacedOnesKeepTheirMode()
    {
        const QFileDevice::Permissions mask = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                              QFileDevice::ReadOther | QFileDevice::WriteOther;
        const QFileDevice::Permissions shared = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ReadGroup | QFileDevice::ReadOther;
        const QString path = m_folder + QStringLiteral("/shared.dvx");
        WriteBytes(path, "old");
        QVERIFY(QFile::setPermissions(path, shared));
        CKRVDvxFile record;
        record.dbName = QStringLiteral("NEW");
        QCOMPARE(record.Write(path), 0);
        QCOMPARE(QFile::permissions(path) & mask, shared);
        QCOMPARE(CKRVDvxFile::ToggleDisabled(path), true);
        QCOMPARE(QFile::permissions(path) & mask, shared);

        QCOMPARE(record.Write(QStringLiteral("fresh")), 0);
        QCOMPARE(QFile::permissions(m_folder + QStringLiteral("/fresh.dvx")) & mask,
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    void folderWithoutRoomForNewFilesIsWrittenInPlace()
    {
        CKRVDvxFile record;
        record.dbName = QStringLiteral("BEFORE");
        QCOMPARE(record.Write(QStringLiteral("inplace")), 0);
        const QString path = m_folder + QStringLiteral("/inplace.dvx");
        QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        record.dbName = QStringLiteral("AFTER");
        int result = -1;
        try {
            result = record.Write(path);
        } catch (const CKRVFileException &) {
        }
        QFile::setPermissions(m_folder,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(result, 0);
        CKRVDvxFile back;
        QCOMPARE(back.Read(path), 0);
        QCOMPARE(back.dbName, QStringLiteral("AFTER"));
        QCOMPARE(QDir(m_folder).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    void fileErrorsAreRaised()
    {
        CKRVDvxFile record;
        QVERIFY_THROWS_EXCEPTION(CKRVFileException, record.Read(QStringLiteral("missing")));
        QCOMPARE(record.filePath, QString());
        QVERIFY_THROWS_EXCEPTION(CKRVFileException,
                                 record.Write(m_folder + QStringLiteral("/no/such/dir/x.dvx")));
        try {
            record.Read(m_folder + QStringLiteral("/missing.dvx"));
        } catch (const CKRVFileException &e) {
            QVERIFY(e.Message().contains(QStringLiteral("missing.dvx")));
        }
    }

    void failedReplaceKeepsTheOldRecord()
    {
        CKRVDvxFile record;
        record.dbName = QStringLiteral("KEEP");
        QCOMPARE(record.Write(QStringLiteral("keep")), 0);
        const QByteArray before = ReadBytes(m_folder + QStringLiteral("/keep.dvx"));
        // A file size limit stops the write half-way for root as well (a
        // read-only folder would not: root writes there anyway).
        record.dbName = QString(400, QLatin1Char('C'));
        bool failed = false;
        {
            const FileSizeLimit limit(before.size() + 16);
            try {
                failed = record.Write(m_folder + QStringLiteral("/keep.dvx")) != 0;
            } catch (const CKRVFileException &) {
                failed = true;
            }
        }
        QVERIFY(failed);
        QCOMPARE(ReadBytes(m_folder + QStringLiteral("/keep.dvx")), before);
        QCOMPARE(QDir(m_folder).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("keep.dvx")});
    }

    void toggleDisabled()
    {
        CKRVDvxFile record;
        record.dbName = QStringLiteral("ORCL");
        record.userName = QStringLiteral("scott");
        record.password = QString::fromLatin1(kCloaked);
        record.recipients = {{QStringLiteral("a@x.org"), QStringLiteral("a@x.org"), 0}};
        QCOMPARE(record.Write(QStringLiteral("ORCL")), 0);
        const QString path = m_folder + QStringLiteral("/ORCL.dvx");
        const QByteArray enabled = ReadBytes(path);

        QVERIFY(CKRVDvxFile::ToggleDisabled(QStringLiteral("ORCL")));
        CKRVDvxFile back;
        QCOMPARE(back.Read(path), 0);
        QCOMPARE(back.disabled, 1);
        QVERIFY(!CKRVDvxFile::ToggleDisabled(QStringLiteral("ORCL")));
        QCOMPARE(ReadBytes(path), enabled);

        // An older held value clears.
        QByteArray held = enabled;
        held.replace(18 + 5 + 1 + 11 + 64 + 4, 4, Int(3));
        WriteBytes(path, held);
        QVERIFY(!CKRVDvxFile::ToggleDisabled(QStringLiteral("ORCL")));
        QCOMPARE(ReadBytes(path), enabled);
    }

    void toggleNeverWritesADamagedRecord()
    {
        const QString path = m_folder + QStringLiteral("/bad.dvx");
        const QByteArray damaged = QByteArray("KRV*dorvex*1*0*21\n") + Str("ORCL");
        WriteBytes(path, damaged);
        QVERIFY_THROWS_EXCEPTION(CKRVFileException, CKRVDvxFile::ToggleDisabled(QStringLiteral("bad")));
        QCOMPARE(ReadBytes(path), damaged);
        QVERIFY_THROWS_EXCEPTION(CKRVFileException, CKRVDvxFile::ToggleDisabled(QStringLiteral("gone")));
    }
};

DORVEX_TEST_MAIN(TestDvxFile)
#include "test_dvxfile.moc"
