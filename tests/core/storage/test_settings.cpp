/*
 * Tests the settings store that CKRVOptionHandler, CKRVRegistry and CKRVColumnManager all read and
 * write through CKRVSettings. CKRVSettings keeps a cached copy of the user's INI file and looks at
 * the file again only once kReloadIntervalMs has passed; Counts() reports those looks and loads.
 * ManualClock takes over the cache's clock so that interval tests do not depend on timing. init
 * empties the user store before each test. The tests cover defaults, integer conversion and
 * clamping, folder paths, file permissions, failed writes, writes seen from this process and from
 * others, the installation scope, and concurrent reads.
 */
#include "core/storage/CKRVColumnManager.h"
#include "core/storage/CKRVOptionHandler.h"
#include "core/storage/CKRVRegistry.h"
#include "core/storage/CKRVSettings.h"
#include "support/DorvexTest.h"

#include <QSaveFile>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// The cache's clock, moved by hand: what a test sees depends on the reads it
// makes, not on how fast the machine runs.
class ManualClock {
public:
    // Installs Now as the cache's clock for this object's lifetime, and the destructor passes
    // nullptr so the frozen clock does not reach the next test. Copies are deleted because a
    // copy's destructor would reset the clock while the original still relies on it.
    ManualClock() { CKRVSettings::SetClock(&Now); }
    ~ManualClock() { CKRVSettings::SetClock(nullptr); }
    ManualClock(const ManualClock &) = delete;
    ManualClock &operator=(const ManualClock &) = delete;
    // s_now is shared by every instance and never reset, so time only grows over the run. Tests
    // therefore measure against their own reads and Counts(), never against an absolute time.
    // Advance is static, which is why tests can call it through a const object.
    static void Advance(qint64 ms) { s_now += ms; }

private:
    static qint64 Now() { return s_now; }
    static inline qint64 s_now = 0;
};

// Path of the user's settings file, taken from a fresh handle on the same store the getters read.
QString UserFile()
{
    return CKRVSettings::Open()->fileName();
}

// How another program changes the settings file.
enum class OtherWriter { Handle, ReplacingEditor, InPlaceEditor };

// Sets Settings/timeSlider the way another process would: nothing of this
// process learns of it but the file itself.
void WriteAsOtherProcess(OtherWriter writer, const QString &path, int timeSlider)
{
    // The editor cases rewrite the whole file, so every key except timeSlider and showTray is
    // lost. showTray=1 lets a test see that a value it did not write itself came back. The Handle
    // case changes timeSlider alone.
    const QByteArray text = "[Settings]\ntimeSlider=" + QByteArray::number(timeSlider) + "\nshowTray=1\n";
    switch (writer) {
    // A second QSettings object of its own, sharing nothing with CKRVSettings. sync pushes the
    // value to disk before the helper returns, so this process can only learn of it from the file.
    case OtherWriter::Handle: {
        QSettings other(path, QSettings::IniFormat);
        other.setValue(CKRVSettings::timeSlider.path(), timeSlider);
        other.sync();
        // A failing QVERIFY or QCOMPARE in this helper returns from the helper only; QtTest still
        // records the failure against the running test.
        QCOMPARE(other.status(), QSettings::NoError);
        break;
    }
    case OtherWriter::ReplacingEditor: {
        // QSaveFile writes a temporary file and renames it over the path on commit, so the
        // settings file is replaced by a new one. InPlaceEditor instead truncates and rewrites the
        // same file; a check for changed files has to notice both.
        QSaveFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
        QVERIFY(file.commit());
        break;
    }
    case OtherWriter::InPlaceEditor: {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(text), text.size());
        break;
    }
    }
}

} // namespace

// Needed so OtherWriter can be a QTest::addColumn type and be read back with QFETCH.
Q_DECLARE_METATYPE(OtherWriter)

class TestSettings : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test function and every data row: the user store is emptied and the folder
    // override dropped, so no test sees another's values. The installation store is not cleared
    // here; the test that fills it clears it itself.
    void init()
    {
        CKRVSettings::Open()->clear();
        CKRVOptionHandler::SetFileLocationOverride({});
    }

    // GetSchedulerPeriod reads 10 while GetTimeSlider reads 0 from the same empty key, because a
    // stored 0 becomes 10 (see schedulerPeriodStaysInRange). GetProbeTimeout gives 60 when nothing
    // is stored.
    void emptyStoreReadsDefaults()
    {
        CKRVOptionHandler options;
        QCOMPARE(options.GetShowTray(), 0);
        QCOMPARE(options.GetShowPopup(), 0);
        QCOMPARE(options.GetShowMessages(), 0);
        QCOMPARE(options.GetLogToFile(), 0);
        QCOMPARE(options.GetFileName(), QString());
        QCOMPARE(options.GetTimeSlider(), 0);
        QCOMPARE(options.GetAskBeforeDelete(), 0);
        QCOMPARE(options.GetLockOnInvalidPw(), 0);
        QCOMPARE(options.GetIndicateOk(), 0);
        QCOMPARE(options.GetPosViewMode(), 0);
        QCOMPARE(options.GetSchedulerPeriod(), 10);
        QCOMPARE(options.GetProbeTimeout(), 60);

        // The default folder is the per-user data folder, created on demand.
        const QString folder = options.GetFileLocation();
        QVERIFY(folder.endsWith(QLatin1Char('/')));
        QCOMPARE(folder, CKRVOptionHandler::DefaultFileLocation());
        // Both the data folder and the settings file must lie under the test home that DorvexTest
        // provides; a path elsewhere would mean the run touches the real user's files.
        QVERIFY(folder.startsWith(DorvexTest::Home().path()));
        QVERIFY(QDir(folder).exists());
        QVERIFY(CKRVSettings::Open()->fileName().startsWith(DorvexTest::Home().path()));
    }

    void integersReadBack_data()
    {
        // Values go into the store as raw QVariants through a handle rather than WriteInt, to give
        // the getter what another writer might leave behind.
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("expected");
        // clang-format off
        QTest::newRow("one")                << QVariant(1)                            << 1;
        QTest::newRow("minus one")          << QVariant(-1)                           << -1;
        // 4294967295 is 2^32 - 1; taken as 32 bits it wraps to 4294967295 - 4294967296 = -1, and
        // its text form must read the same.
        QTest::newRow("unsigned minus one") << QVariant(qlonglong(4294967295LL))      << -1;
        QTest::newRow("unsigned text")      << QVariant(QStringLiteral("4294967295")) << -1;
        // Text that is not a number, and a value needing more than 32 bits (2^40), both fall back
        // to the default 0.
        QTest::newRow("not a number")       << QVariant(QStringLiteral("yes"))        << 0;
        QTest::newRow("too large")          << QVariant(qlonglong(1) << 40)           << 0;
        // clang-format on
    }

    void integersReadBack()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, expected);
        CKRVSettings::Open()->setValue(CKRVSettings::showPopup.path(), stored);
        QCOMPARE(CKRVOptionHandler().GetShowPopup(), expected);
    }

    void schedulerPeriodStaysInRange_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("expected");
        // clang-format off
        QTest::newRow("zero means ten")        << 0                               << 10;
        QTest::newRow("negative means ten")    << -5                              << 10;
        QTest::newRow("one")                   << 1                               << 1;
        QTest::newRow("a day")                 << 86400                           << 86400;
        QTest::newRow("beyond a day")          << 86401                           << 86400;
        // Past this the timer's milliseconds overflow an int.
        QTest::newRow("overflowing the timer") << 2147484                         << 86400;
        QTest::newRow("largest")               << std::numeric_limits<int>::max() << 86400;
        // clang-format on
    }

    void schedulerPeriodStaysInRange()
    {
        QFETCH(int, stored);
        QFETCH(int, expected);
        // The period is read from the timeSlider key: GetTimeSlider returns the stored value,
        // GetSchedulerPeriod the clamped one.
        CKRVSettings::WriteInt(CKRVSettings::timeSlider, stored);
        QCOMPARE(CKRVOptionHandler().GetSchedulerPeriod(), expected);
    }

    void folderGetsTrailingSeparator_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");
        // clang-format off
        QTest::newRow("without") << QStringLiteral("/srv/dvx")  << QStringLiteral("/srv/dvx/");
        QTest::newRow("with")    << QStringLiteral("/srv/dvx/") << QStringLiteral("/srv/dvx/");
        // clang-format on
    }

    void folderGetsTrailingSeparator()
    {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        CKRVSettings::WriteText(CKRVSettings::dvxfileLocation, stored);
        QCOMPARE(CKRVOptionHandler().GetFileLocation(), expected);
    }

    void overrideReplacesTheSetting()
    {
        CKRVSettings::WriteText(CKRVSettings::dvxfileLocation, QStringLiteral("/srv/dvx"));
        // The override wins over the stored folder and gets the trailing separator too; an empty
        // override falls back to the setting.
        CKRVOptionHandler::SetFileLocationOverride(QStringLiteral("/tmp/other"));
        QCOMPARE(CKRVOptionHandler().GetFileLocation(), QStringLiteral("/tmp/other/"));
        CKRVOptionHandler::SetFileLocationOverride({});
        QCOMPARE(CKRVOptionHandler().GetFileLocation(), QStringLiteral("/srv/dvx/"));
    }

    void gettersSeeChangesAtOnce()
    {
        // One handler object is used across a write, so its getters must read the store on each
        // call rather than keep a copy from when the object was made.
        CKRVOptionHandler options;
        QCOMPARE(options.GetLockOnInvalidPw(), 0);
        CKRVSettings::WriteInt(CKRVSettings::lockOnInvalidPw, 1);
        QCOMPARE(options.GetLockOnInvalidPw(), 1);
    }

    void settingsFileIsOwnerOnly()
    {
        const QString path = CKRVSettings::Open()->fileName();
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                QFileDevice::ReadOther | QFileDevice::WriteOther;
        // Made afresh, and after someone opened an existing one to all.
        QFile::remove(path);
        // Round 0 starts with no file, so the write creates it. Each round ends by opening the
        // file to group and others for reading, so round 1 checks that a write narrows an existing
        // file back to owner read and write.
        for (int round = 0; round < 2; ++round) {
            QVERIFY(CKRVSettings::WriteText(CKRVSettings::mailPassword, QStringLiteral("cloaked")));
            // Masking with the owner bits as well means the owner must keep read and write while
            // group and others get nothing.
            QCOMPARE(QFile::permissions(path) & (others | QFileDevice::ReadOwner | QFileDevice::WriteOwner),
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ReadGroup | QFileDevice::ReadOther));
        }
        // The value still reads back, though the last round left the file readable by all.
        QCOMPARE(CKRVSettings::ReadText(CKRVSettings::mailPassword), QStringLiteral("cloaked"));
    }

    void unwritableSettingsAreReported()
    {
        const QString path = CKRVSettings::Open()->fileName();
        QFile::remove(path);
        // A folder in the file's place stops root as well.
        QVERIFY(QDir().mkpath(path));
        // With a folder at the path the write cannot succeed, and WriteInt reports this by
        // returning false.
        const bool written = CKRVSettings::WriteInt(CKRVSettings::showTray, 1);
        // The folder is removed before the checks, because a failing QVERIFY returns at once and
        // would leave it for the next test.
        QDir().rmdir(path);
        QVERIFY(!written);
        // NotSavedMessage names the file with the platform's native separators.
        QVERIFY(CKRVSettings::NotSavedMessage().contains(QDir::toNativeSeparators(path)));
    }

    void registryWritesIntoSettings()
    {
        // WriteSettingsDword stores into the same Settings group the getters read. 0xFFFFFFFF
        // reads back as -1, like the unsigned value in integersReadBack.
        QVERIFY(CKRVRegistry::WriteSettingsDword(QStringLiteral("posViewMode"), 3));
        QCOMPARE(CKRVOptionHandler().GetPosViewMode(), 3);
        QVERIFY(CKRVRegistry::WriteSettingsDword(QStringLiteral("askBeforeDelete"), 0xFFFFFFFFu));
        QCOMPARE(CKRVOptionHandler().GetAskBeforeDelete(), -1);

        // Built with these arguments, the object can open the Settings key but can neither create
        // a key nor write a value.
        CKRVRegistry reader(false, true);
        QVERIFY(!reader.CreateKey(QStringLiteral("Positions")));
        QVERIFY(reader.Open(QStringLiteral("Software\\Korvanta\\dorvex\\Settings\\")));
        QVERIFY(!reader.WriteDword(QStringLiteral("posViewMode"), 1));

        // A default-built CKRVRegistry can create keys and write; its Positions/appPosition value
        // is the one CKRVSettings::appPosition reads.
        CKRVRegistry writer;
        QVERIFY(writer.CreateKey(QStringLiteral("Positions")));
        QVERIFY(writer.WriteString(QStringLiteral("appPosition"), QStringLiteral("1,2,3,4")));
        QString position;
        QVERIFY(writer.ReadString(QStringLiteral("appPosition"), position));
        QCOMPARE(position, QStringLiteral("1,2,3,4"));
        // A 250-character string is written, yet ReadString reports failure for it, so callers
        // must check its return value.
        QVERIFY(writer.WriteString(QStringLiteral("long"), QString(250, QLatin1Char('x'))));
        QVERIFY(!writer.ReadString(QStringLiteral("long"), position));
        QCOMPARE(CKRVSettings::ReadText(CKRVSettings::appPosition), QStringLiteral("1,2,3,4"));
    }

    void otherProcessesAreSeenAfterTheInterval_data()
    {
        QTest::addColumn<OtherWriter>("writer");
        // clang-format off
        QTest::newRow("QSettings") << OtherWriter::Handle;
        QTest::newRow("editor replacing the file") << OtherWriter::ReplacingEditor;
        QTest::newRow("editor writing in place") << OtherWriter::InPlaceEditor;
        // clang-format on
    }

    // Counts().looks counts checks of the files and loads counts rereads. before is taken after
    // this test's own write and first read, so only what follows is counted. Worked: with the last
    // look at time T, a read at T + kReloadIntervalMs - 1 still uses the cache, while one at T +
    // kReloadIntervalMs looks, finds the change and loads 77.
    void otherProcessesAreSeenAfterTheInterval()
    {
        QFETCH(OtherWriter, writer);
        // Made before the first write, so the cache's time stamps come from the manual clock.
        const ManualClock clock;
        const QString path = UserFile();
        QVERIFY(CKRVSettings::WriteInt(CKRVSettings::timeSlider, 5));
        QCOMPARE(CKRVOptionHandler().GetTimeSlider(), 5);
        const CKRVSettings::CacheCounts before = CKRVSettings::Counts();

        WriteAsOtherProcess(writer, path, 77);
        // Until the interval is over, reads neither look at the files nor
        // read them.
        for (int i = 0; i < 1000; ++i)
            QCOMPARE(CKRVOptionHandler().GetTimeSlider(), 5);
        clock.Advance(CKRVSettings::kReloadIntervalMs - 1);
        QCOMPARE(CKRVOptionHandler().GetTimeSlider(), 5);
        QCOMPARE(CKRVSettings::Counts().looks, before.looks);
        QCOMPARE(CKRVSettings::Counts().loads, before.loads);

        clock.Advance(1);
        QCOMPARE(CKRVOptionHandler().GetTimeSlider(), 77);
        QCOMPARE(CKRVSettings::Counts().looks, before.looks + 1);
        QCOMPARE(CKRVSettings::Counts().loads, before.loads + 1);

        // Files that did not change cost one look per interval, no load.
        clock.Advance(CKRVSettings::kReloadIntervalMs);
        for (int i = 0; i < 1000; ++i)
            QCOMPARE(CKRVOptionHandler().GetTimeSlider(), 77);
        // Only the first read after the advance looks; the other 999 reuse the cache, hence looks
        // + 2 and loads + 1.
        QCOMPARE(CKRVSettings::Counts().looks, before.looks + 2);
        QCOMPARE(CKRVSettings::Counts().loads, before.loads + 1);
    }

    void ownChangesAreSeenAtOnce_data()
    {
        QTest::addColumn<int>("way");
        // clang-format off
        QTest::newRow("WriteInt") << 0;
        QTest::newRow("registry helper") << 1;
        QTest::newRow("handle closed") << 2;
        QTest::newRow("handle still open") << 3;
        // clang-format on
    }

    void ownChangesAreSeenAtOnce()
    {
        QFETCH(int, way);
        const ManualClock clock; // stands still: nothing may wait for the interval
        QVERIFY(CKRVSettings::WriteInt(CKRVSettings::timeSlider, 5));
        QCOMPARE(CKRVOptionHandler().GetTimeSlider(), 5);

        std::unique_ptr<QSettings> handle;
        // Four ways of writing 42 from this process: the settings API, the registry helper, a
        // handle dropped at once, and a handle kept open past the first read.
        switch (way) {
        case 0:
            QVERIFY(CKRVSettings::WriteInt(CKRVSettings::timeSlider, 42));
            break;
        case 1:
            QVERIFY(CKRVRegistry::WriteSettingsDword(QStringLiteral("timeSlider"), 42));
            break;
        case 2:
            CKRVSettings::Open()->setValue(CKRVSettings::timeSlider.path(), 42);
            break;
        case 3:
            // Not yet written to the file: the reads go to the store while
            // the handle is open.
            handle = CKRVSettings::Open();
            handle->setValue(CKRVSettings::timeSlider.path(), 42);
            break;
        }
        // The clock never moves, so 42 can only come from the write itself, not from a reload.
        QCOMPARE(CKRVOptionHandler().GetTimeSlider(), 42);
        // Destroying the QSettings handle writes its changes out; the value must stay 42
        // afterwards and read back through a fresh handle.
        handle.reset();
        QCOMPARE(CKRVOptionHandler().GetTimeSlider(), 42);
        QCOMPARE(CKRVSettings::ReadInt(*CKRVSettings::Open(), CKRVSettings::timeSlider.path(), 0), 42);
    }

    void columnLayoutIsSeenAtOnce()
    {
        const ManualClock clock;
        CKRVColumnManager::tagCOLUMN_INFO message;
        // The layout is read, changed and written through separate CKRVColumnManager objects while
        // the clock stands still. The last object sees the new success template, taken from the
        // message column's defaultText, only if the write reached the shared store at once.
        CKRVColumnManager(true).GetColumnInfo(COLUMN_MESSAGE, message);
        message.defaultText = QStringLiteral("%s answers");
        CKRVColumnManager(true).WriteColumn(message);
        QCOMPARE(CKRVColumnManager(true).GetSuccessTemplate(), QStringLiteral("%s answers"));
    }

    void lostOrUnreadableFileReadsAsDefaults_data()
    {
        QTest::addColumn<bool>("folderInItsPlace");
        // clang-format off
        QTest::newRow("deleted") << false;
        QTest::newRow("a folder in its place") << true; // unreadable, even for root
        // clang-format on
    }

    void lostOrUnreadableFileReadsAsDefaults()
    {
        QFETCH(bool, folderInItsPlace);
        const ManualClock clock;
        const QString path = UserFile();
        QVERIFY(CKRVSettings::WriteInt(CKRVSettings::timeSlider, 5));
        QCOMPARE(CKRVOptionHandler().GetTimeSlider(), 5);

        QVERIFY(QFile::remove(path));
        // Whatever fails, no folder is left where the next test writes.
        const auto removeFolder = qScopeGuard([&path] { QDir().rmdir(path); });
        if (folderInItsPlace)
            QVERIFY(QDir().mkpath(path));
        // After the interval the next read looks at the file, finds it gone or unreadable, and
        // every getter falls back to its default.
        clock.Advance(CKRVSettings::kReloadIntervalMs);
        QCOMPARE(CKRVOptionHandler().GetTimeSlider(), 0);
        QCOMPARE(CKRVOptionHandler().GetShowTray(), 0);
        // A deleted file is made again, for its owner only, as every read
        // used to do.
        QCOMPARE(QFileInfo(path).isFile(), !folderInItsPlace);

        // Back again: the values are seen after the interval.
        QDir().rmdir(path);
        // In the folder case the rmdir above clears the way. In the deleted case rmdir leaves the
        // recreated file, which the editor then replaces. The first read still returns the cached
        // defaults, because no interval has passed since the last look.
        WriteAsOtherProcess(OtherWriter::ReplacingEditor, path, 9);
        QCOMPARE(CKRVOptionHandler().GetTimeSlider(), 0);
        clock.Advance(CKRVSettings::kReloadIntervalMs);
        QCOMPARE(CKRVOptionHandler().GetTimeSlider(), 9);
        QCOMPARE(CKRVOptionHandler().GetShowTray(), 1);
    }

    void systemValuesStayInTheirScope()
    {
        // A value only the installation sets is the user's fallback; the
        // cloaking key is read from the installation alone.
        const auto clearSystem = qScopeGuard([] { CKRVSettings::OpenSystem()->clear(); });
        auto system = CKRVSettings::OpenSystem();
        system->setValue(CKRVSettings::probeTimeout.path(), 30);
        system->setValue(CKRVSettings::cloakKey.path(), QStringLiteral("installation-key"));
        system.reset();
        QVERIFY(CKRVSettings::WriteText(CKRVSettings::cloakKey, QStringLiteral("user-key")));
        QCOMPARE(CKRVOptionHandler().GetProbeTimeout(), 30);
        QCOMPARE(CKRVSettings::ReadSystemText(CKRVSettings::cloakKey), QStringLiteral("installation-key"));
        // A user value, once written, wins over the installation's 30.
        QVERIFY(CKRVSettings::WriteInt(CKRVSettings::probeTimeout, 20));
        QCOMPARE(CKRVOptionHandler().GetProbeTimeout(), 20);
        // With the installation store empty, ReadSystemText returns the built-in default read as
        // Latin-1, not the user-key still held in the user store.
        CKRVSettings::OpenSystem()->clear();
        QCOMPARE(CKRVSettings::ReadSystemText(CKRVSettings::cloakKey),
                 QString::fromLatin1(CKRVSettings::cloakKey.defaultValue));
    }

    void readsFromManyThreads()
    {
        // Readers on several threads while this one writes 1, 2, ... 40: no
        // reader ever goes back to an older value, and once the last write
        // returned, every reader reads it.
        constexpr int kLast = 40;
        constexpr int kReaders = 4;
        QVERIFY(CKRVSettings::WriteInt(CKRVSettings::timeSlider, 1));
        std::atomic<bool> written{false};
        std::atomic<int> faults{0};
        // started makes the writes wait until every reader has read at least once, with a
        // 60-second deadline against a hang. Each reader's last starts at 1, the value written
        // before any thread exists. Each pass also checks the column count, so column reads run
        // alongside the writes.
        std::atomic<int> started{0};
        std::vector<std::thread> readers;
        for (int t = 0; t < kReaders; ++t) {
            readers.emplace_back([&] {
                int last = 1;
                bool counted = false;
                while (!written.load()) {
                    const int value = CKRVOptionHandler().GetTimeSlider();
                    if (value < last || value > kLast)
                        faults.fetch_add(1);
                    if (!counted) {
                        counted = true;
                        started.fetch_add(1);
                    }
                    last = value;
                    if (CKRVColumnManager(true).GetColumnCount() != CKRVColumnManager::kColumnCount)
                        faults.fetch_add(1);
                }
                // This read comes after written is seen as true, which follows the last WriteInt's
                // return, so it must be 40.
                if (CKRVOptionHandler().GetTimeSlider() != kLast)
                    faults.fetch_add(1);
            });
        }
        // No QVERIFY until the readers are joined: a return would leave them running.
        const QDeadlineTimer deadline(60000);
        while (started.load() < kReaders && !deadline.hasExpired())
            QThread::msleep(1);
        bool allWritten = true;
        for (int value = 2; value <= kLast; ++value)
            allWritten = CKRVSettings::WriteInt(CKRVSettings::timeSlider, value) && allWritten;
        written.store(true);
        for (std::thread &reader : readers)
            reader.join();
        // Fewer than kReaders means the deadline ran out before every reader had read once.
        QCOMPARE(started.load(), kReaders);
        QVERIFY(allWritten);
        QCOMPARE(faults.load(), 0);
    }
};

// The moc include below is needed because the Q_OBJECT class is declared in this .cpp file.
DORVEX_TEST_MAIN(TestSettings)
#include "test_settings.moc"
