// Scheduler throughput: 10,000 enabled databases on the Oracle client
// simulator, every log-on succeeding at once. Prints, for the first run (host
// detection and the host written into every file) and a later run (hosts
// known), the time from Run() until every result has been applied, the time
// per check, the peak number of threads and the peak resident memory.
//
//   bench_scheduler [DATABASES]     (default 10000)
//
// With --parallel: 1,000 databases whose log-on takes 50 ms, 20 of them
// hanging past the give-up bound (probeTimeout 5 s + 5 s), one full round
// with parallelChecks 1, 4 and 16, against the floor of that round: the
// log-ons' time and the bounded hangs shared among the workers.
//
//   bench_scheduler --parallel [DATABASES]     (default 1000)

#include "core/probe/CKRVDbUpProbe.h"
#include "core/probe/CKRVProbeWorker.h"
#include "core/probe/CKRVScheduler.h"
#include "core/storage/CKRVCloack.h"
#include "core/storage/CKRVDvxArray.h"
#include "core/storage/CKRVDvxFile.h"
#include "core/storage/CKRVSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

// A field of /proc/self/status ("Threads", "VmHWM" in kB), 0 when unknown.
long StatusField(const char *name)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray key = QByteArray(name) + ':';
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

struct Figures {
    double totalMs = 0;
    double runMs = 0; // Run() itself: every probe started
    long peakThreads = 0;
    int applied = 0;
};

Figures MeasureRun(CKRVScheduler &scheduler, int expected)
{
    Figures figures;
    QObject context;
    QObject::connect(&scheduler, &CKRVScheduler::resultHandled, &context, [&](int, bool applied) {
        figures.applied += applied ? 1 : 0;
        if (figures.applied % 500 == 0)
            figures.peakThreads = qMax(figures.peakThreads, StatusField("Threads"));
    });
    QElapsedTimer timer;
    timer.start();
    scheduler.Run();
    figures.runMs = double(timer.nsecsElapsed()) / 1e6;
    figures.peakThreads = qMax(figures.peakThreads, StatusField("Threads"));
    while (figures.applied < expected)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    figures.totalMs = double(timer.nsecsElapsed()) / 1e6;
    return figures;
}

void Print(const char *what, const Figures &f, int count)
{
    std::printf("%-34s %9.1f ms total  %8.1f us/check  (Run() %.1f ms)  peak threads %ld  applied %d\n", what,
                f.totalMs, f.totalMs * 1000.0 / count, f.runMs, f.peakThreads, f.applied);
}

bool WriteRecords(const QString &folder, int count, const std::function<QString(int)> &dbName,
                  const QString &serverName = QString())
{
    const QString password = CKRVCloack().Cloak(QStringLiteral("tiger"));
    for (int i = 0; i < count; ++i) {
        CKRVDvxFile record;
        record.description = QStringLiteral("DB%1").arg(i, 5, 10, QLatin1Char('0'));
        record.dbName = dbName(i);
        record.userName = QStringLiteral("scott");
        record.password = password;
        record.interval = 5;
        record.serverName = serverName;
        if (record.Write(folder + QLatin1Char('/') + record.description + QStringLiteral(".dvx")) != 0)
            return false;
    }
    return true;
}

// One full round per number of workers; every result counts, hung or not.
int RunParallel(const QString &folder, int count)
{
    constexpr int kLogonMs = 50;
    constexpr int kHungEvery = 50; // 20 of 1,000
    constexpr int kProbeTimeout = 5;
    const int hung = count / kHungEvery;
    // Hosts known: a round as it runs day after day, without the first
    // round's host detection and file writes.
    if (!WriteRecords(
            folder, count,
            [](int i) {
                return i % kHungEvery == kHungEvery / 2 ? QStringLiteral("HANG") : QStringLiteral("DB%1").arg(i);
            },
            QStringLiteral("benchhost")))
        return 1;
    CKRVSettings::WriteInt(CKRVSettings::probeTimeout, kProbeTimeout);
    const int boundMs = CKRVProbeWorker::BoundSec() * 1000;

    std::printf("databases %d, %d of them hanging; log-on %d ms; give-up bound %d ms\n", count, hung,
                kLogonMs, boundMs);
    std::printf("%-8s %10s %10s %7s %13s %14s\n", "workers", "round s", "floor s", "ratio", "peak threads",
                "VmHWM kB");
    for (int workers : {1, 4, 16}) {
        CKRVSettings::WriteInt(CKRVSettings::parallelChecks, workers);
        CKRVDvxArray list;
        list.LoadFolder(folder, false);
        CKRVScheduler scheduler(list);
        int handled = 0;
        long peakThreads = StatusField("Threads");
        QObject::connect(&scheduler, &CKRVScheduler::resultHandled, [&handled](int, bool) { ++handled; });
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout,
                         [&peakThreads] { peakThreads = qMax(peakThreads, StatusField("Threads")); });
        sampler.start(100);
        QElapsedTimer timer;
        timer.start();
        scheduler.Run();
        while (handled < count)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        const double roundSec = double(timer.nsecsElapsed()) / 1e9;
        const double floorSec = (double(count - hung) * kLogonMs + double(hung) * boundMs) / 1000.0 / workers;
        std::printf("%-8d %10.1f %10.1f %7.2f %13ld %14ld\n", workers, roundSec, floorSec,
                    roundSec / floorSec, peakThreads, StatusField("VmHWM"));
        std::fflush(stdout);
        scheduler.Stop();
        // The stuck log-ons of this round end before the next one starts.
        while (CKRVDbUpProbe::InFlight() > 0)
            QThread::msleep(100);
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/dorvex-bench-XXXXXX"));
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit());
    qputenv("DORVEX_OCI_LIBRARY", DORVEX_OCISIM_PATH);
    const QString scenario = home.path() + QStringLiteral("/scenario.ini");
    {
        QFile file(scenario);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        // A hang outlasts the give-up bound of --parallel (10 s).
        file.write(
            "[HANG]\nhang = 12000\nhangAt = attach\n[*]\nterminal = UNKNOWN\nprogram = oracle@benchhost "
            "(PMON)\n");
        if (argc > 1 && QByteArray(argv[1]) == "--parallel")
            file.write("delay = 50\n");
    }
    qputenv("DORVEX_OCISIM_SCENARIO", scenario.toLocal8Bit());

    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Korvanta"));
    QCoreApplication::setApplicationName(QStringLiteral("dorvex"));
    const bool parallel = argc > 1 && QByteArray(argv[1]) == "--parallel";
    const int countArg = parallel ? 2 : 1;
    const int count = argc > countArg ? QByteArray(argv[countArg]).toInt() : parallel ? 1000 : 10000;

    const QString folder = home.path() + QStringLiteral("/dvx");
    QDir().mkpath(folder);
    CKRVSettings::WriteText(CKRVSettings::dvxfileLocation, folder);
    CKRVSettings::WriteInt(CKRVSettings::showMessages, 1); // no success lines to log
    if (parallel)
        return RunParallel(folder, count);

    if (!WriteRecords(folder, count,
                      [](int i) { return QStringLiteral("DB%1").arg(i, 5, 10, QLatin1Char('0')); }))
        return 1;

    CKRVDvxArray list;
    QElapsedTimer loadTimer;
    loadTimer.start();
    list.LoadFolder(folder, false);
    std::printf("databases %d, folder load %.1f ms, threads before the first run %ld\n", list.GetCount(),
                double(loadTimer.nsecsElapsed()) / 1e6, StatusField("Threads"));

    CKRVScheduler scheduler(list);
    QDateTime now = QDateTime::currentDateTimeUtc();
    scheduler.SetClock([&now] { return now; });

    Print("first run (host detected, written)", MeasureRun(scheduler, count), count);
    now = now.addSecs(5 * 60);
    Print("later run (host known)", MeasureRun(scheduler, count), count);
    std::printf("peak memory (VmHWM) %ld kB\n", StatusField("VmHWM"));
    return 0;
}
