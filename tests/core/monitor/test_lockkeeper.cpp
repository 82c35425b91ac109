// Locks that end by themselves, and locks for good that are named once a
// day, as the scheduler's rounds keep them on its clock.
#include "core/monitor/CKRVLockKeeper.h"
#include "core/monitor/CKRVScheduler.h"
#include "core/storage/CKRVDvxArray.h"
#include "core/storage/CKRVDvxFile.h"
#include "core/storage/CKRVLogger.h"
#include "core/storage/CKRVSettings.h"
#include "support/DorvexTest.h"
#include "support/ProbeFixture.h"

#include <QFile>
#include <QSignalSpy>
#include <QTimeZone>

#include <ctime>

using ProbeFixture::Record;

class TestLockKeeper : public QObject {
    Q_OBJECT
private:
    QString m_folder;
    QStringList m_log;
    QDateTime m_now;
    std::unique_ptr<CKRVDvxArray> m_list;
    std::unique_ptr<CKRVScheduler> m_scheduler;

    // 10:00 UTC is 11:00 in Berlin in December.
    static QDateTime At(int day, int hour, int minute = 0)
    {
        return QDateTime(QDate(2026, 12, day), QTime(hour, minute), QTimeZone::utc());
    }
    static qint64 Ms(const QDateTime &t) { return t.toMSecsSinceEpoch(); }

    QString Path(const QString &description) const
    {
        return m_folder + QLatin1Char('/') + description + QStringLiteral(".dvx");
    }
    tagDVXARRAY Entry(const QString &description) const { return m_list->At(m_list->FindIndex(description)); }
    CKRVDvxFile Stored(const QString &description) const
    {
        CKRVDvxFile record;
        record.Read(Path(description));
        return record;
    }
    int Lines(const QString &start) const
    {
        int count = 0;
        for (const QString &line : m_log)
            count += line.startsWith(start) ? 1 : 0;
        return count;
    }

    // One round at the given time, and every check it started, done.
    void RoundAt(const QDateTime &when)
    {
        m_now = when;
        QSignalSpy handled(m_scheduler.get(), &CKRVScheduler::resultHandled);
        m_scheduler->Run();
        int running = 0;
        for (int i = 0; i < m_scheduler->SlotCount(); ++i)
            running += m_scheduler->IsSlotRunning(i) ? 1 : 0;
        QTRY_COMPARE_WITH_TIMEOUT(handled.count(), running, 10000);
    }

private slots:
    void initTestCase()
    {
        qputenv("TZ", "Europe/Berlin");
        tzset();
        ProbeFixture::UseSimulator();
        connect(
            &CKRVLogger::Instance(), &CKRVLogger::lineLogged, this,
            [this](const QDateTime &, const QString &text, int) { m_log.append(text); },
            Qt::DirectConnection);
    }

    void init()
    {
        m_folder = DorvexTest::UseRecordFolder(QStringLiteral("dvx"));
        CKRVSettings::WriteInt(CKRVSettings::showMessages, 0);
        CKRVSettings::WriteInt(CKRVSettings::slowLogonMs, 0);
        ProbeFixture::UseScenario(QStringLiteral("[ORCL]\nuser = scott\npassword = tiger\n"));
        m_list = std::make_unique<CKRVDvxArray>();
        m_scheduler = std::make_unique<CKRVScheduler>(*m_list);
        m_scheduler->SetClock([this] { return m_now; });
        m_log.clear();
    }

    void cleanup()
    {
        m_scheduler.reset();
        m_list.reset();
    }

    // A lock taken at 10:00 UTC until 11:00 UTC, as the list read it; the
    // file may have changed since.
    void lockWithAnEnd_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<QDateTime>("round");
        QTest::addColumn<int>("status");     // the entry's after the round
        QTest::addColumn<int>("stored");     // the file's disabled flag
        QTest::addColumn<qint64>("until");   // the entry's lock end
        QTest::addColumn<bool>("endedLine"); // "The lock ended at 12:00"
        QTest::addColumn<int>("fileErrors");
        const qint64 planned = Ms(At(14, 11));
        // clang-format off
        QTest::newRow("not yet")                 << "nothing"  << At(14, 10, 59) << int(STATUS_DISABLED) << 1  << planned          << false << 0;
        QTest::newRow("its end has come")        << "nothing"  << At(14, 11)     << int(STATUS_UP)       << 0  << qint64(0)        << true  << 0;
        QTest::newRow("long past its end")       << "nothing"  << At(16, 9)      << int(STATUS_UP)       << 0  << qint64(0)        << true  << 0;
        // Another monitor of the folder undid it a moment ago.
        QTest::newRow("ended elsewhere")         << "ended"    << At(14, 11)     << int(STATUS_UP)       << 0  << qint64(0)        << true  << 0;
        // Someone gave it more time, or made it a lock for good: the file
        // has the word.
        QTest::newRow("given more time")         << "extended" << At(14, 11)     << int(STATUS_DISABLED) << 1  << Ms(At(14, 13))   << false << 0;
        QTest::newRow("locked for good")         << "for good" << At(14, 11)     << int(STATUS_DISABLED) << 1  << qint64(0)        << false << 0;
        QTest::newRow("file damaged")            << "damaged"  << At(14, 11)     << int(STATUS_DISABLED) << -1 << planned          << false << 1;
        // Another database now holds the name: its file is not touched.
        QTest::newRow("file replaced")           << "replaced" << At(14, 11)     << int(STATUS_DISABLED) << 0  << planned          << false << 1;
        // clang-format on
    }

    void lockWithAnEnd()
    {
        QFETCH(QString, meanwhile);
        QFETCH(QDateTime, round);
        QFETCH(int, status);
        QFETCH(int, stored);
        QFETCH(qint64, until);
        QFETCH(bool, endedLine);
        QFETCH(int, fileErrors);
        ProbeFixture::Store(m_folder, Record(QStringLiteral("A"), QStringLiteral("ORCL")));
        CKRVDvxFile::Lock(Path(QStringLiteral("A")), Ms(At(14, 10)), Ms(At(14, 11)));
        m_list->LoadFolder(m_folder, false);
        QCOMPARE(Entry(QStringLiteral("A")).lockUntilUtcMs, Ms(At(14, 11)));

        if (meanwhile == QLatin1String("ended"))
            QVERIFY(CKRVDvxFile::EndLock(Path(QStringLiteral("A")), Ms(At(14, 11))));
        else if (meanwhile == QLatin1String("extended"))
            CKRVDvxFile::Lock(Path(QStringLiteral("A")), Ms(At(14, 10, 30)), Ms(At(14, 13)));
        else if (meanwhile == QLatin1String("for good"))
            CKRVDvxFile::Lock(Path(QStringLiteral("A")), Ms(At(14, 10, 30)), 0);
        else if (meanwhile == QLatin1String("replaced"))
            ProbeFixture::Store(m_folder, Record(QStringLiteral("A"), QStringLiteral("OTHER")));
        QByteArray damaged("KRV*dorvex*1*0*21\n\x04ORCL");
        if (meanwhile == QLatin1String("damaged")) {
            QFile file(Path(QStringLiteral("A")));
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(damaged);
        }

        QSignalSpy errors(m_scheduler.get(), &CKRVScheduler::fileError);
        QSignalSpy changed(m_scheduler.get(), &CKRVScheduler::entryChanged);
        RoundAt(round);
        QCOMPARE(Entry(QStringLiteral("A")).status, status);
        QCOMPARE(Entry(QStringLiteral("A")).lockUntilUtcMs, until);
        if (stored >= 0)
            QCOMPARE(Stored(QStringLiteral("A")).disabled, stored);
        QCOMPARE(Lines(QStringLiteral("[A] The lock ended at 12:00; monitoring again")), endedLine ? 1 : 0);
        QCOMPARE(errors.count(), fileErrors);
        if (fileErrors > 0)
            QVERIFY2(
                errors.at(0).at(0).toString().startsWith(QStringLiteral("The lock of A could not end: ")),
                qPrintable(errors.at(0).at(0).toString()));
        QCOMPARE(changed.isEmpty(), status == STATUS_DISABLED && until == Ms(At(14, 11)));

        // The next round neither says it again nor changes anything more.
        RoundAt(round);
        QCOMPARE(Lines(QStringLiteral("[A] The lock ended")), endedLine ? 1 : 0);
        QCOMPARE(errors.count(), fileErrors);
        if (meanwhile == QLatin1String("damaged"))
            QCOMPARE(ReadBytes(Path(QStringLiteral("A"))), damaged);
    }

    // A lock for good is named in the log once a day from its seventh day
    // on; one of an older version, with no start, from the day its file was
    // last written. A lock with an end is never named.
    void oldLocksAreNamedOncePerDay()
    {
        ProbeFixture::Store(m_folder, Record(QStringLiteral("Known"), QStringLiteral("ORCL")));
        QVERIFY(CKRVDvxFile::ToggleDisabled(Path(QStringLiteral("Known")), Ms(At(1, 8, 30))));
        ProbeFixture::Store(m_folder, Record(QStringLiteral("Legacy"), QStringLiteral("ORCL"), 5, 1));
        QFile legacy(Path(QStringLiteral("Legacy")));
        QVERIFY(legacy.open(QIODevice::ReadWrite));
        QVERIFY(legacy.setFileTime(At(3, 7), QFileDevice::FileModificationTime));
        legacy.close();
        ProbeFixture::Store(m_folder, Record(QStringLiteral("Timed"), QStringLiteral("ORCL")));
        CKRVDvxFile::Lock(Path(QStringLiteral("Timed")), Ms(At(1, 8)), Ms(At(30, 8)));
        m_list->LoadFolder(m_folder, false);

        const QString known = QStringLiteral("Known has been disabled since 2026-12-01 09:30");
        const QString old = QStringLiteral("Legacy has been disabled since 2026-12-03 08:00 at the latest");
        RoundAt(At(8, 8, 29));
        QCOMPARE(Lines(known), 0);
        RoundAt(At(8, 8, 30));
        QCOMPARE(Lines(known), 1);
        RoundAt(At(8, 22, 59)); // 23:59 in Berlin: the same day
        QCOMPARE(Lines(known), 1);
        QCOMPARE(Lines(old), 0);
        RoundAt(At(8, 23)); // midnight in Berlin: a new day
        QCOMPARE(Lines(known), 2);
        RoundAt(At(10, 7));
        QCOMPARE(Lines(known), 3);
        QCOMPARE(Lines(old), 1);
        RoundAt(At(10, 7, 10));
        QCOMPARE(Lines(old), 1);
        QCOMPARE(Lines(QStringLiteral("Timed ")), 0);
        // The checks stay off all along.
        QCOMPARE(m_scheduler->SlotCount(), 0);
    }

private:
    static QByteArray ReadBytes(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

DORVEX_TEST_MAIN(TestLockKeeper)
#include "test_lockkeeper.moc"
