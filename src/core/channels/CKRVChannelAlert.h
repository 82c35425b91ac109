#pragma once

#include <QMap>
#include <QString>

// One database's alert as the channels tell it: firing while it is down,
// resolved once it is up again.
struct CKRVChannelAlert {
    bool firing = true;
    // A test alert of "dorvexctl channel test" or the Options page, which no
    // route should take for a real outage.
    bool test = false;
    QString description;
    QString connect;
    QString host;
    QMap<QString, QString> labels; // the database's own labels
    qint64 startsUtcMs = 0;        // the outage's first failed check
    qint64 endsUtcMs = 0;          // resolved: when it was seen up again; 0 while firing
    int errorCode = 0;
    // The failure's class ("listener", "instance", "account", ...); empty
    // when none is known.
    QString reason;
    // A change of what answered (OracleDatabaseRoleChanged, ...), told once;
    // empty for an outage.
    QString kind;
    QString message;
    int failures = 0; // failed checks in a row
    QString monitor;  // the machine that checks
};
