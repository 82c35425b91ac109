#pragma once

#include "core/storage/DatabaseFacts.h"

#include <QMetaType>
#include <QString>

// One finished check as the history keeps it. Times are UTC milliseconds
// since the epoch.
struct CheckRecord {
    // The database's key in the history: the absolute path of its .dvx file,
    // "/srv/dorvex/dc1/PROD.dvx" (CKRVHistoryStore::KeyFor).
    QString fileName;
    QString description;
    qint64 utcMs = 0;
    qint32 elapsedMs = 0;
    bool ok = false;
    qint32 errorCode = 0;
    QString message;
    QString host;
    // The database's run of failed checks as the alert policy left it after
    // this check (tagDVXARRAY::outage), so that a restart can go on with
    // it: failures in a row, whether they count as an outage, and the last
    // outage mail. A failed check with failures 0 belongs to no run (it
    // locked the database); -1 means not counted by the caller, and the
    // history counts the run itself.
    qint32 failures = -1;
    bool confirmed = false;
    qint64 lastMailUtcMs = 0;
    // What answered a successful check; the history keeps the latest of
    // each database (CKRVHistoryStore::LastSeen).
    DatabaseFacts seen;
    // Made inside a maintenance window: its failure was planned, and counts
    // apart from the others in the report.
    bool planned = false;
};

// A database's run of failed checks that has not ended, as the history
// keeps it: what a restart needs to go on with the outage.
struct OpenOutage {
    qint64 sinceUtcMs = 0; // the first failed check; 0 = none open
    qint32 failures = 0;   // failed checks in a row
    bool confirmed = false;
    qint64 lastMailUtcMs = 0; // 0 = none
};

// One run of failed checks: from the first failure to the next success.
struct OutageRecord {
    qint64 startMs = 0;
    qint64 endMs = 0; // 0 while the database is still down
};

// One database's line of the report over a window.
struct ReportRow {
    QString description;
    QString folder; // of the database's file; empty when it was never claimed
    qint64 checks = 0;
    // Failed checks outside maintenance windows: the uptime counts these.
    qint64 failures = 0;
    // Failed checks inside a maintenance window.
    qint64 plannedFailures = 0;
    double uptimePercent = 0;
    double meanMs = 0; // of the successful log-ons; 0 when there was none
    double p95Ms = 0;
    qint64 outages = 0; // outages that began inside the window
};

// The checks of one database within one UTC hour, as the list's uptime and
// average columns need them.
struct HourBucket {
    QString fileName; // the database's key
    qint64 hour = 0;  // utcMs / 3600000
    qint32 checks = 0;
    qint32 failures = 0;
    qint32 planned = 0; // of the failures, those inside a maintenance window
    qint64 okMs = 0;    // summed log-on time of the successful checks
};

Q_DECLARE_METATYPE(CheckRecord)
