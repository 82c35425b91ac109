#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QTimeZone>

#include <optional>

// A planned piece of work: for its time, the databases it covers are still
// checked but page nobody. It is kept in the folder's settings, so the window
// and every headless monitor of the folder read the same windows.
//
// The time is one of three kinds:
//   Once     from `from` until `until` (absolute instants);
//   Weekly   on the days in `days`, at `at`, for `duration`;
//   Monthly  on `monthDay`, at `at`, for `duration`.
// Weekly and monthly starts are wall-clock times in `zone` (an IANA name,
// empty for the machine's own), so a Saturday 02:00 window stays at 02:00
// across a daylight-saving change; the duration is elapsed time, so a
// two-hour window lasts two hours even over the change. A start time that the
// change skips moves on by the length of the gap (02:30 on the
// spring-forward night becomes 03:30). A monthly day the month does not have (the 31st in April)
// falls on the month's last day: a window set for the end of the month never
// silently misses one.
struct CKRVMaintWindow {
    enum class Scope { Databases, Host, All };
    enum class Repeat { Once, Weekly, Monthly };

    struct Span {
        QDateTime start;
        QDateTime end;
    };

    QString id;
    Scope scope = Scope::All;
    QStringList databases; // Scope::Databases: descriptions, as in the list
    QString host;          // Scope::Host: compared without regard to case
    QString comment;
    QString author; // "user@machine" of whoever made it
    QDateTime created;

    Repeat repeat = Repeat::Once;
    QDateTime from;   // Once
    QDateTime until;  // Once
    int days = 0;     // Weekly: bit (1 << (Qt::DayOfWeek - 1)), Monday first
    int monthDay = 0; // Monthly: 1..31
    QTime at;         // Weekly, Monthly
    qint64 durationSecs = 0;
    QByteArray zone; // Weekly, Monthly

    // Whether the window applies to the database called description on host
    // (host as last seen; empty when never reached).
    bool Covers(const QString &description, const QString &hostName) const;

    // The occurrence in force at t, if any.
    std::optional<Span> ActiveAt(const QDateTime &t) const;
    // The occurrence in force at t, or else the next one to start after t.
    std::optional<Span> Next(const QDateTime &t) const;

    // Why the window cannot be kept as it is, in a sentence; empty when it
    // can.
    QString Problem() const;

    // "databases sales, hr", "host dbhost09", "all databases"
    QString ScopeText() const;
    // "2026-12-20 08:00 until 2026-12-20 10:00 UTC", "Sat,Sun at 02:00 for 2h
    // (Europe/Berlin)", "day 31 at 23:00 for 90m (UTC)"
    QString ScheduleText() const;

    QJsonObject ToJson() const;
    // The window stored in object; nullopt, with the reason in error, when a
    // field is missing or wrong.
    static std::optional<CKRVMaintWindow> FromJson(const QJsonObject &object, QString *error);

    // A new id: short, unique enough for a folder's windows, and safe to type.
    static QString NewId();

private:
    QTimeZone Zone() const;
    std::optional<Span> OccurrenceOn(const QDate &day) const;
};

// The text forms the command line and the dialogs read.
namespace CKRVMaintText {
// "90s", "45m", "2h", "1d" (a whole number and one unit); -1 when not one.
qint64 ParseDuration(const QString &text);
// The shortest of those forms that says seconds exactly.
QString FormatDuration(qint64 seconds);
// "Sat,Sun", "mon,TUE" (three-letter English names, any case, commas); 0
// when a name is unknown or the list is empty.
int ParseDays(const QString &text);
QString FormatDays(int days);
// "user@machine" of whoever runs this program, a window's author: the user
// name from the environment, the machine's host name.
QString Author();
} // namespace CKRVMaintText
