// The check history at scale: N databases (default 1,000) checked every 5
// minutes for D days (default 30; 8.6 million checks at the defaults).
// Prints the cost of writing one check in the monitor's batches, the time
// the window needs for its history columns at start (reading the hourly
// counts and the open outages, then every database's figures) and the time
// of `dorvexctl report` over the whole period.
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
    const int batchRows = 500; // as CKRVHistory sends them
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

    QStringList names;
    for (int d = 0; d < databases; ++d)
        names << QStringLiteral("Database %1").arg(d, 4, 10, QLatin1Char('0'));

    QElapsedTimer timer;
    qint64 writeNs = 0;
    qint64 writeCpuNs = 0;
    qint64 rows = 0;
    QList<CheckRecord> batch;
    batch.reserve(batchRows);
    auto send = [&] {
        timer.start();
        const qint64 cpu = CpuNs();
        if (!store.Append(batch)) {
            std::fprintf(stderr, "%s\n", qPrintable(store.LastError()));
            std::exit(1);
        }
        writeCpuNs += CpuNs() - cpu;
        writeNs += timer.nsecsElapsed();
        rows += batch.size();
        batch.clear();
    };
    for (qint64 tick = ticks; tick > 0; --tick) {
        const qint64 at = now - tick * stepMs;
        for (int d = 0; d < databases; ++d) {
            CheckRecord r;
            r.fileName = names.at(d) + QStringLiteral(".dvx");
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
            if (batch.size() == batchRows)
                send();
        }
        if (tick % (24 * 12) == 0)
            std::fprintf(stderr, "\r%lld of %lld checks written", rows, ticks * databases);
    }
    if (!batch.isEmpty())
        send();
    std::fprintf(stderr, "\n");

    std::printf("checks: %lld (%d databases, %d days), file %.0f MB\n", rows, databases, days,
                double(QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size()) / 1e6);
    std::printf("insert: %.2f us per check (%.2f us processor time), in batches of %d\n",
                double(writeNs) / 1000.0 / double(rows), double(writeCpuNs) / 1000.0 / double(rows),
                batchRows);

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
    for (const QString &name : std::as_const(names))
        sum += stats.Figures(name + QStringLiteral(".dvx"), now).uptime30d;
    std::printf("columns at start: %.0f ms (%.0f ms processor time; mean 30-day uptime %.3f %%)\n",
                double(timer.nsecsElapsed()) / 1e6, double(CpuNs() - cpu) / 1e6, sum / databases);

    timer.start();
    cpu = CpuNs();
    const QList<ReportRow> report = reader.Report(now - qint64(days) * 24 * 3600000);
    std::printf("report over %d days: %.0f ms (%.0f ms processor time; %lld rows)\n", days,
                double(timer.nsecsElapsed()) / 1e6, double(CpuNs() - cpu) / 1e6, qint64(report.size()));
    return 0;
}
