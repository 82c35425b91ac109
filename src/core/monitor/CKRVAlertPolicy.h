#pragma once

#include "core/storage/CKRVDvxArray.h"

#include <QString>

// What one check's result means for the alert: whether a failure counts as an
// outage yet, whether it raises the alert and mails the recipients, and
// whether a success ends an outage. It changes only the entry's outage state
// and reads no settings itself, so the whole table of cases is testable
// without a scheduler.
class CKRVAlertPolicy {
public:
    // What a person is alerted to (pop-up, flash, tray): a database that
    // changed its state, never a check that only repeats it.
    enum AlertKind {
        AlertNone = 0,
        AlertDown = 1,      // an outage is confirmed
        AlertRecovered = 2, // a confirmed outage has ended
        AlertLocked = 3,    // locked automatically after a refused password
    };

    struct Settings {
        int confirmFailures = 0;   // further failures in a row before an outage
        int mailPolicy = 0;        // CKRVOptionHandler::MailPolicy
        int mailRepeatMinutes = 0; // with MailOncePerOutage; 0 = never again
        bool mailOnRecovery = true;
        // The current values of the settings.
        static Settings Read();
    };

    struct Decision {
        int status = STATUS_UP; // STATUS_UP, STATUS_DOWN or STATUS_UNCONFIRMED
        // Which failure of the row this is, while it is unconfirmed:
        // " (failure 1 of 3)"; empty otherwise.
        QString failureNote;
        // Flash, tray icon, pop-up: only when the outage is confirmed and
        // when it ends, so a database that stays down alerts once.
        AlertKind alert = AlertNone;
        bool mail = false; // mail the failure to the recipients
        // The mails of this decision are tried again until the mail server
        // takes them (one mail per outage); otherwise once, since the next
        // failed check mails again anyway. The caller records a retried
        // outage mail in outage.pendingMail while it waits.
        bool retryMails = false;
        // A confirmed outage has ended; it lasted downMs from downSinceUtcMs.
        bool recovered = false;
        bool mailRecovery = false;
        // The outage mail still waiting when the outage ended: withdraw it,
        // the recovery supersedes it. 0 = none.
        quint64 withdrawMail = 0;
        qint64 downMs = 0;
        qint64 downSinceUtcMs = 0;
    };

    explicit CKRVAlertPolicy(const Settings &settings) : m_settings(settings) {}

    // Applies one check's outcome at nowUtcMs to entry.outage. In a
    // maintenance window (entry.InMaintenance()) nothing alerts or mails: a
    // failure starts no outage (the database is down, with no run of
    // failures), an outage confirmed before the window goes on counting, and
    // its recovery is decided without alert or mail. With one
    // mail per outage no further outage mail is decided while one waits
    // (outage.pendingMail), and a repeat counts from the last outage mail
    // the server took, or from the last one queued when that never went.
    Decision Apply(tagDVXARRAY &entry, bool failed, qint64 nowUtcMs) const;

    // How long after its last check an entry is due again, in seconds: its
    // interval, or sooner while its failure is unconfirmed. 0 = every tick.
    static qint64 DueAfterSeconds(const tagDVXARRAY &entry, int retrySeconds);

    // "12 min 5 s", "2 h 0 min 30 s", "3 d 4 h 0 min 0 s", "45 s".
    static QString Duration(qint64 ms);
    // The log line of a recovery.
    static QString RecoveryLine(const QString &description, const QString &dbName, qint64 downMs);
    // What the recovery mail reports, in the failure mail's template.
    static QString RecoveryMailText(qint64 downMs, qint64 downSinceUtcMs);

private:
    Settings m_settings;
};
