// Loads a folder of 10,000 records into the monitor list and compares the
// time with the floor: listing the folder and reading the same files' bytes.
#include "core/storage/CKRVDvxArray.h"
#include "core/storage/CKRVDvxFile.h"
#include "core/storage/CKRVSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Returns the upper middle of the sorted copy: for the 7 rounds used here it is index 3, the
// fourth smallest time, so one slow or fast outlier does not move it.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Sets the floor: lists the same *.dvx files and reads each one whole, summing their sizes; a file
// that fails to open adds nothing.
qint64 ReadAllBytes(const QString &folder)
{
    qint64 total = 0;
    QDir dir(folder);
    dir.setNameFilters({QStringLiteral("*.dvx")});
    for (const QString &name : dir.entryList(QDir::Files)) {
        QFile file(folder + QLatin1Char('/') + name);
        if (file.open(QIODevice::ReadOnly))
            total += file.readAll().size();
    }
    return total;
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    // Set before QCoreApplication exists, so the settings written below go under the temporary
    // folder.
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    QCoreApplication app(argc, argv);
    // A non-numeric argument reads as 0 records.
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    const int rounds = 7;

    const QString folder = home.path() + QStringLiteral("/dvx");
    QDir().mkpath(folder);
    CKRVSettings::WriteText(CKRVSettings::dvxfileLocation, folder);
    for (int i = 0; i < count; ++i) {
        CKRVDvxFile record;
        record.dbName = QStringLiteral("DB%1.example.com").arg(i);
        record.userName = QStringLiteral("monitor");
        record.password = QString(64, QLatin1Char('A'));
        record.interval = 5;
        record.serverName = QStringLiteral("host%1").arg(i % 97);
        record.recipients = {{QStringLiteral("dba@example.com"), QStringLiteral("dba@example.com"), 0}};
        // Numbers are zero-padded to five digits, e.g. 42 gives "Database 00042.dvx", so the names
        // sort in numeric order.
        record.Write(folder + QStringLiteral("/Database %1.dvx").arg(i, 5, 10, QLatin1Char('0')));
    }

    std::vector<double> floorMs, loadMs;
    int loaded = 0;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer timer;
        timer.start();
        const qint64 bytes = ReadAllBytes(folder);
        floorMs.push_back(timer.nsecsElapsed() / 1e6);
        Q_UNUSED(bytes);

        // A fresh list each round, so no round reuses the records loaded by the one before.
        CKRVDvxArray list;
        timer.restart();
        // Only the last round's count is kept; it is printed beside count to show how many records
        // were loaded.
        loaded = list.LoadFolder(folder, false).size();
        loadMs.push_back(timer.nsecsElapsed() / 1e6);
    }

    const double floor = Median(floorMs);
    const double load = Median(loadMs);
    std::printf("records: %d (loaded %d), median of %d rounds\n", count, loaded, rounds);
    std::printf("read bytes only: %8.2f ms\n", floor);
    std::printf("folder load:     %8.2f ms (%.2f us per record)\n", load, load * 1000.0 / count);
    // For example, a load of 30 ms against a 10 ms floor prints 3.00.
    std::printf("ratio:           %8.2f x the floor\n", load / floor);
    return 0;
}
