#include "HistoryFixture.h"
#include "support/DorvexTest.h"

#include "core/history/CKRVHistoryStats.h"
#include "core/history/CKRVHistoryStore.h"
#include "core/history/CKRVLogonTimes.h"

#include <QDateTime>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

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

    // Renamed onto a name that had figures of its own, a database's figures
    // merge with them as the file's checks do; "down since" is its own.
    void figuresFollowARename()
    {
        CKRVHistoryStats stats;
        stats.Add(Make(QStringLiteral("OLD"), kNow - 10 * kMinuteMs, true, 100));
        stats.Add(Make(QStringLiteral("NEW"), kNow - 20 * kMinuteMs, false, 0));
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
            live.Add(r);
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
