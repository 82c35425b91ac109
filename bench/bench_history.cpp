// The check history at scale: N databases (default 1,000) checked every 5
// minutes for D days (default 30; 8.6 million checks at the defaults).
// Prints the cost of writing one check: while the file is filled, in
// batches of 500, and over the last day in the batches the monitor sends at
// this rate of checks (what a second brought); then the time the window
// needs for its history columns at start (reading the hourly and daily
// counts and the open outages, then every database's figures), the time of
// `dorvexctl report` over the whole period and of one database's History
// tab over it, and what the figures' hourly reload of the sums costs.
#include "core/history/CKRVHistory.h"
#include "core/history/CKRVHistoryStats.h"
#include "core/history/CKRVHistoryStore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>

namespace {

// This thread's processor time in ns: on a machine shared with other work
// the wall clock says more about the neighbours than about the history.
qint64 CpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int databases = argc > 1 ? QByteArray(argv[1]).toInt() : 1000;
    const int days = argc > 2 ? QByteArray(argv[2]).toInt() : 30;
    // While the monitor runs, CKRVHistory sends what a second brought, and
    // never more than kBatchRows at a time.
    const int bulkRows = CKRVHistory::kBatchRows;
    const int liveRows =
        qBound(1, int(qint64(databases) * CKRVHistory::kBatchDelayMs / (5 * 60000)), CKRVHistory::kBatchRows);
    const qint64 stepMs = 5 * 60000;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 ticks = qint64(days) * 24 * 12;

    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/dorvex-bench-XXXXXX"));
    const QString path = home.path() + QStringLiteral("/history.sqlite");
    CKRVHistoryStore store(path);
    if (!store.Open()) {
        std::fprintf(stderr, "%s\n", qPrintable(store.LastError()));
        return 1;
    }

    // The history keeps each database by its file's path, as a monitor of
    // one folder writes it.
    QStringList names;
    QStringList keys;
    for (int d = 0; d < databases; ++d) {
        names << QStringLiteral("Database %1").arg(d, 4, 10, QLatin1Char('0'));
        keys << CKRVHistoryStore::KeyFor(QStringLiteral("/srv/dorvex/dc1"),
                                         names.constLast() + QStringLiteral(".dvx"));
    }

    QElapsedTimer timer;
    struct Cost {
        qint64 ns = 0;
        qint64 cpuNs = 0;
        qint64 rows = 0;
    } bulk, live;
    qint64 rows = 0;
    QList<CheckRecord> batch;
    batch.reserve(bulkRows);
    auto send = [&](Cost &cost) {
        timer.start();
        const qint64 cpu = CpuNs();
        if (!store.Append(batch)) {
            std::fprintf(stderr, "%s\n", qPrintable(store.LastError()));
            std::exit(1);
        }
        cost.cpuNs += CpuNs() - cpu;
        cost.ns += timer.nsecsElapsed();
        cost.rows += batch.size();
        rows += batch.size();
        batch.clear();
    };
    for (qint64 tick = ticks; tick > 0; --tick) {
        const qint64 at = now - tick * stepMs;
        for (int d = 0; d < databases; ++d) {
            CheckRecord r;
            r.fileName = keys.at(d);
            r.description = names.at(d);
            r.utcMs = at + d;
            // One database in fifty has an hour's outage every third day.
            r.ok = !(d % 50 == 0 && (tick / 12) % 72 == 0);
            r.elapsedMs = r.ok ? int(20 + (tick * 7 + d) % 180) : 0;
            r.errorCode = r.ok ? 0 : 12541;
            r.message = r.ok ? QStringLiteral("Database %1 is running fine").arg(r.description)
                             : QStringLiteral("ORA-12541: TNS:no listener");
            r.host = QStringLiteral("host%1").arg(d % 97);
            batch.append(r);
            // The last day goes as the monitor sends it.
            const bool lastDay = tick <= 24 * 12;
            if (batch.size() == (lastDay ? liveRows : bulkRows))
                send(lastDay ? live : bulk);
        }
        if (tick % (24 * 12) == 0)
            std::fprintf(stderr, "\r%lld of %lld checks written", rows, ticks * databases);
    }
    if (!batch.isEmpty())
        send(live);
    std::fprintf(stderr, "\n");

    std::printf("checks: %lld (%d databases, %d days), file %.0f MB\n", rows, databases, days,
                double(QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size()) / 1e6);
    const struct {
        const Cost &cost;
        QString what;
    } costs[] = {{bulk, QStringLiteral("filling, batches of %1").arg(bulkRows)},
                 {live, QStringLiteral("last day, batches of %1").arg(liveRows)}};
    for (const auto &c : costs) {
        if (c.cost.rows > 0)
            std::printf("insert (%s): %.2f us per check (%.2f us processor time)\n", qPrintable(c.what),
                        double(c.cost.ns) / 1000.0 / double(c.cost.rows),
                        double(c.cost.cpuNs) / 1000.0 / double(c.cost.rows));
    }

    // What the window does when it opens: one connection reads the hourly
    // counts and the open outages, and every row asks for its figures.
    timer.start();
    qint64 cpu = CpuNs();
    CKRVHistoryStore reader(path);
    reader.Open(true);
    CKRVHistoryStats stats;
    stats.Load(reader.Hours(CKRVHistoryStats::MonthStartMs(now), CKRVHistoryStats::DayStartMs(now)),
               reader.OpenOutages());
    double sum = 0;
    for (const QString &key : std::as_const(keys))
        sum += stats.Figures(key, now).uptime30d;
    std::printf("columns at start: %.0f ms (%.0f ms processor time; mean 30-day uptime %.3f %%)\n",
                double(timer.nsecsElapsed()) / 1e6, double(CpuNs() - cpu) / 1e6, sum / databases);

    // What the history thread does every hour: the sums before the last day
    // read again, and taken over by the figures.
    timer.start();
    cpu = CpuNs();
    const qint64 later = now + 3600000;
    stats.LoadOlderHours(
        reader.Hours(CKRVHistoryStats::MonthStartMs(later), CKRVHistoryStats::DayStartMs(later)), later);
    std::printf("hourly reload of the sums: %.0f ms (%.0f ms processor time)\n",
                double(timer.nsecsElapsed()) / 1e6, double(CpuNs() - cpu) / 1e6);

    timer.start();
    cpu = CpuNs();
    const QList<ReportRow> report = reader.Report(now - qint64(days) * 24 * 3600000);
    std::printf("report over %d days: %.0f ms (%.0f ms processor time; %lld rows)\n", days,
                double(timer.nsecsElapsed()) / 1e6, double(CpuNs() - cpu) / 1e6, qint64(report.size()));

    timer.start();
    cpu = CpuNs();
    const qsizetype shown = reader.Checks(keys.constFirst(), now - qint64(days) * 24 * 3600000).size();
    std::printf("one database's checks over %d days: %.0f ms (%.0f ms processor time; %lld checks)\n", days,
                double(timer.nsecsElapsed()) / 1e6, double(CpuNs() - cpu) / 1e6, qint64(shown));
    return 0;
}
