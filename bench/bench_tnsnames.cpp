// Reads generated tnsnames.ora texts of growing size and prints the time per
// thousand entries, which stays flat when the reader is linear: once with one
// entry over several lines, once with the whole file on a single line.
#include "core/tnsnames/TnsnamesReader.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QString Generate(int count, bool oneLine)
{
    QString text;
    const QString separator = oneLine ? QStringLiteral(" ") : QStringLiteral("\n");
    for (int i = 0; i < count; ++i) {
        if (!oneLine)
            text += QStringLiteral("# entry %1 (generated\n").arg(i);
        text +=
            QStringLiteral("DB%1.WORLD =%2 (DESCRIPTION =%2 (ADDRESS_LIST = (ADDRESS = (PROTOCOL = TCP)"
                           "(HOST = host%1.example.com)(PORT = 1521)))%2 (CONNECT_DATA = (SERVER = DEDICATED)"
                           "(SERVICE_NAME = svc%1.example.com)))%2")
                .arg(i)
                .arg(separator);
    }
    return text;
}

double MedianMs(const QString &text, int expected)
{
    std::vector<double> runs;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer timer;
        timer.start();
        const int found = ParseTnsnamesText(text).size();
        runs.push_back(timer.nsecsElapsed() / 1e6);
        if (found != expected)
            std::fprintf(stderr, "expected %d entries, found %d\n", expected, found);
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    std::printf("%-10s %8s %10s %12s %14s\n", "layout", "entries", "MB", "median ms", "ms/1000 entries");
    for (bool oneLine : {false, true}) {
        for (int count : {1000, 10000, 100000}) {
            const QString text = Generate(count, oneLine);
            const double ms = MedianMs(text, count);
            std::printf("%-10s %8d %10.1f %12.1f %14.2f\n", oneLine ? "one line" : "lines", count,
                        text.size() / 1e6, ms, ms * 1000.0 / count);
        }
    }
    return 0;
}
