// Scheduler throughput on the Oracle client simulator. Every log-on runs in a
// probe helper process (dorvex-probe), as in the product.
//
//   bench_scheduler [DATABASES]     (default 10000)
//
// The scheduler in this process, every log-on succeeding at once. Prints, for
// the first run (host detection and the host written into every file) and a
// later run (hosts known), the time from Run() until every result has been
// applied, the time per check, the peak number of threads and the peak
// resident memory of this process (the helpers not counted). Then the cost
// of a run with nothing due, the scheduler's every tick: without maintenance
// windows; the run in which 12 windows of the folder begin for a tenth of the
// databases (ten windows of a tenth of them each by description, one for a
// host none is on, one monthly for all that is not in force); and further
// runs with those windows.
//
//   bench_scheduler --parallel [DATABASES]     (default 1000)
//
// The scheduler in this process: databases whose log-on takes 50 ms, one in
// 50 hanging past the give-up bound (probeTimeout 5 s + 5 s), one full round
// with parallelChecks 1, 4 and 16, against the floor of that round (the
// log-ons' time and the bounded hangs shared among the helpers) and against
// an ideal monitor's (see --monitor).
//
//   bench_scheduler --monitor [hung|many]     (default both)
//
// The program as a user runs it: `dorvexctl monitor` of this build, with
// settings, data and runtime folders of its own, on a folder of .dvx records
// (hosts known, so no host detection), showMessages 0 and timeSlider 1 s. It
// is watched through its output, one line per check, and through /proc: the
// monitor and its helpers (its child processes). Each monitor is stopped with
// SIGTERM and the time until it has ended is reported, with the helpers still
// alive after it (this process adopts orphans, so none escapes the count).
//
// hung: 1,000 databases whose log-on takes 50 ms, 20 of them hanging for
// ever, probeTimeout 5 s (a hung check is given up after 10 s and its helper
// replaced); three rounds with parallelChecks 4, then a fresh monitor with 16.
// The records have interval 0: a database is due at every scheduler tick, so
// it is queued again within a second of its result, behind the rest of its
// round, and rounds follow each other with every helper busy. (With 1 minute,
// 16 helpers would finish a round in 16 s and then wait, and a hung database
// would be checked again after retrySeconds, more often than the others.)
// Round k is complete when every database has k results; round 1 starts when
// the first check was sent (its result less one log-on), a later round where
// the one before it ended. Per round: its time, its floor ((980 x 50 ms +
// 20 x 10 s) / parallelChecks), their ratio, the checks given up (each one a
// helper killed), the helper processes started, the peak number of
// processes (the monitor and its helpers), their peak resident memory
// together (VmRSS summed, sampled every 250 ms) and their proportional set
// size at the round's end (PSS: shared pages counted once), and the rounds'
// total against their floors. Round 1 alone ends with the give-up of its last hung checks, up to
// 10 s after they were sent, while the helpers already check round 2; a later
// round shares that tail with the one before it. So each round is also set
// against an ideal monitor (IdealRoundEnds): the same order of checks, 1 s
// ticks, helpers that cost nothing but the log-ons; the ratio to it is what
// the monitor itself costs. "helpers+" counts the helper processes first seen
// in the round's time. Aim: every round within 1.2 x its floor, none slower
// than the first.
//
//   bench_scheduler --soak [MINUTES]     (default 30)
//
// The headless monitor for a long run: `dorvexctl monitor` as above on 300
// databases at interval 0 (due at every tick), parallelChecks 8, one in ten
// refused (ORA-12541), one in ten flapping (refused and up again every 10 s,
// by a scenario file rewritten as it runs), the rest up, all with the history
// on (a fresh file). Each minute the monitor's resident memory (VmRSS, and
// PSS), the checks so far and the history file's size; at the end the growth
// after the first minutes, and over the last 20 when the run is long enough,
// and the monitor's processor time per check. Aim: the last 20 minutes of a
// 30-minute run grow by less than 1 MB.
//
// many: 10,000 databases at 50 ms, no hang, parallelChecks 64, interval 60
// minutes: one round, with the history (a fresh file) and the metrics served
// (not scraped), so that each check costs what it costs in use: probe,
// history and metrics together. Its time against 10,000 x 50 ms / 64, and the
// processor time per check between the first result and the last: of the
// monitor alone, and of the monitor with its helpers, from /proc (utime +
// stime of the monitor, of the helpers it reaped and of those alive) and,
// after the stop, from this process's RUSAGE_CHILDREN less what the monitor
// and its helpers had spent until the first result (the folder load, the
// helpers' start). Aim: under 200 us a check, helpers included.
//
// The figures are reported, never asserted; /proc/loadavg is printed before
// and after each monitor, since other work on the machine shows in them.

#include "core/folder/CKRVFolderSettings.h"
#include "core/monitor/CKRVScheduler.h"
#include "core/probe/CKRVProbePool.h"
#include "core/storage/CKRVCloack.h"
#include "core/storage/CKRVDvxArray.h"
#include "core/storage/CKRVDvxFile.h"
#include "core/storage/CKRVSettings.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>
#include <QTimer>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <queue>
#include <vector>

namespace {

// A field of a /proc status file ("Threads", "VmHWM", "VmRSS" in kB), 0 when
// unknown or the process is gone.
long StatusField(const QString &path, const char *name)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray key = QByteArray(name) + ':';
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

long StatusField(const char *name)
{
    return StatusField(QStringLiteral("/proc/self/status"), name);
}

struct Figures {
    double totalMs = 0;
    double runMs = 0; // Run() itself: every probe queued
    long peakThreads = 0;
    int applied = 0;
};

Figures MeasureRun(CKRVScheduler &scheduler, int expected)
{
    Figures figures;
    QObject context;
    QObject::connect(&scheduler, &CKRVScheduler::resultHandled, &context, [&](int, bool applied) {
        figures.applied += applied ? 1 : 0;
        if (figures.applied % 500 == 0)
            figures.peakThreads = qMax(figures.peakThreads, StatusField("Threads"));
    });
    QElapsedTimer timer;
    timer.start();
    scheduler.Run();
    figures.runMs = double(timer.nsecsElapsed()) / 1e6;
    figures.peakThreads = qMax(figures.peakThreads, StatusField("Threads"));
    while (figures.applied < expected)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    figures.totalMs = double(timer.nsecsElapsed()) / 1e6;
    return figures;
}

void Print(const char *what, const Figures &f, int count)
{
    std::printf("%-34s %9.1f ms total  %8.1f us/check  (Run() %.1f ms)  peak threads %ld  applied %d\n", what,
                f.totalMs, f.totalMs * 1000.0 / count, f.runMs, f.peakThreads, f.applied);
}

bool WriteRecords(const QString &folder, int count, const std::function<QString(int)> &dbName,
                  const QString &serverName = QString(), int interval = 5)
{
    const QString password = CKRVCloack().Cloak(QStringLiteral("tiger"));
    for (int i = 0; i < count; ++i) {
        CKRVDvxFile record;
        record.description = QStringLiteral("DB%1").arg(i, 5, 10, QLatin1Char('0'));
        record.dbName = dbName(i);
        record.userName = QStringLiteral("scott");
        record.password = password;
        record.interval = interval;
        record.serverName = serverName;
        if (record.Write(folder + QLatin1Char('/') + record.description + QStringLiteral(".dvx")) != 0)
            return false;
    }
    return true;
}

constexpr int kLogonMs = 50;
constexpr int kHungEvery = 50; // 20 of 1,000
constexpr int kProbeTimeout = 5;

QString HungOrNot(int i)
{
    return i % kHungEvery == kHungEvery / 2 ? QStringLiteral("HANG") : QStringLiteral("DB%1").arg(i);
}

// When each round of an ideal monitor would end: helpers that cost nothing
// beyond the log-ons, taking the checks in the order the scheduler queues
// them (list order at each tick; a database is queued again at the first
// tick after its result). Seconds since the first check was sent.
QList<double> IdealRoundEnds(int count, int helpers, int rounds, double tickSec, double boundSec)
{
    enum State { Idle, Queued, Running };
    std::vector<State> state(std::size_t(count), Idle);
    std::vector<double> end(std::size_t(count), 0.0); // of its latest check
    std::vector<int> checks(std::size_t(count), 0);
    std::priority_queue<double, std::vector<double>, std::greater<>> freeAt;
    for (int h = 0; h < helpers; ++h)
        freeAt.push(0.0);
    std::deque<int> queue;
    QList<double> ends(rounds, 0.0);
    int fewest = 0;
    for (int tick = 0; fewest < rounds; ++tick) {
        const double now = tick * tickSec;
        for (int i = 0; i < count; ++i) {
            if (state[std::size_t(i)] == Running && end[std::size_t(i)] <= now)
                state[std::size_t(i)] = Idle;
            if (state[std::size_t(i)] == Idle) {
                state[std::size_t(i)] = Queued;
                queue.push_back(i);
            }
        }
        while (!queue.empty() && freeAt.top() < now + tickSec) {
            const double start = std::max(freeAt.top(), now);
            freeAt.pop();
            const int i = queue.front();
            queue.pop_front();
            const bool hangs = HungOrNot(i) == QStringLiteral("HANG");
            end[std::size_t(i)] = start + (hangs ? boundSec : kLogonMs / 1000.0);
            state[std::size_t(i)] = Running;
            freeAt.push(end[std::size_t(i)]);
            int &n = checks[std::size_t(i)];
            if (n < rounds)
                ends[n] = std::max(ends[n], end[std::size_t(i)]);
            ++n;
        }
        fewest = *std::min_element(checks.begin(), checks.end());
    }
    return ends;
}

// One full round per number of helpers; every result counts, hung or not.
int RunParallel(const QString &folder, int count)
{
    const int hung = count / kHungEvery;
    // Hosts known: a round as it runs day after day, without the first
    // round's host detection and file writes.
    if (!WriteRecords(folder, count, HungOrNot, QStringLiteral("benchhost")))
        return 1;
    CKRVSettings::WriteInt(CKRVSettings::probeTimeout, kProbeTimeout);
    const int boundMs = CKRVProbePool::BoundSec() * 1000;

    std::printf("databases %d, %d of them hanging; log-on %d ms; give-up bound %d ms\n", count, hung,
                kLogonMs, boundMs);
    std::printf("%-8s %10s %10s %7s %10s %7s %13s %14s\n", "helpers", "round s", "floor s", "ratio",
                "ideal s", "ratio", "peak threads", "VmHWM kB");
    for (int helpers : {1, 4, 16}) {
        CKRVSettings::WriteInt(CKRVSettings::parallelChecks, helpers);
        CKRVDvxArray list;
        list.LoadFolder(folder, false);
        CKRVScheduler scheduler(list);
        int handled = 0;
        long peakThreads = StatusField("Threads");
        QObject::connect(&scheduler, &CKRVScheduler::resultHandled, [&handled](int, bool) { ++handled; });
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout,
                         [&peakThreads] { peakThreads = qMax(peakThreads, StatusField("Threads")); });
        sampler.start(100);
        QElapsedTimer timer;
        timer.start();
        scheduler.Run();
        while (handled < count)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        const double roundSec = double(timer.nsecsElapsed()) / 1e9;
        const double floorSec = (double(count - hung) * kLogonMs + double(hung) * boundMs) / 1000.0 / helpers;
        const double idealSec = IdealRoundEnds(count, helpers, 1, 1.0, boundMs / 1000.0).at(0);
        std::printf("%-8d %10.1f %10.1f %7.2f %10.1f %7.2f %13ld %14ld\n", helpers, roundSec, floorSec,
                    roundSec / floorSec, idealSec, roundSec / idealSec, peakThreads, StatusField("VmHWM"));
        std::fflush(stdout);
        // Kills the helpers of the hung log-ons still running.
        scheduler.Stop();
    }
    return 0;
}

// ---- dorvexctl monitor, watched from outside ----

const double kTickSec = 1.0 / double(sysconf(_SC_CLK_TCK));

struct ProcStat {
    bool alive = false; // exists and is no zombie
    char state = '?';
    qint64 parent = 0;
    qint64 ownTicks = 0;    // utime + stime
    qint64 reapedTicks = 0; // cutime + cstime: the children it waited for
};

ProcStat ReadStat(qint64 pid)
{
    ProcStat stat;
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return stat;
    const QByteArray text = file.readAll();
    // The command name may hold blanks: the fields follow its parenthesis.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return stat;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    if (fields.size() < 15)
        return stat;
    stat.state = fields.at(0).isEmpty() ? '?' : fields.at(0).at(0);
    stat.alive = stat.state != 'Z' && stat.state != 'X';
    stat.parent = fields.at(1).toLongLong();
    stat.ownTicks = fields.at(11).toLongLong() + fields.at(12).toLongLong();
    stat.reapedTicks = fields.at(13).toLongLong() + fields.at(14).toLongLong();
    return stat;
}

// The children of every thread of the process.
QList<qint64> ChildrenOf(qint64 pid)
{
    QList<qint64> children;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks + QLatin1Char('/') + task + QStringLiteral("/children"));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &child : file.readAll().split(' ')) {
            if (!child.trimmed().isEmpty())
                children.append(child.trimmed().toLongLong());
        }
    }
    return children;
}

// The monitor and its helpers at one moment.
struct Snapshot {
    int processes = 0;       // the monitor and its live children
    long rssKb = 0;          // their VmRSS together (when asked for)
    qint64 monitorTicks = 0; // the monitor's own processor time
    qint64 allTicks = 0;     // with the helpers it reaped and those alive
    QList<qint64> helpers;   // live children
};

Snapshot Take(qint64 pid, bool withRss)
{
    Snapshot snapshot;
    const ProcStat monitor = ReadStat(pid);
    if (!monitor.alive)
        return snapshot;
    snapshot.processes = 1;
    snapshot.monitorTicks = monitor.ownTicks;
    snapshot.allTicks = monitor.ownTicks + monitor.reapedTicks;
    if (withRss)
        snapshot.rssKb = StatusField(QStringLiteral("/proc/%1/status").arg(pid), "VmRSS");
    for (qint64 child : ChildrenOf(pid)) {
        const ProcStat helper = ReadStat(child);
        if (!helper.alive)
            continue;
        ++snapshot.processes;
        snapshot.allTicks += helper.ownTicks;
        snapshot.helpers.append(child);
        if (withRss)
            snapshot.rssKb += StatusField(QStringLiteral("/proc/%1/status").arg(child), "VmRSS");
    }
    return snapshot;
}

// The proportional set size (kB) of the monitor and its live children: the
// memory they take together, each shared page counted once, where VmRSS counts
// the libraries every helper maps again for each.
long PssKb(qint64 pid)
{
    long kb = 0;
    QList<qint64> pids = ChildrenOf(pid);
    pids.prepend(pid);
    for (qint64 each : pids)
        kb += StatusField(QStringLiteral("/proc/%1/smaps_rollup").arg(each), "Pss");
    return kb;
}

// Processor time of the children this process has waited for, in seconds.
double ReapedSec()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QByteArray LoadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return "unknown";
    return file.readAll().split(' ').mid(0, 3).join(' ');
}

// Runs the event loop until done() holds; false when timeoutMs passed first.
bool WaitFor(const std::function<bool()> &done, qint64 timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// One dorvexctl monitor on a folder, settings and data of its own.
class MonitorRun {
public:
    struct Round {
        double endSec = 0; // since the monitor was started
        int givenUp = 0;   // checks of this round with no answer in time
        int failed = 0;    // other failures
        int helpersStarted = 0;
        int peakProcesses = 0;
        long peakRssKb = 0;
        long pssKbAtEnd = 0;
    };
    struct Stopped {
        qint64 stopMs = -1; // SIGTERM until the monitor had ended; -1: killed after 10 s
        int exitCode = -1;
        bool saidStopped = false; // "dorvexctl: monitor stopped" on stderr
        int helpersAtStop = 0;    // alive when SIGTERM was sent
        int helpersOutlived = 0;  // still alive when the monitor had ended
        int helpersAfter2s = 0;   // still alive 2 s later
        double reapedSec = 0;     // RUSAGE_CHILDREN of this run
    };

    MonitorRun() = default;
    MonitorRun(const MonitorRun &) = delete;
    MonitorRun &operator=(const MonitorRun &) = delete;
    ~MonitorRun()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Settings, records and folders; the records are written here so their
    // cost stays out of every figure.
    // metrics: /metrics served on a free local port, as a monitor scraped by
    // Prometheus runs (every check then updates its series).
    bool Prepare(int count, const std::function<QString(int)> &dbName, int interval, int helpers,
                 bool metrics = false)
    {
        if (!m_root.isValid())
            return false;
        m_count = count;
        m_folder = m_root.path() + QStringLiteral("/dvx");
        for (const char *sub : {"dvx", "config/Korvanta", "data", "cache", "runtime"})
            QDir().mkpath(m_root.path() + QLatin1Char('/') + QLatin1String(sub));
        QFile::setPermissions(m_root.path() + QStringLiteral("/runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        {
            QSettings settings(m_root.path() + QStringLiteral("/config/Korvanta/dorvex.conf"),
                               QSettings::IniFormat);
            settings.beginGroup(QLatin1String(CKRVSettings::kSettings));
            settings.setValue(QLatin1String(CKRVSettings::parallelChecks.name), helpers);
            settings.setValue(QLatin1String(CKRVSettings::probeTimeout.name), kProbeTimeout);
            settings.setValue(QLatin1String(CKRVSettings::timeSlider.name), 1);
            settings.setValue(QLatin1String(CKRVSettings::showMessages.name), 0);
            settings.setValue(QLatin1String(CKRVSettings::dvxfileLocation.name), m_folder);
            if (metrics)
                settings.setValue(QLatin1String(CKRVSettings::metricsListen.name),
                                  QStringLiteral("127.0.0.1:0"));
            settings.endGroup();
            settings.sync();
            if (settings.status() != QSettings::NoError)
                return false;
        }
        return WriteRecords(m_folder, count, dbName, QStringLiteral("benchhost"), interval);
    }

    bool Start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_root.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_root.path() + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_root.path() + QStringLiteral("/cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_root.path() + QStringLiteral("/runtime"));
        m_process.setProcessEnvironment(env);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            while (m_process.canReadLine())
                OnLine(m_process.readLine());
        });
        QObject::connect(&m_sampler, &QTimer::timeout, [this] { Sample(); });
        m_rounds.append(Round());
        m_reapedBefore = ReapedSec();
        m_clock.start();
        m_process.start(QStringLiteral(DORVEX_CTL_PATH), {QStringLiteral("monitor")});
        if (!m_process.waitForStarted(10000))
            return false;
        m_pid = m_process.processId();
        m_sampler.start(250);
        return true;
    }

    // Until every database has `rounds` results; false when the monitor
    // ended or timeoutMs passed first.
    bool RunRounds(int rounds, qint64 timeoutMs)
    {
        return WaitFor([&] { return Completed() >= rounds || m_process.state() == QProcess::NotRunning; },
                       timeoutMs) &&
               Completed() >= rounds;
    }

    Stopped Stop()
    {
        Stopped stopped;
        m_sampler.stop();
        const QList<qint64> helpers = Take(m_pid, false).helpers;
        stopped.helpersAtStop = int(helpers.size());
        QElapsedTimer stopping;
        stopping.start();
        m_process.terminate();
        if (WaitFor([this] { return m_process.state() == QProcess::NotRunning; }, 10000)) {
            stopped.stopMs = stopping.elapsed();
        } else {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
        stopped.helpersOutlived = Alive(helpers);
        // A helper that outlived its monitor is ours now (subreaper): wait for
        // it, so its processor time counts too.
        WaitFor([&] { return Alive(helpers) == 0; }, 2000);
        stopped.helpersAfter2s = Alive(helpers);
        for (qint64 helper : helpers) {
            if (ReadStat(helper).parent == getpid())
                waitpid(pid_t(helper), nullptr, WNOHANG);
        }
        stopped.exitCode = m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
        m_stderr += m_process.readAllStandardError();
        stopped.saidStopped = m_stderr.contains("dorvexctl: monitor stopped\n");
        stopped.reapedSec = ReapedSec() - m_reapedBefore;
        return stopped;
    }

    qint64 Pid() const { return m_pid; }
    // Where the monitor keeps its history.
    QString HistoryPath() const
    {
        return m_root.path() + QStringLiteral("/data/Korvanta/dorvex/history.sqlite");
    }
    int Completed() const { return m_completed; }
    const Round &RoundAt(int k) const { return m_rounds.at(k - 1); }
    double FirstResultSec() const { return m_firstResultSec; }
    const Snapshot &AtFirstResult() const { return m_atFirst; }
    const Snapshot &AtRoundEnd(int k) const { return m_atRoundEnd.at(k - 1); }
    int Results() const { return m_resultLines; }
    int ResultsUntilRound(int k) const { return m_resultsAtRoundEnd.at(k - 1); }
    const QList<QByteArray> &OtherLines() const { return m_otherLines; }
    int OtherLineCount() const { return m_otherLineCount; }
    QByteArray Stderr() { return m_stderr += m_process.readAllStandardError(); }

private:
    static int Alive(const QList<qint64> &pids)
    {
        int alive = 0;
        for (qint64 pid : pids) {
            const ProcStat stat = ReadStat(pid);
            if (stat.alive)
                ++alive;
            else if (stat.state == 'Z' && stat.parent == getpid())
                waitpid(pid_t(pid), nullptr, WNOHANG);
        }
        return alive;
    }

    // "2024-05-01 10:00:00 [DB00012] Database DB12 is running fine" or
    // "... [DB00025] Database HANG reports no answer ...!".
    void OnLine(const QByteArray &line)
    {
        const double now = double(m_clock.nsecsElapsed()) / 1e9;
        const qsizetype open = line.indexOf(" [");
        const qsizetype close = open < 0 ? -1 : line.indexOf("] Database ", open);
        const QByteArray text = line.trimmed();
        const bool fine = text.endsWith(" is running fine");
        const bool failed = text.contains(" reports ") && text.endsWith('!');
        if (close < 0 || (!fine && !failed)) {
            if (m_otherLines.size() < 8)
                m_otherLines.append(text);
            ++m_otherLineCount;
            return;
        }
        if (m_resultLines++ == 0) {
            m_firstResultSec = now;
            m_atFirst = Take(m_pid, false);
        }
        const QByteArray description = line.mid(open + 2, close - open - 2);
        const int nth = ++m_resultsOf[description];
        while (m_reached.size() < nth)
            m_reached.append(0);
        while (m_rounds.size() < nth)
            m_rounds.append(Round());
        Round &round = m_rounds[nth - 1];
        if (failed && text.contains("no answer from the Oracle client"))
            ++round.givenUp;
        else if (failed)
            ++round.failed;
        if (++m_reached[nth - 1] == m_count) {
            // Rounds complete in order: the last database to reach k results
            // had reached k - 1 before.
            round.endSec = now;
            m_atRoundEnd.append(Take(m_pid, false));
            m_resultsAtRoundEnd.append(m_resultLines);
            round.pssKbAtEnd = PssKb(m_pid);
            Sample(); // the end of the round counts towards it
            m_completed = nth;
            if (m_rounds.size() == nth)
                m_rounds.append(Round());
        }
    }

    // Peaks and helpers started, counted towards the round in progress.
    void Sample()
    {
        const Snapshot now = Take(m_pid, true);
        Round &round = m_rounds[Completed()];
        round.peakProcesses = qMax(round.peakProcesses, now.processes);
        round.peakRssKb = qMax(round.peakRssKb, now.rssKb);
        for (qint64 helper : now.helpers) {
            if (!m_seen.contains(helper)) {
                m_seen.insert(helper);
                ++round.helpersStarted;
            }
        }
    }

    QTemporaryDir m_root{QDir::tempPath() + QStringLiteral("/dorvex-bench-monitor-XXXXXX")};
    QString m_folder;
    int m_count = 0;
    QProcess m_process;
    qint64 m_pid = 0;
    QElapsedTimer m_clock;
    QTimer m_sampler;
    double m_reapedBefore = 0;
    QByteArray m_stderr;

    QHash<QByteArray, int> m_resultsOf; // description -> results so far
    QList<int> m_reached;               // [k - 1]: databases with k results
    QList<Round> m_rounds;              // complete ones, the one in progress, any begun
    int m_completed = 0;
    QList<Snapshot> m_atRoundEnd;
    QList<int> m_resultsAtRoundEnd;
    QSet<qint64> m_seen; // helper processes ever seen
    int m_resultLines = 0;
    double m_firstResultSec = 0;
    Snapshot m_atFirst;
    QList<QByteArray> m_otherLines;
    int m_otherLineCount = 0;
};

void PrintStop(const MonitorRun::Stopped &stopped)
{
    if (stopped.stopMs >= 0)
        std::printf(
            "stop: SIGTERM to exit %lld ms (aim < 2000), exit %d%s; helpers at SIGTERM %d, alive after "
            "the monitor %d, 2 s later %d\n",
            static_cast<long long>(stopped.stopMs), stopped.exitCode,
            stopped.saidStopped ? ", \"monitor stopped\"" : ", NO \"monitor stopped\" line",
            stopped.helpersAtStop, stopped.helpersOutlived, stopped.helpersAfter2s);
    else
        std::printf("stop: the monitor did NOT end within 10 s of SIGTERM and was killed\n");
}

void PrintOtherLines(const MonitorRun &run)
{
    if (run.OtherLineCount() == 0)
        return;
    std::printf("other lines of the monitor: %d, the first ones:\n", run.OtherLineCount());
    for (const QByteArray &line : run.OtherLines())
        std::printf("  %s\n", line.constData());
}

bool Started(MonitorRun &run)
{
    if (run.Start())
        return true;
    std::printf("dorvexctl monitor did not start: %s\n", run.Stderr().constData());
    return false;
}

// 1,000 databases, 20 hanging for ever: three rounds with 4 helpers, then 16.
bool RunHung()
{
    constexpr int kCount = 1000;
    constexpr int kRounds = 3;
    const int hung = kCount / kHungEvery;
    const int boundMs = (kProbeTimeout + CKRVProbePool::kGraceSec) * 1000;
    bool ok = true;
    double worstRatio = 0;
    double worstIdealRatio = 0;
    double worstSlowdown = -100; // of a later round against its run's first, in per cent
    std::printf("== dorvexctl monitor: %d databases, %d hanging for ever; log-on %d ms; probeTimeout %d s, "
                "give-up bound %d ms; interval 0 (due at every tick), timeSlider 1 s\n",
                kCount, hung, kLogonMs, kProbeTimeout, boundMs);
    for (int helpers : {4, 16}) {
        MonitorRun run;
        if (!run.Prepare(kCount, HungOrNot, 0, helpers)) {
            std::printf("cannot write the records or settings\n");
            return false;
        }
        const double floorSec =
            (double(kCount - hung) * kLogonMs + double(hung) * boundMs) / 1000.0 / helpers;
        std::printf("\nparallelChecks %d; load average before: %s\n", helpers, LoadAverage().constData());
        if (!Started(run))
            return false;
        const qint64 timeoutMs = qint64(kRounds * floorSec * 3 * 1000) + 60000;
        if (!run.RunRounds(kRounds, timeoutMs)) {
            std::printf("only %d round(s) complete within %lld s; stderr: %s\n", run.Completed(),
                        static_cast<long long>(timeoutMs / 1000), run.Stderr().constData());
            ok = false;
        }
        const double startSec = run.FirstResultSec() - kLogonMs / 1000.0;
        const QList<double> idealEnds = IdealRoundEnds(kCount, helpers, kRounds, 1.0, boundMs / 1000.0);
        std::printf("start-up (start of the program to the first check sent): %.2f s\n", startSec);
        std::printf("%-5s %8s %8s %6s %8s %6s %8s %6s %8s %10s %11s %7s %10s\n", "round", "round s",
                    "floor s", "ratio", "ideal s", "ratio", "given up", "failed", "helpers+", "peak procs",
                    "peak RSS MB", "PSS MB", "vs round 1");
        double firstRoundSec = 0;
        double begin = startSec;
        for (int k = 1; k <= run.Completed() && k <= kRounds; ++k) {
            const MonitorRun::Round &round = run.RoundAt(k);
            const double seconds = round.endSec - begin;
            begin = round.endSec;
            if (k == 1)
                firstRoundSec = seconds;
            const double slowdown = (seconds / firstRoundSec - 1.0) * 100.0;
            if (k > 1)
                worstSlowdown = qMax(worstSlowdown, slowdown);
            worstRatio = qMax(worstRatio, seconds / floorSec);
            const double idealSec = idealEnds.at(k - 1) - (k == 1 ? 0.0 : idealEnds.at(k - 2));
            worstIdealRatio = qMax(worstIdealRatio, seconds / idealSec);
            const QByteArray versusFirst =
                k == 1 ? QByteArray("-") : QByteArray::number(slowdown, 'f', 1) + " %";
            std::printf("%-5d %8.2f %8.2f %6.3f %8.2f %6.3f %8d %6d %8d %10d %11.1f %7.1f %10s\n", k, seconds,
                        floorSec, seconds / floorSec, idealSec, seconds / idealSec, round.givenUp,
                        round.failed, round.helpersStarted, round.peakProcesses,
                        double(round.peakRssKb) / 1024.0, double(round.pssKbAtEnd) / 1024.0,
                        versusFirst.constData());
        }
        const int rounds = qMin(run.Completed(), kRounds);
        if (rounds > 0) {
            const double totalSec = run.RoundAt(rounds).endSec - startSec;
            std::printf("%d rounds: %.2f s, %.3f x their floors, %.3f x the ideal monitor's\n", rounds,
                        totalSec, totalSec / (rounds * floorSec), totalSec / idealEnds.at(rounds - 1));
        }
        std::fflush(stdout);
        const MonitorRun::Stopped stopped = run.Stop();
        PrintStop(stopped);
        PrintOtherLines(run);
        std::printf("load average after: %s\n", LoadAverage().constData());
        std::fflush(stdout);
        ok = ok && stopped.stopMs >= 0;
    }
    // A round's end moves with the 1 s ticks at which its databases were
    // queued again: under 0.5 % is no difference.
    const QByteArray slower =
        worstSlowdown >= 0.5 ? "yes, by up to " + QByteArray::number(worstSlowdown, 'f', 1) + " %"
                             : "no (the slowest later round " + QByteArray::number(worstSlowdown, 'f', 1) +
                                   " % against its run's first)";
    std::printf(
        "\nworst round %.3f x its floor (aim <= 1.2), %.3f x the ideal monitor's; a round slower than "
        "its run's first: %s\n",
        worstRatio, worstIdealRatio, slower.constData());
    return ok;
}

// 10,000 databases, 64 helpers, one round: its time and the processor time
// per check.
bool RunMany()
{
    constexpr int kCount = 10000;
    constexpr int kHelpers = 64;
    const double floorSec = double(kCount) * kLogonMs / 1000.0 / kHelpers;
    std::printf("== dorvexctl monitor: %d databases, log-on %d ms, parallelChecks %d, interval 60 min (one "
                "round), timeSlider 1 s, history and metrics on\n",
                kCount, kLogonMs, kHelpers);
    MonitorRun run;
    if (!run.Prepare(
            kCount, [](int i) { return QStringLiteral("DB%1").arg(i); }, 60, kHelpers, true)) {
        std::printf("cannot write the records or settings\n");
        return false;
    }
    std::printf("load average before: %s\n", LoadAverage().constData());
    if (!Started(run))
        return false;
    bool ok = run.RunRounds(1, 300000);
    if (!ok)
        std::printf("the round is not complete within 300 s (%d results); stderr: %s\n", run.Results(),
                    run.Stderr().constData());
    // SIGTERM right after the round: what follows it is only the stop.
    const MonitorRun::Stopped stopped = run.Stop();
    if (ok) {
        const MonitorRun::Round &round = run.RoundAt(1);
        const double startSec = run.FirstResultSec() - kLogonMs / 1000.0;
        const double roundSec = round.endSec - startSec;
        const Snapshot &first = run.AtFirstResult();
        const Snapshot &last = run.AtRoundEnd(1);
        const int checks = run.ResultsUntilRound(1) - 1; // those after the first result
        const double us = 1e6 / checks;
        std::printf(
            "start-up (start of the program to the first check sent): %.2f s; processor time until the "
            "first result: monitor %.3f s, with its helpers %.3f s\n",
            startSec, double(first.monitorTicks) * kTickSec, double(first.allTicks) * kTickSec);
        std::printf("round: %.2f s, floor %.2f s, ratio %.3f; failed %d, given up %d\n", roundSec, floorSec,
                    roundSec / floorSec, round.failed, round.givenUp);
        std::printf("processor time per check (aim < 200 us), first result to last (%d checks):\n", checks);
        std::printf("  monitor alone                           %8.1f us\n",
                    double(last.monitorTicks - first.monitorTicks) * kTickSec * us);
        std::printf("  monitor + helpers (/proc)               %8.1f us\n",
                    double(last.allTicks - first.allTicks) * kTickSec * us);
        std::printf("  helpers alone (/proc)                   %8.1f us\n",
                    double((last.allTicks - last.monitorTicks) - (first.allTicks - first.monitorTicks)) *
                        kTickSec * us);
        std::printf("  monitor + helpers (rusage, to the exit) %8.1f us   (all of it: %.3f s)\n",
                    (stopped.reapedSec - double(first.allTicks) * kTickSec) * us, stopped.reapedSec);
        std::printf(
            "peak processes %d; their VmRSS together at the peak %.1f MB, their PSS at the round's end "
            "%.1f MB\n",
            round.peakProcesses, double(round.peakRssKb) / 1024.0, double(round.pssKbAtEnd) / 1024.0);
    }
    PrintStop(stopped);
    PrintOtherLines(run);
    std::printf("load average after: %s\n", LoadAverage().constData());
    std::fflush(stdout);
    return ok && stopped.stopMs >= 0;
}

// The soak's scenario: DOWN always refused, FLAP up or refused as told.
QByteArray SoakScenario(bool flapDown)
{
    return QByteArray("[DOWN]\nerror = 12541\ndelay = 20\n[FLAP]\n") +
           (flapDown ? "error = 12541\ndelay = 20\n" : "delay = 50\n") +
           "[*]\ndelay = 50\nterminal = UNKNOWN\nprogram = oracle@benchhost (PMON)\n";
}

// 300 databases at interval 0 for `minutes` minutes: the monitor's memory
// each minute, and its processor time per check.
bool RunSoak(int minutes, const QString &scenario)
{
    constexpr int kCount = 300;
    constexpr int kHelpers = 8;
    constexpr int kFlapSec = 10;
    auto writeScenario = [&scenario](bool flapDown) {
        QFile file(scenario);
        return file.open(QIODevice::WriteOnly) && file.write(SoakScenario(flapDown)) > 0;
    };
    if (!writeScenario(false))
        return false;
    std::printf(
        "== soak: dorvexctl monitor, %d databases (one in ten down, one in ten flapping every %d s, the "
        "rest up; log-on 50 ms), interval 0, parallelChecks %d, timeSlider 1 s, history and metrics on; %d "
        "minutes\n",
        kCount, kFlapSec, kHelpers, minutes);
    MonitorRun run;
    if (!run.Prepare(
            kCount,
            [](int i) {
                return i % 10 == 0   ? QStringLiteral("DOWN")
                       : i % 10 == 1 ? QStringLiteral("FLAP")
                                     : QStringLiteral("DB%1").arg(i);
            },
            0, kHelpers, true)) {
        std::printf("cannot write the records or settings\n");
        return false;
    }
    std::printf("load average before: %s\n", LoadAverage().constData());
    if (!Started(run))
        return false;
    bool flapDown = false;
    QTimer flap;
    QObject::connect(&flap, &QTimer::timeout, [&] { writeScenario(flapDown = !flapDown); });
    flap.start(kFlapSec * 1000);

    struct Sample {
        long rssKb = 0;
        long pssKb = 0;
        int results = 0;
        qint64 ticks = 0;
    };
    QList<Sample> samples;
    auto sample = [&run] {
        const QString proc = QStringLiteral("/proc/%1/").arg(run.Pid());
        return Sample{StatusField(proc + QStringLiteral("status"), "VmRSS"),
                      StatusField(proc + QStringLiteral("smaps_rollup"), "Pss"), run.Results(),
                      ReadStat(run.Pid()).ownTicks};
    };
    std::printf("%6s %10s %10s %9s %12s\n", "minute", "VmRSS MB", "PSS MB", "checks", "history MB");
    for (int minute = 0; minute <= minutes; ++minute) {
        // A minute of the event loop: the monitor's lines are read meanwhile.
        if (minute > 0)
            WaitFor([] { return false; }, 60000);
        if (!ReadStat(run.Pid()).alive) {
            std::printf("the monitor ended: %s\n", run.Stderr().constData());
            return false;
        }
        samples.append(sample());
        const Sample &now = samples.constLast();
        const QString history = run.HistoryPath();
        const double historyMb =
            double(QFileInfo(history).size() + QFileInfo(history + QStringLiteral("-wal")).size()) / 1e6;
        std::printf("%6d %10.1f %10.1f %9d %12.1f\n", minute, double(now.rssKb) / 1024.0,
                    double(now.pssKb) / 1024.0, now.results, historyMb);
        std::fflush(stdout);
    }
    const MonitorRun::Stopped stopped = run.Stop();
    const int last = int(samples.size()) - 1;
    if (last >= 2) {
        auto growth = [&samples, last](int from) {
            return double(samples.at(last).rssKb - samples.at(from).rssKb) / 1024.0;
        };
        // The first minutes fill the caches of a stated size (SQLite's,
        // the figures of the first hour); what comes after is growth.
        const int settled = qMin(10, last / 2);
        std::printf("VmRSS growth: minute %d to %d %.2f MB (%.2f MB an hour)", settled, last, growth(settled),
                    growth(settled) * 60.0 / double(last - settled));
        if (last >= 30)
            std::printf("; the last 20 minutes %.2f MB (aim < 1 MB)", growth(last - 20));
        std::printf("\n");
        const int checks = samples.at(last).results - samples.at(1).results;
        if (checks > 0)
            std::printf(
                "monitor processor time per check, minute 1 to %d: %.1f us (%d checks, %.0f a second)\n",
                last, double(samples.at(last).ticks - samples.at(1).ticks) * kTickSec * 1e6 / checks, checks,
                double(checks) / (60.0 * (last - 1)));
    }
    PrintStop(stopped);
    PrintOtherLines(run);
    std::printf("load average after: %s\n", LoadAverage().constData());
    std::fflush(stdout);
    return stopped.stopMs >= 0;
}

int RunMonitor(const QByteArray &which)
{
    // Helpers that outlive their monitor become our children, so they are
    // seen, waited for and their processor time counted.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    bool ok = true;
    if (which.isEmpty() || which == "hung")
        ok = RunHung() && ok;
    if (which.isEmpty())
        std::printf("\n");
    if (which.isEmpty() || which == "many")
        ok = RunMany() && ok;
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    const bool parallel = mode == "--parallel";
    const bool monitor = mode == "--monitor";
    const bool soak = mode == "--soak";

    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/dorvex-bench-XXXXXX"));
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit());
    // The cloaking key is installation-wide: the same empty place for this
    // process and the monitors it starts.
    qputenv("XDG_CONFIG_DIRS", (home.path() + QStringLiteral("/config-system")).toLocal8Bit());
    qputenv("DORVEX_OCI_LIBRARY", DORVEX_OCISIM_PATH);
    // This process is not beside dorvex-probe.
    qputenv("DORVEX_PROBE_HELPER", DORVEX_PROBE_PATH);
    const QString scenario = home.path() + QStringLiteral("/scenario.ini");
    {
        QFile file(scenario);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        if (monitor)
            file.write("[HANG]\nhang = forever\nhangAt = attach\n");
        else // a hang that outlasts the give-up bound of --parallel (10 s)
            file.write("[HANG]\nhang = 12000\nhangAt = attach\n");
        file.write("[*]\nterminal = UNKNOWN\nprogram = oracle@benchhost (PMON)\n");
        if (parallel || monitor)
            file.write("delay = 50\n");
    }
    qputenv("DORVEX_OCISIM_SCENARIO", scenario.toLocal8Bit());

    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Korvanta"));
    QCoreApplication::setApplicationName(QStringLiteral("dorvex"));
    if (soak) {
        // Helpers that outlive their monitor are seen and waited for.
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        return RunSoak(argc > 2 ? QByteArray(argv[2]).toInt() : 30, scenario) ? 0 : 1;
    }
    if (monitor)
        return RunMonitor(argc > 2 ? QByteArray(argv[2]) : QByteArray());

    const int countArg = parallel ? 2 : 1;
    const int count = argc > countArg ? QByteArray(argv[countArg]).toInt() : parallel ? 1000 : 10000;

    const QString folder = home.path() + QStringLiteral("/dvx");
    QDir().mkpath(folder);
    CKRVSettings::WriteText(CKRVSettings::dvxfileLocation, folder);
    CKRVSettings::WriteInt(CKRVSettings::showMessages, 1); // no success lines to log
    if (parallel)
        return RunParallel(folder, count);

    if (!WriteRecords(folder, count,
                      [](int i) { return QStringLiteral("DB%1").arg(i, 5, 10, QLatin1Char('0')); }))
        return 1;

    CKRVDvxArray list;
    QElapsedTimer loadTimer;
    loadTimer.start();
    list.LoadFolder(folder, false);
    std::printf("databases %d, folder load %.1f ms, threads before the first run %ld\n", list.GetCount(),
                double(loadTimer.nsecsElapsed()) / 1e6, StatusField("Threads"));

    CKRVScheduler scheduler(list);
    QDateTime now = QDateTime::currentDateTimeUtc();
    scheduler.SetClock([&now] { return now; });

    Print("first run (host detected, written)", MeasureRun(scheduler, count), count);
    now = now.addSecs(5 * 60);
    Print("later run (host known)", MeasureRun(scheduler, count), count);
    std::printf("peak memory (VmHWM) %ld kB\n", StatusField("VmHWM"));

    // Runs with nothing due, one a second on the scheduler's clock.
    scheduler.SetFolder(folder);
    auto idle = [&](const char *what, int runs) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < runs; ++i) {
            now = now.addSecs(1);
            scheduler.Run();
        }
        std::printf("%-34s %9.3f ms per Run()\n", what, double(timer.nsecsElapsed()) / 1e6 / runs);
    };
    idle("idle run, no window", 50);
    QList<CKRVMaintWindow> windows;
    for (int w = 0; w < 10; ++w) {
        CKRVMaintWindow window;
        window.id = QStringLiteral("db%1").arg(w);
        window.scope = CKRVMaintWindow::Scope::Databases;
        for (int i = w; i < count; i += 100)
            window.databases << QStringLiteral("DB%1").arg(i, 5, 10, QLatin1Char('0'));
        window.from = now.addSecs(-3600);
        window.until = now.addSecs(3600);
        windows << window;
    }
    CKRVMaintWindow host;
    host.id = QStringLiteral("host");
    host.scope = CKRVMaintWindow::Scope::Host;
    host.host = QStringLiteral("elsewhere");
    host.from = now.addSecs(-3600);
    host.until = now.addSecs(3600);
    CKRVMaintWindow monthly;
    monthly.id = QStringLiteral("monthly");
    monthly.repeat = CKRVMaintWindow::Repeat::Monthly;
    monthly.monthDay = now.date().addDays(10).day();
    monthly.at = QTime(2, 0);
    monthly.durationSecs = 3600;
    windows << host << monthly;
    for (const CKRVMaintWindow &window : std::as_const(windows)) {
        QString error;
        if (!CKRVFolderSettings::AddMaintWindow(folder, window, &error)) {
            std::printf("cannot add a window: %s\n", qPrintable(error));
            return 1;
        }
    }
    // The folder's settings are looked at once a second at most.
    QThread::msleep(1100);
    idle("run in which the windows begin", 1);
    idle("idle run, 12 windows", 50);
    int inWindow = 0;
    for (int i = 0; i < list.GetCount(); ++i)
        inWindow += list.At(i).InMaintenance() ? 1 : 0;
    std::printf("databases in a window %d\n", inWindow);
    return 0;
}
