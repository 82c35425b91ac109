#pragma once

#include <QString>

// What answered a check: the facts the probe helper reads after a successful
// log-on. Every field is empty when the server did not say (an older server
// without the parameter, no right to read v$database).
struct DatabaseFacts {
    QString instance;  // USERENV INSTANCE_NAME
    QString host;      // USERENV SERVER_HOST
    QString dbName;    // USERENV DB_NAME
    QString container; // USERENV CON_NAME: CDB$ROOT or the PDB
    QString role;      // USERENV DATABASE_ROLE: PRIMARY, PHYSICAL STANDBY, ...
    QString openMode;  // v$database OPEN_MODE: READ WRITE, MOUNTED, ...
    QString release;   // the server's release, "19.3"

    bool IsEmpty() const
    {
        return instance.isEmpty() && host.isEmpty() && dbName.isEmpty() && container.isEmpty() &&
               role.isEmpty() && openMode.isEmpty() && release.isEmpty();
    }
    bool operator==(const DatabaseFacts &) const = default;
};
