#pragma once

#include "CKRVAlertPolicy.h"

#include "core/probe/ProbeTypes.h"
#include "core/storage/CKRVDvxArray.h"

#include <QList>
#include <QString>

// What one check's result means for its database, decided apart from doing
// it: the entry as it is to be stored, and the effects that carry the result
// out (file writes, log lines, signals, mails), in the order they happen.
// Decide reads no settings, no clock and no file, so every case of the alert
// policy, the automatic lock and the notices is a row of a table; the
// scheduler's runner (CKRVScheduler::OnProbeFinished) does the effects.
struct CKRVCheckDecision {
    // Everything Decide needs to know of the settings.
    struct Settings {
        CKRVAlertPolicy::Settings alert;
        bool lockOnInvalidPw = false;
        // A successful log-on slower than this is the warning state; 0 off.
        int slowLogonMs = 0;
        // The current values of the settings a decision on result reads:
        // the automatic lock's only for a refused password (ORA-01017),
        // since nothing else asks for it and this is read for every check.
        static Settings Read(const ProbeResult &result);
    };

    struct Effect {
        enum Kind {
            // Set the disabled flag in the file at path (never cleared).
            // Always the first effect: when it cannot be written, the runner
            // decides again with its error and carries out that decision.
            LockFile,
            // Write text as the host into the file at path, unless the file
            // has one already or does not read completely.
            WriteHost,
            // Store entry in the list, in place of the one Decide was given.
            // Every write to a file comes before it, every signal after it.
            StoreEntry,
            // Log text at level (LOG_INFO, LOG_ERROR, LOG_NOTICE).
            Log,
            // entryChanged(entry.description)
            EntryChanged,
            // resultTaken(entry, result)
            ResultTaken,
            // Withdraw the waiting mail mailId: the recovery supersedes it.
            WithdrawMail,
            // Queue text as a mail of mailKind (CKRVMailQueue::Kind) to the
            // recipients of the file at path, tried again until the server
            // takes it when retry is set. With outageMail it goes under the
            // id the runner records in the entry's outage.pendingMail.
            QueueMail,
            // alertRaised(entry.description, entry.dbName, alertKind, text):
            // the database changed its state (CKRVAlertPolicy::AlertKind);
            // text is the error, or how long an ended outage lasted.
            Alert,
            // Tell the channels of the folder of the file at path (see
            // Channel) of the outage, with text as its error, or of a
            // change of what answered, with text as its notice.
            ChannelAlert,
        };
        Kind kind = Log;
        int level = 0;
        QString text;
        QString path;
        int mailKind = 0;
        bool retry = false;
        bool outageMail = false;
        quint64 mailId = 0;
        int alertKind = 0;
        // ChannelAlert: Alertmanager hears of every confirmed failure and
        // every recovery (it removes duplicates and repeats itself);
        // webhooks only when the mail's decisions send a mail. A notice of
        // what answered changing (kind set) goes to both, once.
        struct Channel {
            bool firing = true;
            bool alertmanager = false;
            bool webhooks = false;
            qint64 sinceUtcMs = 0; // the outage's start
            int errorCode = 0;
            int failures = 0;
            // The failure's class ("listener", "account", ...).
            QString reason;
            // The notice's alertname (OracleDatabaseRoleChanged, ...);
            // empty for an outage.
            QString kind;
        } channel;
        QString failureClass; // a failure mail's, for its subject
        // A notice of what answered changing (a Log effect): its alert's
        // name, OracleDatabaseRoleChanged and so on (CKRVOracleNotices).
        QString alertName;
    };

    // resultHandled's applied: the result was taken over into its entry.
    bool applies = false;
    // The check counts as one that completed, for the watch on the monitor
    // itself: every result but the one that could not run for want of a
    // client.
    bool completed = true;
    // The entry as it is to be stored (with StoreEntry).
    tagDVXARRAY entry;
    // Set when a QueueMail effect has outageMail: the runner takes a new
    // mail id, records it in entry.outage.pendingMail before the entry is
    // stored (the mail may report back any time, and its id survives a
    // rename) and queues the mail under it.
    bool newOutageMail = false;
    QList<Effect> effects;

    // The decision on result for entry, at nowUtcMs. entry is the list's
    // entry that holds the check's probe slot, or null when none does; a
    // result applies only to an entry still in STATUS_PROBING. One that does
    // not apply only has its log line logged. A result that could not run
    // (no client, no helper) leaves the entry unchecked with its message,
    // with nothing logged, alerted or mailed.
    //
    // An entry in a maintenance window (InMaintenance) is checked as ever,
    // but nothing alerts: no Alert, no QueueMail, and no ChannelAlert but
    // Alertmanager's for an outage confirmed before the window (it goes on
    // firing, and its recovery resolves it). Its failed check's line says
    // it was planned.
    //
    // lockError: the automatic lock this result asked for could not be
    // written (the runner's second call, with the error's text). The
    // database then stays monitored and the failure counts as any other,
    // and the log says why the lock failed.
    static CKRVCheckDecision Decide(const tagDVXARRAY *entry, const ProbeResult &result,
                                    const Settings &settings, qint64 nowUtcMs,
                                    const QString &lockError = QString());
};
