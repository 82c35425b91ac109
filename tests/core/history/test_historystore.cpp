#include "HistoryFixture.h"
#include "support/DorvexTest.h"

#include "core/history/CKRVHistoryStats.h"
#include "core/history/CKRVHistoryStore.h"

#include <QDateTime>
#include <QFile>

using namespace HistoryFixture;

namespace {

// Mid-hour, so that the hour-wide windows of the columns have both a partial
// first and a partial last hour.
const qint64 kNow = QDateTime(QDate(2026, 3, 10), QTime(12, 30), Qt::UTC).toMSecsSinceEpoch();

double Rounded(double value)
{
    return std::round(value * 100.0) / 100.0;
}

} // namespace

class TestHistoryStore : public QObject {
    Q_OBJECT

    QString m_path;

    std::unique_ptr<CKRVHistoryStore> OpenStore()
    {
        auto store = std::make_unique<CKRVHistoryStore>(m_path);
        if (!store->Open())
            qWarning() << store->LastError();
        return store;
    }

private slots:
    void init()
    {
        m_path = DorvexTest::MakeFolder(QStringLiteral("history")) + QStringLiteral("/history.sqlite");
    }

    void figures_data()
    {
        QTest::addColumn<QList<Check>>("checks");
        QTest::addColumn<double>("uptime24h");
        QTest::addColumn<double>("uptime30d");
        QTest::addColumn<double>("avgMs24h");
        QTest::addColumn<qint64>("downSinceMinutesAgo"); // -1: up

        QTest::newRow("all up") << QList<Check>{{10, true, 100}, {70, true, 200}} << 100.0 << 100.0 << 150.0
                                << qint64(-1);
        QTest::newRow("last check failed")
            << QList<Check>{{185, true, 300}, {125, true, 200}, {65, true, 100}, {5, false, 9000}} << 75.0
            << 75.0 << 200.0 << qint64(5);
        QTest::newRow("run of failures counts from its first")
            << QList<Check>{{40, true, 50}, {30, false, 0}, {20, false, 0}, {10, false, 0}} << 25.0 << 25.0
            << 50.0 << qint64(30);
        QTest::newRow("recovered") << QList<Check>{{30, false, 0}, {20, true, 80}} << 50.0 << 50.0 << 80.0
                                   << qint64(-1);
        QTest::newRow("older than a day counts for 30 days only")
            << QList<Check>{{26 * 60, true, 400}, {25 * 60, false, 0}, {10, true, 100}} << 100.0 << 66.67
            << 100.0 << qint64(-1);
        QTest::newRow("the partial first hour of the day is in")
            << QList<Check>{{23 * 60 + 25, false, 0}, {10, true, 100}} << 50.0 << 50.0 << 100.0 << qint64(-1);
        // Days before yesterday are read from the file summed per day.
        QTest::newRow("earlier days")
            << QList<Check>{{29 * 24 * 60, false, 0}, {3 * 24 * 60, true, 700}, {10, true, 100}} << 100.0
            << 66.67 << 100.0 << qint64(-1);
        QTest::newRow("the oldest day of the 30 is in")
            << QList<Check>{{30 * 24 * 60 - 40, false, 0}, {10, true, 100}} << 100.0 << 50.0 << 100.0
            << qint64(-1);
        QTest::newRow("older than 30 days is out") << QList<Check>{{31 * 24 * 60, false, 0}, {10, true, 100}}
                                                   << 100.0 << 100.0 << 100.0 << qint64(-1);
        QTest::newRow("nothing in the last day")
            << QList<Check>{{48 * 60, true, 100}} << -1.0 << 100.0 << -1.0 << qint64(-1);
        QTest::newRow("failures only") << QList<Check>{{10, false, 0}} << 0.0 << 0.0 << -1.0 << qint64(10);
    }

    // The figures are the same whether they were added check by check while
    // monitoring or read back from the file after a restart.
    void figures()
    {
        QFETCH(QList<Check>, checks);
        QFETCH(double, uptime24h);
        QFETCH(double, uptime30d);
        QFETCH(double, avgMs24h);
        QFETCH(qint64, downSinceMinutesAgo);
        const QList<CheckRecord> records = Build(QStringLiteral("PROD"), kNow, checks);
        const QString file = CKRVHistoryStore::FileNameFor(QStringLiteral("PROD"));

        CKRVHistoryStats live;
        for (const CheckRecord &r : records)
            live.Add(r);
        {
            auto store = OpenStore();
            QVERIFY(store->Append(records));
        }
        auto reopened = OpenStore();
        CKRVHistoryStats loaded;
        loaded.Load(reopened->Hours(CKRVHistoryStats::MonthStartMs(kNow), CKRVHistoryStats::DayStartMs(kNow)),
                    reopened->OpenOutages());

        for (const CKRVHistoryStats *stats : {&live, &loaded}) {
            const HistoryFigures f = stats->Figures(file, kNow);
            QCOMPARE(Rounded(f.uptime24h), uptime24h);
            QCOMPARE(Rounded(f.uptime30d), uptime30d);
            QCOMPARE(Rounded(f.avgMs24h), avgMs24h);
            QCOMPARE(f.downSinceMs, downSinceMinutesAgo < 0 ? 0 : kNow - downSinceMinutesAgo * kMinuteMs);
        }
        QCOMPARE(loaded.Figures(QStringLiteral("OTHER.dvx"), kNow).uptime24h, -1.0);
    }

    // A check added after the file's figures were read but before they
    // arrived keeps its word on "down since".
    void loadMergesWithLiveChecks()
    {
        CKRVHistoryStats stats;
        stats.Add(Make(QStringLiteral("PROD"), kNow - kMinuteMs, true, 100));
        HourBucket old;
        old.fileName = QStringLiteral("PROD.dvx");
        old.hour = (kNow - 2 * kHourMs) / kHourMs;
        old.checks = 3;
        old.failures = 3;
        stats.Load({old}, {{QStringLiteral("PROD.dvx"), kNow - 2 * kHourMs}});
        const HistoryFigures f = stats.Figures(QStringLiteral("PROD.dvx"), kNow);
        QCOMPARE(f.downSinceMs, qint64(0));
        QCOMPARE(f.uptime24h, 25.0);
    }

    void report_data()
    {
        QTest::addColumn<QList<Check>>("checks");
        QTest::addColumn<qint64>("expectedChecks");
        QTest::addColumn<qint64>("failures");
        QTest::addColumn<double>("uptimePercent");
        QTest::addColumn<double>("meanMs");
        QTest::addColumn<double>("p95Ms");
        QTest::addColumn<qint64>("outages");

        QList<Check> twenty;
        for (int i = 1; i <= 20; ++i)
            twenty.append({i * 30, true, i * 10});
        QTest::newRow("nearest-rank percentile")
            << twenty << qint64(20) << qint64(0) << 100.0 << 105.0 << 190.0 << qint64(0);
        // The window starts at 12:30 yesterday, inside an hour: the checks
        // of that hour are split at the exact instant.
        QTest::newRow("window edge inside an hour")
            << QList<Check>{{24 * 60 + 10, false, 0}, {23 * 60 + 50, true, 100}, {10, true, 300}} << qint64(2)
            << qint64(0) << 100.0 << 200.0 << 300.0 << qint64(1);
        QTest::newRow("two outages, one still open")
            << QList<Check>{{100, false, 0}, {90, true, 40}, {80, false, 0}, {70, false, 0}} << qint64(4)
            << qint64(3) << 25.0 << 40.0 << 40.0 << qint64(2);
        QTest::newRow("an outage that ended before the window is not counted")
            << QList<Check>{{3 * 24 * 60, false, 0}, {2 * 24 * 60, true, 10}, {60, true, 20}} << qint64(1)
            << qint64(0) << 100.0 << 20.0 << 20.0 << qint64(0);
        QTest::newRow("no successful check")
            << QList<Check>{{60, false, 0}} << qint64(1) << qint64(1) << 0.0 << 0.0 << 0.0 << qint64(1);
    }

    void report()
    {
        QFETCH(QList<Check>, checks);
        QFETCH(qint64, expectedChecks);
        QFETCH(qint64, failures);
        QFETCH(double, uptimePercent);
        QFETCH(double, meanMs);
        QFETCH(double, p95Ms);
        QFETCH(qint64, outages);
        auto store = OpenStore();
        QVERIFY(store->Append(Build(QStringLiteral("PROD"), kNow, checks)));
        // Another database must not leak into PROD's row.
        QVERIFY(store->Append(Build(QStringLiteral("ALPHA"), kNow, {{5, false, 0}, {4, true, 99999}})));

        const QList<ReportRow> rows = store->Report(kNow - kDayMs);
        QVERIFY(store->LastError().isEmpty());
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0).description, QStringLiteral("ALPHA"));
        const ReportRow &row = rows.at(1);
        QCOMPARE(row.description, QStringLiteral("PROD"));
        QCOMPARE(row.checks, expectedChecks);
        QCOMPARE(row.failures, failures);
        QCOMPARE(Rounded(row.uptimePercent), uptimePercent);
        QCOMPARE(Rounded(row.meanMs), meanMs);
        QCOMPARE(row.p95Ms, p95Ms);
        QCOMPARE(row.outages, outages);
    }

    // Outages and the open one outlive the connection; the next success
    // closes the outage that began before the restart.
    void outagesSurviveReopening()
    {
        const QList<CheckRecord> down =
            Build(QStringLiteral("PROD"), kNow,
                  {{50, true, 10}, {40, false, 0}, {30, true, 10}, {20, false, 0}, {10, false, 0}});
        QVERIFY(OpenStore()->Append(down));

        auto store = OpenStore();
        QCOMPARE(store->OpenOutages().value(QStringLiteral("PROD.dvx")), kNow - 20 * kMinuteMs);
        QVERIFY(store->Append({Make(QStringLiteral("PROD"), kNow, true, 10)}));
        store.reset();

        store = OpenStore();
        QVERIFY(store->OpenOutages().isEmpty());
        const QList<OutageRecord> outages = store->Outages(QStringLiteral("PROD.dvx"), kNow - kDayMs);
        QCOMPARE(outages.size(), 2);
        QCOMPARE(outages.at(0).startMs, kNow - 40 * kMinuteMs);
        QCOMPARE(outages.at(0).endMs, kNow - 30 * kMinuteMs);
        QCOMPARE(outages.at(1).startMs, kNow - 20 * kMinuteMs);
        QCOMPARE(outages.at(1).endMs, kNow);
        QCOMPARE(store->Checks(QStringLiteral("PROD.dvx"), 0).size(), down.size() + 1);
    }

    // Pruning drops what is older than the cut, but never an outage still
    // open: "down since" must survive however long the outage lasts.
    void prune()
    {
        auto store = OpenStore();
        QVERIFY(store->Append(Build(QStringLiteral("PROD"), kNow,
                                    {{100 * 24 * 60, false, 0}, {99 * 24 * 60, true, 5}, {60, true, 7}})));
        QVERIFY(store->Append(Build(QStringLiteral("DOWN"), kNow, {{100 * 24 * 60, false, 0}})));
        QVERIFY(store->Prune(kNow - 90 * kDayMs));

        const QList<CheckRecord> kept = store->Checks(QStringLiteral("PROD.dvx"), 0);
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept.at(0).elapsedMs, 7);
        QCOMPARE(store->Hours(0).size(), 1);
        QVERIFY(store->Outages(QStringLiteral("PROD.dvx"), 0).isEmpty());
        QCOMPARE(store->OpenOutages().value(QStringLiteral("DOWN.dvx")), kNow - 100 * kDayMs);
    }

    void checksKeepEveryField()
    {
        CheckRecord r = Make(QStringLiteral("PROD"), kNow, false, 1234);
        r.message = QStringLiteral("ORA-12170: TNS:Connect timeout occurred\n'; DROP TABLE checks; --");
        QVERIFY(OpenStore()->Append({r}));
        const QList<CheckRecord> back = OpenStore()->Checks(QStringLiteral("PROD.dvx"), kNow);
        QCOMPARE(back.size(), 1);
        QCOMPARE(back.at(0).description, r.description);
        QCOMPARE(back.at(0).utcMs, r.utcMs);
        QCOMPARE(back.at(0).elapsedMs, r.elapsedMs);
        QCOMPARE(back.at(0).ok, false);
        QCOMPARE(back.at(0).errorCode, 12541);
        QCOMPARE(back.at(0).message, r.message);
        QCOMPARE(back.at(0).host, r.host);
    }

    // A database whose host is not known yet, and a check without a message.
    void emptyTextsAreKept()
    {
        CheckRecord r = Make(QStringLiteral("PROD"), kNow, true, 5);
        r.host = QString();
        r.message = QString();
        auto store = OpenStore();
        QVERIFY2(store->Append({r}), qPrintable(store->LastError()));
        const QList<CheckRecord> back = store->Checks(QStringLiteral("PROD.dvx"), 0);
        QCOMPARE(back.size(), 1);
        QVERIFY(back.at(0).host.isEmpty());
        QVERIFY(back.at(0).message.isEmpty());
    }

    void unusableFiles_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no file
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("garbage") << QByteArray(8192, 'x') << false;
        QTest::newRow("truncated database header")
            << QByteArray("SQLite format 3\0\x10\0", 19) + QByteArray(100, '\xff') << false;
        QTest::newRow("missing, read only") << QByteArray() << true;
    }

    void unusableFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, readOnly);
        if (!content.isEmpty()) {
            QFile file(m_path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        CKRVHistoryStore store(m_path);
        QVERIFY(!store.Open(readOnly));
        QVERIFY(!store.LastError().isEmpty());
        QVERIFY(!store.Append({Make(QStringLiteral("PROD"), kNow, true, 1)}));
    }
};

DORVEX_TEST_MAIN(TestHistoryStore)
#include "test_historystore.moc"
