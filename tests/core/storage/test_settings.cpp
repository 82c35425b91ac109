#include "core/storage/CKRVOptionHandler.h"
#include "core/storage/CKRVRegistry.h"
#include "core/storage/CKRVSettings.h"
#include "support/DorvexTest.h"

class TestSettings : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        CKRVSettings::Open()->clear();
        CKRVOptionHandler::SetFileLocationOverride({});
    }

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
        QVERIFY(folder.startsWith(DorvexTest::Home().path()));
        QVERIFY(QDir(folder).exists());
        QVERIFY(CKRVSettings::Open()->fileName().startsWith(DorvexTest::Home().path()));
    }

    void integersReadBack_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("expected");
        // clang-format off
        QTest::newRow("one")                << QVariant(1)                            << 1;
        QTest::newRow("minus one")          << QVariant(-1)                           << -1;
        QTest::newRow("unsigned minus one") << QVariant(qlonglong(4294967295LL))      << -1;
        QTest::newRow("unsigned text")      << QVariant(QStringLiteral("4294967295")) << -1;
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
        CKRVOptionHandler::SetFileLocationOverride(QStringLiteral("/tmp/other"));
        QCOMPARE(CKRVOptionHandler().GetFileLocation(), QStringLiteral("/tmp/other/"));
        CKRVOptionHandler::SetFileLocationOverride({});
        QCOMPARE(CKRVOptionHandler().GetFileLocation(), QStringLiteral("/srv/dvx/"));
    }

    void gettersSeeChangesAtOnce()
    {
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
        for (int round = 0; round < 2; ++round) {
            QVERIFY(CKRVSettings::WriteText(CKRVSettings::mailPassword, QStringLiteral("cloaked")));
            QCOMPARE(QFile::permissions(path) & (others | QFileDevice::ReadOwner | QFileDevice::WriteOwner),
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ReadGroup | QFileDevice::ReadOther));
        }
        QCOMPARE(CKRVSettings::ReadText(CKRVSettings::mailPassword), QStringLiteral("cloaked"));
    }

    void unwritableSettingsAreReported()
    {
        const QString path = CKRVSettings::Open()->fileName();
        QFile::remove(path);
        // A folder in the file's place stops root as well.
        QVERIFY(QDir().mkpath(path));
        const bool written = CKRVSettings::WriteInt(CKRVSettings::showTray, 1);
        QDir().rmdir(path);
        QVERIFY(!written);
        QVERIFY(CKRVSettings::NotSavedMessage().contains(QDir::toNativeSeparators(path)));
    }

    void registryWritesIntoSettings()
    {
        QVERIFY(CKRVRegistry::WriteSettingsDword(QStringLiteral("posViewMode"), 3));
        QCOMPARE(CKRVOptionHandler().GetPosViewMode(), 3);
        QVERIFY(CKRVRegistry::WriteSettingsDword(QStringLiteral("askBeforeDelete"), 0xFFFFFFFFu));
        QCOMPARE(CKRVOptionHandler().GetAskBeforeDelete(), -1);

        CKRVRegistry reader(false, true);
        QVERIFY(!reader.CreateKey(QStringLiteral("Positions")));
        QVERIFY(reader.Open(QStringLiteral("Software\\Korvanta\\dorvex\\Settings\\")));
        QVERIFY(!reader.WriteDword(QStringLiteral("posViewMode"), 1));

        CKRVRegistry writer;
        QVERIFY(writer.CreateKey(QStringLiteral("Positions")));
        QVERIFY(writer.WriteString(QStringLiteral("appPosition"), QStringLiteral("1,2,3,4")));
        QString position;
        QVERIFY(writer.ReadString(QStringLiteral("appPosition"), position));
        QCOMPARE(position, QStringLiteral("1,2,3,4"));
        QVERIFY(writer.WriteString(QStringLiteral("long"), QString(250, QLatin1Char('x'))));
        QVERIFY(!writer.ReadString(QStringLiteral("long"), position));
        QCOMPARE(CKRVSettings::ReadText(CKRVSettings::appPosition), QStringLiteral("1,2,3,4"));
    }
};

DORVEX_TEST_MAIN(TestSettings)
#include "test_settings.moc"
