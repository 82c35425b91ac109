#pragma once

#include <QMetaType>
#include <QString>

// One finished check as the history keeps it. Times are UTC milliseconds
// since the epoch.
struct CheckRecord {
    QString fileName; // the database's .dvx file name, "PROD.dvx"
    QString description;
    qint64 utcMs = 0;
    qint32 elapsedMs = 0;
    bool ok = false;
    qint32 errorCode = 0;
    QString message;
    QString host;
};

// One run of failed checks: from the first failure to the next success.
struct OutageRecord {
    qint64 startMs = 0;
    qint64 endMs = 0; // 0 while the database is still down
};

// One database's line of the report over a window.
struct ReportRow {
    QString description;
    qint64 checks = 0;
    qint64 failures = 0;
    double uptimePercent = 0;
    double meanMs = 0; // of the successful log-ons; 0 when there was none
    double p95Ms = 0;
    qint64 outages = 0; // outages that began inside the window
};

// The checks of one database within one UTC hour, as the list's uptime and
// average columns need them.
struct HourBucket {
    QString fileName;
    qint64 hour = 0; // utcMs / 3600000
    qint32 checks = 0;
    qint32 failures = 0;
    qint64 okMs = 0; // summed log-on time of the successful checks
};

Q_DECLARE_METATYPE(CheckRecord)
