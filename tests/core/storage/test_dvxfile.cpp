/*
 * Unit tests for the binary record file that `CKRVDvxFile` reads and writes. The helpers `Str`,
 * `Int` and `Int64` build file bytes by hand, so a test can compare what `Write` produces with an
 * exact layout or feed `Read` older, foreign or damaged forms. Every test works in `m_folder`,
 * which `init` sets again before each test; bare descriptions resolve into it. The tests cover
 * round trips, the optional trailer fields (slow log-on bound and lock times), the lock
 * operations, size caps, and how a file is replaced or rewritten in place, including when a write
 * stops half-way.
 */
#include "core/storage/CKRVDvxFile.h"
#include "core/storage/CKRVDvxName.h"
#include "core/storage/CKRVFileException.h"
#include "core/storage/CKRVSettings.h"
#include "support/DorvexTest.h"

#include <QFile>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// Builds a length-prefixed string as the record file stores it: one length byte below 255,
// otherwise 0xFF followed by a 16-bit little-endian length. For example, "ORCL" becomes 04 'O' 'R'
// 'C' 'L', and a 300-byte text becomes FF 2C 01 followed by the text.
QByteArray Str(const QByteArray &text)
{
    QByteArray out;
    if (text.size() < 255) {
        out.append(char(text.size()));
    } else {
        // 0xFF marks a length that does not fit in one byte. Read also takes a 32-bit length after
        // a further 0xFFFF, as the `stringLengthPrefixes` rows show, but this helper only builds
        // the 16-bit form.
        out.append(char(0xFF));
        out.append(char(text.size() & 0xFF));
        out.append(char(text.size() >> 8));
    }
    return out + text;
}

// Encodes a 32-bit value little-endian, lowest byte first, whatever the host's byte order. For
// example, Int(5) is 05 00 00 00 and Int(-1) is FF FF FF FF.
QByteArray Int(qint32 value)
{
    QByteArray out;
    for (int i = 0; i < 4; ++i)
        out.append(char((quint32(value) >> (8 * i)) & 0xFF));
    return out;
}

// Encodes a 64-bit value as its low 32-bit word followed by its high word, which together give
// eight little-endian bytes.
QByteArray Int64(qint64 value)
{
    return Int(qint32(value & 0xFFFFFFFF)) + Int(qint32(value >> 32));
}

// Replaces a file's contents outright, so tests can plant hand-made records. A failed open ends
// only this helper through QVERIFY, but the test is still marked failed.
void WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Returns an empty array when the file cannot be opened, so a missing file compares unequal to any
// non-empty expectation.
QByteArray ReadBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A 64-byte password text, long enough that the user/password field in `writesTheDocumentedLayout`
// needs a one-byte prefix of 75.
const QByteArray kCloaked(64, 'A');

// Lowers the largest file this process may write while it lives; a write
// beyond it fails with EFBIG instead of ending the process.
class FileSizeLimit {
public:
    // The soft limit is lowered and the hard limit kept, so the destructor can raise it again
    // without privileges.
    explicit FileSizeLimit(rlim_t bytes)
    {
        // Without this, the kernel sends SIGXFSZ on the first write past the limit, and by default
        // that ends the test process instead of letting the write fail.
        std::signal(SIGXFSZ, SIG_IGN);
        // The limit in force before is saved so that the destructor can put it back for the tests
        // that follow.
        getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit lowered = m_saved;
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // Restores the saved limit when the object goes out of scope, so the limit covers only the
    // block that declares it.
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_saved); }
    // Copying is forbidden so that only one object restores the saved limit.
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_saved{};
};

} // namespace

// Each private slot is a Qt Test function. A slot whose name ends in `_data` supplies the rows for
// the test of the same name without that ending.
class TestDvxFile : public QObject {
    Q_OBJECT
private:
    // The folder in which bare descriptions are stored. The tests that count its entries assume it
    // holds only what the current test wrote.
    QString m_folder;

private slots:
    // Qt Test calls `init` before every test function, so each test starts from the folder that
    // `DorvexTest::UseRecordFolder` returns.
    void init() { m_folder = DorvexTest::UseRecordFolder(QStringLiteral("dvx")); }

    // Checks the exact bytes of a version-21 record with no recipients and no optional trailer.
    void writesTheDocumentedLayout()
    {
        CKRVDvxFile record;
        record.dbName = QStringLiteral("ORCL");
        record.userName = QStringLiteral("scott");
        record.password = QString::fromLatin1(kCloaked);
        record.interval = 5;
        record.serverName = QStringLiteral("dbhost");
        QCOMPARE(record.Write(m_folder + QStringLiteral("/ORCL.dvx")), 0);

        // The layout is: header, connect identifier, user name and password joined by the
        // separator "$#@@#$" into one string, interval, disabled flag, server name, then the
        // recipient count. "scott" (5 bytes) plus the separator (6) plus 64 password bytes gives
        // the length byte 75.
        const QByteArray expected = QByteArray("KRV*dorvex*1*0*21\n") + char(4) + "ORCL" + char(75) +
                                    "scott$#@@#$" + kCloaked + Int(5) + Int(0) + char(6) + "dbhost" + Int(0);
        const QByteArray actual = ReadBytes(m_folder + QStringLiteral("/ORCL.dvx"));
        // 18 header bytes, then 1+4 for "ORCL", 1+75 for the joined user and password, 4 for the
        // interval, 4 for the flag, 1+6 for "dbhost" and 4 for the count: 118 bytes in all.
        QCOMPARE(actual.size(), 18 + 5 + 76 + 4 + 4 + 7 + 4);
        QCOMPARE(actual, expected);
        // `Write` sets `recipientCount` from the recipient list, here 0.
        QCOMPARE(record.recipientCount, 0);
    }

    // Writes a record with every field set and reads it back under its bare description, checking
    // each field and the path the record resolves to.
    void roundTripKeepsEveryField()
    {
        CKRVDvxFile record;
        record.dbName = QStringLiteral("PROD.world");
        record.userName = QStringLiteral("système");
        record.password = QString::fromLatin1(kCloaked);
        record.interval = 60;
        record.disabled = 1;
        // 300 characters need the 0xFF-prefixed long length form.
        record.serverName = QString(300, QLatin1Char('h'));
        // The second recipient has its address as its description, and the third has an empty
        // description; both must survive the round trip.
        record.recipients = {{QStringLiteral("a@x.org"), QStringLiteral("Alice"), 0},
                             {QStringLiteral("b@x.org"), QStringLiteral("b@x.org"), 1},
                             {QStringLiteral("c@x.org"), QString(), 2}};
        QString path;
        // A bare description is turned into `m_folder` plus the description plus ".dvx"; the
        // chosen path comes back through the second argument.
        QCOMPARE(record.Write(QStringLiteral("Prod"), &path), 0);
        QCOMPARE(path, m_folder + QStringLiteral("/Prod.dvx"));

        CKRVDvxFile back;
        QCOMPARE(back.Read(QStringLiteral("Prod")), 0);
        QCOMPARE(back.filePath, path);
        QCOMPARE(back.description, QStringLiteral("Prod"));
        // A file written with header version 21 reads back at format level 2.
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
        // With no bound of its own set, the record reads back -1, which stands for the setting's
        // bound.
        QCOMPARE(back.slowLogonMs, -1);
    }

    // A database's own bound of a slow log-on follows the recipients, only
    // when set: a record without it is the documented layout to the byte.
    void slowLogonBoundRoundTrips_data()
    {
        // Each row gives the bound to set and how many bytes it adds to the file. -1 adds nothing,
        // while 0 ("off") and any other value add one 32-bit field.
        QTest::addColumn<int>("slowLogonMs");
        QTest::addColumn<int>("extraBytes");
        // clang-format off
        QTest::newRow("the setting's") << -1   << 0;
        QTest::newRow("off")           << 0    << 4;
        QTest::newRow("its own")       << 2500 << 4;
        // clang-format on
    }

    // Writes the same record twice, first without and then with the bound, and compares the file
    // sizes, so the added bytes are measured and not assumed.
    void slowLogonBoundRoundTrips()
    {
        QFETCH(int, slowLogonMs);
        QFETCH(int, extraBytes);
        CKRVDvxFile record;
        record.dbName = QStringLiteral("ORCL");
        record.recipients = {{QStringLiteral("a@x.org"), QStringLiteral("Alice"), 0}};
        const QString path = m_folder + QStringLiteral("/ORCL.dvx");
        QCOMPARE(record.Write(path), 0);
        const qint64 plain = QFileInfo(path).size();
        // The record from the first write is reused, so the only difference between the two files
        // is this field.
        record.slowLogonMs = slowLogonMs;
        QCOMPARE(record.Write(path), 0);
        QCOMPARE(QFileInfo(path).size(), plain + extraBytes);
        CKRVDvxFile back;
        // A value the file never holds, so the test fails unless `Read` sets the field, including
        // back to -1 when no bound is stored.
        back.slowLogonMs = 7;
        QCOMPARE(back.Read(path), 0);
        QCOMPARE(back.slowLogonMs, slowLogonMs);
        QCOMPARE(back.recipients.size(), 1);
    }

    // The lock's start and end follow slowLogonMs, only on a locked record
    // with one of them set: a lock of an older version, and every record
    // that is not locked, keep the layout before them to the byte.
    void lockTimesRoundTrip_data()
    {
        // Each row gives the record's flag, bound and lock times; the exact bytes expected after
        // the recipients; and the times `Read` should report. The times are 64-bit values in UTC
        // milliseconds.
        QTest::addColumn<int>("disabled");
        QTest::addColumn<int>("slowLogonMs");
        QTest::addColumn<qint64>("since");
        QTest::addColumn<qint64>("until");
        QTest::addColumn<QByteArray>("trailer"); // after the recipients
        QTest::addColumn<qint64>("readSince");
        QTest::addColumn<qint64>("readUntil");
        // The end lies one hour (3,600,000 ms) after the start.
        constexpr qint64 kSince = 1'765'706'400'000;
        constexpr qint64 kUntil = 1'765'710'000'000;
        // clang-format off
        QTest::newRow("for good, from a known time") << 1 << -1   << kSince << qint64(0) << Int(-1) + Int64(kSince) + Int64(0)      << kSince    << qint64(0);
        QTest::newRow("with an end")                 << 1 << -1   << kSince << kUntil    << Int(-1) + Int64(kSince) + Int64(kUntil) << kSince    << kUntil;
        QTest::newRow("with its own slow log-on")    << 1 << 2500 << kSince << kUntil    << Int(2500) + Int64(kSince) + Int64(kUntil) << kSince  << kUntil;
        // A lock with neither time set is written in the older layout with no trailer, and its
        // times read back as 0.
        QTest::newRow("an older version's lock")     << 1 << -1   << qint64(0) << qint64(0) << QByteArray()                         << qint64(0) << qint64(0);
        // Times on an unlocked record are not written, and `Read` reports 0 for them.
        QTest::newRow("not locked")                  << 0 << -1   << kSince << kUntil    << QByteArray()                            << qint64(0) << qint64(0);
        QTest::newRow("not locked, slow log-on")     << 0 << 2500 << kSince << kUntil    << Int(2500)                               << qint64(0) << qint64(0);
        // clang-format on
    }

    // Compares the written bytes with a hand-built head plus the row's trailer, then reads them
    // back.
    void lockTimesRoundTrip()
    {
        QFETCH(int, disabled);
        QFETCH(int, slowLogonMs);
        QFETCH(qint64, since);
        QFETCH(qint64, until);
        QFETCH(QByteArray, trailer);
        QFETCH(qint64, readSince);
        QFETCH(qint64, readUntil);
        CKRVDvxFile record;
        record.dbName = QStringLiteral("ORCL");
        record.disabled = disabled;
        record.slowLogonMs = slowLogonMs;
        record.lockedSinceUtcMs = since;
        record.lockUntilUtcMs = until;
        record.recipients = {{QStringLiteral("a@x.org"), QStringLiteral("Alice"), 0}};
        const QString path = m_folder + QStringLiteral("/ORCL.dvx");
        QCOMPARE(record.Write(path), 0);
        // The user name and password are empty, so the joined field is the bare separator. The
        // head ends with one recipient: description, address and type 0.
        const QByteArray head = QByteArray("KRV*dorvex*1*0*21\n") + Str("ORCL") + Str("$#@@#$") + Int(0) +
                                Int(disabled) + Str("") + Int(1) + Str("Alice") + Str("a@x.org") + Int(0);
        QCOMPARE(ReadBytes(path), head + trailer);

        CKRVDvxFile back;
        // Presets both times to 7 so that `Read` must set each one, including to 0 when the file
        // holds none.
        back.lockedSinceUtcMs = back.lockUntilUtcMs = 7;
        QCOMPARE(back.Read(path), 0);
        QCOMPARE(back.lockedSinceUtcMs, readSince);
        QCOMPARE(back.lockUntilUtcMs, readUntil);
        QCOMPARE(back.slowLogonMs, slowLogonMs);
        QCOMPARE(back.recipients.size(), 1);
    }

    // Times another program left behind when it cleared the flag alone
    // belong to no lock, and a rewrite drops them.
    void lockTimesOfAnUnlockedRecordAreDropped()
    {
        // Plants a record that is not locked but still carries a slow log-on of -1 and a start
        // time.
        const QString path = m_folder + QStringLiteral("/ORCL.dvx");
        const QByteArray fields = Str("ORCL") + Str("scott$#@@#$tiger") + Int(5);
        // The tail is: empty server name, zero recipients, bound -1, start time and end 0.
        const QByteArray tail = Str("") + Int(0) + Int(-1) + Int64(1'765'706'400'000) + Int64(0);
        WriteBytes(path, QByteArray("KRV*dorvex*1*0*21\n") + fields + Int(0) + tail);
        CKRVDvxFile record;
        QCOMPARE(record.Read(path), 0);
        // `Read` reports no start time because the flag written before the tail is 0.
        QCOMPARE(record.lockedSinceUtcMs, 0);
        QCOMPARE(record.Write(path), 0);
        // The rewrite ends right after the recipient count: the bound is -1 and the record is not
        // locked, so no trailer is written.
        QCOMPARE(ReadBytes(path), QByteArray("KRV*dorvex*1*0*21\n") + fields + Int(0) + Str("") + Int(0));
    }

    // The lock operations on a stored database: a toggle locks for good from
    // now and unlocks with no times left; Lock sets an end and keeps the
    // start of a lock already held; EndLock undoes only a lock whose end has
    // come.
    void lockOperations()
    {
        // The record is written unlocked with a bound of 900, and those bytes are kept as the
        // unlocked reference.
        CKRVDvxFile record;
        record.dbName = QStringLiteral("ORCL");
        record.password = QString::fromLatin1(kCloaked);
        record.slowLogonMs = 900;
        const QString path = m_folder + QStringLiteral("/ORCL.dvx");
        QCOMPARE(record.Write(path), 0);
        // Every later unlock must return the file to exactly these bytes, which shows that the
        // lock times are removed and the bound kept.
        const QByteArray enabled = ReadBytes(path);
        constexpr qint64 kNow = 1'765'706'400'000;
        constexpr qint64 kHour = 3'600'000;
        // Reads a fresh copy of the stored record each time, so each check sees the file and not a
        // cached object.
        const auto stored = [&path] {
            CKRVDvxFile back;
            back.Read(path);
            return back;
        };

        // `ToggleDisabled` returns the new locked state. Locking from unlocked stores `now` as the
        // start and 0 as the end, which stands for a lock for good.
        QVERIFY(CKRVDvxFile::ToggleDisabled(path, kNow));
        QCOMPARE(stored().lockedSinceUtcMs, kNow);
        QCOMPARE(stored().lockUntilUtcMs, 0);
        // `Lock` returns the record it stored. The lock was already held since kNow, so the start
        // stays kNow and only the end, kNow plus two hours, is new.
        QCOMPARE(CKRVDvxFile::Lock(path, kNow + kHour, kNow + 2 * kHour).lockedSinceUtcMs, kNow);
        QCOMPARE(stored().lockUntilUtcMs, kNow + 2 * kHour);
        QCOMPARE(stored().slowLogonMs, 900);

        // Not yet: nothing changes.
        CKRVDvxFile seen;
        // One millisecond before the end, `EndLock` returns false and leaves the file alone. It
        // still fills `seen` with the stored record, which is still locked.
        QVERIFY(!CKRVDvxFile::EndLock(path, kNow + 2 * kHour - 1, &seen));
        QCOMPARE(seen.disabled, 1);
        QCOMPARE(seen.lockUntilUtcMs, kNow + 2 * kHour);
        // At exactly the end time the lock ends, so the end is inclusive.
        QVERIFY(CKRVDvxFile::EndLock(path, kNow + 2 * kHour, &seen));
        QCOMPARE(seen.disabled, 0);
        // The unlocked file matches the original bytes, so the times are gone and the bound of 900
        // remains.
        QCOMPARE(ReadBytes(path), enabled);
        // Undone already (by another monitor): nothing to do.
        QVERIFY(!CKRVDvxFile::EndLock(path, kNow + 3 * kHour, &seen));
        QCOMPARE(seen.disabled, 0);

        // A lock for good never ends by itself; a lock taken afresh starts now.
        QVERIFY(CKRVDvxFile::SetDisabled(path, kNow + 4 * kHour));
        // A lock with end 0 is never ended by `EndLock`, however late the time passed.
        QVERIFY(!CKRVDvxFile::EndLock(path, kNow + 400 * kHour));
        QCOMPARE(stored().disabled, 1);
        QCOMPARE(stored().lockedSinceUtcMs, kNow + 4 * kHour);
        // The toggle from locked unlocks and returns false.
        QVERIFY(!CKRVDvxFile::ToggleDisabled(path, kNow + 5 * kHour));
        QCOMPARE(ReadBytes(path), enabled);
        // No lock is held now, so `Lock` takes a fresh start at the time it is given instead of an
        // older one.
        QCOMPARE(CKRVDvxFile::Lock(path, kNow + 5 * kHour, kNow + 6 * kHour).lockedSinceUtcMs,
                 kNow + 5 * kHour);
    }

    // Each row gives a connect identifier length and the prefix it must get. 254 fits one byte.
    // From 255 on, 0xFF leads a 16-bit length. At 65534 and above, 0xFF 0xFFFF leads a 32-bit
    // length, since 0xFFFF and 0xFFFE are taken as markers.
    void stringLengthPrefixes_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<QByteArray>("prefix");
        // clang-format off
        QTest::newRow("254")   << 254   << QByteArray("\xFE");
        // 0xFF then 0x00FF, little-endian.
        QTest::newRow("255")   << 255   << QByteArray("\xFF\xFF\x00", 3);
        QTest::newRow("65533") << 65533 << QByteArray("\xFF\xFD\xFF");
        // 0xFF, the 0xFFFF marker, then 65534 as four little-endian bytes: FE FF 00 00.
        QTest::newRow("65534") << 65534 << QByteArray("\xFF\xFF\xFF\xFE\xFF\x00\x00", 7);
        // clang-format on
    }

    // The prefix is read at offset 18, right after the header, where the connect identifier
    // starts.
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

    // Each row is a hand-made file plus the format level, user name, password and server name that
    // `Read` should give.
    void readsOlderAndOtherForms_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("server");

        // `basic` ends after the flag and is the whole version-18 layout. `full` adds the server
        // name and recipient count of the later layout.
        const QByteArray basic = Str("ORCL") + Str("scott$#@@#$tiger") + Int(5) + Int(0);
        const QByteArray full = basic + Str("dbhost") + Int(0);
        // clang-format off
        QTest::newRow("version 18")             << QByteArray("KRV*dorvex*1*0*18\n") + basic                                           << 1 << "scott" << "tiger"    << "";
        QTest::newRow("version 22")             << QByteArray("KRV*dorvex*1*0*22\n") + full                                            << 2 << "scott" << "tiger"    << "dbhost";
        QTest::newRow("CRLF header")            << QByteArray("KRV*dorvex*1*0*21\r\n") + full                                          << 2 << "scott" << "tiger"    << "dbhost";
        QTest::newRow("trailing bytes ignored") << QByteArray("KRV*dorvex*1*0*21\n") + full + "junk"                                   << 2 << "scott" << "tiger"    << "dbhost";
        // A joined field without the separator gives an empty user name and the password "fgh".
        QTest::newRow("no separator")           << QByteArray("KRV*dorvex*1*0*16\n") + Str("ORCL") + Str("abcdefgh") + Int(1) + Int(0) << 1 << ""      << "fgh"      << "";
        // Only the first separator splits the field: the user name is "a" and the rest, separator
        // included, is the password.
        QTest::newRow("separator in user name") << QByteArray("KRV*dorvex*1*0*21\n") + Str("ORCL") + Str("a$#@@#$b$#@@#$c") + Int(1) + Int(0) + Str("") + Int(0) << 2 << "a" << "b$#@@#$c" << "";
        // clang-format on
        // UTF-16 text: 0xFF, 0xFFFE, then the character count.
        const QString wide = QStringLiteral("ab$#@@#$cd");
        // clang-format off
        QTest::newRow("wide text")         << QByteArray("KRV*dorvex*1*0*21\n") + Str("ORCL") + QByteArray("\xFF\xFE\xFF", 3) + char(wide.size()) + QByteArray(reinterpret_cast<const char *>(wide.utf16()), wide.size() * 2) + Int(1) + Int(0) + Str("") + Int(0) << 2 << "ab" << "cd" << "";
        // Bytes that are not valid UTF-8 are read as Windows-1252 text, where 0xF6 is ö and 0x80
        // is €.
        QTest::newRow("Windows-1252 text") << QByteArray("KRV*dorvex*1*0*21\n") + Str("ORCL") + Str("J\xF6rg$#@@#$x") + Int(1) + Int(0) + Str("h\x80st") + Int(0) << 2 << QStringLiteral("Jörg") << "x" << QStringLiteral("h€st");
        // clang-format on
    }

    // Plants each row's bytes and checks the level and text fields `Read` derives from them.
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

    // A level-1 record read and written again comes out in the version-21 layout, with an empty
    // server name and zero recipients added.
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

    // Each row is a file that `Read` must refuse with -1.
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
        // 0xFF 0xFFFF leads a 32-bit length of 0x7FFFFFF0, far beyond the one byte that follows.
        QTest::newRow("length past the end")      << head + QByteArray("\xFF\xFF\xFF\xF0\xFF\xFF\x7F", 7) + "x";
        // After 0xFF 0xFFFF, a 32-bit 0xFFFFFFFF leads a further 64-bit length, which is refused.
        QTest::newRow("64-bit length")            << head + QByteArray("\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 7) + QByteArray(8, '\xFF');
        QTest::newRow("negative recipient count") << head + fields + Int(-1);
        // A count above the cap is refused even though one recipient follows it.
        QTest::newRow("millions of recipients")   << head + fields + Int(50'000'000) + Str("d") + Str("a") + Int(0);
        // Two recipients are announced, but the second stops after its description.
        QTest::newRow("recipient cut short")      << head + fields + Int(2) + Str("d") + Str("a") + Int(0) + Str("d");
        // clang-format on
    }

    // `Read` returns -1 for a damaged file instead of throwing, and still records the path it
    // tried.
    void damagedFilesAreRefused()
    {
        QFETCH(QByteArray, bytes);
        const QString path = m_folder + QStringLiteral("/bad.dvx");
        WriteBytes(path, bytes);
        CKRVDvxFile record;
        QCOMPARE(record.Read(path), -1);
        QCOMPARE(record.filePath, path);
    }

    // 10,000 recipients is the cap: that many read, and one more is refused.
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
        // The record is complete up to the count, and zero bytes then fill in the recipients.
        QByteArray bytes = QByteArray("KRV*dorvex*1*0*21\n") + Str("ORCL") + Str("u$#@@#$p") + Int(5) +
                           Int(0) + Str("") + Int(count);
        // Each zero recipient is 6 bytes: a one-byte empty description, a one-byte empty address
        // and a 4-byte type 0. For example, 10,001 recipients take 60,006 bytes.
        bytes.append(QByteArray(qsizetype(count) * 6, '\0'));
        const QString path = m_folder + QStringLiteral("/many.dvx");
        WriteBytes(path, bytes);
        CKRVDvxFile record;
        QCOMPARE(record.Read(path), result);
        if (result == 0)
            QCOMPARE(record.recipients.size(), count);
    }

    // A recipient type outside the known values, here 7, reads back as type 0.
    void unknownRecipientTypeBecomesTo()
    {
        const QString path = m_folder + QStringLiteral("/t.dvx");
        WriteBytes(path, QByteArray("KRV*dorvex*1*0*21\n") + Str("ORCL") + Str("u$#@@#$p") + Int(5) + Int(0) +
                             Str("") + Int(1) + Str("d") + Str("a@b") + Int(7));
        CKRVDvxFile record;
        QCOMPARE(record.Read(path), 0);
        QCOMPARE(record.recipients.value(0).type, 0);
    }

    // Each row gives a file name and the description `Read` derives from it: only one trailing
    // ".dvx" is removed, matched by case, and no other character is changed.
    void descriptionComesFromTheFileName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        // clang-format off
        QTest::newRow("plain")             << "ORCL.dvx"     << "ORCL";
        // Only the ending goes: the description leads back to its file.
        QTest::newRow("doubled extension") << "ORCL.dvx.dvx" << "ORCL.dvx";
        // An inner ".dvx" is not an ending and stays.
        QTest::newRow("inner extension")   << "A.dvxB.dvx"   << "A.dvxB";
        QTest::newRow("upper case kept")   << "X.DVX.dvx"    << "X.DVX";
        QTest::newRow("colon kept")        << "prod:db.dvx"  << "prod:db";
        QTest::newRow("backslash kept")    << "a\\b.dvx"     << "a\\b";
        // clang-format on
    }

    // Writes under a full path and checks the description `Read` takes from the file name.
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

    // A bare description never overwrites an existing record: each further write numbers the name
    // ORCL1, ORCL2 and so on. A full path replaces the file named.
    void bareDescriptionNeverReplacesAFile()
    {
        CKRVDvxFile record;
        record.dbName = QStringLiteral("first");
        QString path;
        QCOMPARE(record.Write(QStringLiteral("ORCL"), &path), 0);
        QCOMPARE(path, m_folder + QStringLiteral("/ORCL.dvx"));
        // ORCL.dvx exists, so the first free numbered name is chosen.
        QCOMPARE(record.Write(QStringLiteral("ORCL"), &path), 0);
        QCOMPARE(path, m_folder + QStringLiteral("/ORCL1.dvx"));
        QCOMPARE(record.Write(QStringLiteral("ORCL"), &path), 0);
        QCOMPARE(path, m_folder + QStringLiteral("/ORCL2.dvx"));

        // A full path replaces without numbering.
        record.dbName = QStringLiteral("second");
        // This full path replaces ORCL.dvx, which reads back with the new identifier, and no
        // fourth file appears.
        QCOMPARE(record.Write(m_folder + QStringLiteral("/ORCL.dvx"), &path), 0);
        QCOMPARE(path, m_folder + QStringLiteral("/ORCL.dvx"));
        CKRVDvxFile back;
        QCOMPARE(back.Read(QStringLiteral("ORCL")), 0);
        QCOMPARE(back.dbName, QStringLiteral("second"));
        // ORCL, ORCL1 and ORCL2 give three files.
        QCOMPARE(QDir(m_folder).entryList(QDir::Files).size(), 3);
    }

    // A replaced file keeps its read/write bits, whether the write goes through `Write` or
    // `ToggleDisabled`. A file created afresh is readable and writable by its owner only.
    void newRecordsAreOwnerOnlyAndReplacedOnesKeepTheirMode()
    {
        const QFileDevice::Permissions mask = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                              QFileDevice::ReadOther | QFileDevice::WriteOther;
        // The mode 0644: the owner reads and writes, while group and others only read.
        const QFileDevice::Permissions shared = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ReadGroup | QFileDevice::ReadOther;
        const QString path = m_folder + QStringLiteral("/shared.dvx");
        // Any prior content will do: the file is replaced, so `Read` is never asked to parse it.
        WriteBytes(path, "old");
        QVERIFY(QFile::setPermissions(path, shared));
        CKRVDvxFile record;
        record.dbName = QStringLiteral("NEW");
        QCOMPARE(record.Write(path), 0);
        QCOMPARE(QFile::permissions(path) & mask, shared);
        QCOMPARE(CKRVDvxFile::ToggleDisabled(path), true);
        QCOMPARE(QFile::permissions(path) & mask, shared);

        // The bare description "fresh" creates a new file, which gets owner-only read and write.
        QCOMPARE(record.Write(QStringLiteral("fresh")), 0);
        QCOMPARE(QFile::permissions(m_folder + QStringLiteral("/fresh.dvx")) & mask,
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    // When the folder cannot take a new file, the record is written into the existing file
    // instead, and no temporary file is left behind.
    void folderWithoutRoomForNewFilesIsWrittenInPlace()
    {
        CKRVDvxFile record;
        record.dbName = QStringLiteral("BEFORE");
        QCOMPARE(record.Write(QStringLiteral("inplace")), 0);
        const QString path = m_folder + QStringLiteral("/inplace.dvx");
        // Read and execute without write: a file can be opened in the folder, but none can be
        // created.
        QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        record.dbName = QStringLiteral("AFTER");
        int result = -1;
        // An exception is caught so that the folder's write bit is restored before any check can
        // end the test.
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
        // Hidden entries are counted too, so a leftover temporary file would show up.
        QCOMPARE(QDir(m_folder).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    // A missing file or folder makes `Read` and `Write` throw `CKRVFileException` instead of
    // returning -1. A failed `Read` of a bare description leaves `filePath` empty.
    void fileErrorsAreRaised()
    {
        CKRVDvxFile record;
        QVERIFY_THROWS_EXCEPTION(CKRVFileException, record.Read(QStringLiteral("missing")));
        QCOMPARE(record.filePath, QString());
        QVERIFY_THROWS_EXCEPTION(CKRVFileException,
                                 record.Write(m_folder + QStringLiteral("/no/such/dir/x.dvx")));
        // The message names the file that could not be opened.
        try {
            record.Read(m_folder + QStringLiteral("/missing.dvx"));
        } catch (const CKRVFileException &e) {
            QVERIFY(e.Message().contains(QStringLiteral("missing.dvx")));
        }
    }

    // When a replacement stops half-way, the old file keeps its bytes and no temporary file is
    // left behind.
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
            // The old file size plus 16 bytes is less than the new record needs with its
            // 400-character identifier, so the write stops part way. The limit is lifted at the
            // end of this block.
            const FileSizeLimit limit(before.size() + 16);
            try {
                failed = record.Write(m_folder + QStringLiteral("/keep.dvx")) != 0;
            } catch (const CKRVFileException &) {
                failed = true;
            }
        }
        QVERIFY(failed);
        // The old file is unchanged.
        QCOMPARE(ReadBytes(m_folder + QStringLiteral("/keep.dvx")), before);
        QCOMPARE(QDir(m_folder).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("keep.dvx")});
    }

    // The cap on a file's size is the size of the largest record the writer
    // makes: that one reads back, one byte more is refused with its size.
    void largestRecordIsReadBack()
    {
        // Three bytes per character makes each text field as large in bytes as its character cap
        // allows.
        const QChar euro(0x20AC); // three bytes in UTF-8
        CKRVDvxFile record;
        record.dbName = QString(CKRVDvxFile::kMaxTextLength, euro);
        record.userName = QString(CKRVDvxFile::kMaxTextLength, euro);
        record.password = QString(CKRVDvxFile::kMaxTextLength, euro);
        record.serverName = QString(CKRVDvxFile::kMaxTextLength, euro);
        const QString text(CKRVDvxFile::kMaxRecipientTextLength, euro);
        // Every recipient is at the maximum text length, and there are as many recipients as the
        // cap allows.
        record.recipients.fill({text, text, 1}, CKRVDvxFile::kMaxRecipients);
        record.slowLogonMs = 2000;
        record.disabled = 1;
        record.lockedSinceUtcMs = 1'765'706'400'000;
        record.lockUntilUtcMs = 1'765'710'000'000;
        const QString path = m_folder + QStringLiteral("/largest.dvx");
        QString error;
        QCOMPARE(record.Write(path, nullptr, &error), 0);
        // `MaxFileBytes` is exactly the size of this largest record, the cap that `Read` applies.
        QCOMPARE(QFileInfo(path).size(), CKRVDvxFile::MaxFileBytes());

        CKRVDvxFile back;
        QCOMPARE(back.Read(path), 0);
        QCOMPARE(back.recipients.size(), CKRVDvxFile::kMaxRecipients);
        QCOMPARE(back.recipients.constLast().address, text);
        QCOMPARE(back.serverName, record.serverName);

        // One byte more than the largest record must be refused before the file is parsed.
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        file.write("x");
        file.close();
        try {
            back.Read(path);
            QFAIL("a larger file was read");
        } catch (const CKRVFileException &e) {
            // The refusal names the path, the file's size and the cap.
            QCOMPARE(e.Message(), QStringLiteral("Cannot read %1: %2 bytes, more than any dorvex database "
                                                 "file holds (at most %3 bytes)")
                                      .arg(path)
                                      .arg(CKRVDvxFile::MaxFileBytes() + 1)
                                      .arg(CKRVDvxFile::MaxFileBytes()));
        }
    }

    // Each row gives a field to make one item too long and the text that must appear in the
    // refusal. Some rows check only the start of the message.
    void writeRefusesWhatCouldNotBeReadBack_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("refusal");
        const QString most = QString::number(CKRVDvxFile::kMaxTextLength);
        const QString mostRecipient = QString::number(CKRVDvxFile::kMaxRecipientTextLength);
        // clang-format off
        QTest::newRow("one recipient too many")  << "recipients"  << QStringLiteral("at most %1 mail recipients; this one has %2").arg(CKRVDvxFile::kMaxRecipients).arg(CKRVDvxFile::kMaxRecipients + 1);
        QTest::newRow("connect identifier")      << "dbName"      << "the connect identifier has " + QString::number(CKRVDvxFile::kMaxTextLength + 1) + " characters; at most " + most;
        QTest::newRow("user name")               << "userName"    << "the user name has";
        QTest::newRow("cloaked password")        << "password"    << "the cloaked password has";
        QTest::newRow("server name")             << "serverName"  << "the server name has";
        // Recipients are counted from 1, so the second recipient in the list is "mail recipient
        // 2".
        QTest::newRow("recipient address")       << "address"     << "mail recipient 2 has " + QString::number(CKRVDvxFile::kMaxRecipientTextLength + 1) + " characters; at most " + mostRecipient;
        QTest::newRow("recipient description")   << "description" << "mail recipient 2 has";
        // clang-format on
    }

    // Sets the row's field past its cap and checks that `StorageProblem` reports it, that `Write`
    // returns -1 with the same text, and that no file is created or changed.
    void writeRefusesWhatCouldNotBeReadBack()
    {
        QFETCH(QString, field);
        QFETCH(QString, refusal);
        CKRVDvxFile record;
        record.dbName = QStringLiteral("ORCL");
        record.recipients = {{QStringLiteral("a@x.org"), QStringLiteral("a@x.org"), 0},
                             {QStringLiteral("b@x.org"), QStringLiteral("b@x.org"), 0}};
        // One character past each cap is the smallest length that must be refused.
        const QString tooLong(CKRVDvxFile::kMaxTextLength + 1, QLatin1Char('t'));
        const QString recipientTooLong(CKRVDvxFile::kMaxRecipientTextLength + 1, QLatin1Char('r'));
        if (field == QLatin1String("recipients"))
            record.recipients.fill({QStringLiteral("a@x.org"), QStringLiteral("a@x.org"), 0},
                                   CKRVDvxFile::kMaxRecipients + 1);
        else if (field == QLatin1String("dbName"))
            record.dbName = tooLong;
        else if (field == QLatin1String("userName"))
            record.userName = tooLong;
        else if (field == QLatin1String("password"))
            record.password = tooLong;
        else if (field == QLatin1String("serverName"))
            record.serverName = tooLong;
        else if (field == QLatin1String("address"))
            record.recipients[1].address = recipientTooLong;
        else
            record.recipients[1].description = recipientTooLong;

        QVERIFY(record.StorageProblem().contains(refusal));
        const QString path = m_folder + QStringLiteral("/refused.dvx");
        QString error;
        QCOMPARE(record.Write(path, nullptr, &error), -1);
        QVERIFY2(error.contains(refusal), qPrintable(error));
        // The refusal comes before any file is created.
        QVERIFY(!QFile::exists(path));
        // Nor is a file that holds a record replaced by it.
        QCOMPARE(CKRVDvxFile().Write(path), 0);
        const QByteArray before = ReadBytes(path);
        QCOMPARE(record.Write(path), -1);
        QCOMPARE(ReadBytes(path), before);
    }

    // The longest description leaves room for the temporary file that every
    // rewrite goes through, and its numbered names are cut to fit.
    void longestDescriptionIsRewrittenAndNumbered()
    {
        // 244 characters is the longest description that `CKRVDvxName::Problem` accepts here, and
        // it still leaves room for the temporary name a rewrite uses.
        const QString description(244, QLatin1Char('x'));
        QCOMPARE(CKRVDvxName::Problem(description, m_folder), QString());
        CKRVDvxFile record;
        record.dbName = QStringLiteral("ORCL");
        QString path;
        QCOMPARE(record.Write(description, &path), 0);
        QCOMPARE(path, m_folder + QLatin1Char('/') + description + QStringLiteral(".dvx"));
        // Returns the inode number of a file, to tell a replaced file from one rewritten in place.
        const auto inode = [](const QString &file) {
            struct stat info = {};
            ::stat(QFile::encodeName(file).constData(), &info);
            return info.st_ino;
        };
        const auto before = inode(path);
        QVERIFY(CKRVDvxFile::ToggleDisabled(path));
        // A new inode shows that the toggle wrote a temporary file and renamed it over the record.
        QVERIFY(inode(path) != before); // replaced through a temporary file, not in place

        QString numbered;
        QCOMPARE(record.Write(description, &numbered), 0);
        // The numbered name keeps the same 244 characters: one 'x' is dropped to make room for
        // "1".
        const QString expected = QString(243, QLatin1Char('x')) + QLatin1Char('1');
        QCOMPARE(numbered, m_folder + QLatin1Char('/') + expected + QStringLiteral(".dvx"));
        QCOMPARE(CKRVDvxName::Problem(expected, m_folder), QString());
        QVERIFY(CKRVDvxFile::ToggleDisabled(numbered));
    }

    // Where no temporary file can take the record's name (a name too long
    // for its ending, made by an older dorvex or by hand; a folder that takes
    // no new file, unless root runs this) the record is rewritten in place:
    // never cut first, so that a write stopped half-way leaves the old record
    // whole, never an empty file.
    void rewrittenInPlace_data()
    {
        // Each row says whether the file name is too long for a temporary name beside it, how long
        // the old and new server names are, and whether a file size limit stops the longer write.
        QTest::addColumn<bool>("longName");
        QTest::addColumn<int>("oldServer");
        QTest::addColumn<int>("newServer");
        QTest::addColumn<bool>("limited"); // a file size limit stops the longer write
        // clang-format off
        QTest::newRow("long name, shorter")                 << true  << 300 << 10  << false;
        QTest::newRow("long name, longer")                  << true  << 10  << 300 << false;
        QTest::newRow("long name, stopped half-way")        << true  << 10  << 300 << true;
        QTest::newRow("read-only folder, stopped half-way") << false << 10  << 300 << true;
        // clang-format on
    }

    // Creates the old record under a short name and renames it, since `Write` would not make the
    // long name itself. The bytes the new record must have are written elsewhere for comparison.
    void rewrittenInPlace()
    {
        QFETCH(bool, longName);
        QFETCH(int, oldServer);
        QFETCH(int, newServer);
        QFETCH(bool, limited);
        // 251 'n' characters plus ".dvx" make a 255-character name, which leaves no room for a
        // temporary name.
        const QString path = m_folder + QLatin1Char('/') + QString(longName ? 251 : 4, QLatin1Char('n')) +
                             QStringLiteral(".dvx");
        CKRVDvxFile record;
        record.dbName = QStringLiteral("OLD");
        record.serverName = QString(oldServer, QLatin1Char('o'));
        QCOMPARE(record.Write(m_folder + QStringLiteral("/short.dvx")), 0);
        QVERIFY(QFile::rename(m_folder + QStringLiteral("/short.dvx"), path));
        const QByteArray before = ReadBytes(path);

        record.dbName = QStringLiteral("NEW");
        record.serverName = QString(newServer, QLatin1Char('n'));
        // The expected bytes go to the home folder, outside `m_folder`, so they do not change its
        // file count.
        const QString expected = DorvexTest::Home().path() + QStringLiteral("/expected.dvx");
        QCOMPARE(record.Write(expected), 0);
        // Only the short-name row blocks new files, by making the folder read-only.
        if (!longName)
            QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        int result = 0;
        QString error;
        {
            // `RLIM_INFINITY` leaves writes unlimited in the rows that are not limited.
            const FileSizeLimit limit(limited ? rlim_t(before.size() + 16) : RLIM_INFINITY);
            try {
                result = record.Write(path, nullptr, &error);
            } catch (const CKRVFileException &e) {
                error = e.Message();
                // -2 marks a thrown exception, so a limited row passes only if `Write` returned
                // -1.
                result = -2;
            }
        }
        QFile::setPermissions(m_folder,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // A stopped in-place write must fail with the system's "File too large" message and leave
        // the old bytes whole.
        if (limited) {
            QCOMPARE(result, -1);
            QVERIFY2(error.contains(QStringLiteral("File too large")), qPrintable(error));
            QCOMPARE(ReadBytes(path), before);
        } else {
            QVERIFY2(result == 0, qPrintable(error));
            // Cut to the new length: nothing of the old record trails it.
            QCOMPARE(ReadBytes(path), ReadBytes(expected));
        }
        // Only the record itself is in the folder, with no temporary file.
        QCOMPARE(QDir(m_folder).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    // `AddRecipient` refuses an address it already has, comparing without regard to case or
    // surrounding spaces. A new recipient takes its address as its description and type 0, and
    // `recipientCount` is kept in step.
    void addRecipientSkipsAnAddressItHas()
    {
        CKRVDvxFile record;
        QVERIFY(record.AddRecipient(QStringLiteral("Ops@Example.org")));
        // Differs from the first address only in case.
        QVERIFY(!record.AddRecipient(QStringLiteral("ops@example.ORG")));
        // Differs only in leading and trailing spaces.
        QVERIFY(!record.AddRecipient(QStringLiteral(" ops@example.org ")));
        QVERIFY(record.AddRecipient(QStringLiteral("dba@example.org")));
        QCOMPARE(record.recipients.size(), 2);
        QCOMPARE(record.recipientCount, 2);
        QCOMPARE(record.recipients.at(0).address, QStringLiteral("Ops@Example.org"));
        QCOMPARE(record.recipients.at(0).description, QStringLiteral("Ops@Example.org"));
        QCOMPARE(record.recipients.at(0).type, 0);
    }

    // Toggles a stored record on and off by its bare description and checks that the second toggle
    // restores the exact bytes.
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
        // The second toggle returns false, the new state, and writes back the original bytes.
        QVERIFY(!CKRVDvxFile::ToggleDisabled(QStringLiteral("ORCL")));
        QCOMPARE(ReadBytes(path), enabled);

        // An older held value clears.
        QByteArray held = enabled;
        // The flag lies at 18 (header) + 5 (identifier) + 1 (length byte) + 11 ("scott" and
        // separator) + 64 (password) + 4 (interval) = byte 103. It is set to 3, a non-zero value
        // other than 1.
        held.replace(18 + 5 + 1 + 11 + 64 + 4, 4, Int(3));
        WriteBytes(path, held);
        // A flag of 3 counts as held, so the toggle clears it to 0 and returns false.
        QVERIFY(!CKRVDvxFile::ToggleDisabled(QStringLiteral("ORCL")));
        QCOMPARE(ReadBytes(path), enabled);
    }

    // The toggle and both lock operations throw on a damaged or missing record and leave a damaged
    // file as it was.
    void toggleNeverWritesADamagedRecord()
    {
        const QString path = m_folder + QStringLiteral("/bad.dvx");
        // The file ends right after the connect identifier.
        const QByteArray damaged = QByteArray("KRV*dorvex*1*0*21\n") + Str("ORCL");
        WriteBytes(path, damaged);
        QVERIFY_THROWS_EXCEPTION(CKRVFileException, CKRVDvxFile::ToggleDisabled(QStringLiteral("bad")));
        QVERIFY_THROWS_EXCEPTION(CKRVFileException, CKRVDvxFile::Lock(QStringLiteral("bad"), 1, 2));
        QVERIFY_THROWS_EXCEPTION(CKRVFileException, CKRVDvxFile::EndLock(QStringLiteral("bad"), 3));
        // None of the three calls wrote to the damaged file.
        QCOMPARE(ReadBytes(path), damaged);
        // A description with no file behind it also throws.
        QVERIFY_THROWS_EXCEPTION(CKRVFileException, CKRVDvxFile::ToggleDisabled(QStringLiteral("gone")));
    }
};

DORVEX_TEST_MAIN(TestDvxFile)
#include "test_dvxfile.moc"
