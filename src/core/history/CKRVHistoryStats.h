#pragma once

#include "CheckRecord.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

// What the list's history columns show for one database. A figure is -1
// when there is nothing to base it on.
struct HistoryFigures {
    double uptime24h = -1; // percent of the checks that succeeded
    double uptime30d = -1;
    double avgMs24h = -1;   // mean log-on time of the successful checks
    qint64 downSinceMs = 0; // first failure of the current run; 0 = up
};

// The figures of every database, kept in memory per hour so that adding a
// check and reading a row's figures never touch the history file. The
// windows are counted in whole UTC hours: "24h" is the current hour and the
// 23 before it, "30d" the current hour and the 719 before it.
//
// What it keeps per database is bounded: the hours of the last two days and
// of the window's oldest day, and the whole days in between as one sum each
// (read from the file, and read again every hour: LoadOlderHours), at most
// 30 days back.
class CKRVHistoryStats {
public:
    // Merges counts read from the file with what was added meanwhile. A
    // database that already had a check added keeps its own "down since".
    void Load(const QList<HourBucket> &hours, const QHash<QString, qint64> &openOutages);
    void LoadHours(const QList<HourBucket> &hours);
    // The file's sums of the hours before the last day (DetailStartHour)
    // replace what was kept of them; the later hours, kept since the start,
    // stay as they are. Buckets from the last day on are ignored.
    void LoadOlderHours(const QList<HourBucket> &hours, qint64 nowUtcMs);
    // The open outages read from the file, whole; a database that already
    // had a check added (or its outage ended) keeps its own.
    void LoadOutages(const QHash<QString, OpenOutage> &openOutages);
    // A check, at the clock's nowUtcMs (which may disagree with its stamp).
    void Add(const CheckRecord &record, qint64 nowUtcMs);
    // The database's open outage ended without a success (it was disabled).
    void EndOutage(const QString &fileName);
    // The database's open outage; sinceUtcMs 0 when there is none.
    OpenOutage Outage(const QString &fileName) const;
    // The database's figures go with it to its new file name, merged with
    // what that name held before.
    void Rename(const QString &oldFileName, const QString &newFileName);
    // A database kept under its bare file name was claimed for a folder
    // (CKRVHistoryStore::Claim): its figures go to its key, merged with what
    // this run added there, which keeps its own "down since".
    void Claim(const QString &bareName, const QString &key);
    HistoryFigures Figures(const QString &fileName, qint64 nowUtcMs) const;
    // Every database with figures.
    QStringList Files() const { return m_files.keys(); }
    // Where the hours that Load() needs begin: the oldest hour of the 30-day
    // window, and the oldest of the 24-hour one.
    static qint64 MonthStartMs(qint64 nowUtcMs);
    static qint64 DayStartMs(qint64 nowUtcMs);
    // The first hour that the file's Hours() gives one by one at the end of
    // the window: the start of the UTC day of DayStartMs().
    static qint64 DetailStartHour(qint64 nowUtcMs);
    void Clear() { m_files.clear(); }

private:
    struct Counts {
        qint64 checks = 0;
        qint64 failures = 0;
        qint64 planned = 0; // failures inside a maintenance window
        qint64 okMs = 0;
    };
    // An hour, or a whole day summed under its first hour.
    struct Bucket {
        qint64 hour = 0;
        Counts counts;
    };
    struct PerFile {
        std::vector<Bucket> hours; // ascending by hour
        OpenOutage outage;
        bool added = false;
    };
    static Counts &At(PerFile &file, qint64 hour);
    static void Merge(PerFile &into, const PerFile &from);
    void Trim(PerFile &file, qint64 nowHour);

    QHash<QString, PerFile> m_files;
};
