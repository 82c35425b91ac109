// The maint command: the folder's maintenance windows, during which the
// databases they cover are checked but page nobody.

#include "CtlCommands.h"
#include "CtlCommon.h"

#include "core/folder/CKRVFolderSettings.h"
#include "core/maint/CKRVMaintWindow.h"
#include "core/storage/CKRVDvxArray.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimeZone>

namespace Ctl {

namespace {

// Help text and option table for the maint command, consumed by Begin and by UsageError. Only the
// database option has the fourth field set to true, which the help text pairs with naming several
// databases. Maint reads the first positional word as the verb and checks the count of the words
// after it itself.
const CommandInfo kMaintCommand{
    QStringLiteral("maint"),
    QStringLiteral("add|list|remove ID|end ID"),
    QStringLiteral(
        "Keeps the folder's maintenance windows. While a window is in force the databases it covers are\n"
        "still checked, but no alert goes out for them.\n\n"
        "maint add (--database DESC... | --host HOST | --all) (--for DURATION | --from TIME --until TIME |\n"
        "--weekly DAYS --at HH:MM --duration DURATION | --monthly DAY --at HH:MM --duration DURATION)\n"
        "[--zone ZONE] [--comment TEXT]: adds a window and prints its id. Several databases follow one\n"
        "--database, or each its own. --for starts the window now. Durations are a whole number and a\n"
        "unit: 90s, 45m, 2h, 1d. TIME is ISO 8601 (2026-12-20T08:00, 2026-12-20T08:00+01:00); a time\n"
        "without an offset is read in ZONE. DAYS are three-letter English day names parted by commas\n"
        "(Sat,Sun); DAY is a day of the month, 1 to 31, the month's last day when it has fewer. ZONE is\n"
        "an IANA name (Europe/Berlin), the machine's own by default; weekly and monthly windows follow\n"
        "its daylight-saving changes.\n\n"
        "maint list: one window a line: id, what it covers, when it recurs, its current or next start\n"
        "and end, comment, author, and 'active' or '-' for whether it is in force now.\n\n"
        "maint remove ID: forgets a window.\n\n"
        "maint end ID: ends a one-off window that is in force now."),
    {
        {QStringLiteral("database"), QStringLiteral("DESC"),
         QStringLiteral("add: a database of the folder, by its description"), true},
        {QStringLiteral("host"), QStringLiteral("HOST"), QStringLiteral("add: every database on HOST")},
        {QStringLiteral("all"), QString(), QStringLiteral("add: every database of the folder")},
        {QStringLiteral("for"), QStringLiteral("DURATION"), QStringLiteral("add: from now for DURATION")},
        {QStringLiteral("from"), QStringLiteral("TIME"), QStringLiteral("add: a one-off window's start")},
        {QStringLiteral("until"), QStringLiteral("TIME"), QStringLiteral("add: a one-off window's end")},
        {QStringLiteral("weekly"), QStringLiteral("DAYS"), QStringLiteral("add: every week on DAYS")},
        {QStringLiteral("monthly"), QStringLiteral("DAY"), QStringLiteral("add: every month on DAY")},
        {QStringLiteral("at"), QStringLiteral("HH:MM"),
         QStringLiteral("add: the start time of a weekly or monthly window")},
        {QStringLiteral("duration"), QStringLiteral("DURATION"),
         QStringLiteral("add: how long a weekly or monthly window lasts")},
        {QStringLiteral("zone"), QStringLiteral("ZONE"),
         QStringLiteral("add: the time zone of the times (default: the machine's)")},
        {QStringLiteral("comment"), QStringLiteral("TEXT"), QStringLiteral("add: what the work is")},
    },
    true,
    1,
    -1,
};

// Passes the message to UsageError together with this command's table and returns that status.
// Maint returns the status as its own, while WindowFrom drops it and returns nullopt instead.
int Usage(const QString &message)
{
    return UsageError(kMaintCommand, message);
}

// A duration option's value in seconds; -1 after reporting a bad one.
qint64 DurationOf(const CtlArguments &arguments, const QString &option)
{
    // ParseDuration reports bad text with a negative value. The message is printed here, once, and
    // the value is handed back unchanged, so a caller only has to test for a negative result and
    // stop.
    const QString text = arguments.Value(option);
    const qint64 seconds = CKRVMaintText::ParseDuration(text);
    if (seconds < 0)
        Usage(QStringLiteral("--%1: '%2' is not a duration such as 90s, 45m, 2h or 1d")
                  .arg(option, Printable(text)));
    return seconds;
}

// An ISO 8601 time; one without an offset is a wall-clock time in zone.
// Invalid, with the reason in why, when the text names no instant.
QDateTime InstantOf(const QString &text, const QTimeZone &zone, QString &why)
{
    // "2026-12-20 08:00" is as good as "2026-12-20T08:00".
    static const QRegularExpression spaced(QStringLiteral("^(\\d{4}-\\d{2}-\\d{2}) +(\\d)"));
    // Both trimming and the rewrite below come before parsing. For example, "2026-12-20  08:00"
    // becomes "2026-12-20T08:00"; the pattern needs a digit after the spaces, so other text is
    // left alone.
    QString iso = text.trimmed();
    iso.replace(spaced, QStringLiteral("\\1T\\2"));
    // Text with "Z" or an offset parses to a fixed instant. Text without one comes back as
    // LocalTime, and that case is rebuilt in the chosen zone below.
    const QDateTime parsed = QDateTime::fromString(iso, Qt::ISODate);
    if (!parsed.isValid()) {
        why = QStringLiteral("'%1' is not an ISO 8601 time such as 2026-12-20T08:00").arg(Printable(text));
        return {};
    }
    // An explicit offset already names the instant, so the zone is not used.
    if (parsed.timeSpec() != Qt::LocalTime)
        return parsed.toUTC();
    // Takes the same calendar date and clock time, now read as a wall-clock time in zone rather
    // than the machine's local time.
    const QDateTime local(parsed.date(), parsed.time(), zone);
    // In a spring-forward gap Qt either gives an invalid value or moves the clock time. So a time
    // that differs from the typed one means the wall-clock time never occurs in that zone.
    if (!local.isValid() || local.time() != parsed.time()) {
        why = QStringLiteral("%1 does not happen in %2: the clock skips it")
                  .arg(Printable(text), QString::fromUtf8(zone.id()));
        return {};
    }
    // Every one-off instant is kept in UTC.
    return local.toUTC();
}

// The window that the add options describe; nullopt after reporting what
// was wrong.
std::optional<CKRVMaintWindow> WindowFrom(const CtlArguments &arguments, const QString &folder)
{
    // Shorthand for "was this option given", so each rule below can be written as a sum or
    // conjunction of these tests.
    const auto set = [&arguments](const char *name) { return arguments.IsSet(QLatin1String(name)); };
    CKRVMaintWindow window;
    window.comment = arguments.Value(QStringLiteral("comment"));

    // What it covers: exactly one of the three.
    const QStringList extra = arguments.Positional().mid(1);
    // Each bool counts as 0 or 1, so the sum is 1 only when exactly one scope option is present.
    if (int(set("database")) + int(set("host")) + int(set("all")) != 1) {
        Usage(QStringLiteral("add needs exactly one of --database, --host and --all"));
        return std::nullopt;
    }
    // Extra words are reported, using only the first, unless --database is the chosen scope.
    if (!extra.isEmpty() && !set("database")) {
        Usage(QStringLiteral("unexpected argument '%1'").arg(Printable(extra.constFirst())));
        return std::nullopt;
    }
    if (set("database")) {
        window.scope = CKRVMaintWindow::Scope::Databases;
        // The folder's database list is loaded only to confirm that each named database exists.
        CKRVDvxArray list;
        list.LoadFolder(folder, false);
        // The names come from every --database value first, then the extra words. The first
        // unknown name rejects the whole add.
        for (const QString &name : arguments.Values(QStringLiteral("database")) + extra) {
            if (list.FindIndex(name) == -1) {
                Fail(QStringLiteral("no database '%1' in %2")
                         .arg(Printable(name), QDir::toNativeSeparators(folder)));
                return std::nullopt;
            }
            // A repeated name is kept once, at the position where it first appeared.
            if (!window.databases.contains(name))
                window.databases.append(name);
        }
    } else if (set("host")) {
        window.scope = CKRVMaintWindow::Scope::Host;
        // The host is trimmed, so a value made only of spaces counts as missing.
        window.host = arguments.Value(QStringLiteral("host")).trimmed();
        if (window.host.isEmpty()) {
            Usage(QStringLiteral("--host needs a host name"));
            return std::nullopt;
        }
    } else {
        window.scope = CKRVMaintWindow::Scope::All;
    }

    // The zone: a window keeps the one it was made in, so that every
    // monitor of the folder, wherever it runs, reads the same times.
    QByteArray zoneId = QTimeZone::systemTimeZoneId();
    if (set("zone")) {
        zoneId = arguments.Value(QStringLiteral("zone")).trimmed().toUtf8();
        // The id must be both listed as available and constructible as a valid zone before it is
        // accepted.
        if (!QTimeZone::isTimeZoneIdAvailable(zoneId) || !QTimeZone(zoneId).isValid()) {
            Usage(QStringLiteral("unknown time zone '%1': give an IANA name such as Europe/Berlin")
                      .arg(Printable(QString::fromUtf8(zoneId))));
            return std::nullopt;
        }
    }
    // Only reached with an unchecked id when --zone was absent. If the machine's own id is not
    // valid, the system zone object is used instead.
    const QTimeZone zone = QTimeZone(zoneId).isValid() ? QTimeZone(zoneId) : QTimeZone::systemTimeZone();

    // When: exactly one of the four forms.
    const bool once = set("from") || set("until");
    if (int(set("for")) + int(once) + int(set("weekly")) + int(set("monthly")) != 1) {
        Usage(QStringLiteral("add needs exactly one of --for, --from with --until, --weekly and --monthly"));
        return std::nullopt;
    }
    const bool repeating = set("weekly") || set("monthly");
    // --at and --duration are refused with --for or --from/--until, not silently ignored.
    if (!repeating && (set("at") || set("duration"))) {
        Usage(QStringLiteral("--at and --duration go with --weekly or --monthly"));
        return std::nullopt;
    }
    // One timestamp serves as the start of a --for window, the reference for the "already over"
    // test, and the creation time.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (set("for")) {
        const qint64 seconds = DurationOf(arguments, QStringLiteral("for"));
        if (seconds < 0)
            return std::nullopt;
        window.repeat = CKRVMaintWindow::Repeat::Once;
        // With --for 2h at 10:00 UTC, the window runs from 10:00 to 12:00 UTC and is in force at
        // once.
        window.from = now;
        window.until = now.addSecs(seconds);
    } else if (once) {
        if (!set("from") || !set("until")) {
            Usage(QStringLiteral("--from and --until go together"));
            return std::nullopt;
        }
        window.repeat = CKRVMaintWindow::Repeat::Once;
        // Fills from and then until through pointers, so a bad --from is reported before --until
        // is read.
        for (const auto &[option, target] : {std::pair{"from", &window.from}, {"until", &window.until}}) {
            QString why;
            *target = InstantOf(arguments.Value(QLatin1String(option)), zone, why);
            if (!target->isValid()) {
                Usage(QStringLiteral("--%1: %2").arg(QLatin1String(option), why));
                return std::nullopt;
            }
        }
        // Only the end is compared with now. A start in the past is accepted and gives a window
        // already in force. The order of from and until is not checked here.
        if (window.until <= now) {
            Fail(QStringLiteral("the window would be over already: it ends at %1")
                     .arg(window.until.toString(Qt::ISODate)));
            return std::nullopt;
        }
    } else {
        if (!set("at") || !set("duration")) {
            // The message names whichever of the two recurring forms was given.
            Usage(QStringLiteral("--%1 needs --at and --duration").arg(set("weekly") ? "weekly" : "monthly"));
            return std::nullopt;
        }
        if (set("weekly")) {
            window.repeat = CKRVMaintWindow::Repeat::Weekly;
            window.days = CKRVMaintText::ParseDays(arguments.Value(QStringLiteral("weekly")));
            // A result of 0 from ParseDays is taken to mean no day was recognised.
            if (window.days == 0) {
                Usage(QStringLiteral("--weekly: '%1' is not a list of days such as Sat,Sun")
                          .arg(Printable(arguments.Value(QStringLiteral("weekly")))));
                return std::nullopt;
            }
        } else {
            window.repeat = CKRVMaintWindow::Repeat::Monthly;
            bool ok = false;
            window.monthDay = arguments.Value(QStringLiteral("monthly")).trimmed().toInt(&ok);
            // 31 is accepted for every month; the help text says such a window falls on the last
            // day of a shorter month.
            if (!ok || window.monthDay < 1 || window.monthDay > 31) {
                Usage(QStringLiteral("--monthly: '%1' is not a day of the month, 1 to 31")
                          .arg(Printable(arguments.Value(QStringLiteral("monthly")))));
                return std::nullopt;
            }
        }
        const QString at = arguments.Value(QStringLiteral("at")).trimmed();
        // The pattern "H:mm" takes "8:00" as well as "08:00", but the minutes need two digits.
        window.at = QTime::fromString(at, QStringLiteral("H:mm"));
        if (!window.at.isValid()) {
            Usage(QStringLiteral("--at: '%1' is not a time of day HH:MM").arg(Printable(at)));
            return std::nullopt;
        }
        window.durationSecs = DurationOf(arguments, QStringLiteral("duration"));
        if (window.durationSecs < 0)
            return std::nullopt;
        // Only recurring windows store their zone, because a one-off window's times are already
        // fixed in UTC.
        window.zone = zone.id();
    }

    // Whatever Problem() finds on the assembled window is reported through Fail, not as a usage
    // error.
    if (const QString problem = window.Problem(); !problem.isEmpty()) {
        Fail(problem);
        return std::nullopt;
    }
    // Id, author and creation time are set only once every check has passed.
    window.id = CKRVMaintWindow::NewId();
    window.author = CKRVMaintText::Author();
    window.created = now;
    return window;
}

int MaintAdd(const CtlArguments &arguments, const QString &folder)
{
    std::optional<CKRVMaintWindow> window = WindowFrom(arguments, folder);
    // WindowFrom has already printed the reason.
    if (!window)
        return 1;
    QString error;
    if (!CKRVFolderSettings::AddMaintWindow(folder, *window, &error))
        return Fail(error);
    // Only the id is printed on success, so a script can capture it for a later "maint remove" or
    // "maint end".
    PrintLine(window->id);
    return 0;
}

// The machine's local time with its offset, "2026-12-20T09:00:00+01:00".
QString LocalText(const QDateTime &t)
{
    // "-" fills the column when a window has no current or next span.
    if (!t.isValid())
        return QStringLiteral("-");
    const QDateTime local = t.toLocalTime();
    // Re-expressing the local time at its own offset makes the ISO text carry the offset, for
    // example "+01:00", instead of none.
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate);
}

QJsonValue UtcJson(const QDateTime &t)
{
    // JSON gets UTC text, or null when there is no span.
    return t.isValid() ? QJsonValue(t.toUTC().toString(Qt::ISODate)) : QJsonValue(QJsonValue::Null);
}

int MaintList(const CKRVFolderSettings &settings, bool json)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QJsonArray array;
    for (const CKRVMaintWindow &window : settings.maintenance) {
        // Next gives the span in force now or the next one. When it gives none, start and end
        // print as "-" in text and null in JSON.
        const std::optional<CKRVMaintWindow::Span> next = window.Next(now);
        // "Active" comes from ActiveAt, separately from the span that Next returns.
        const bool active = window.ActiveAt(now).has_value();
        const QDateTime start = next ? next->start : QDateTime();
        const QDateTime end = next ? next->end : QDateTime();
        if (json) {
            // The stored fields plus the computed ones, with the times in UTC.
            QJsonObject object = window.ToJson();
            object.insert(QStringLiteral("scopeText"), window.ScopeText());
            object.insert(QStringLiteral("schedule"), window.ScheduleText());
            object.insert(QStringLiteral("nextStart"), UtcJson(start));
            object.insert(QStringLiteral("nextEnd"), UtcJson(end));
            object.insert(QStringLiteral("active"), active);
            array.append(object);
            continue;
        }
        // Eight tab-separated columns in the order the help text lists them.
        PrintLine(QStringList{
            window.id, Printable(window.ScopeText()), Printable(window.ScheduleText()), LocalText(start),
            LocalText(end), window.comment.isEmpty() ? QStringLiteral("-") : Printable(window.comment),
            Printable(window.author), active ? QStringLiteral("active") : QStringLiteral("-")}
                      .join(QLatin1Char('\t')));
    }
    if (json)
        PrintJson(array);
    return 0;
}

} // namespace

int Maint(const QStringList &args)
{
    CtlArguments arguments;
    // A status of 0 or more means Begin has already finished the command, for example by showing
    // help or reporting bad arguments. Only -1 lets the command run.
    if (const int status = Begin(kMaintCommand, args, arguments); status >= 0)
        return status;
    const QString folder = ExistingFolder();
    if (folder.isEmpty())
        return 1;
    const QString verb = arguments.Positional().constFirst();
    const qsizetype rest = arguments.Positional().size() - 1;
    if (verb != QLatin1String("add")) {
        // Every option in the table belongs to add, so any of them given with another verb is
        // rejected, and the first one found is named.
        for (const OptionInfo &option : kMaintCommand.options) {
            if (arguments.IsSet(option.name))
                return Usage(QStringLiteral("--%1 goes with add").arg(option.name));
        }
    }
    if (verb != QLatin1String("list") && arguments.Json())
        return Usage(QStringLiteral("--json goes with list"));
    if (verb == QLatin1String("add"))
        return MaintAdd(arguments, folder);
    // "list" followed by extra words is not handled here and falls through to the usage error at
    // the end.
    if (verb == QLatin1String("list") && rest == 0) {
        CKRVFolderSettings settings;
        if (QString error; !CKRVFolderSettings::Load(folder, settings, &error))
            return Fail(error);
        return MaintList(settings, arguments.Json());
    }
    QString error;
    if (verb == QLatin1String("remove") && rest == 1)
        return CKRVFolderSettings::RemoveMaintWindow(folder, arguments.Positional().at(1), &error)
                   ? 0
                   : Fail(error);
    if (verb == QLatin1String("end") && rest == 1)
        return CKRVFolderSettings::EndMaintWindow(folder, arguments.Positional().at(1),
                                                  QDateTime::currentDateTimeUtc(), &error)
                   ? 0
                   : Fail(error);
    return Usage(QStringLiteral("expected add, list, remove ID or end ID"));
}

} // namespace Ctl
