// Scheduler throughput: 10,000 enabled databases on the Oracle client
// simulator, every log-on succeeding at once. Prints, for the first run (host
// detection and the host written into every file) and a later run (hosts
// known), the time from Run() until every result has been applied, the time
// per check, the peak number of threads and the peak resident memory.
//
//   bench_scheduler [DATABASES]     (default 10000)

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
#include <QTimeZone>

#include <cstdio>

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
        file.write("[*]\nterminal = UNKNOWN\nprogram = oracle@benchhost (PMON)\n");
    }
    qputenv("DORVEX_OCISIM_SCENARIO", scenario.toLocal8Bit());

    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Korvanta"));
    QCoreApplication::setApplicationName(QStringLiteral("dorvex"));
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;

    const QString folder = home.path() + QStringLiteral("/dvx");
    QDir().mkpath(folder);
    CKRVSettings::WriteText(CKRVSettings::dvxfileLocation, folder);
    CKRVSettings::WriteInt(CKRVSettings::showMessages, 1); // no success lines to log

    const QString password = CKRVCloack().Cloak(QStringLiteral("tiger"));
    for (int i = 0; i < count; ++i) {
        CKRVDvxFile record;
        record.description = QStringLiteral("DB%1").arg(i, 5, 10, QLatin1Char('0'));
        record.dbName = record.description;
        record.userName = QStringLiteral("scott");
        record.password = password;
        record.interval = 5;
        if (record.Write(folder + QLatin1Char('/') + record.description + QStringLiteral(".dvx")) != 0)
            return 1;
    }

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
