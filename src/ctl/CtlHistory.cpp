// The commands that read the check history: history and report.

#include "CtlCommands.h"
#include "CtlCommon.h"

#include "core/history/CKRVHistoryStore.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

namespace Ctl {

namespace {

constexpr qint64 kHourMs = 3600000;
constexpr qint64 kDayMs = 24 * kHourMs;
constexpr int kDefaultReportDays = 30;

const CommandInfo kHistoryCommand{
    QStringLiteral("history"),
    QStringLiteral("DESCRIPTION"),
    QStringLiteral("Prints the kept checks of one database, oldest first, one per line: time\n"
                   "(ISO 8601, UTC), ok or failed, log-on milliseconds, Oracle error number and\n"
                   "message, separated by tabs."),
    {{QStringLiteral("since"), QStringLiteral("24h|7d|30d"),
      QStringLiteral("how far back to go (any number of hours or days; default 24h)")}},
    true,
    1,
    1,
};

const CommandInfo kReportCommand{
    QStringLiteral("report"),
    QString(),
    QStringLiteral("Prints one line per database checked in the last days: description, checks,\n"
                   "failures, uptime percent, mean and 95th-percentile log-on milliseconds (of the\n"
                   "successful checks) and outages, separated by tabs."),
    {{QStringLiteral("days"), QStringLiteral("N"), QStringLiteral("how many days back (default 30)")}},
    true,
    0,
    0,
};

QString IsoUtc(qint64 utcMs)
{
    return QDateTime::fromMSecsSinceEpoch(utcMs, Qt::UTC).toString(Qt::ISODateWithMs);
}

// "24h", "7d": the milliseconds it spans, or 0 when it is not such a text.
qint64 SpanMs(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^([1-9][0-9]{0,5})([hd])$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return 0;
    return m.captured(1).toLongLong() * (m.captured(2) == QLatin1String("h") ? kHourMs : kDayMs);
}

// The history file opened for reading, or a reported failure.
bool OpenHistory(CKRVHistoryStore &store, const QString &command)
{
    if (store.Open(true))
        return true;
    Fail(QStringLiteral("%1: %2").arg(command, store.LastError()));
    return false;
}

} // namespace

int History(const QStringList &args)
{
    CtlArguments arguments;
    const int begun = Begin(kHistoryCommand, args, arguments);
    if (begun != -1)
        return begun;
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
    const QList<CheckRecord> checks = store.Checks(CKRVHistoryStore::FileNameFor(description),
                                                   QDateTime::currentMSecsSinceEpoch() - spanMs);
    if (!store.LastError().isEmpty())
        return Fail(QStringLiteral("history: ") + store.LastError());

    if (arguments.Json()) {
        QJsonArray array;
        for (const CheckRecord &c : checks)
            array.append(QJsonObject{{QStringLiteral("time"), IsoUtc(c.utcMs)},
                                     {QStringLiteral("ok"), c.ok},
                                     {QStringLiteral("elapsedMs"), c.elapsedMs},
                                     {QStringLiteral("errorCode"), c.errorCode},
                                     {QStringLiteral("message"), c.message}});
        PrintJson(array);
        return 0;
    }
    for (const CheckRecord &c : checks)
        PrintLine(QStringLiteral("%1\t%2\t%3\t%4\t%5")
                      .arg(IsoUtc(c.utcMs), c.ok ? QStringLiteral("ok") : QStringLiteral("failed"))
                      .arg(c.elapsedMs)
                      .arg(c.errorCode)
                      .arg(Printable(c.message)));
    return 0;
}

int Report(const QStringList &args)
{
    CtlArguments arguments;
    const int begun = Begin(kReportCommand, args, arguments);
    if (begun != -1)
        return begun;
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
    const QList<ReportRow> rows = store.Report(QDateTime::currentMSecsSinceEpoch() - days * kDayMs);
    if (!store.LastError().isEmpty())
        return Fail(QStringLiteral("report: ") + store.LastError());

    if (arguments.Json()) {
        QJsonArray array;
        for (const ReportRow &r : rows)
            array.append(QJsonObject{{QStringLiteral("description"), r.description},
                                     {QStringLiteral("checks"), r.checks},
                                     {QStringLiteral("failures"), r.failures},
                                     {QStringLiteral("uptimePercent"), r.uptimePercent},
                                     {QStringLiteral("meanMs"), r.meanMs},
                                     {QStringLiteral("p95Ms"), r.p95Ms},
                                     {QStringLiteral("outages"), r.outages}});
        PrintJson(array);
        return 0;
    }
    for (const ReportRow &r : rows)
        PrintLine(QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t%7")
                      .arg(Printable(r.description))
                      .arg(r.checks)
                      .arg(r.failures)
                      .arg(r.uptimePercent, 0, 'f', 2)
                      .arg(r.meanMs, 0, 'f', 1)
                      .arg(r.p95Ms, 0, 'f', 0)
                      .arg(r.outages));
    return 0;
}

} // namespace Ctl
