#pragma once

#include <QString>

// Typed getters of the Settings section. Every getter reads the settings at
// the moment of the call through CKRVSettings' cached copy (this process's
// changes show at once, another process's within a second); the value read
// is kept in a member of the object. Any thread may call them.
class CKRVOptionHandler {
public:
    static constexpr int kMinParallelChecks = 1;
    static constexpr int kMaxParallelChecks = 64;
    static constexpr int kMaxConfirmFailures = 10;
    static constexpr int kMinRetrySeconds = 5;
    static constexpr int kMaxRetrySeconds = 3600;
    static constexpr int kMaxMailRepeatMinutes = 1440;
    static constexpr int kMaxMailDigestSeconds = 600;
    enum MailPolicy { MailEveryFailure = 0, MailOncePerOutage = 1 };

    int GetShowTray();
    int GetShowPopup();
    int GetShowMessages();
    int GetLogToFile();
    QString GetFileName();
    int GetTimeSlider();
    // The folder of the .dvx files, always with a trailing separator.
    QString GetFileLocation();
    int GetAskBeforeDelete();
    int GetLockOnInvalidPw();
    int GetIndicateOk();
    int GetPosViewMode();
    // Our additions.
    QString GetOciLibrary();
    // Seconds a log-on may take: probeTimeout within 1 to 3600 (60 when unset).
    int GetProbeTimeout();
    static constexpr int kMaxProbeTimeout = 3600;
    // Log-ons that may run at once: parallelChecks within 1 to 64.
    int GetParallelChecks();
    // Alerts, each clamped to its range: further failures in a row before a
    // failure counts as an outage (0 to 10); seconds to the re-check of an
    // unconfirmed failure (5 to 3600); MailPolicy; minutes between repeated
    // outage mails with MailOncePerOutage (0 = never, up to 1440); whether a
    // recovery is mailed (0 or 1).
    int GetConfirmFailures();
    int GetRetrySeconds();
    int GetMailPolicy();
    int GetMailRepeatMinutes();
    int GetMailOnRecovery();
    // Seconds within which mails to one recipient go as one digest: 0 (off)
    // to 600.
    int GetMailDigestSeconds();
    // Seconds between two scheduler runs: timeSlider, or 10 when it is 0 or
    // less, and at most a day.
    int GetSchedulerPeriod();
    static constexpr int kMaxSchedulerPeriod = 86400;

    // The default .dvx folder: dorvex's per-user data folder.
    static QString DefaultFileLocation();
    // A process-wide folder that replaces dvxfileLocation (dorvexctl's
    // --folder); empty to use the setting again.
    static void SetFileLocationOverride(const QString &folder);

private:
    int m_showTray = 0;
    int m_showPopup = 0;
    int m_showMessages = 0;
    int m_logToFile = 0;
    QString m_fileName;
    int m_timeSlider = 0;
    QString m_fileLocation;
    int m_askBeforeDelete = 0;
    int m_lockOnInvalidPw = 0;
    int m_indicateOk = 0;
    int m_posViewMode = 0;
};
