// Adds 1,000,000 lines to the log pane and prints what a line costs near the
// start and near the end, when the pane is at its cap (logPaneLines, 100,000
// by default) and trims its oldest lines, and the memory it holds then.
//
//   bench_logpane [lines]     (offscreen unless QT_QPA_PLATFORM says otherwise)
//
// "batched": lines added in bursts of 100 with the event loop (layout and
// painting of the shown pane) run after each burst; "alone": one line, then
// the event loop, as a line that arrives on its own during a quiet run.

#include "gui/view/CKRVLogModel.h"
#include "gui/view/CKRVSchemaBar.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTableView>

#include <cstdio>
#include <unistd.h>

static double ResidentMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

static QString Line(qint64 n)
{
    // As long as a typical probe line.
    return QStringLiteral("[Database %1] Database ORCL%2 reports ORA-12541: TNS:no listener!")
        .arg(n % 97)
        .arg(n);
}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const qint64 total = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1000000;
    constexpr int kSample = 10000;
    constexpr int kBurst = 100;
    constexpr int kAlone = 200;

    CKRVSchemaBar pane;
    pane.resize(900, 300);
    pane.show();
    QApplication::processEvents();
    const QDateTime now = QDateTime::currentDateTime();
    qint64 added = 0;

    const auto batched = [&](qint64 lines) {
        QElapsedTimer timer;
        timer.start();
        for (qint64 i = 0; i < lines; ++i) {
            pane.AddLine(now, Line(added++), 0);
            if (i % kBurst == kBurst - 1)
                QApplication::processEvents();
        }
        QApplication::processEvents();
        return double(timer.nsecsElapsed()) / double(lines) / 1000.0;
    };
    const auto alone = [&] {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < kAlone; ++i) {
            pane.AddLine(now, Line(added++), 0);
            QApplication::processEvents();
        }
        return double(timer.nsecsElapsed()) / kAlone / 1000.0;
    };

    const double aloneStart = alone();
    const double memoryBefore = ResidentMiB();
    const qint64 linesBefore = added;
    const double batchedStart = batched(kSample);
    batched(total - added - kSample - kAlone);
    const double batchedEnd = batched(kSample);
    const double memoryAfter = ResidentMiB();
    const qint64 linesMeasured = added - linesBefore;
    const double aloneEnd = alone();

    std::printf("lines in the pane:           %lld of %lld added (cap %d)\n",
                static_cast<long long>(pane.LineCount()), static_cast<long long>(added), pane.Model()->Cap());
    std::printf("cost per line, batched:      %.2f us at the start, %.2f us at the end (%d lines each)\n",
                batchedStart, batchedEnd, kSample);
    std::printf("cost per line, alone:        %.1f us at the start, %.1f us at the end (%d lines each)\n",
                aloneStart, aloneEnd, kAlone);
    // Past the cap the resident set stops growing with the lines added.
    std::printf("memory:                      resident set grew %.1f MiB while %lld lines were added\n",
                memoryAfter - memoryBefore, static_cast<long long>(linesMeasured));
    return 0;
}
