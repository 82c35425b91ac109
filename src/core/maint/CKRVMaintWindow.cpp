/*
 * Holds the rules of one maintenance window, along with the text and JSON forms it is read and
 * written in. Problem checks the fields that the window's repeat kind uses, and FromJson runs it
 * on every window it reads, so a window read from JSON has passed it. Next relies on ActiveAt, and
 * both rely on OccurrenceOn, which turns one local calendar day into a UTC span in the window's
 * zone. The CKRVMaintText functions parse and format durations and day lists, and ToJson and
 * FromJson use FormatDays and ParseDays as a pair.
 */
#include "CKRVMaintWindow.h"

#include <QJsonArray>
#include <QRandomGenerator>
#include <QSysInfo>

#include <array>

namespace {

// These are seconds of elapsed time. "d" durations and ActiveAt's look-back count in them whatever
// the clock does.
constexpr qint64 kDay = 24 * 3600;
// A weekly window longer than a week, or a monthly one longer than the
// shortest month, would never end.
constexpr qint64 kLongestWeekly = 7 * kDay;
constexpr qint64 kLongestMonthly = 28 * kDay;

// Index i is bit (1 << i) of a days mask and Qt's dayOfWeek i + 1, Monday first. ParseDays,
// FormatDays and OccurrenceOn all share this order.
const std::array<const char *, 7> kDayNames = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

QString UtcText(const QDateTime &t)
{
    // The time is converted to UTC first, so the ISO text ends in Z and reads back as the same
    // instant.
    return t.toUTC().toString(Qt::ISODate);
}

QDateTime ReadTime(const QJsonObject &object, const char *key)
{
    QDateTime t = QDateTime::fromString(object.value(QLatin1String(key)).toString(), Qt::ISODate);
    // A missing or unparseable value gives an invalid QDateTime, which Problem turns into a
    // message for a Once window.
    return t.isValid() ? t.toUTC() : QDateTime();
}

const char *ScopeName(CKRVMaintWindow::Scope scope)
{
    switch (scope) {
    case CKRVMaintWindow::Scope::Databases:
        return "databases";
    case CKRVMaintWindow::Scope::Host:
        return "host";
    case CKRVMaintWindow::Scope::All:
        break;
    }
    // All, and any value outside the enum, land here, so ScopeName returns one of three known
    // names in every case.
    return "all";
}

const char *RepeatName(CKRVMaintWindow::Repeat repeat)
{
    switch (repeat) {
    case CKRVMaintWindow::Repeat::Weekly:
        return "weekly";
    case CKRVMaintWindow::Repeat::Monthly:
        return "monthly";
    case CKRVMaintWindow::Repeat::Once:
        break;
    }
    return "once";
}

} // namespace

bool CKRVMaintWindow::Covers(const QString &description, const QString &hostName) const
{
    switch (scope) {
    case Scope::All:
        return true;
    case Scope::Databases:
        return databases.contains(description);
    case Scope::Host:
        // An empty host name, for a database never reached, matches no Host window. Case is
        // ignored, so "DBHOST09" matches "dbhost09".
        return !hostName.isEmpty() && hostName.compare(host, Qt::CaseInsensitive) == 0;
    }
    return false;
}

QTimeZone CKRVMaintWindow::Zone() const
{
    // An empty zone means the machine's zone at the time of each call. A name Qt does not know
    // gives an invalid zone, which Problem reports.
    if (zone.isEmpty())
        return QTimeZone::systemTimeZone();
    return QTimeZone(zone);
}

std::optional<CKRVMaintWindow::Span> CKRVMaintWindow::OccurrenceOn(const QDate &day) const
{
    QDate startDay;
    if (repeat == Repeat::Weekly) {
        // dayOfWeek runs from 1 (Monday) to 7, so Saturday is 6 and tests bit 1 << 5, which is 32.
        if ((days & (1 << (day.dayOfWeek() - 1))) == 0)
            return std::nullopt;
        startDay = day;
    } else {
        // A monthDay beyond the month's length falls on its last day: 31 in April gives 30, and 29
        // in a common February gives 28.
        const int wanted = std::min(monthDay, day.daysInMonth());
        if (day.day() != wanted)
            return std::nullopt;
        startDay = day;
    }
    const QTimeZone timeZone = Zone();
    QDateTime start(startDay, at, timeZone);
    if (!start.isValid()) {
        // The time falls in a gap the clock skips: read it with the offset
        // in force before the gap, which moves it on by the gap's length.
        const int before = timeZone.offsetFromUtc(QDateTime(startDay.addDays(-1), at, timeZone));
        start = QDateTime(startDay, at, QTimeZone(before));
        if (!start.isValid())
            return std::nullopt;
    }
    // Both ends are UTC, so the calendar compares them with now without any zone arithmetic.
    return Span{start.toUTC(), start.toUTC().addSecs(durationSecs)};
}

std::optional<CKRVMaintWindow::Span> CKRVMaintWindow::ActiveAt(const QDateTime &t) const
{
    // A Once window's instants are already UTC from ReadTime and compare directly with t. until is
    // exclusive.
    if (repeat == Repeat::Once) {
        if (from <= t && t < until)
            return Span{from, until};
        return std::nullopt;
    }
    // Every occurrence that can still last at t started on one of the days
    // a duration (and one day for the zone's offset) before t's local day.
    const QDate today = t.toTimeZone(Zone()).date();
    // A 2h window gives back 1, which checks yesterday and today. A 7-day weekly window gives back
    // 8.
    const qint64 back = durationSecs / kDay + 1;
    std::optional<Span> found;
    for (QDate day = today.addDays(-back); day <= today; day = day.addDays(1)) {
        const auto span = OccurrenceOn(day);
        // Occurrences can overlap. For a 7-day window on Mon and Tue, both are in force on
        // Wednesday, and the one ending last wins, so the span covers all the time in force.
        if (span && span->start <= t && t < span->end && (!found || span->end > found->end))
            found = span;
    }
    return found;
}

std::optional<CKRVMaintWindow::Span> CKRVMaintWindow::Next(const QDateTime &t) const
{
    if (auto active = ActiveAt(t))
        return active;
    if (repeat == Repeat::Once) {
        if (t < from)
            return Span{from, until};
        return std::nullopt;
    }
    // A month and a day ahead holds the next start of every weekly or
    // monthly window.
    const QDate today = t.toTimeZone(Zone()).date();
    // The search starts at today, since a later occurrence today may still lie after t. For a
    // window on day 1 whose January occurrence is over, the next start is February 1, 31 days on,
    // within the 32-day reach.
    for (QDate day = today; day <= today.addDays(32); day = day.addDays(1)) {
        auto span = OccurrenceOn(day);
        // The comparison is strict: an occurrence starting exactly at t is in force and was
        // already returned by ActiveAt.
        if (span && span->start > t)
            return span;
    }
    return std::nullopt;
}

QString CKRVMaintWindow::Problem() const
{
    // The scope checks come first and apply to every repeat kind.
    if (scope == Scope::Databases && databases.isEmpty())
        return QStringLiteral("The window names no database.");
    if (scope == Scope::Host && host.trimmed().isEmpty())
        return QStringLiteral("The window names no host.");
    switch (repeat) {
    case Repeat::Once:
        if (!from.isValid() || !until.isValid())
            return QStringLiteral("The window needs a start and an end.");
        if (until <= from)
            return QStringLiteral("The window ends before it starts.");
        return {};
    case Repeat::Weekly:
        // days must be a mask within 1 to 127. 0 names no day, and 128 or more sets a bit past
        // Sunday.
        if (days <= 0 || days >= (1 << 7))
            return QStringLiteral("The window needs one or more days of the week.");
        if (durationSecs > kLongestWeekly)
            return QStringLiteral("A weekly window lasts at most 7 days.");
        break;
    case Repeat::Monthly:
        if (monthDay < 1 || monthDay > 31)
            return QStringLiteral("The day of the month must be 1 to 31.");
        if (durationSecs > kLongestMonthly)
            return QStringLiteral("A monthly window lasts at most 28 days.");
        break;
    }
    // Only Weekly and Monthly windows reach this point. A Once window's length comes from its from
    // and until.
    if (durationSecs <= 0)
        return QStringLiteral("The window needs a duration.");
    if (!at.isValid())
        return QStringLiteral("The window needs a start time (HH:MM).");
    if (!Zone().isValid())
        return QStringLiteral("Unknown time zone: %1.").arg(QString::fromUtf8(zone));
    return {};
}

QString CKRVMaintWindow::ScopeText() const
{
    switch (scope) {
    case Scope::Databases:
        // One database reads "database sales"; more than one read "databases sales, hr".
        return (databases.size() == 1 ? QStringLiteral("database ") : QStringLiteral("databases ")) +
               databases.join(QStringLiteral(", "));
    case Scope::Host:
        return QStringLiteral("host ") + host;
    case Scope::All:
        break;
    }
    return QStringLiteral("all databases");
}

QString CKRVMaintWindow::ScheduleText() const
{
    // A window with no zone is shown with the machine's zone id, the zone that Zone and
    // OccurrenceOn use for it.
    const QString zoneName =
        zone.isEmpty() ? QString::fromUtf8(QTimeZone::systemTimeZoneId()) : QString::fromUtf8(zone);
    switch (repeat) {
    case Repeat::Once:
        // Once windows are shown in UTC, as they are stored.
        return QStringLiteral("%1 until %2 UTC")
            .arg(from.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                 until.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    case Repeat::Weekly:
        return QStringLiteral("%1 at %2 for %3 (%4)")
            .arg(CKRVMaintText::FormatDays(days), at.toString(QStringLiteral("HH:mm")),
                 CKRVMaintText::FormatDuration(durationSecs), zoneName);
    case Repeat::Monthly:
        break;
    }
    return QStringLiteral("day %1 at %2 for %3 (%4)")
        .arg(QString::number(monthDay), at.toString(QStringLiteral("HH:mm")),
             CKRVMaintText::FormatDuration(durationSecs), zoneName);
}

QJsonObject CKRVMaintWindow::ToJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("scope"), QLatin1String(ScopeName(scope)));
    // Only the fields of the window's scope and repeat kind are written, so a Once window carries
    // no at, days or zone. FromJson reads each kind back from those same fields.
    if (scope == Scope::Databases)
        o.insert(QStringLiteral("databases"), QJsonArray::fromStringList(databases));
    if (scope == Scope::Host)
        o.insert(QStringLiteral("host"), host);
    o.insert(QStringLiteral("comment"), comment);
    o.insert(QStringLiteral("author"), author);
    if (created.isValid())
        o.insert(QStringLiteral("created"), UtcText(created));
    o.insert(QStringLiteral("repeat"), QLatin1String(RepeatName(repeat)));
    if (repeat == Repeat::Once) {
        o.insert(QStringLiteral("from"), UtcText(from));
        o.insert(QStringLiteral("until"), UtcText(until));
        return o;
    }
    if (repeat == Repeat::Weekly)
        o.insert(QStringLiteral("days"), CKRVMaintText::FormatDays(days));
    else
        o.insert(QStringLiteral("monthDay"), monthDay);
    o.insert(QStringLiteral("at"), at.toString(QStringLiteral("HH:mm")));
    o.insert(QStringLiteral("durationSeconds"), durationSecs);
    // An empty zone is left out, so the window keeps following the zone of whichever machine reads
    // it.
    if (!zone.isEmpty())
        o.insert(QStringLiteral("zone"), QString::fromUtf8(zone));
    return o;
}

std::optional<CKRVMaintWindow> CKRVMaintWindow::FromJson(const QJsonObject &o, QString *error)
{
    // error may be null: a caller that only skips what it cannot read.
    const auto fail = [error](const QString &why) -> std::optional<CKRVMaintWindow> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    CKRVMaintWindow w;
    w.id = o.value(QStringLiteral("id")).toString();
    const QString scopeName = o.value(QStringLiteral("scope")).toString();
    if (scopeName == QLatin1String("databases")) {
        w.scope = Scope::Databases;
        // Array entries that are not strings become empty names through toString.
        for (const auto &v : o.value(QStringLiteral("databases")).toArray())
            w.databases.append(v.toString());
    } else if (scopeName == QLatin1String("host")) {
        w.scope = Scope::Host;
        w.host = o.value(QStringLiteral("host")).toString();
    } else if (scopeName != QLatin1String("all")) {
        return fail(QStringLiteral("unknown scope \"%1\"").arg(scopeName));
    }
    w.comment = o.value(QStringLiteral("comment")).toString();
    w.author = o.value(QStringLiteral("author")).toString();
    w.created = ReadTime(o, "created");
    const QString repeatName = o.value(QStringLiteral("repeat")).toString();
    if (repeatName == QLatin1String("once")) {
        w.repeat = Repeat::Once;
        w.from = ReadTime(o, "from");
        w.until = ReadTime(o, "until");
    } else if (repeatName == QLatin1String("weekly") || repeatName == QLatin1String("monthly")) {
        w.repeat = repeatName == QLatin1String("weekly") ? Repeat::Weekly : Repeat::Monthly;
        // days and monthDay are both read for either kind. Problem checks only the one that the
        // kind uses.
        w.days = CKRVMaintText::ParseDays(o.value(QStringLiteral("days")).toString());
        w.monthDay = o.value(QStringLiteral("monthDay")).toInt();
        w.at = QTime::fromString(o.value(QStringLiteral("at")).toString(), QStringLiteral("HH:mm"));
        // A missing durationSeconds reads as 0, which Problem rejects for a Weekly or Monthly
        // window.
        w.durationSecs = o.value(QStringLiteral("durationSeconds")).toInteger();
        w.zone = o.value(QStringLiteral("zone")).toString().toUtf8();
    } else {
        return fail(QStringLiteral("unknown repeat \"%1\"").arg(repeatName));
    }
    // The id is checked after the other fields, so a window with no id and an unknown scope
    // reports the scope.
    if (w.id.isEmpty()) {
        return fail(QStringLiteral("no id"));
    }
    // Problem's sentence becomes the error, so FromJson returns only windows that SetWindows will
    // keep.
    if (const QString problem = w.Problem(); !problem.isEmpty()) {
        return fail(problem);
    }
    return w;
}

QString CKRVMaintWindow::NewId()
{
    // The id is 32 random bits in hex, padded with zeros to 8 characters: 0x1a2b gives "00001a2b".
    return QString::number(QRandomGenerator::system()->generate(), 16).rightJustified(8, QLatin1Char('0'));
}

namespace CKRVMaintText {

qint64 ParseDuration(const QString &text)
{
    const QString t = text.trimmed().toLower();
    // A duration needs at least one digit before the unit, so "m" alone or empty text gives -1.
    if (t.size() < 2)
        return -1;
    qint64 unit = 0;
    // The unit is the last character after lower-casing, so "2H" reads as 2h.
    switch (t.back().toLatin1()) {
    case 's':
        unit = 1;
        break;
    case 'm':
        unit = 60;
        break;
    case 'h':
        unit = 3600;
        break;
    case 'd':
        unit = kDay;
        break;
    default:
        return -1;
    }
    bool ok = false;
    // Trace: "90m" gives unit 60 and count 90, which is 5400 seconds. "1.5h" fails toLongLong and
    // gives -1. For "d", the cap lets count reach 3650.
    const qint64 count = t.left(t.size() - 1).toLongLong(&ok);
    // Ten years is longer than any planned work; the cap keeps the product
    // far from overflow.
    if (!ok || count <= 0 || count > 3650 * kDay / unit)
        return -1;
    return count * unit;
}

QString FormatDuration(qint64 seconds)
{
    // The largest unit that divides exactly is chosen: 86400 gives "1d", and 5400 is not whole
    // hours but is "90m". 0 and negative values fall through to "0s" or "-5s".
    if (seconds > 0 && seconds % kDay == 0)
        return QString::number(seconds / kDay) + QLatin1Char('d');
    if (seconds > 0 && seconds % 3600 == 0)
        return QString::number(seconds / 3600) + QLatin1Char('h');
    if (seconds > 0 && seconds % 60 == 0)
        return QString::number(seconds / 60) + QLatin1Char('m');
    return QString::number(seconds) + QLatin1Char('s');
}

int ParseDays(const QString &text)
{
    int days = 0;
    // Every comma-separated part must be a day name, so "Sat,,Sun" and empty text (one empty part)
    // give 0. A name given twice sets its bit once.
    for (const QString &part : text.split(QLatin1Char(','))) {
        const QString name = part.trimmed();
        int bit = -1;
        for (int i = 0; i < int(kDayNames.size()); ++i) {
            if (name.compare(QLatin1String(kDayNames[std::size_t(i)]), Qt::CaseInsensitive) == 0)
                bit = i;
        }
        if (bit < 0)
            return 0;
        // Sat is index 5 and Sun is 6, so "Sat,Sun" gives 32 | 64 = 96.
        days |= 1 << bit;
    }
    return days;
}

QString FormatDays(int days)
{
    QStringList names;
    for (int i = 0; i < int(kDayNames.size()); ++i) {
        // Names come out Monday first whatever order they were parsed in. Bits above Sunday are
        // ignored.
        if (days & (1 << i))
            names.append(QLatin1String(kDayNames[std::size_t(i)]));
    }
    return names.join(QLatin1Char(','));
}

QString Author()
{
    QString user;
    // The first of these variables that is set and not blank wins. Unix usually sets USER or
    // LOGNAME, and Windows sets USERNAME.
    for (const char *name : {"USER", "LOGNAME", "USERNAME"}) {
        user = qEnvironmentVariable(name).trimmed();
        if (!user.isEmpty())
            break;
    }
    if (user.isEmpty())
        user = QStringLiteral("unknown");
    return user + QLatin1Char('@') + QSysInfo::machineHostName();
}

} // namespace CKRVMaintText
