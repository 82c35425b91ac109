/*
 * Implements two commands. "check" probes one database once and prints a single status line with a
 * status code in the convention of monitoring plugins. "monitor" runs the folder's full scheduler
 * until it receives SIGINT or SIGTERM. Check reads one database record, runs a single probe in a
 * one-slot CKRVProbePool, waits for it in a local event loop, and maps the result to UNKNOWN,
 * CRITICAL, WARNING or OK. Monitor connects logger and scheduler signals to console output, claims
 * the folder, opens its databases, optionally starts the metrics server, installs the stop handler
 * and then runs the application loop. After the loop ends it stops the document within a bound and
 * flushes queued log lines.
 */
#include "CtlCommands.h"
#include "CtlCommon.h"
#include "core/document/CDorvexDoc.h"
#include "core/history/CKRVHistory.h"
#include "core/mail/CKRVMailQueue.h"
#include "core/metrics/CKRVMetrics.h"
#include "core/monitor/CKRVOracleNotices.h"
#include "core/monitor/CKRVScheduler.h"
#include "core/probe/CKRVDbUpProbe.h"
#include "core/probe/CKRVProbePool.h"
#include "core/storage/CKRVDvxArray.h"
#include "core/storage/CKRVDvxFile.h"
#include "core/storage/CKRVFileException.h"
#include "core/storage/CKRVFolderLock.h"
#include "core/storage/CKRVLogger.h"
#include "core/storage/CKRVOptionHandler.h"
#include "core/storage/CKRVSettings.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QSet>
#include <QTextStream>
#include <QTimer>

#include <atomic>
#include <csignal>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>
#endif

namespace Ctl {

namespace {

// Exit statuses of check, in the convention of monitoring plugins.
enum { kCheckOk = 0, kCheckWarning = 1, kCheckCritical = 2, kCheckUnknown = 3 };

// Used for every case where the check itself could not run. It prints the UNKNOWN line and returns
// 3.
int CheckUnknown(const QString &name, const QString &why)
{
    PrintLine(QStringLiteral("DORVEX UNKNOWN - %1: %2").arg(Printable(name), Printable(why)));
    return kCheckUnknown;
}

} // namespace

int Check(const QStringList &args)
{
    const CommandInfo command{
        QStringLiteral("check"),
        QStringLiteral("NAME|PATH"),
        QStringLiteral(
            "Checks one database now: logs on, times the log-on and logs off again, and prints one "
            "line in the style of monitoring plugins. Changes no file, writes no log and sends no "
            "mail. Exit status 0 when the database is up, 1 when it is up in a warning state (a log-on "
            "slower than slowLogonMs, a primary not open READ WRITE), 2 when it is down, 3 when the "
            "check could not run (unknown name, unreadable record, no Oracle client)."),
        {},
        false,
        1,
        1};
    CtlArguments arguments;
    // Help returns 0. Any other finished status becomes UNKNOWN, so a usage mistake is never read
    // as a warning or an outage.
    const int begun = Begin(command, args, arguments);
    if (begun == 0)
        return 0;
    if (begun != -1)
        return kCheckUnknown;

    const QString name = arguments.Positional().constFirst();
    // The argument is either a file path or a description, and the missing one is derived from it.
    const bool isPath = CKRVDvxFile::IsPath(name);
    const QString description = isPath ? CKRVDvxFile::DescriptionFromPath(name) : name;
    const QString path = isPath ? name : CKRVDvxFile::PathFor(name);
    if (!QFileInfo(path).isFile())
        return CheckUnknown(description,
                            QStringLiteral("no such database (%1)").arg(QDir::toNativeSeparators(path)));

    CKRVDvxFile record;
    try {
        // A read failure can show up as a non-zero result or as an exception, and both are
        // reported as UNKNOWN.
        if (record.Read(path) != 0)
            return CheckUnknown(
                description,
                QStringLiteral("%1 is not a readable database file").arg(QDir::toNativeSeparators(path)));
    } catch (const CKRVFileException &e) {
        return CheckUnknown(description, e.Message());
    }

    ProbeParams params;
    params.probeId = 0;
    params.description = description;
    params.userName = record.userName;
    params.password = record.password;
    params.passwordCloaked = true;
    params.dbName = record.dbName;
    params.serverName = record.serverName;
    // The host is only detected when the record names no server.
    params.detectHost = record.serverName.isEmpty();

    auto probe = std::make_shared<CKRVDbUpProbe>(params);
    // Keeps the promise in the help text that check sends no mail.
    probe->SetMailOnFailure(false);
    // In a probe helper, as the monitor checks: a log-on that never returns,
    // or a client that crashes, ends the check at the same bound.
    CKRVProbePool pool;
    // A single slot is enough for this one probe.
    pool.SetCapacity(1);
    ProbeResult result;
    QEventLoop loop;
    // The lambda stores the result and quits the loop, so loop.exec() returns only once the pool
    // reports this probe finished.
    QObject::connect(&pool, &CKRVProbePool::finished, &loop, [&](int, const ProbeResult &r) {
        result = r;
        loop.quit();
    });
    pool.Start(0, probe);
    loop.exec();
    pool.Stop();

    // A missing client is tested before the error code, so it counts as "could not run", not as
    // the database being down.
    if (result.clientMissing)
        return CheckUnknown(description, result.message);
    if (result.errorCode != 0) {
        PrintLine(QStringLiteral("DORVEX CRITICAL - %1: (%2) %3")
                      .arg(Printable(description), result.failureClass, Printable(result.message)));
        return kCheckCritical;
    }
    // A host found during log-on is preferred over the one in the record.
    const QString host = result.detectedHost.isEmpty() ? record.serverName : result.detectedHost;
    // Whole milliseconds, as the list shows them; the same figure in seconds.
    const qint64 ms = qint64(result.elapsedMs);
    // Performance data after " | " is in seconds with three decimals, so 1234 ms gives
    // "time=1.234s".
    const QString performance = QStringLiteral(" | time=%1s").arg(double(ms) / 1000.0, 0, 'f', 3);
    // A record value of 0 or more overrides the global setting, and a negative global value is
    // raised to 0.
    const int slowMs = record.slowLogonMs >= 0 ? record.slowLogonMs
                                               : qMax(0, CKRVSettings::ReadInt(CKRVSettings::slowLogonMs));
    // A non-empty text from Warning, which gets the unrounded elapsed time, turns the result into
    // WARNING (status 1).
    const QString warning = CKRVOracleNotices::Warning(result.facts, result.elapsedMs, slowMs);
    if (!warning.isEmpty()) {
        PrintLine(QStringLiteral("DORVEX WARNING - %1: %2").arg(Printable(description), Printable(warning)) +
                  performance);
        return kCheckWarning;
    }
    QString line = QStringLiteral("DORVEX OK - %1 logged on in %2 ms").arg(Printable(description)).arg(ms);
    if (!host.isEmpty())
        line += QStringLiteral(" on ") + Printable(host);
    // Logged on, but with a warning (ORA-28002: the password will expire):
    // still OK, and the warning is said.
    if (result.warningCode != 0)
        line += QStringLiteral(", with a warning: ") + Printable(result.message);
    PrintLine(line + performance);
    return kCheckOk;
}

namespace {

// Set by the signal handler, and read by the polling timer when no pipe is in use.
std::atomic<bool> g_stopRequested{false};
#ifdef Q_OS_UNIX
// The self-pipe: the handler writes to index 1 and the notifier reads from index 0. Both stay -1
// until the pipe is created.
int g_signalPipe[2] = {-1, -1};
#endif

extern "C" void OnStopSignal(int)
{
    g_stopRequested.store(true);
#ifdef Q_OS_UNIX
    const char byte = 1;
    // The result is ignored because there is nothing useful a signal handler can do with a failed
    // write. The write end is non-blocking, so a full pipe cannot stall the handler.
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
#endif
}

// Quits the event loop on SIGINT or SIGTERM. The handler only writes to a
// pipe; the loop notices it and quits between two events.
void InstallStopHandler(QObject *context)
{
#ifdef Q_OS_UNIX
    // If pipe creation fails, the code falls through to the polling path below, on Unix as well.
    if (::pipe(g_signalPipe) == 0) {
        // Close-on-exec keeps both pipe ends out of any process started later.
        for (int fd : g_signalPipe)
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(g_signalPipe[1], F_SETFL, O_NONBLOCK);
        // The notifier is owned by context, so it goes away when Monitor returns.
        auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, context);
        QObject::connect(notifier, &QSocketNotifier::activated, context, [notifier] {
            char byte;
            // One byte is drained and the notifier disabled, so further signals do not run this
            // slot again after the quit has been requested.
            [[maybe_unused]] const ssize_t got = ::read(g_signalPipe[0], &byte, 1);
            notifier->setEnabled(false);
            QCoreApplication::quit();
        });
        // The struct is zero-initialised, so sa_flags is 0 and no extra flags are set.
        struct sigaction action = {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
        return;
    }
#endif
    // Without a pipe, poll the flag the handler sets.
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    // The loop notices the flag within about 200 ms, through this timer, which context owns.
    auto *poll = new QTimer(context);
    QObject::connect(poll, &QTimer::timeout, context, [] {
        if (g_stopRequested.load())
            QCoreApplication::quit();
    });
    poll->start(200);
}

} // namespace

int Monitor(const QStringList &args)
{
    const CommandInfo command{
        QStringLiteral("monitor"),
        QString(),
        QStringLiteral("Monitors every database of the folder without a window until SIGINT or SIGTERM: runs "
                       "the checks at the options' timer period, applies their results (detected host, "
                       "automatic lock, failure mail) and prints every log line as the log pane shows it; "
                       "the log file is written when the options ask for it. Every check is kept in the "
                       "history. With --metrics-listen (or Settings/metricsListen) it serves /metrics for "
                       "Prometheus."),
        {{QStringLiteral("metrics-listen"), QStringLiteral("ADDRESS:PORT"),
          QStringLiteral("serve /metrics there, e.g. 127.0.0.1:9464")}},
        false,
        0,
        0};
    CtlArguments arguments;
    const int begun = Begin(command, args, arguments);
    // Any finished status from Begin, help included, is returned unchanged.
    if (begun != -1)
        return begun;

    // The folder comes from the stored options, and a missing directory is reported before
    // anything is claimed.
    const QString folder = CKRVOptionHandler().GetFileLocation();
    if (!QFileInfo(folder).isDir())
        return Fail(
            QStringLiteral("monitor: the folder %1 does not exist").arg(QDir::toNativeSeparators(folder)));

    // Every connection below and the stop handler's notifier or timer are tied to context, so they
    // disconnect and go away when Monitor returns.
    QObject context;
    // Queued, so lines are printed from the main loop in the order they were posted. This is also
    // why the flush after the loop is needed.
    QObject::connect(
        &CKRVLogger::Instance(), &CKRVLogger::lineLogged, &context,
        [](const QDateTime &when, const QString &text, int) {
            PrintLine(CKRVLogger::Stamp(when.toLocalTime()) + QLatin1Char(' ') + Printable(text));
        },
        Qt::QueuedConnection);
    // One report per distinct failure, not one per line.
    auto reported = std::make_shared<QSet<QString>>();
    QObject::connect(
        &CKRVLogger::Instance(), &CKRVLogger::fileAppendFailed, &context,
        [reported](const QString &path, const QString &reason) {
            const QString text = QStringLiteral("monitor: cannot append to the log file %1: %2")
                                     .arg(QDir::toNativeSeparators(path), reason);
            if (!reported->contains(text)) {
                reported->insert(text);
                Fail(text);
            }
        },
        Qt::QueuedConnection);

    CDorvexDoc doc;
    // A second monitor on the folder would check, mail and log everything
    // twice.
    QString claimText;
    // The folder is claimed before anything is opened. Both refusals leave Monitor before any
    // database is checked.
    switch (doc.ClaimFolder(folder, &claimText)) {
    case CDorvexDoc::Claim::Claimed:
        break;
    case CDorvexDoc::Claim::HeldByOther:
        return Fail(QStringLiteral("monitor: the folder %1 is already monitored by %2; check, list and show "
                                   "still work")
                        .arg(QDir::toNativeSeparators(folder), claimText));
    case CDorvexDoc::Claim::Unmarked:
        return Fail(QStringLiteral("monitor: cannot lock the folder %1: %2")
                        .arg(QDir::toNativeSeparators(folder), claimText));
    }
    CKRVScheduler &scheduler = doc.Scheduler();
    QObject::connect(&scheduler, &CKRVScheduler::fileError, &context,
                     [](const QString &text) { Fail(QStringLiteral("monitor: ") + text); });

    // The count is used only in the start-up banner.
    const int count = int(doc.Open(folder, false).size());

    // --metrics-listen takes precedence over the Settings value.
    const QString metricsAddress = arguments.IsSet(QStringLiteral("metrics-listen"))
                                       ? arguments.Value(QStringLiteral("metrics-listen"))
                                       : CKRVSettings::ReadText(CKRVSettings::metricsListen);
    QString metricsError;
    if (!doc.StartMetrics(metricsAddress, &metricsError))
        return Fail(QStringLiteral("monitor: ") + metricsError);

    // No usable client, or no helper that starts: said once each time it
    // changes, beside the hourly log line.
    QObject::connect(&scheduler.Pool(), &CKRVProbePool::problemChanged, &context, [](const QString &problem) {
        // An empty problem means the problem has cleared, so nothing is printed for it.
        if (!problem.isEmpty())
            Fail(QStringLiteral("monitor: %1").arg(problem));
    });

    // The checks not completing, or the folder gone, are said in the log.
    const int periodMs = CKRVScheduler::TimerPeriodMs();

    // The handler is installed before exec(), so a signal that arrives during the loop quits it.
    InstallStopHandler(&context);
    QTextStream(stderr)
        << QStringLiteral("dorvexctl: monitoring %1 database(s) in %2; the scheduler ticks every %3 s and "
                          "checks each database at its interval; stop with Ctrl+C\n")
               .arg(count)
               .arg(QDir::toNativeSeparators(folder))
               .arg(periodMs / 1000);
    if (doc.Metrics())
        QTextStream(stderr) << QStringLiteral("dorvexctl: metrics on http://%1/metrics\n")
                                   .arg(metricsAddress.section(QLatin1Char(':'), 0, -2) + QLatin1Char(':') +
                                        QString::number(doc.Metrics()->Port()));
    // Blocks until the stop handler calls quit().
    QCoreApplication::exec();
    // Asked to stop: done within the stop bound however many log-ons hang;
    // queued mails get what is left of that time.
    doc.Stop(QDeadlineTimer(CDorvexDoc::kStopWithinMs));
    // Lines logged just before the stop are still queued.
    QCoreApplication::sendPostedEvents();
    QTextStream(stderr) << "dorvexctl: monitor stopped\n";
    return 0;
}

} // namespace Ctl
