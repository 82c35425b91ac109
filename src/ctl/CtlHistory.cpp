// The commands that read the check history: history and report.

#include "CtlCommands.h"
#include "CtlCommon.h"

#include "core/history/CKRVHistoryStore.h"
#include "core/storage/CKRVOptionHandler.h"
#include "core/storage/CKRVSettings.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

namespace Ctl {

namespace {

// Spans in milliseconds: kDayMs is 86,400,000.
constexpr qint64 kHourMs = 3600000;
constexpr qint64 kDayMs = 24 * kHourMs;
constexpr int kDefaultReportDays = 30;

// Fields in CommandInfo order: one required positional, a --since option, --json enabled, min and
// max positional 1; --folder stays on by default.
const CommandInfo kHistoryCommand{
    QStringLiteral("history"),
    QStringLiteral("DESCRIPTION"),
    QStringLiteral("Prints the kept checks of one database, oldest first, one per line: time\n"
                   "(ISO 8601, UTC), ok or failed, log-on milliseconds, Oracle error number and\n"
                   "message, separated by tabs. The database is the one of that name in --folder;\n"
                   "without it, in the configured folder or the one folder that has it."),
    {{QStringLiteral("since"), QStringLiteral("24h|7d|30d"),
      QStringLiteral("how far back to go (any number of hours or days; default 24h)")}},
    true,
    1,
    1,
};

// No positional arguments; --days, --json and the default --folder.
const CommandInfo kReportCommand{
    QStringLiteral("report"),
    QString(),
    QStringLiteral("Prints one line per database checked in the last days: description, checks,\n"
                   "failures, planned failures (inside a maintenance window), uptime percent (only\n"
                   "the failures that were not planned count against it), mean and 95th-percentile\n"
                   "log-on milliseconds (of the successful checks), outages and the folder of its\n"
                   "file, separated by tabs, under a header line that starts with '#' (none with\n"
                   "--json).\n"
                   "Only the checks still kept count (Settings/historyDays). With --folder, only\n"
                   "that folder's databases."),
    {{QStringLiteral("days"), QStringLiteral("N"), QStringLiteral("how many days back (default 30)")}},
    true,
    0,
    0,
};

// "24h", "7d": the milliseconds it spans, or 0 when it is not such a text.
qint64 SpanMs(const QString &text)
{
    // One to six digits without a leading zero, then h or d: "0h", "07d", "1w" and "24H" give 0.
    // "7d" gives 7 × 86,400,000 = 604,800,000; the largest, 999999d, fits easily in qint64.
    static const QRegularExpression pattern(QStringLiteral("^([1-9][0-9]{0,5})([hd])$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return 0;
    return m.captured(1).toLongLong() * (m.captured(2) == QLatin1String("h") ? kHourMs : kDayMs);
}

// The history file opened for reading, or a reported failure.
bool OpenHistory(CKRVHistoryStore &store, const QString &command)
{
    // On failure the store's own error is reported, prefixed with the command name.
    if (store.Open(true))
        return true;
    Fail(QStringLiteral("%1: %2").arg(command, store.LastError()));
    return false;
}

} // namespace

// Parses arguments, turns --since into a window start, picks the history key for the named
// database, then prints its checks as JSON or tab-separated text.
int History(const QStringList &args)
{
    CtlArguments arguments;
    const int begun = Begin(kHistoryCommand, args, arguments);
    if (begun != -1)
        return begun;
    // Without --since the window is the last 24 hours.
    const QString since = arguments.IsSet(QStringLiteral("since")) ? arguments.Value(QStringLiteral("since"))
                                                                   : QStringLiteral("24h");
    const qint64 spanMs = SpanMs(since);
    if (spanMs == 0)
        return UsageError(
            kHistoryCommand,
            QStringLiteral("--since takes hours or days such as 24h, 7d or 30d, not '%1'").arg(since));

    const QString description = arguments.Positional().constFirst();
    CKRVHistoryStore store(CKRVHistoryStore::DefaultPath());
    if (!OpenHistory(store, kHistoryCommand.name))
        return 1;
    // The window start is measured back from the current time.
    const qint64 sinceMs = QDateTime::currentMSecsSinceEpoch() - spanMs;
    const QString fileName = CKRVHistoryStore::FileNameFor(description);
    // The history keeps a database by its folder and file name: the folder
    // named, else the configured one, else the one folder (or the bare name
    // of an earlier dorvex's history) that has checks of that name.
    QString key = CKRVHistoryStore::KeyFor(CKRVOptionHandler().GetFileLocation(), fileName);
    // Only without --folder are other folders searched. If the configured key is among the
    // matches, or nothing matched, the configured key stays; one other match replaces it; several
    // matches without it are an error listing their folders.
    if (arguments.Folder().isEmpty()) {
        const QStringList keys = store.KeysNamed(fileName, sinceMs);
        if (keys.size() == 1 && !keys.contains(key)) {
            key = keys.constFirst();
        } else if (keys.size() > 1 && !keys.contains(key)) {
            QStringList folders;
            for (const QString &k : keys)
                folders.append(QDir::toNativeSeparators(CKRVHistoryStore::FolderOf(k)));
            return Fail(QStringLiteral("history: %1 is kept for databases in several folders (%2); name one "
                                       "with --folder")
                            .arg(description, folders.join(QStringLiteral(", "))));
        }
    }
    // A failed read is detected through LastError, not through the returned list.
    const QList<CheckRecord> checks = store.Checks(key, sinceMs);
    if (!store.LastError().isEmpty())
        return Fail(QStringLiteral("history: ") + store.LastError());

    // The JSON form also carries the planned flag, which the text form leaves out.
    if (arguments.Json()) {
        QJsonArray array;
        for (const CheckRecord &c : checks)
            array.append(QJsonObject{{QStringLiteral("time"), IsoUtc(c.utcMs)},
                                     {QStringLiteral("ok"), c.ok},
                                     {QStringLiteral("elapsedMs"), c.elapsedMs},
                                     {QStringLiteral("errorCode"), c.errorCode},
                                     {QStringLiteral("message"), c.message},
                                     {QStringLiteral("planned"), c.planned}});
        PrintJson(array);
        return 0;
    }
    // Columns: time, ok or failed, elapsed ms, error code, message, with control characters in the
    // message turned into spaces.
    for (const CheckRecord &c : checks)
        PrintLine(QStringLiteral("%1\t%2\t%3\t%4\t%5")
                      .arg(IsoUtc(c.utcMs), c.ok ? QStringLiteral("ok") : QStringLiteral("failed"))
                      .arg(c.elapsedMs)
                      .arg(c.errorCode)
                      .arg(Printable(c.message)));
    return 0;
}

// Parses --days, reads the aggregated rows since that many days ago, narrows them to --folder when
// given, warns when fewer days are kept, then prints JSON or a headed tab-separated table.
int Report(const QStringList &args)
{
    CtlArguments arguments;
    const int begun = Begin(kReportCommand, args, arguments);
    if (begun != -1)
        return begun;
    // Accepted values run from 1 to 36500 days, about a hundred years.
    int days = kDefaultReportDays;
    if (arguments.IsSet(QStringLiteral("days"))) {
        bool ok = false;
        days = arguments.Value(QStringLiteral("days")).toInt(&ok);
        if (!ok || days < 1 || days > 36500)
            return UsageError(kReportCommand,
                              QStringLiteral("--days takes a whole number of days from 1 on"));
    }

    CKRVHistoryStore store(CKRVHistoryStore::DefaultPath());
    if (!OpenHistory(store, kReportCommand.name))
        return 1;
    // kDayMs is qint64, so the product does not overflow int: 30 days gives 2,592,000,000 ms.
    QList<ReportRow> rows = store.Report(QDateTime::currentMSecsSinceEpoch() - days * kDayMs);
    if (!store.LastError().isEmpty())
        return Fail(QStringLiteral("report: ") + store.LastError());
    if (!arguments.Folder().isEmpty()) {
        // The folder is turned into a key with a placeholder file name and back, so it has the
        // same form as the folders stored in the rows it is compared with.
        const QString folder =
            CKRVHistoryStore::FolderOf(CKRVHistoryStore::KeyFor(arguments.Folder(), QStringLiteral("x")));
        rows.removeIf([&folder](const ReportRow &r) { return r.folder != folder; });
    }
    // Older checks were pruned: the figures cover only what is kept.
    const int kept = CKRVSettings::ReadInt(CKRVSettings::historyDays);
    // The note goes to stderr and the report still runs; a kept value of 0 or less gives no note.
    if (kept > 0 && days > kept)
        Note(QStringLiteral("report: only the last %1 days of checks are kept (Settings/historyDays); the "
                            "figures count those, not %2 days")
                 .arg(kept)
                 .arg(days));

    // Folders are written with native separators, as in the text form.
    if (arguments.Json()) {
        QJsonArray array;
        for (const ReportRow &r : rows)
            array.append(QJsonObject{{QStringLiteral("description"), r.description},
                                     {QStringLiteral("checks"), r.checks},
                                     {QStringLiteral("failures"), r.failures},
                                     {QStringLiteral("plannedFailures"), r.plannedFailures},
                                     {QStringLiteral("uptimePercent"), r.uptimePercent},
                                     {QStringLiteral("meanMs"), r.meanMs},
                                     {QStringLiteral("p95Ms"), r.p95Ms},
                                     {QStringLiteral("outages"), r.outages},
                                     {QStringLiteral("folder"), QDir::toNativeSeparators(r.folder)}});
        PrintJson(array);
        return 0;
    }
    // '#' lets scripts that read the columns skip it as a comment.
    PrintLine(QStringLiteral(
        "# description\tchecks\tfailures\tplanned\tuptime%\tmean ms\tp95 ms\toutages\tfolder"));
    // Uptime gets two decimals, mean one and p95 none: 99.5 prints as "99.50".
    for (const ReportRow &r : rows)
        PrintLine(QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t%7\t%8\t%9")
                      .arg(Printable(r.description))
                      .arg(r.checks)
                      .arg(r.failures)
                      .arg(r.plannedFailures)
                      .arg(r.uptimePercent, 0, 'f', 2)
                      .arg(r.meanMs, 0, 'f', 1)
                      .arg(r.p95Ms, 0, 'f', 0)
                      .arg(r.outages)
                      .arg(Printable(QDir::toNativeSeparators(r.folder))));
    return 0;
}

} // namespace Ctl
