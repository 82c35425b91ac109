// Reads settings through CKRVOptionHandler the way the checks do, from one or
// more threads, and prints the time per read. Run it under `strace -c -f` to
// count the system calls the reads cost.
#include "core/storage/CKRVOptionHandler.h"
#include "core/storage/CKRVSettings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <thread>
#include <vector>

namespace {

// The getters one check calls, in turn.
int ReadOne(CKRVOptionHandler &options, int i)
{
    switch (i % 4) {
    case 0:
        return options.GetProbeTimeout();
    case 1:
        return options.GetShowMessages();
    case 2:
        return options.GetIndicateOk();
    default:
        return options.GetRetrySeconds();
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    QCoreApplication app(argc, argv);
    const int reads = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    const int threads = argc > 2 ? qMax(1, QByteArray(argv[2]).toInt()) : 1;

    // A settings file of a realistic size.
    CKRVSettings::WriteInt(CKRVSettings::probeTimeout, 30);
    CKRVSettings::WriteInt(CKRVSettings::retrySeconds, 45);
    CKRVSettings::WriteText(CKRVSettings::mailHostName, QStringLiteral("smtp.example.com"));
    CKRVSettings::WriteText(CKRVSettings::dvxfileLocation, home.path());

    QElapsedTimer timer;
    timer.start();
    std::vector<std::thread> pool;
    std::vector<long long> sums(threads, 0);
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&sums, t, threads, reads] {
            CKRVOptionHandler options;
            for (int i = t; i < reads; i += threads)
                sums[t] += ReadOne(options, i);
        });
    }
    for (std::thread &thread : pool)
        thread.join();
    const double ms = timer.nsecsElapsed() / 1e6;

    long long sum = 0;
    for (long long s : sums)
        sum += s;
    std::printf("reads: %d on %d thread(s), checksum %lld\n", reads, threads, sum);
    std::printf("total: %10.2f ms\nper read: %7.3f us\n", ms, ms * 1000.0 / reads);
    return 0;
}
