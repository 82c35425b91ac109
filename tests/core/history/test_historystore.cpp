#include "HistoryFixture.h"
#include "support/DorvexTest.h"

#include "core/history/CKRVHistoryStats.h"
#include "core/history/CKRVHistoryStore.h"
#include "core/history/CKRVLogonTimes.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <qplatformdefs.h>

using namespace HistoryFixture;

namespace {

// Mid-hour, so that the hour-wide windows of the columns have both a partial
// first and a partial last hour.
const qint64 kNow = QDateTime(QDate(2026, 3, 10), QTime(12, 30), Qt::UTC).toMSecsSinceEpoch();

double Rounded(double value)
{
    return std::round(value * 100.0) / 100.0;
}

// Runs statements on a file of its own making, as another program (or an
// earlier dorvex) would have left it.
bool RunSql(const QString &path, const QStringList &statements)
{
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("made"));
        db.setDatabaseName(path);
        ok = db.open();
        QSqlQuery query(db);
        for (const QString &statement : statements) {
            if (ok && !query.exec(statement)) {
                qWarning() << statement << query.lastError().text();
                ok = false;
            }
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("made"));
    return ok;
}

} // namespace

class TestHistoryStore : public QObject {
    Q_OBJECT

    QString m_path;

    // A writer whose clock says kNow.
    std::unique_ptr<CKRVHistoryStore> OpenStore()
    {
        auto store = std::make_unique<CKRVHistoryStore>(m_path);
        store->SetClock([] { return kNow; });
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

        // clang-format off
        QTest::newRow("all up")                                   << QList<Check>{{10, true, 100}, {70, true, 200}}                                      << 100.0 << 100.0 << 150.0 << qint64(-1);
        QTest::newRow("last check failed")                        << QList<Check>{{185, true, 300}, {125, true, 200}, {65, true, 100}, {5, false, 9000}} << 75.0  << 75.0  << 200.0 << qint64(5);
        QTest::newRow("run of failures counts from its first")    << QList<Check>{{40, true, 50}, {30, false, 0}, {20, false, 0}, {10, false, 0}}        << 25.0  << 25.0  << 50.0  << qint64(30);
        QTest::newRow("recovered")                                << QList<Check>{{30, false, 0}, {20, true, 80}}                                        << 50.0  << 50.0  << 80.0  << qint64(-1);
        QTest::newRow("older than a day counts for 30 days only") << QList<Check>{{26 * 60, true, 400}, {25 * 60, false, 0}, {10, true, 100}}            << 100.0 << 66.67 << 100.0 << qint64(-1);
        QTest::newRow("the partial first hour of the day is in")  << QList<Check>{{23 * 60 + 25, false, 0}, {10, true, 100}}                             << 50.0  << 50.0  << 100.0 << qint64(-1);
        // Days before yesterday are read from the file summed per day.
        QTest::newRow("earlier days")                             << QList<Check>{{29 * 24 * 60, false, 0}, {3 * 24 * 60, true, 700}, {10, true, 100}}   << 100.0 << 66.67 << 100.0 << qint64(-1);
        QTest::newRow("the oldest day of the 30 is in")           << QList<Check>{{30 * 24 * 60 - 40, false, 0}, {10, true, 100}}                        << 100.0 << 50.0  << 100.0 << qint64(-1);
        QTest::newRow("older than 30 days is out")                << QList<Check>{{31 * 24 * 60, false, 0}, {10, true, 100}}                             << 100.0 << 100.0 << 100.0 << qint64(-1);
        QTest::newRow("nothing in the last day")                  << QList<Check>{{48 * 60, true, 100}}                                                  << -1.0  << 100.0 << -1.0  << qint64(-1);
        QTest::newRow("failures only")                            << QList<Check>{{10, false, 0}}                                                        << 0.0   << 0.0   << -1.0  << qint64(10);
        // Failures inside a maintenance window were planned: not against the uptime.
        QTest::newRow("planned failures")                         << QList<Check>{{26 * 60, false, 0, true}, {50, false, 0, true}, {40, false, 0}, {10, true, 100}} << 66.67 << 75.0 << 100.0 << qint64(-1);
        // clang-format on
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
            live.Add(r, kNow);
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
        stats.Add(Make(QStringLiteral("PROD"), kNow - kMinuteMs, true, 100), kNow);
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

    // Renamed onto a name that had figures of its own, a database's figures
    // merge with them as the file's checks do; "down since" is its own.
    void figuresFollowARename()
    {
        CKRVHistoryStats stats;
        stats.Add(Make(QStringLiteral("OLD"), kNow - 10 * kMinuteMs, true, 100), kNow);
        stats.Add(Make(QStringLiteral("NEW"), kNow - 20 * kMinuteMs, false, 0), kNow);
        stats.Rename(QStringLiteral("OLD.dvx"), QStringLiteral("NEW.dvx"));
        const HistoryFigures f = stats.Figures(QStringLiteral("NEW.dvx"), kNow);
        QCOMPARE(f.uptime24h, 50.0);
        QCOMPARE(f.avgMs24h, 100.0);
        QCOMPARE(f.downSinceMs, qint64(0));
        QCOMPARE(stats.Figures(QStringLiteral("OLD.dvx"), kNow).uptime24h, -1.0);
    }

    void report_data()
    {
        QTest::addColumn<QList<Check>>("checks");
        QTest::addColumn<int>("windowHours");
        QTest::addColumn<qint64>("expectedChecks");
        QTest::addColumn<qint64>("failures");
        QTest::addColumn<double>("uptimePercent");
        QTest::addColumn<double>("meanMs");
        QTest::addColumn<double>("p95Ms");
        QTest::addColumn<qint64>("outages");

        QList<Check> twenty;
        for (int i = 1; i <= 20; ++i)
            twenty.append({i * 30, true, i * 10});
        // clang-format off
        QTest::newRow("nearest-rank percentile")                               << twenty << 24 << qint64(20) << qint64(0) << 100.0 << 105.0 << 190.0 << qint64(0);
        // The window starts at 12:30 yesterday, inside an hour: the checks
        // of that hour are split at the exact instant.
        QTest::newRow("window edge inside an hour")                            << QList<Check>{{24 * 60 + 10, false, 0}, {23 * 60 + 50, true, 100}, {10, true, 300}} << 24 << qint64(2) << qint64(0) << 100.0 << 200.0 << 300.0 << qint64(1);
        QTest::newRow("two outages, one still open")                           << QList<Check>{{100, false, 0}, {90, true, 40}, {80, false, 0}, {70, false, 0}} << 24 << qint64(4) << qint64(3) << 25.0 << 40.0 << 40.0 << qint64(2);
        QTest::newRow("an outage that ended before the window is not counted") << QList<Check>{{3 * 24 * 60, false, 0}, {2 * 24 * 60, true, 10}, {60, true, 20}} << 24 << qint64(1) << qint64(0) << 100.0 << 20.0 << 20.0 << qint64(0);
        QTest::newRow("no successful check")                                   << QList<Check>{{60, false, 0}} << 24 << qint64(1) << qint64(1) << 0.0 << 0.0 << 0.0 << qint64(1);
        // clang-format on

        // 58 hours back from 12:30 is 02:30 two days before yesterday: that
        // day is read check by check from 02:30 on, yesterday and today from
        // the daily counts and times. Every 150 minutes a log-on of 20 to
        // 240 ms in shuffled order (the one at 60 hours, 10 ms, is out), and
        // two failures, each followed by a success.
        QList<Check> days;
        for (int i = 1; i <= 24; ++i)
            days.append({i * 150, true, ((i * 7) % 24 + 1) * 10});
        days.append({40 * 60 + 10, false, 0});
        days.append({26 * 60 + 10, false, 0});
        // clang-format off
        QTest::newRow("whole days and a partial first day") << days << 58 << qint64(25) << qint64(2) << 92.0 << 130.0 << 230.0 << qint64(2);
        // clang-format on
    }

    void report()
    {
        QFETCH(QList<Check>, checks);
        QFETCH(int, windowHours);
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

        const QList<ReportRow> rows = store->Report(kNow - windowHours * kHourMs);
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

    void outageState_data()
    {
        QTest::addColumn<QString>("ending");
        // clang-format off
        QTest::newRow("still down") << "";
        QTest::newRow("up again") << "success";
        QTest::newRow("locked by its check") << "lock";
        QTest::newRow("disabled") << "disabled";
        // clang-format on
    }

    // The alert's state of an open outage (failures in a row, confirmed,
    // last mail) is the same kept live and read back from the file. The run
    // ends with a success, with a failed check that belongs to no run (it
    // locked the database), or when the database is disabled.
    void outageState()
    {
        QFETCH(QString, ending);
        const QString file = QStringLiteral("PROD.dvx");
        auto failed = [](qint64 minutesAgo, int failures, bool confirmed, qint64 mailedMinutesAgo) {
            CheckRecord r = Make(QStringLiteral("PROD"), kNow - minutesAgo * kMinuteMs, false, 0);
            r.failures = failures;
            r.confirmed = confirmed;
            r.lastMailUtcMs = mailedMinutesAgo < 0 ? 0 : kNow - mailedMinutesAgo * kMinuteMs;
            return r;
        };
        QList<CheckRecord> records{failed(30, 1, false, -1), failed(20, 2, true, 20),
                                   failed(10, 3, true, 20)};
        if (ending == QLatin1String("success"))
            records.append(Make(QStringLiteral("PROD"), kNow - 5 * kMinuteMs, true, 10));
        else if (ending == QLatin1String("lock"))
            records.append(failed(5, 0, false, -1));
        {
            auto store = OpenStore();
            QVERIFY(store->Append(records.mid(0, 2)));
            QVERIFY(store->Append(records.mid(2)));
            if (ending == QLatin1String("disabled"))
                QVERIFY(store->EndOutage(file, kNow - 5 * kMinuteMs));
        }
        CKRVHistoryStats live;
        for (const CheckRecord &r : std::as_const(records))
            live.Add(r, kNow);
        if (ending == QLatin1String("disabled"))
            live.EndOutage(file);

        auto store = OpenStore();
        const QList<OutageRecord> outages = store->Outages(file, 0);
        QCOMPARE(outages.size(), 1);
        QCOMPARE(outages.at(0).startMs, kNow - 30 * kMinuteMs);
        for (const OpenOutage &open : {store->OpenOutageDetails().value(file), live.Outage(file)}) {
            if (!ending.isEmpty()) {
                QCOMPARE(open.sinceUtcMs, qint64(0));
                continue;
            }
            QCOMPARE(open.sinceUtcMs, kNow - 30 * kMinuteMs);
            QCOMPARE(open.failures, 3);
            QVERIFY(open.confirmed);
            QCOMPARE(open.lastMailUtcMs, kNow - 20 * kMinuteMs);
        }
        QCOMPARE(outages.at(0).endMs, ending.isEmpty() ? 0 : kNow - 5 * kMinuteMs);
        // Ended, the outage stays ended: the next failure opens another.
        QVERIFY(store->Append({failed(1, 1, false, -1)}));
        QCOMPARE(store->Outages(file, 0).size(), ending.isEmpty() ? 1 : 2);
    }

    // Pruning drops what is older than the cut, but never an outage still
    // open: "down since" must survive however long the outage lasts.
    void prune()
    {
        auto store = OpenStore();
        QVERIFY(store->Append(Build(QStringLiteral("PROD"), kNow,
                                    {{100 * 24 * 60, false, 0}, {99 * 24 * 60, true, 5}, {60, true, 7}})));
        QVERIFY(store->Append(Build(QStringLiteral("DOWN"), kNow, {{100 * 24 * 60, false, 0}})));
        QVERIFY(store->Prune(kNow, 90));

        const QList<CheckRecord> kept = store->Checks(QStringLiteral("PROD.dvx"), 0);
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept.at(0).elapsedMs, 7);
        QCOMPARE(store->Hours(0).size(), 1);
        QVERIFY(store->Outages(QStringLiteral("PROD.dvx"), 0).isEmpty());
        QCOMPARE(store->OpenOutages().value(QStringLiteral("DOWN.dvx")), kNow - 100 * kDayMs);
    }

    void clockSequences_data()
    {
        // Each check its own batch, in the order taken: minutes before the
        // clock's now (negative: stamped ahead of it).
        QTest::addColumn<QList<Check>>("checks");
        QTest::addColumn<int>("kept");
        const int midnight = 12 * 60 + 30; // minutes since today began, at kNow
        // clang-format off
        QTest::newRow("in order")                         << QList<Check>{{30, true, 10}, {20, false, 0}, {10, true, 20}} << 3;
        QTest::newRow("a check two days ahead")           << QList<Check>{{30, true, 10}, {-2 * 24 * 60, false, 0}, {20, true, 10}, {10, false, 0}, {5, true, 30}} << 5;
        QTest::newRow("ahead past midnight, then back")   << QList<Check>{{-12 * 60, false, 0}, {10, true, 20}, {-12 * 60 - 5, false, 0}, {5, false, 0}} << 4;
        QTest::newRow("yesterday's after today's")        << QList<Check>{{10, true, 10}, {24 * 60 + 10, false, 0}, {5, true, 20}} << 3;
        QTest::newRow("the same instant twice")           << QList<Check>{{10, true, 10}, {10, false, 0}, {5, true, 20}} << 2;
        QTest::newRow("across midnight, one late")        << QList<Check>{{midnight + 1, false, 0}, {midnight, true, 10}, {midnight + 2, true, 15}, {10, true, 20}} << 4;
        // clang-format on
    }

    // However the stamps come (ahead of the clock, back, twice, across a
    // day), the report counts exactly the checks kept, no outage ends before
    // it began, and the days are summed up to the clock's day, never past it.
    void clockSequences()
    {
        QFETCH(QList<Check>, checks);
        QFETCH(int, kept);
        const QString file = CKRVHistoryStore::FileNameFor(QStringLiteral("PROD"));
        auto store = OpenStore();
        for (const Check &c : std::as_const(checks))
            QVERIFY2(store->Append(
                         {Make(QStringLiteral("PROD"), kNow - c.minutesAgo * kMinuteMs, c.ok, c.elapsedMs)}),
                     qPrintable(store->LastError()));

        const QList<CheckRecord> stored = store->Checks(file, 0);
        QCOMPARE(stored.size(), kept);
        qint64 failures = 0;
        for (const CheckRecord &c : stored)
            failures += c.ok ? 0 : 1;
        // The writer's connection and a fresh one.
        const auto fresh = OpenStore();
        for (CKRVHistoryStore *reader : {store.get(), fresh.get()}) {
            const QList<ReportRow> rows = reader->Report(kNow - 5 * kDayMs);
            QVERIFY2(reader->LastError().isEmpty(), qPrintable(reader->LastError()));
            QCOMPARE(rows.size(), 1);
            QCOMPARE(rows.at(0).checks, qint64(kept));
            QCOMPARE(rows.at(0).failures, failures);
        }
        for (const OutageRecord &o : store->Outages(file, 0))
            QVERIFY2(o.endMs == 0 || o.startMs <= o.endMs,
                     qPrintable(QStringLiteral("%1 to %2").arg(o.startMs - kNow).arg(o.endMs - kNow)));
        QCOMPARE(store->FirstDayNotRolledUp(), kNow / kDayMs);
    }

    // Two monitors on two folders, each with a SHARED.dvx, write one file:
    // those are two databases, each counted by its own checks. A database
    // both write (the name they shared before the key held the folder) loses
    // none of either: each writer adds to what the file holds, not to what
    // it wrote itself.
    void twoWriters()
    {
        auto first = OpenStore();
        auto second = OpenStore();
        const QString dc1 =
            CKRVHistoryStore::KeyFor(QStringLiteral("/srv/dc1"), QStringLiteral("SHARED.dvx"));
        const QString dc2 =
            CKRVHistoryStore::KeyFor(QStringLiteral("/srv/dc2"), QStringLiteral("SHARED.dvx"));
        const QString both = QStringLiteral("SHARED.dvx");
        auto at = [](const QString &key, qint64 utcMs, bool ok) {
            CheckRecord r = Make(QStringLiteral("SHARED"), utcMs, ok, ok ? 20 : 0);
            r.fileName = key;
            return r;
        };
        // Two seconds apart across a whole hour (11:00), in turns.
        const qint64 start = kNow - 90 * kMinuteMs - 60000;
        for (int i = 0; i < 60; ++i) {
            const qint64 utcMs = start + i * 2000;
            QVERIFY(first->Append({at(dc1, utcMs, i % 7 != 3), at(both, utcMs, i % 7 != 3)}));
            QVERIFY(second->Append({at(dc2, utcMs + 1, i % 5 != 0), at(both, utcMs + 1, i % 5 != 0)}));
        }

        auto reader = OpenStore();
        const QList<ReportRow> rows = reader->Report(kNow - kDayMs);
        QCOMPARE(rows.size(), 3);
        const QStringList keys{both, dc1, dc2};
        for (int i = 0; i < rows.size(); ++i) {
            const QList<CheckRecord> stored = reader->Checks(keys.at(i), 0);
            qint64 failures = 0;
            for (const CheckRecord &c : stored)
                failures += c.ok ? 0 : 1;
            QCOMPARE(rows.at(i).description, QStringLiteral("SHARED"));
            QCOMPARE(rows.at(i).folder, CKRVHistoryStore::FolderOf(keys.at(i)));
            QCOMPARE(rows.at(i).checks, qint64(i == 0 ? 120 : 60));
            QCOMPARE(rows.at(i).checks, qint64(stored.size()));
            QCOMPARE(rows.at(i).failures, failures);
        }
        qint64 bothHours = 0;
        for (const HourBucket &b : reader->Hours(kNow - kDayMs, kNow))
            bothHours += b.fileName == both ? b.checks : 0;
        QCOMPARE(bothHours, qint64(120));
        // Runs of failures from both writers: each ended one began before it ended.
        int open = 0;
        for (const OutageRecord &o : reader->Outages(both, 0)) {
            QVERIFY(o.endMs == 0 || o.startMs <= o.endMs);
            open += o.endMs == 0 ? 1 : 0;
        }
        QVERIFY(open <= 1);
    }

    void pruneWithTheClock_data()
    {
        QTest::addColumn<int>("clockHours"); // the clock against kNow
        QTest::addColumn<bool>("skipped");
        QTest::addColumn<int>("kept");
        // A check every 6 hours for 10 days, the newest an hour ago;
        // historyDays 3 from the newer of the clock and that check.
        // clang-format off
        QTest::newRow("right")                          << 0        << false << 13;
        QTest::newRow("20 hours ahead")                 << 20       << false << 13;
        QTest::newRow("behind the newest check")        << -48      << false << 20;
        QTest::newRow("two days ahead")                 << 48       << true  << 40;
        QTest::newRow("200 days ahead")                 << 200 * 24 << true  << 40;
        // clang-format on
    }

    // A clock far ahead (at start or at the daily prune) must not delete
    // the history: the cut never passes the newest check less historyDays,
    // and a clock more than a day past that check prunes nothing and says
    // so. Whatever is kept, the report counts exactly that.
    void pruneWithTheClock()
    {
        QFETCH(int, clockHours);
        QFETCH(bool, skipped);
        QFETCH(int, kept);
        QList<CheckRecord> records;
        for (int k = 39; k >= 0; --k)
            records.append(
                Make(QStringLiteral("PROD"), kNow - kHourMs - k * 6 * kHourMs, k % 4 != 1, 10 + k));
        auto store = OpenStore();
        QVERIFY(store->Append(records));

        QString why;
        QVERIFY2(store->Prune(kNow + clockHours * kHourMs, 3, &why), qPrintable(store->LastError()));
        QCOMPARE(!why.isEmpty(), skipped);
        if (skipped)
            QVERIFY2(why.contains(QStringLiteral("more than a day past the newest check")), qPrintable(why));
        const QList<CheckRecord> stored = store->Checks(QStringLiteral("PROD.dvx"), 0);
        QCOMPARE(stored.size(), kept);
        qint64 failures = 0;
        for (const CheckRecord &c : stored)
            failures += c.ok ? 0 : 1;
        const QList<ReportRow> rows = OpenStore()->Report(kNow - 12 * kDayMs);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0).checks, qint64(kept));
        QCOMPARE(rows.at(0).failures, failures);
    }

    // A clock that jumps ahead while the monitor runs stamps its checks
    // ahead too, so the newest check no longer tells the time: the writer
    // caps it by how much time has truly gone since it started, and the
    // history before the jump stays.
    void pruneAfterTheClockJumped()
    {
        QList<CheckRecord> records;
        for (int k = 39; k >= 0; --k)
            records.append(Make(QStringLiteral("PROD"), kNow - kHourMs - k * 6 * kHourMs, true, 10 + k));
        for (int k = 1; k <= 3; ++k)
            records.append(Make(QStringLiteral("PROD"), kNow + 200 * kDayMs + k * kMinuteMs, true, 5));
        auto store = OpenStore();
        QVERIFY(store->Append(records));

        QString why;
        QVERIFY(store->Prune(kNow + 200 * kDayMs + kHourMs, 3, &why, kNow + kDayMs));
        QVERIFY(why.isEmpty());
        // Three days back from a day after the start: two days of the six-hourly checks.
        QCOMPARE(store->Checks(QStringLiteral("PROD.dvx"), 0).size(), 8 + 3);
        QCOMPARE(store->Report(kNow - 12 * kDayMs).at(0).checks, qint64(8 + 3));
    }

    // The columns' windows move on by the hour. With the file's sums read
    // again every hour, the figures are those of the checks in the window,
    // hour after hour across day boundaries, and still an hour after the
    // last reading.
    void windowsMoveByTheHour()
    {
        QList<CheckRecord> records;
        for (qint64 t = kNow - 32 * kDayMs; t <= kNow; t += 20 * kMinuteMs)
            records.append(Make(QStringLiteral("PROD"), t,
                                (t / (20 * kMinuteMs)) % 7 != 0 && (t / kHourMs) % 5 != 0, 10));
        {
            auto store = OpenStore();
            for (qsizetype i = 0; i < records.size(); i += 500)
                QVERIFY(store->Append(records.mid(i, 500)));
        }
        const QString file = QStringLiteral("PROD.dvx");
        auto exact = [&records](qint64 now, qint64 hours) {
            const qint64 from = (now / kHourMs - hours + 1) * kHourMs;
            const qint64 to = (now / kHourMs + 1) * kHourMs;
            qint64 checks = 0, ok = 0;
            for (const CheckRecord &r : std::as_const(records)) {
                if (r.utcMs >= from && r.utcMs < to) {
                    ++checks;
                    ok += r.ok ? 1 : 0;
                }
            }
            return checks == 0 ? -1.0 : Rounded(100.0 * double(ok) / double(checks));
        };
        auto store = OpenStore();
        CKRVHistoryStats stats;
        stats.LoadHours(
            store->Hours(CKRVHistoryStats::MonthStartMs(kNow), CKRVHistoryStats::DayStartMs(kNow)));
        for (int h = 0; h <= 50; ++h) {
            const qint64 now = kNow + h * kHourMs;
            for (int read = 0; read < 2; ++read) {
                const HistoryFigures f = stats.Figures(file, now);
                QCOMPARE(Rounded(f.uptime30d), exact(now, 720));
                QCOMPARE(Rounded(f.uptime24h), exact(now, 24));
                stats.LoadOlderHours(
                    store->Hours(CKRVHistoryStats::MonthStartMs(now), CKRVHistoryStats::DayStartMs(now)),
                    now);
            }
        }
    }

    // A file of layout 3 kept each database under its bare file name.
    // Brought over, those wait for a folder: the first monitor's gets them,
    // checks, counts and the open outage, merged with what it already wrote
    // under its own key; the next folder gets none.
    void bareNamesGoToTheFirstFolder()
    {
        QVERIFY(MakeLayout3(
            m_path,
            Build(QStringLiteral("PROD"), kNow,
                  {{3 * 24 * 60, true, 100}, {2 * 24 * 60, false, 0}, {60, true, 300}, {30, false, 0}}) +
                Build(QStringLiteral("TEST"), kNow, {{90, true, 5}})));
        CKRVHistoryStore reader(m_path);
        QVERIFY(!reader.Open(true));
        QVERIFY2(reader.LastError().contains(QStringLiteral("older layout")), qPrintable(reader.LastError()));

        auto store = OpenStore();
        const QString prod = CKRVHistoryStore::KeyFor(QStringLiteral("/srv/dc1"), QStringLiteral("PROD.dvx"));
        CheckRecord own = Make(QStringLiteral("PROD"), kNow - 5 * kDayMs, true, 500);
        own.fileName = prod;
        QVERIFY(store->Append({own}));
        QStringList claimed;
        QVERIFY2(store->Claim(QStringLiteral("/srv/dc1/"), &claimed), qPrintable(store->LastError()));
        claimed.sort();
        QCOMPARE(claimed, (QStringList{"PROD.dvx", "TEST.dvx"}));

        QVERIFY2(reader.Open(true), qPrintable(reader.LastError()));
        QVERIFY(reader.Checks(QStringLiteral("PROD.dvx"), 0).isEmpty());
        QCOMPARE(reader.Checks(prod, 0).size(), 5);
        QCOMPARE(reader.OpenOutages().value(prod), kNow - 30 * kMinuteMs);
        const QList<ReportRow> rows = reader.Report(kNow - 6 * kDayMs);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0).folder, QStringLiteral("/srv/dc1"));
        QCOMPARE(rows.at(0).checks, qint64(5));
        QCOMPARE(rows.at(0).failures, qint64(2));
        QCOMPARE(rows.at(0).meanMs, 300.0);
        QCOMPARE(rows.at(1).description, QStringLiteral("TEST"));
        QCOMPARE(rows.at(1).folder, QStringLiteral("/srv/dc1"));
        qint64 hourChecks = 0;
        for (const HourBucket &b : reader.Hours(kNow - 6 * kDayMs, kNow))
            hourChecks += b.fileName == prod ? b.checks : 0;
        QCOMPARE(hourChecks, qint64(5));

        QVERIFY(store->Claim(QStringLiteral("/srv/dc2"), &claimed));
        QVERIFY(claimed.isEmpty());
    }

    void fileIsTheUsersAlone_data()
    {
        QTest::addColumn<bool>("readableBefore");
        // clang-format off
        QTest::newRow("new file")                          << false;
        QTest::newRow("left readable by an earlier dorvex") << true;
        // clang-format on
    }

    // The file holds descriptions, hosts and server messages: it and its
    // write-ahead files are the user's alone.
    void fileIsTheUsersAlone()
    {
        QFETCH(bool, readableBefore);
        if (readableBefore) {
            QVERIFY(OpenStore()->Append({Make(QStringLiteral("PROD"), kNow - kMinuteMs, true, 5)}));
            for (const char *suffix : {"", "-wal", "-shm"}) {
                QFile file(m_path + QLatin1String(suffix));
                if (!file.exists())
                    QVERIFY(file.open(QIODevice::WriteOnly));
                QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ReadGroup | QFileDevice::ReadOther));
            }
        }
        auto store = OpenStore();
        QVERIFY(store->Append({Make(QStringLiteral("PROD"), kNow, true, 5)}));
        for (const char *suffix : {"", "-wal", "-shm"}) {
            const QString path = m_path + QLatin1String(suffix);
            QVERIFY2(QFileInfo::exists(path), qPrintable(path));
            QT_STATBUF info;
            QCOMPARE(QT_STAT(QFile::encodeName(path).constData(), &info), 0);
            QCOMPARE(info.st_mode & 0777, mode_t(0600));
        }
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

    // The counts add up however the checks came: in one batch or several,
    // before and after the file was opened again, and after their day was
    // rolled up (a check from a clock set back).
    void countsAddUpAcrossBatches()
    {
        const qint64 yesterday = kNow - kDayMs;
        auto at = [yesterday](int minute, bool ok, int ms) {
            return Make(QStringLiteral("PROD"), yesterday + minute * kMinuteMs, ok, ms);
        };
        QVERIFY(OpenStore()->Append({at(0, true, 10)}));
        {
            auto store = OpenStore();
            QVERIFY(store->Append({at(1, true, 20)}));
            QVERIFY(store->Append({at(2, false, 0), at(3, true, 30)}));
        }
        auto store = OpenStore();
        QVERIFY(store->Append({at(4, true, 40)}));
        // A second check of the same database at the same instant is left
        // out, and counted nowhere.
        QVERIFY(store->Append({at(4, true, 9999)}));
        // Today's first check closes yesterday; then one more of yesterday's.
        QVERIFY(store->Append({Make(QStringLiteral("PROD"), kNow - kMinuteMs, true, 50)}));
        QVERIFY(store->Append({at(5, true, 60)}));

        const QList<ReportRow> rows = store->Report(kNow - 3 * kDayMs);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0).checks, qint64(7));
        QCOMPARE(rows.at(0).failures, qint64(1));
        QCOMPARE(rows.at(0).meanMs, 35.0);
        QCOMPARE(rows.at(0).p95Ms, 60.0);
        QCOMPARE(store->Checks(QStringLiteral("PROD.dvx"), 0).size(), 7);
        // Yesterday as the columns read it at start: one day's sum.
        qint64 yesterdayChecks = 0;
        for (const HourBucket &b : store->Hours(kNow - 3 * kDayMs, kNow)) {
            if (b.hour == yesterday / kDayMs * 24)
                yesterdayChecks += b.checks;
        }
        QCOMPARE(yesterdayChecks, qint64(6));
    }

    // A renamed database keeps its history: checks, counts, outages and the
    // open one move to the new name, and later checks add to them. What the
    // new name held before (a database deleted long ago) is merged in, as a
    // new database of that name would see it.
    void renameCarriesHistory()
    {
        {
            auto store = OpenStore();
            QVERIFY(store->Append(Build(QStringLiteral("NEW"), kNow, {{5 * 24 * 60, true, 500}})));
            QVERIFY(store->Append(Build(QStringLiteral("OLD"), kNow,
                                        {{3 * 24 * 60, true, 100},
                                         {2 * 24 * 60, false, 0},
                                         {2 * 24 * 60 - 5, true, 300},
                                         {30, false, 0}})));
            QVERIFY(store->Append(Build(QStringLiteral("OTHER"), kNow, {{60, true, 7}})));
            QVERIFY2(
                store->Rename(QStringLiteral("OLD.dvx"), QStringLiteral("NEW.dvx"), QStringLiteral("NEW")),
                qPrintable(store->LastError()));
            QCOMPARE(store->OpenOutages().value(QStringLiteral("NEW.dvx")), kNow - 30 * kMinuteMs);
        }
        auto store = OpenStore();
        QVERIFY(store->Append({Make(QStringLiteral("NEW"), kNow, true, 200)}));
        QVERIFY(store->Checks(QStringLiteral("OLD.dvx"), 0).isEmpty());
        const QList<CheckRecord> moved = store->Checks(QStringLiteral("NEW.dvx"), 0);
        QCOMPARE(moved.size(), 6);
        QCOMPARE(moved.constLast().description, QStringLiteral("NEW"));
        QCOMPARE(moved.at(1).description, QStringLiteral("NEW"));
        QVERIFY(store->OpenOutages().isEmpty());
        QCOMPARE(store->Outages(QStringLiteral("NEW.dvx"), 0).size(), 2);

        const QList<ReportRow> rows = store->Report(kNow - 6 * kDayMs);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0).description, QStringLiteral("NEW"));
        QCOMPARE(rows.at(0).checks, qint64(6));
        QCOMPARE(rows.at(0).failures, qint64(2));
        QCOMPARE(rows.at(0).meanMs, 275.0);
        QCOMPARE(rows.at(0).p95Ms, 500.0);
        QCOMPARE(rows.at(1).checks, qint64(1));
        qint64 hourChecks = 0;
        for (const HourBucket &b : store->Hours(kNow - 6 * kDayMs, kNow)) {
            QVERIFY(b.fileName != QStringLiteral("OLD.dvx"));
            hourChecks += b.fileName == QStringLiteral("NEW.dvx") ? b.checks : 0;
        }
        QCOMPARE(hourChecks, qint64(6));
    }

    // What answered each database's last successful check: the newest that
    // said anything, whatever order the checks arrive in; a failure or a
    // check without facts keeps it; a rename takes it along.
    void lastSeenKeepsTheNewest()
    {
        const auto seen = [](const QString &instance, const QString &role) {
            DatabaseFacts facts;
            facts.instance = instance;
            facts.host = QStringLiteral("dbhost");
            facts.role = role;
            facts.openMode = QStringLiteral("READ WRITE");
            facts.release = QStringLiteral("19.3");
            return facts;
        };
        const auto check = [](qint64 minutesAgo, bool ok, const DatabaseFacts &facts) {
            CheckRecord r = Make(QStringLiteral("OLD"), kNow - minutesAgo * kMinuteMs, ok, 10);
            r.seen = facts;
            return r;
        };
        {
            auto store = OpenStore();
            QVERIFY(store->Append(
                {check(10, true, seen(QStringLiteral("a1"), QStringLiteral("PHYSICAL STANDBY"))),
                 check(5, true, seen(QStringLiteral("a2"), QStringLiteral("PRIMARY"))),
                 check(4, true, DatabaseFacts()), check(3, false, DatabaseFacts())}));
            QVERIFY(
                store->Append({check(20, true, seen(QStringLiteral("late"), QStringLiteral("PRIMARY")))}));
        }
        CKRVHistoryStore reader(m_path);
        QVERIFY(reader.Open(true));
        DatabaseFacts facts;
        qint64 utcMs = 0;
        QVERIFY(reader.LastSeen(QStringLiteral("OLD.dvx"), &facts, &utcMs));
        QVERIFY(facts == seen(QStringLiteral("a2"), QStringLiteral("PRIMARY")));
        QCOMPARE(utcMs, kNow - 5 * kMinuteMs);
        QVERIFY(!reader.LastSeen(QStringLiteral("NONE.dvx"), &facts));

        QVERIFY(
            OpenStore()->Rename(QStringLiteral("OLD.dvx"), QStringLiteral("NEW.dvx"), QStringLiteral("NEW")));
        QVERIFY(reader.LastSeen(QStringLiteral("NEW.dvx"), &facts));
        QCOMPARE(facts.instance, QStringLiteral("a2"));
        QVERIFY(!reader.LastSeen(QStringLiteral("OLD.dvx"), &facts));
    }

    // A file from before the layout was numbered: checks in time order with
    // an index per database. It is brought over at the first writable open,
    // checks, counts and the open outage included; until then a reader is
    // told why it cannot read it.
    void earlierLayoutIsBroughtOver()
    {
        QStringList statements{
            "CREATE TABLE checks(file TEXT NOT NULL, description TEXT NOT NULL, utc INTEGER NOT NULL, "
            "elapsed INTEGER NOT NULL, ok INTEGER NOT NULL, error INTEGER NOT NULL, message TEXT NOT NULL, "
            "host TEXT NOT NULL)",
            "CREATE INDEX checks_by_file ON checks(file, utc, ok, elapsed)",
            "CREATE TABLE hours(file TEXT NOT NULL, hour INTEGER NOT NULL, checks INTEGER NOT NULL, "
            "failures INTEGER NOT NULL, okms INTEGER NOT NULL, PRIMARY KEY(file, hour)) WITHOUT ROWID",
            "CREATE TABLE outages(file TEXT NOT NULL, start INTEGER NOT NULL, stop INTEGER, "
            "PRIMARY KEY(file, start)) WITHOUT ROWID",
        };
        const QList<CheckRecord> before =
            Build(QStringLiteral("PROD"), kNow,
                  {{3 * 24 * 60, true, 100}, {2 * 24 * 60, true, 300}, {60, false, 0}});
        for (const CheckRecord &r : before) {
            statements << QStringLiteral("INSERT INTO checks VALUES('%1','%2',%3,%4,%5,%6,'%7','%8')")
                              .arg(r.fileName, r.description)
                              .arg(r.utcMs)
                              .arg(r.elapsedMs)
                              .arg(r.ok ? 1 : 0)
                              .arg(r.errorCode)
                              .arg(r.message, r.host);
            statements << QStringLiteral("INSERT INTO hours VALUES('%1',%2,1,%3,%4)")
                              .arg(r.fileName)
                              .arg(r.utcMs / kHourMs)
                              .arg(r.ok ? 0 : 1)
                              .arg(r.ok ? r.elapsedMs : 0);
        }
        statements << QStringLiteral("INSERT INTO outages VALUES('PROD.dvx',%1,NULL)").arg(kNow - kHourMs);
        QVERIFY(RunSql(m_path, statements));

        CKRVHistoryStore reader(m_path);
        QVERIFY(!reader.Open(true));
        QVERIFY2(reader.LastError().contains(QStringLiteral("older layout")), qPrintable(reader.LastError()));

        QVERIFY(OpenStore()->IsOpen());
        QVERIFY2(reader.Open(true), qPrintable(reader.LastError()));
        QCOMPARE(reader.Checks(QStringLiteral("PROD.dvx"), 0).size(), 3);
        QCOMPARE(reader.OpenOutages().value(QStringLiteral("PROD.dvx")), kNow - kHourMs);
        QCOMPARE(reader.Hours(0).size(), 3);
        const QList<ReportRow> rows = reader.Report(kNow - 4 * kDayMs);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0).checks, qint64(3));
        QCOMPARE(rows.at(0).meanMs, 200.0);
        QCOMPARE(rows.at(0).p95Ms, 300.0);
    }

    // A file of layout 2 kept an outage's start and end only. It is brought
    // over at the first writable open: an open outage counts its failures in
    // a row from its checks and goes on unconfirmed, never mailed.
    void layout2IsBroughtOver()
    {
        QStringList statements{
            "CREATE TABLE checks(file TEXT NOT NULL, utc INTEGER NOT NULL, description TEXT NOT NULL, "
            "elapsed INTEGER NOT NULL, ok INTEGER NOT NULL, error INTEGER NOT NULL, message TEXT NOT NULL, "
            "host TEXT NOT NULL, PRIMARY KEY(file, utc)) WITHOUT ROWID",
            "CREATE TABLE hours(hour INTEGER NOT NULL, file TEXT NOT NULL, checks INTEGER NOT NULL, "
            "failures INTEGER NOT NULL, okms INTEGER NOT NULL, times BLOB NOT NULL, PRIMARY KEY(hour, file)) "
            "WITHOUT ROWID",
            "CREATE TABLE days(day INTEGER NOT NULL, file TEXT NOT NULL, checks INTEGER NOT NULL, "
            "failures INTEGER NOT NULL, okms INTEGER NOT NULL, times BLOB NOT NULL, PRIMARY KEY(day, file)) "
            "WITHOUT ROWID",
            "CREATE TABLE outages(file TEXT NOT NULL, start INTEGER NOT NULL, stop INTEGER, "
            "PRIMARY KEY(file, start)) WITHOUT ROWID",
            "PRAGMA user_version=2",
        };
        const QList<CheckRecord> before = Build(
            QStringLiteral("PROD"), kNow, {{60, false, 0}, {50, true, 10}, {40, false, 0}, {30, false, 0}});
        for (const CheckRecord &r : before)
            statements << QStringLiteral("INSERT INTO checks VALUES('%1',%2,'%3',%4,%5,%6,'%7','%8')")
                              .arg(r.fileName)
                              .arg(r.utcMs)
                              .arg(r.description)
                              .arg(r.elapsedMs)
                              .arg(r.ok ? 1 : 0)
                              .arg(r.errorCode)
                              .arg(r.message, r.host);
        statements
            << QStringLiteral("INSERT INTO outages VALUES('PROD.dvx',%1,%2)")
                   .arg(kNow - 60 * kMinuteMs)
                   .arg(kNow - 50 * kMinuteMs)
            << QStringLiteral("INSERT INTO outages VALUES('PROD.dvx',%1,NULL)").arg(kNow - 40 * kMinuteMs);
        QVERIFY(RunSql(m_path, statements));

        CKRVHistoryStore reader(m_path);
        QVERIFY(!reader.Open(true));
        QVERIFY2(reader.LastError().contains(QStringLiteral("older layout")), qPrintable(reader.LastError()));

        auto store = OpenStore();
        QVERIFY(store->IsOpen());
        const OpenOutage open = store->OpenOutageDetails().value(QStringLiteral("PROD.dvx"));
        QCOMPARE(open.sinceUtcMs, kNow - 40 * kMinuteMs);
        QCOMPARE(open.failures, 2);
        QVERIFY(!open.confirmed);
        QCOMPARE(open.lastMailUtcMs, qint64(0));
        QVERIFY(store->Append({Make(QStringLiteral("PROD"), kNow - 20 * kMinuteMs, false, 0)}));
        QCOMPARE(store->OpenOutageDetails().value(QStringLiteral("PROD.dvx")).failures, 3);
        QVERIFY2(reader.Open(true), qPrintable(reader.LastError()));
        QCOMPARE(reader.Outages(QStringLiteral("PROD.dvx"), 0).size(), 2);
        QCOMPARE(reader.Checks(QStringLiteral("PROD.dvx"), 0).size(), 5);
    }

    // A file of layout 5 knew no maintenance windows. Brought over at the
    // first writable open, its checks and counts stay as they were, none of
    // them planned; from then on a failure inside a window counts apart, in
    // its hour and in its day alike, and not against the uptime.
    void layout5IsBroughtOverAndPlannedFailuresCountApart()
    {
        {
            auto store = OpenStore();
            QVERIFY(store->Append(
                Build(QStringLiteral("PROD"), kNow,
                      {{3 * 24 * 60, false, 0}, {3 * 24 * 60 - 10, true, 100}, {90, true, 100}})));
        }
        const QString checks =
            QStringLiteral("file TEXT NOT NULL, utc INTEGER NOT NULL, description TEXT NOT NULL, "
                           "elapsed INTEGER NOT NULL, ok INTEGER NOT NULL, error INTEGER NOT "
                           "NULL, message TEXT NOT NULL, host TEXT NOT NULL, PRIMARY KEY(file, "
                           "utc)");
        const QString counts =
            QStringLiteral("%1 INTEGER NOT NULL, file TEXT NOT NULL, checks INTEGER NOT NULL, "
                           "failures INTEGER NOT NULL, okms INTEGER NOT NULL, times BLOB NOT "
                           "NULL, PRIMARY KEY(%1, file)");
        const struct {
            QString table;
            QString columns;
            QString kept;
        } layout5[] = {
            {QStringLiteral("checks"), checks,
             QStringLiteral("file, utc, description, elapsed, ok, error, message, host")},
            {QStringLiteral("hours"), counts.arg(QStringLiteral("hour")),
             QStringLiteral("hour, file, checks, failures, okms, times")},
            {QStringLiteral("days"), counts.arg(QStringLiteral("day")),
             QStringLiteral("day, file, checks, failures, okms, times")},
        };
        QStringList statements;
        for (const auto &t : layout5)
            statements << QStringLiteral("CREATE TABLE old_%1(%2) WITHOUT ROWID").arg(t.table, t.columns)
                       << QStringLiteral("INSERT INTO old_%1 SELECT %2 FROM %1").arg(t.table, t.kept)
                       << QStringLiteral("DROP TABLE %1").arg(t.table)
                       << QStringLiteral("ALTER TABLE old_%1 RENAME TO %1").arg(t.table);
        statements << QStringLiteral("PRAGMA user_version=5");
        QVERIFY(RunSql(m_path, statements));
        CKRVHistoryStore reader(m_path);
        QVERIFY(!reader.Open(true));

        auto store = OpenStore();
        QVERIFY2(store->IsOpen(), qPrintable(store->LastError()));
        QList<ReportRow> rows = store->Report(kNow - 4 * kDayMs);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0).checks, qint64(3));
        QCOMPARE(rows.at(0).failures, qint64(1));
        QCOMPARE(rows.at(0).plannedFailures, qint64(0));

        // One planned failure in a day already rolled up, one in this hour.
        QList<CheckRecord> planned{Make(QStringLiteral("PROD"), kNow - 3 * kDayMs + 20 * kMinuteMs, false, 0),
                                   Make(QStringLiteral("PROD"), kNow - 30 * kMinuteMs, false, 0)};
        for (CheckRecord &r : planned) {
            r.planned = true;
            r.failures = 0;
        }
        QVERIFY2(store->Append(planned), qPrintable(store->LastError()));
        rows = store->Report(kNow - 4 * kDayMs);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0).checks, qint64(5));
        QCOMPARE(rows.at(0).failures, qint64(1));
        QCOMPARE(rows.at(0).plannedFailures, qint64(2));
        QCOMPARE(rows.at(0).uptimePercent, 80.0);
        QCOMPARE(rows.at(0).meanMs, 100.0);
        rows = store->Report(kNow - kDayMs);
        QCOMPARE(rows.at(0).checks, qint64(2));
        QCOMPARE(rows.at(0).failures, qint64(0));
        QCOMPARE(rows.at(0).plannedFailures, qint64(1));
        QCOMPARE(rows.at(0).uptimePercent, 100.0);
        QCOMPARE(store->Checks(QStringLiteral("PROD.dvx"), 0).size(), 5);
    }

    void damagedCounts_data()
    {
        QTest::addColumn<qint64>("checks");
        QTest::addColumn<qint64>("failures");
        QTest::addColumn<qint64>("okMs");
        // clang-format off
        QTest::newRow("negative checks")               << qint64(-5)            << qint64(0) << qint64(0);
        QTest::newRow("more failures than checks")     << qint64(2)             << qint64(3) << qint64(0);
        QTest::newRow("more checks than milliseconds") << qint64(1000000000000) << qint64(0) << qint64(0);
        QTest::newRow("negative time")                 << qint64(1)             << qint64(0) << qint64(-1);
        // clang-format on
    }

    // Counts that cannot be true are damage: the report says so instead of
    // summing them, the columns leave them out, and checks go on.
    void damagedCounts()
    {
        QFETCH(qint64, checks);
        QFETCH(qint64, failures);
        QFETCH(qint64, okMs);
        QVERIFY(OpenStore()->Append({Make(QStringLiteral("PROD"), kNow - 20 * kMinuteMs, true, 10),
                                     Make(QStringLiteral("OTHER"), kNow - 20 * kMinuteMs, true, 10)}));
        QVERIFY(RunSql(m_path, {QStringLiteral("UPDATE hours SET checks=%1, failures=%2, okms=%3 "
                                               "WHERE file='PROD.dvx'")
                                    .arg(checks)
                                    .arg(failures)
                                    .arg(okMs)}));

        auto store = OpenStore();
        QVERIFY(store->Report(kNow - kDayMs).isEmpty());
        QVERIFY2(store->LastError().contains(QStringLiteral("counts of PROD.dvx are damaged")),
                 qPrintable(store->LastError()));
        const QList<HourBucket> hours = store->Hours(kNow - kDayMs, kNow);
        QCOMPARE(hours.size(), 1);
        QCOMPARE(hours.at(0).fileName, QStringLiteral("OTHER.dvx"));
        QVERIFY(store->Append({Make(QStringLiteral("PROD"), kNow, true, 10)}));
    }

    void newerLayoutIsRefused()
    {
        QVERIFY(RunSql(m_path, {QStringLiteral("PRAGMA user_version=99")}));
        for (const bool readOnly : {false, true}) {
            CKRVHistoryStore store(m_path);
            QVERIFY(!store.Open(readOnly));
            QVERIFY2(store.LastError().contains(QStringLiteral("newer version")),
                     qPrintable(store.LastError()));
        }
    }

    void logonTimes_data()
    {
        QTest::addColumn<QList<int>>("times");
        QTest::addColumn<double>("percent");
        QTest::addColumn<int>("expected");
        // clang-format off
        QTest::newRow("none")          << QList<int>{}                               << 95.0  << 0;
        QTest::newRow("one")           << QList<int>{42}                             << 95.0  << 42;
        QTest::newRow("repeats count") << QList<int>{5, 5, 5, 5, 5, 5, 5, 5, 5, 900} << 90.0  << 5;
        QTest::newRow("nearest rank")  << QList<int>{300, 100, 200, 400}             << 50.0  << 200;
        QTest::newRow("the highest")   << QList<int>{7, 3, 70000, 0}                 << 100.0 << 70000;
        // clang-format on
    }

    // The times survive their own encoding, merged from several days.
    void logonTimes()
    {
        QFETCH(QList<int>, times);
        QFETCH(double, percent);
        QFETCH(int, expected);
        CKRVLogonTimes odd;
        CKRVLogonTimes even;
        for (int i = 0; i < times.size(); ++i)
            (i % 2 ? odd : even).Add(times.at(i));
        CKRVLogonTimes merged;
        for (const CKRVLogonTimes *part : {&odd, &even}) {
            CKRVLogonTimes back;
            QVERIFY(CKRVLogonTimes::Decode(part->Encode(), back));
            merged.Merge(back);
        }
        QCOMPARE(merged.Count(), qint64(times.size()));
        QCOMPARE(merged.Percentile(percent), expected);
    }

    void damagedLogonTimes_data()
    {
        QTest::addColumn<QByteArray>("blob");
        // clang-format off
        QTest::newRow("cut inside a pair")                 << QByteArray("\x05", 1);
        QTest::newRow("cut inside a varint")               << QByteArray("\x05\x81", 2);
        QTest::newRow("a count of zero")                   << QByteArray("\x05\x00", 2);
        QTest::newRow("a time twice")                      << QByteArray("\x05\x01\x00\x01", 4);
        QTest::newRow("past the largest time")             << QByteArray("\xff\xff\xff\xff\x0f\x01", 6);
        QTest::newRow("endless varint")                    << QByteArray(20, '\xff');
        QTest::newRow("a step that wraps around")          << QByteArray("\x05\x01\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01\x01", 13);
        QTest::newRow("more log-ons than a blob can hold") << QByteArray("\x05\x80\x80\x80\x80\x80\x80\x80\x01", 9);
        // clang-format on
    }

    void damagedLogonTimes()
    {
        QFETCH(QByteArray, blob);
        CKRVLogonTimes times;
        times.Add(7);
        QVERIFY(!CKRVLogonTimes::Decode(blob, times));
        QCOMPARE(times.Count(), qint64(1));
    }

    void unusableFiles_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no file
        QTest::addColumn<bool>("readOnly");
        // clang-format off
        QTest::newRow("garbage")                   << QByteArray(8192, 'x') << false;
        QTest::newRow("truncated database header") << QByteArray("SQLite format 3\0\x10\0", 19) + QByteArray(100, '\xff') << false;
        QTest::newRow("missing, read only")        << QByteArray()          << true;
        // clang-format on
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
