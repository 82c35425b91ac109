#pragma once

#include "CheckRecord.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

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
// 23 before it.
class CKRVHistoryStats {
public:
    // Merges counts read from the file with what was added meanwhile. A
    // database that already had a check added keeps its own "down since".
    void Load(const QList<HourBucket> &hours, const QHash<QString, qint64> &openOutages);
    void LoadHours(const QList<HourBucket> &hours);
    // The open outages read from the file, whole; a database that already
    // had a check added (or its outage ended) keeps its own.
    void LoadOutages(const QHash<QString, OpenOutage> &openOutages);
    void Add(const CheckRecord &record);
    // The database's open outage ended without a success (it was disabled).
    void EndOutage(const QString &fileName);
    // The database's open outage; sinceUtcMs 0 when there is none.
    OpenOutage Outage(const QString &fileName) const;
    // The database's figures go with it to its new file name, merged with
    // what that name held before.
    void Rename(const QString &oldFileName, const QString &newFileName);
    HistoryFigures Figures(const QString &fileName, qint64 nowUtcMs) const;
    // Where the hours that Load() needs begin: the oldest hour of the 30-day
    // window, and the oldest of the 24-hour one.
    static qint64 MonthStartMs(qint64 nowUtcMs);
    static qint64 DayStartMs(qint64 nowUtcMs);
    void Clear() { m_files.clear(); }

private:
    struct Counts {
        qint64 checks = 0;
        qint64 failures = 0;
        qint64 okMs = 0;
    };
    struct PerFile {
        QMap<qint64, Counts> hours;
        OpenOutage outage;
        bool added = false;
    };
    void Trim(PerFile &file, qint64 nowHour);

    QHash<QString, PerFile> m_files;
};
