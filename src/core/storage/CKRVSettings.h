#pragma once

#include <QHash>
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
inline constexpr IntKey slowLogonMs{kSettings, "slowLogonMs", 0};       // a slower log-on warns; 0 off
// Alerts: when a failure counts as an outage, and whom it mails.
inline constexpr IntKey confirmFailures{kSettings, "confirmFailures",
                                        0};                          // further failures in a row, 0 to 10
inline constexpr IntKey retrySeconds{kSettings, "retrySeconds", 30}; // re-check of an unconfirmed failure
inline constexpr IntKey mailPolicy{kSettings, "mailPolicy", 0};      // 0 every failed check, 1 per outage
inline constexpr IntKey mailRepeatMinutes{kSettings, "mailRepeatMinutes", 0}; // mailPolicy 1: 0 = never again
inline constexpr IntKey mailOnRecovery{kSettings, "mailOnRecovery", 1}; // mail when a database is up again
// Mails to one recipient within this many seconds go as one digest; 0 off, at most 600.
inline constexpr IntKey mailDigestSeconds{kSettings, "mailDigestSeconds", 0};
inline constexpr TextKey homePage{kSettings, "homePage", ""};       // "Home Page" shown only when set
inline constexpr TextKey windowState{kSettings, "windowState", ""}; // bars and log pane layout
inline constexpr IntKey historyDays{kSettings, "historyDays", 90};  // days of check history; 0 = none
inline constexpr TextKey metricsListen{kSettings, "metricsListen",
                                       ""}; // ADDRESS:PORT of /metrics; empty = off
inline constexpr IntKey logPaneLines{kSettings, "logPaneLines",
                                     100000}; // lines the log pane keeps; the file all

// Section MailSettings (defaults are the mail sender's; the dialog has its own)
inline constexpr TextKey mailSubject{kMailSettings, "MailSubjectMonitor", ""};
// Our addition: the recovery mail's subject; empty = "RECOVERED: " and MailSubjectMonitor.
inline constexpr TextKey mailRecoverySubject{kMailSettings, "MailRecoverySubjectMonitor", ""};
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

// Handles on the stores, for writing (and for reading what no key above
// names). The user's file is kept readable by its owner only. Whatever a
// handle sets is written when it closes at the latest; closing it drops the
// cached copy below, so every read after that sees it. While any handle is
// open, reads go to the stores themselves and see what it set even before it
// was written, as every QSettings on the same file does.
std::unique_ptr<QSettings> Open();
// Creates the file at path readable and writable by its owner only, or takes
// the others' access away from an existing one.
void KeepOwnerOnly(const QString &path);
// The installation-wide settings (system scope, read-only for users).
std::unique_ptr<QSettings> OpenSystem();

// The values of one store as read at one moment. It never changes, costs
// little to copy and may be read from any thread.
class Values {
public:
    // Every value a handle reads, fallbacks included.
    static Values Read(QSettings &settings);
    // The stored value; invalid when there is none.
    QVariant Value(const QString &path) const;
    // As the reads of a QSettings below.
    int ReadInt(const QString &path, int defaultValue) const;
    QString ReadText(const QString &path, const QString &defaultValue) const;

private:
    QHash<QString, QVariant> m_values;
};

// The cached reads. The stores are read once into a process-wide copy that
// every thread shares; the copy is read again at the next read after
// - a handle from Open() or OpenSystem() closed (WriteInt and WriteText close
//   theirs before they return): this process sees its own changes at once;
// - another process (dorvexctl, an editor) changed a settings file: at most
//   once every kReloadIntervalMs the files' identities (inode, size, times)
//   are compared with those the copy was read from, so a change shows within
//   that interval and all the reads in it cost one look at the files. Where
//   the files tell no change (the Windows registry, macOS's preferences) the
//   copy is read again after that interval.
inline constexpr qint64 kReloadIntervalMs = 1000;
// The user's settings with the installation-wide values QSettings falls back
// to: what Open() reads.
Values Current();
// The installation-wide settings alone: what OpenSystem() reads.
Values CurrentSystem();

// Integers are stored as 32-bit values: 4294967295 reads back as -1, and a
// value that is not a number reads as the default.
int ReadInt(const IntKey &key);
int ReadInt(QSettings &settings, const QString &path, int defaultValue);
QString ReadText(const TextKey &key);
QString ReadText(QSettings &settings, const QString &path, const QString &defaultValue);
// An installation-wide value (cloakKey): users cannot override it.
QString ReadSystemText(const TextKey &key);
// False when the settings file could not be written.
bool WriteInt(const IntKey &key, int value);
bool WriteText(const TextKey &key, const QString &value);
// What a dialog says when its values could not be stored.
QString NotSavedMessage();

// Drops the cached copy: the next read reads the stores again.
void Invalidate();

// For tests: how often the copy was read from the stores, and how often the
// files were compared with it.
struct CacheCounts {
    qint64 loads = 0;
    qint64 looks = 0;
};
CacheCounts Counts();
// For tests: a monotonic clock in milliseconds that replaces the steady
// clock; nullptr goes back to it. Drops the copy, whose times were taken on
// the other clock.
void SetClock(qint64 (*clock)());

} // namespace CKRVSettings
