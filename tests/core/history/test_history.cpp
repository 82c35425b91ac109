#include "HistoryFixture.h"
#include "support/DorvexTest.h"

#include "core/history/CKRVHistory.h"
#include "core/history/CKRVHistoryStore.h"
#include "core/storage/CKRVLogger.h"
#include "core/storage/CKRVSettings.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>

using namespace HistoryFixture;

class TestHistory : public QObject {
    Q_OBJECT

    QString m_path;

    static qint64 Now() { return QDateTime::currentMSecsSinceEpoch(); }

    // The checks in the file, of every database; -1 while it cannot be read.
    int CountChecks() const
    {
        CKRVHistoryStore store(m_path);
        if (!store.Open(true))
            return -1;
        int total = 0;
        for (const ReportRow &row : store.Report(0))
            total += int(row.checks);
        return total;
    }

private slots:
    void init()
    {
        m_path = DorvexTest::MakeFolder(QStringLiteral("history")) + QStringLiteral("/history.sqlite");
        CKRVSettings::WriteInt(CKRVSettings::historyDays, 90);
    }

    // What the monitor recorded is in the file after the history is gone,
    // and a database that was down is still down since the same instant
    // when the next run has read the file.
    void survivesRestart()
    {
        const qint64 now = Now();
        {
            CKRVHistory history(m_path);
            for (const CheckRecord &r :
                 Build(QStringLiteral("PROD"), now, {{20, true, 50}, {10, false, 0}, {5, false, 0}}))
                history.Record(r);
            QCOMPARE(history.Figures(QStringLiteral("PROD.dvx")).downSinceMs, now - 10 * kMinuteMs);
        }
        CKRVHistory history(m_path);
        QSignalSpy loaded(&history, &CKRVHistory::loaded);
        QVERIFY(loaded.wait(10000));
        const HistoryFigures f = history.Figures(QStringLiteral("PROD.dvx"));
        QCOMPARE(f.downSinceMs, now - 10 * kMinuteMs);
        QCOMPARE(qRound(f.uptime24h), 33);
        QCOMPARE(f.avgMs24h, 50.0);

        CKRVHistoryStore store(m_path);
        QVERIFY(store.Open(true));
        QCOMPARE(store.Checks(QStringLiteral("PROD.dvx"), 0).size(), 3);
    }

    void prunedOnOpening_data()
    {
        QTest::addColumn<int>("days");
        QTest::addColumn<int>("clockDays"); // the monitor's clock against the checks' one
        QTest::addColumn<int>("kept");
        // clang-format off
        QTest::newRow("90 days")              << 90 << 0   << 2;
        QTest::newRow("7 days")               << 7  << 0   << 1;
        // The whole history would go: nothing is pruned, and the log says why.
        QTest::newRow("clock 200 days ahead") << 90 << 200 << 3;
        // clang-format on
    }

    void prunedOnOpening()
    {
        QFETCH(int, days);
        QFETCH(int, clockDays);
        QFETCH(int, kept);
        const qint64 now = Now();
        {
            CKRVHistoryStore store(m_path);
            QVERIFY(store.Open());
            QVERIFY(store.Append(Build(QStringLiteral("PROD"), now,
                                       {{100 * 24 * 60, true, 5}, {8 * 24 * 60, true, 6}, {10, true, 7}})));
        }
        CKRVSettings::WriteInt(CKRVSettings::historyDays, days);
        QSignalSpy lines(&CKRVLogger::Instance(), &CKRVLogger::lineLogged);
        CKRVHistory history(m_path, [clockDays] { return Now() + clockDays * kDayMs; });
        QSignalSpy loaded(&history, &CKRVHistory::loaded);
        QVERIFY(loaded.wait(10000));
        CKRVHistoryStore store(m_path);
        QVERIFY(store.Open(true));
        QCOMPARE(store.Checks(QStringLiteral("PROD.dvx"), 0).size(), kept);
        QTRY_COMPARE(lines.size(), clockDays > 0 ? 1 : 0);
        if (clockDays > 0)
            QVERIFY2(lines.at(0).at(1).toString().contains(QStringLiteral("not pruned")),
                     qPrintable(lines.at(0).at(1).toString()));
    }

    // A check stamped well ahead of the clock was stamped before the clock
    // was set back: it is kept as stamped, and said once however many
    // follow. Its outage ends no earlier than it began.
    void clockSetBackIsSaidOnce()
    {
        const qint64 now = Now();
        QSignalSpy lines(&CKRVLogger::Instance(), &CKRVLogger::lineLogged);
        {
            CKRVHistory history(m_path);
            for (const qint64 offset : {-kMinuteMs, 2 * kHourMs, 3 * kHourMs, -30000LL})
                history.Record(Make(QStringLiteral("PROD"), now + offset, offset != 2 * kHourMs, 5));
            QTRY_COMPARE(lines.size(), 1);
            QVERIFY2(lines.at(0).at(1).toString().contains(QStringLiteral("clock was set back")),
                     qPrintable(lines.at(0).at(1).toString()));
        }
        QTest::qWait(50);
        QCOMPARE(lines.size(), 1);
        CKRVHistoryStore store(m_path);
        QVERIFY(store.Open(true));
        QCOMPARE(store.Checks(QStringLiteral("PROD.dvx"), 0).size(), 4);
        const QList<OutageRecord> outages = store.Outages(QStringLiteral("PROD.dvx"), 0);
        QCOMPARE(outages.size(), 1);
        QCOMPARE(outages.at(0).startMs, now + 2 * kHourMs);
        QCOMPARE(outages.at(0).endMs, now + 3 * kHourMs);
    }

    // The first monitor's folder claims what an earlier dorvex kept under
    // bare file names: the figures and the open outage follow at once.
    void claimCarriesFiguresAndOutage()
    {
        const qint64 now = Now();
        QVERIFY(MakeLayout3(
            m_path, Build(QStringLiteral("PROD"), now, {{20, true, 50}, {10, false, 0}, {5, false, 0}})));
        CKRVHistory history(m_path);
        QSignalSpy outages(&history, &CKRVHistory::outagesLoaded);
        history.Claim(QStringLiteral("/srv/dc1"));
        // The file's outages, then the claimed ones.
        QTRY_COMPARE(outages.size(), 2);
        const QString key = CKRVHistoryStore::KeyFor(QStringLiteral("/srv/dc1"), QStringLiteral("PROD.dvx"));
        QCOMPARE(history.Outage(key).sinceUtcMs, now - 10 * kMinuteMs);
        QCOMPARE(history.Outage(key).failures, 2);
        QCOMPARE(qRound(history.Figures(key).uptime24h), 33);
        QCOMPARE(history.Figures(QStringLiteral("PROD.dvx")).uptime24h, -1.0);
        QCOMPARE(history.Outage(QStringLiteral("PROD.dvx")).sinceUtcMs, qint64(0));
    }

    void offWithZeroDays()
    {
        CKRVSettings::WriteInt(CKRVSettings::historyDays, 0);
        {
            CKRVHistory history(m_path);
            history.Record(Make(QStringLiteral("PROD"), Now(), false, 0));
            history.Flush();
            QCOMPARE(history.Figures(QStringLiteral("PROD.dvx")).uptime24h, -1.0);
        }
        QVERIFY(!QFile::exists(m_path));
    }

    // Many checks in a short time reach the file in a few transactions, and
    // all of them arrive.
    void batchesReachTheFile()
    {
        const qint64 now = Now();
        const int count = CKRVHistory::kBatchRows * 2 + 7;
        {
            CKRVHistory history(m_path);
            for (int i = 0; i < count; ++i)
                history.Record(
                    Make(QStringLiteral("DB%1").arg(i % 10), now - (count - i) * 1000, i % 3 != 0, i));
        }
        CKRVHistoryStore store(m_path);
        QVERIFY(store.Open(true));
        int total = 0;
        for (int db = 0; db < 10; ++db)
            total += int(store.Checks(QStringLiteral("DB%1.dvx").arg(db), 0).size());
        QCOMPARE(total, count);
    }

    // A file that is not a database costs one log line; the checks are still
    // counted in memory, and the history goes on trying the file.
    void damagedFile()
    {
        {
            QFile file(m_path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(4096, '\x7f'));
        }
        QSignalSpy lines(&CKRVLogger::Instance(), &CKRVLogger::lineLogged);
        CKRVHistory history(m_path);
        const qint64 now = Now();
        for (int batch = 0; batch < 3; ++batch) {
            history.Record(Make(QStringLiteral("PROD"), now - (3 - batch) * kMinuteMs, batch != 1, 10));
            history.Flush();
        }
        QTRY_COMPARE(lines.size(), 1);
        QTest::qWait(50);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.at(0).at(1).toString().contains(QStringLiteral("checks go on")),
                 qPrintable(lines.at(0).at(1).toString()));
        QCOMPARE(lines.at(0).at(2).toInt(), int(LOG_ERROR));
        QCOMPARE(qRound(history.Figures(QStringLiteral("PROD.dvx")).uptime24h), 67);
    }

    // Another program holds the file longer than SQLite waits for it: the
    // checks of that time wait and are written once it lets go, each once.
    void checksWaitForALongLock()
    {
        const qint64 now = Now();
        QSignalSpy lines(&CKRVLogger::Instance(), &CKRVLogger::lineLogged);
        CKRVHistory history(m_path);
        QSignalSpy loaded(&history, &CKRVHistory::loaded);
        QVERIFY(loaded.wait(10000));
        {
            QSqlDatabase locker =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locker"));
            locker.setDatabaseName(m_path);
            QVERIFY(locker.open());
            QSqlQuery lock(locker);
            QVERIFY(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));
            for (int i = 0; i < 3; ++i)
                history.Record(Make(QStringLiteral("PROD"), now - (3 - i) * kMinuteMs, i != 1, 10));
            // Returns once the file has refused them, after SQLite's five
            // seconds.
            history.Flush();
            QCOMPARE(CountChecks(), 0);
            QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));
            lock.finish();
            locker.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("locker"));
        history.Record(Make(QStringLiteral("PROD"), now, true, 10));
        QTRY_COMPARE_WITH_TIMEOUT(CountChecks(), 4, 20000);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.at(0).at(1).toString().contains(QStringLiteral("cannot be written")),
                 qPrintable(lines.at(0).at(1).toString()));
        QVERIFY(history.Stop(QDeadlineTimer(5000)));
        CKRVHistoryStore store(m_path);
        QVERIFY(store.Open(true));
        const QList<ReportRow> rows = store.Report(now - kHourMs);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0).checks, qint64(4));
        QCOMPARE(rows.at(0).failures, qint64(1));
    }

    // A file that refuses every try keeps at most kMaxWaitingRows checks
    // waiting: the oldest go, with one line, and once the file takes checks
    // again the newest are all there.
    void waitingChecksAreBounded()
    {
        {
            QFile file(m_path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(4096, '\x7f'));
        }
        QSignalSpy lines(&CKRVLogger::Instance(), &CKRVLogger::lineLogged);
        CKRVHistory history(m_path);
        const int count = CKRVHistory::kMaxWaitingRows + 50;
        const qint64 now = Now();
        for (int i = 0; i < count; ++i)
            history.Record(Make(QStringLiteral("DB%1").arg(i % 10), now - (count - i) * 100, true, 5));
        history.Flush();
        QTRY_COMPARE(lines.size(), 2);
        QVERIFY2(lines.at(1).at(1).toString().contains(QStringLiteral("the oldest are dropped")),
                 qPrintable(lines.at(1).at(1).toString()));
        // Repaired: the next try makes a new file.
        QVERIFY(QFile::remove(m_path));
        QTRY_COMPARE_WITH_TIMEOUT(CountChecks(), CKRVHistory::kMaxWaitingRows, 30000);
        QCOMPARE(lines.size(), 2);
        CKRVHistoryStore store(m_path);
        QVERIFY(store.Open(true));
        qint64 oldest = now;
        for (int db = 0; db < 10; ++db)
            oldest = qMin(oldest, store.Checks(QStringLiteral("DB%1.dvx").arg(db), 0).constFirst().utcMs);
        QCOMPARE(oldest, now - (count - 50) * 100);
    }

    // Another program holds the file locked (sqlite3 history.sqlite 'BEGIN
    // EXCLUSIVE;'): stopping waits for it only as long as it is told to, the
    // checks the file did not take are one log line, and they are not
    // written after all once the lock goes.
    void stopsWhileTheFileIsLocked()
    {
        const qint64 now = Now();
        {
            CKRVHistory history(m_path);
            QSignalSpy loaded(&history, &CKRVHistory::loaded);
            QVERIFY(loaded.wait(10000));
            QSqlDatabase locker =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locker"));
            locker.setDatabaseName(m_path);
            QVERIFY(locker.open());
            QSqlQuery lock(locker);
            QVERIFY(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));

            QSignalSpy lines(&CKRVLogger::Instance(), &CKRVLogger::lineLogged);
            for (int i = 0; i < 3; ++i)
                history.Record(Make(QStringLiteral("PROD"), now - (3 - i) * kMinuteMs, i != 1, 10));
            QElapsedTimer stopping;
            stopping.start();
            QVERIFY(!history.Stop(QDeadlineTimer(500)));
            // SQLite alone would wait five seconds for the lock.
            QVERIFY2(stopping.elapsed() < 4000, qPrintable(QString::number(stopping.elapsed())));
            QTRY_COMPARE(lines.size(), 1);
            QCOMPARE(lines.at(0).at(1).toString(),
                     QStringLiteral("3 checks not kept in the history: %1 did not take them in time")
                         .arg(QDir::toNativeSeparators(m_path)));
            QCOMPARE(lines.at(0).at(2).toInt(), int(LOG_ERROR));

            QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));
            lock.finish();
            locker.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("locker"));
        // The writer left behind gets the file and writes nothing.
        QTest::qWait(1000);
        CKRVHistoryStore store(m_path);
        QVERIFY(store.Open(true));
        QVERIFY(store.Checks(QStringLiteral("PROD.dvx"), 0).isEmpty());
    }
};

DORVEX_TEST_MAIN(TestHistory)
#include "test_history.moc"
