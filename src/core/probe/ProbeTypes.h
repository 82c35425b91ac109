#pragma once

#include "core/storage/DatabaseFacts.h"

#include <QMetaType>
#include <QString>

// The copy of one database's data that a probe works on. Filled by the
// scheduler from the list entry when the check starts; the probe never sees
// the list itself.
struct ProbeParams {
    qint32 probeId = -1;
    QString description;
    QString userName;
    QString password; // plain text, only while the check runs
    QString dbName;   // Oracle connect identifier
    QString serverName;
    bool detectHost = false; // serverName is empty: find the host
    // password holds the stored (cloaked) text; the probe uncloaks it on its
    // own thread when its turn comes.
    bool passwordCloaked = false;
};

// The outcome of one check, handed back to the UI thread by value.
struct ProbeResult {
    double elapsedMs = 0;       // the log-on alone, in milliseconds
    qint32 errorCode = 0;       // Oracle error number; 0 = logged on
    QString message;            // what the Message column shows
    QString detectedHost;       // empty when not detected
    bool clientMissing = false; // no usable Oracle client: the check could not run
    // The text of the failure mail, empty for none. Queued by whoever takes
    // the result over, so the result is out before the mail server is asked.
    QString mailText;
    // The check's log line (kind LOG_INFO, LOG_ERROR, ...); empty for none.
    int logKind = 0;
    QString logLine;
    // A log-on that succeeded with a warning (ORA-28002: the password will
    // expire): its number; the text is in message.
    qint32 warningCode = 0;
    // Why a failure happened (CKRVFailureClass::Name: "listener",
    // "account", ...); empty on success.
    QString failureClass;
    // What answered a successful log-on (empty where the server did not say).
    DatabaseFacts facts;
};

Q_DECLARE_METATYPE(ProbeParams)
Q_DECLARE_METATYPE(ProbeResult)

// Registers both types for queued signals; cheap, call it as often as needed.
void RegisterProbeTypes();
