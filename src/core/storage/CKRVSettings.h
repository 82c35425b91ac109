#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>

#include <memory>

// Where every setting of dorvex lives: the per-user store of organisation
// "Korvanta", application "dorvex" (the registry key Software\Korvanta\dorvex
// on Windows, an INI file under the user's configuration folder elsewhere).
// Sections become groups; value names and defaults are kept in one table here.
namespace CKRVSettings {

struct IntKey {
    const char *section;
    const char *name;
    int defaultValue;
    QString path() const { return QString::fromLatin1(section) + QLatin1Char('/') + QLatin1String(name); }
};

struct TextKey {
    const char *section;
    const char *name;
    const char *defaultValue;
    QString path() const { return QString::fromLatin1(section) + QLatin1Char('/') + QLatin1String(name); }
};

inline constexpr const char *kOrganisation = "Korvanta";
inline constexpr const char *kApplication = "dorvex";

inline constexpr const char *kSettings = "Settings";
inline constexpr const char *kMailSettings = "MailSettings";
inline constexpr const char *kColumnManager = "ColumnManager";
inline constexpr const char *kPositions = "Positions";

// Section Settings
inline constexpr IntKey showTray{kSettings, "showTray", 0};
inline constexpr IntKey showPopup{kSettings, "showPopup", 0};
inline constexpr IntKey showMessages{kSettings, "showMessages", 0};
inline constexpr IntKey logToFile{kSettings, "logToFile", 0};
inline constexpr TextKey fileName{kSettings, "fileName", ""};
inline constexpr IntKey timeSlider{kSettings, "timeSlider", 0};
inline constexpr TextKey dvxfileLocation{kSettings, "dvxfileLocation", ""};
inline constexpr IntKey askBeforeDelete{kSettings, "askBeforeDelete", 0};
inline constexpr IntKey lockOnInvalidPw{kSettings, "lockOnInvalidPw", 0};
inline constexpr IntKey indicateOk{kSettings, "indicateOk", 0};
inline constexpr IntKey posViewMode{kSettings, "posViewMode", 0};
inline constexpr IntKey firstTime{kSettings, "firstTime", 0};
// Our own additions to Settings.
inline constexpr TextKey ociLibrary{kSettings, "ociLibrary", ""};       // path of the Oracle client library
inline constexpr IntKey probeTimeout{kSettings, "probeTimeout", 60};    // seconds a log-on may take
inline constexpr IntKey parallelChecks{kSettings, "parallelChecks", 4}; // log-ons at once, 1 to 64
// Alerts: when a failure counts as an outage, and whom it mails.
inline constexpr IntKey confirmFailures{kSettings, "confirmFailures",
                                        0};                          // further failures in a row, 0 to 10
inline constexpr IntKey retrySeconds{kSettings, "retrySeconds", 30}; // re-check of an unconfirmed failure
inline constexpr IntKey mailPolicy{kSettings, "mailPolicy", 0};      // 0 every failed check, 1 per outage
inline constexpr IntKey mailRepeatMinutes{kSettings, "mailRepeatMinutes", 0}; // mailPolicy 1: 0 = never again
inline constexpr IntKey mailOnRecovery{kSettings, "mailOnRecovery", 1}; // mail when a database is up again
inline constexpr TextKey homePage{kSettings, "homePage", ""};           // "Home Page" shown only when set
inline constexpr TextKey windowState{kSettings, "windowState", ""};     // bars and log pane layout
inline constexpr IntKey historyDays{kSettings, "historyDays", 90};   // days of check history; 0 = none
inline constexpr TextKey metricsListen{kSettings, "metricsListen", ""}; // ADDRESS:PORT of /metrics; empty = off

// Section MailSettings (defaults are the mail sender's; the dialog has its own)
inline constexpr TextKey mailSubject{kMailSettings, "MailSubjectMonitor", ""};
inline constexpr TextKey mailSenderName{kMailSettings, "MailSenderNameMonitor", ""};
inline constexpr TextKey mailFromEmail{kMailSettings, "MailFromEmailMonitor", ""};
inline constexpr TextKey mailReplyEmail{kMailSettings, "MailReplyEmailMonitor", ""};
inline constexpr TextKey mailHostName{kMailSettings, "MailHostNameMonitor", ""};
inline constexpr IntKey mailPort{kMailSettings, "MailPortMonitor", 25};
inline constexpr TextKey mailUsername{kMailSettings, "MailUsernameMonitor", ""};
inline constexpr TextKey mailPassword{kMailSettings, "MailPasswordMonitor", ""};
inline constexpr IntKey mailAuthent{kMailSettings, "MailAuthentMonitor", 0};
inline constexpr IntKey mailSecurity{kMailSettings, "MailSecurityMonitor", 0}; // 0 none, 1 STARTTLS, 2 TLS

// Section Positions
inline constexpr TextKey appPosition{kPositions, "appPosition", ""};
inline constexpr IntKey appMaximized{kPositions, "appMaximized", 0}; // our addition: 1 when closed maximised

// Installation-wide (system scope) value: the key text of password cloaking.
inline constexpr TextKey cloakKey{kSettings, "cloakKey", "velkor_%%_brinta"};

// A fresh handle on the user's settings, whose file is readable by its owner
// only. Never cache values read from it: the options dialog may change them
// at any time.
std::unique_ptr<QSettings> Open();
// Creates the file at path readable and writable by its owner only, or takes
// the others' access away from an existing one.
void KeepOwnerOnly(const QString &path);
// The installation-wide settings (system scope, read-only for users).
std::unique_ptr<QSettings> OpenSystem();

// Integers are stored as 32-bit values: 4294967295 reads back as -1, and a
// value that is not a number reads as the default.
int ReadInt(const IntKey &key);
int ReadInt(QSettings &settings, const QString &path, int defaultValue);
QString ReadText(const TextKey &key);
QString ReadText(QSettings &settings, const QString &path, const QString &defaultValue);
// False when the settings file could not be written.
bool WriteInt(const IntKey &key, int value);
bool WriteText(const TextKey &key, const QString &value);
// What a dialog says when its values could not be stored.
QString NotSavedMessage();

} // namespace CKRVSettings
