#pragma once

#include "core/probe/ProbeTypes.h"
#include "core/storage/DatabaseFacts.h"

#include <QList>
#include <QString>

// What a successful check says beyond "up": the warning state (a slow
// log-on, a primary not open READ WRITE) and what changed since the last
// success (the role, the open mode, the instance, the host). Pure: the
// decision (CKRVCheckDecision) turns these into the entry's state and its
// notices.
class CKRVOracleNotices {
public:
    // One change worth a notice, with the kind of alert it raises
    // (kind: OracleDatabaseRoleChanged, OracleDatabaseNotReadWrite,
    // OracleDatabaseReadWrite, OracleInstanceChanged, OracleHostChanged,
    // OracleSlowLogon, OracleLogonInTime).
    struct Notice {
        QString kind;
        QString text;
    };

    // A primary that answers but is not open READ WRITE (mounted, read
    // only, a PDB left mounted). Unknown modes and roles are no warning.
    static bool PrimaryNotReadWrite(const DatabaseFacts &facts);
    // The warning state's text for a log-on that took elapsedMs and found
    // facts; empty when there is none. slowLogonMs 0 is off.
    static QString Warning(const DatabaseFacts &facts, double elapsedMs, int slowLogonMs);
    // The facts in one line: "instance sales1 on dbhost1, PRIMARY, READ
    // WRITE, container SALESPDB, release 19.3", leaving out what is empty.
    static QString Describe(const DatabaseFacts &facts);
    // Whether a log-on of elapsedMs is slow under slowLogonMs (0: off).
    static bool IsSlow(double elapsedMs, int slowLogonMs);

    // The notices of the change from the last success (before, wasSlow) to
    // this one, each once, in the order role, open mode, instance, host,
    // slow log-on. A fact empty on either side (an older server, a first
    // check) changes nothing.
    static QList<Notice> Changes(const QString &description, const QString &dbName,
                                 const DatabaseFacts &before, bool wasSlow, const DatabaseFacts &now,
                                 double elapsedMs, int slowLogonMs);
};
