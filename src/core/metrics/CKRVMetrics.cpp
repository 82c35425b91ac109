/*
 * Publishes each database's check results, along with a few process-wide figures, as Prometheus
 * series, served over HTTP after Listen or rendered by Text. One registry in Impl owns all the
 * metric families. Per database, keyed by description and connect identifier, Observe creates a
 * Series of pointers into those families on its first call, and SetInfo and SetMaintenance act
 * only on databases Observe has seen. Forget and Retain remove a database's series through Drop.
 * The restart, round and monitored-count series are not per database and are never dropped.
 */
#include "CKRVMetrics.h"

#include "core/probe/CKRVFailureClass.h"

#include <QHostAddress>

#include <prometheus/counter.h>
#include <prometheus/exposer.h>
#include <prometheus/gauge.h>
#include <prometheus/registry.h>
#include <prometheus/text_serializer.h>

#include <exception>
#include <map>
#include <string>
#include <vector>

namespace {
using prometheus::BuildCounter;
using prometheus::BuildGauge;
} // namespace

struct CKRVMetrics::Impl {
    // The registry is declared first because each family below is registered into it as Impl is
    // built, in declaration order. The references stay valid because the registry owns the
    // families.
    std::shared_ptr<prometheus::Registry> registry = std::make_shared<prometheus::Registry>();
    prometheus::Family<prometheus::Gauge> &up = BuildGauge()
                                                    .Name("dorvex_up")
                                                    .Help("1 when the last check logged on, 0 when it failed")
                                                    .Register(*registry);
    prometheus::Family<prometheus::Gauge> &duration = BuildGauge()
                                                          .Name("dorvex_logon_duration_seconds")
                                                          .Help("Time the last check took to log on")
                                                          .Register(*registry);
    prometheus::Family<prometheus::Gauge> &lastCheck = BuildGauge()
                                                           .Name("dorvex_last_check_timestamp_seconds")
                                                           .Help("When the last check finished, Unix time")
                                                           .Register(*registry);
    prometheus::Family<prometheus::Gauge> &maintenance =
        BuildGauge()
            .Name("dorvex_maintenance")
            .Help("1 while the database is in a maintenance window (checked, alerting nobody), else 0")
            .Register(*registry);
    prometheus::Family<prometheus::Counter> &checks =
        BuildCounter().Name("dorvex_checks_total").Help("Checks finished, by result").Register(*registry);
    // Add({}) creates the one unlabelled series of this family, and its reference is kept for Set.
    prometheus::Gauge &monitored = BuildGauge()
                                       .Name("dorvex_monitored_databases")
                                       .Help("Databases in the monitored folder")
                                       .Register(*registry)
                                       .Add({});
    prometheus::Family<prometheus::Counter> &restarts =
        BuildCounter()
            .Name("dorvex_probe_helper_restarts_total")
            .Help("Probe helpers replaced, by reason (timeout, crash, exit, protocol, cancel, startup)")
            .Register(*registry);
    prometheus::Gauge &lastRound =
        BuildGauge()
            .Name("dorvex_last_round_completed_timestamp_seconds")
            .Help("When every check of the last scheduler run had its result, Unix time")
            .Register(*registry)
            .Add({});
    prometheus::Family<prometheus::Gauge> &info =
        BuildGauge()
            .Name("dorvex_database_info")
            .Help("1 for each database, with its host, instance, role and its own labels, for joins")
            .Register(*registry);
    // This stays null until Listen succeeds. Port depends on it, and Text works without it.
    std::unique_ptr<prometheus::Exposer> exposer;

    // The series of each database (description, connect identifier).
    struct Series {
        prometheus::Gauge *up = nullptr;
        prometheus::Gauge *duration = nullptr;
        prometheus::Gauge *lastCheck = nullptr;
        prometheus::Gauge *maintenance = nullptr;
        prometheus::Counter *ok = nullptr;
        // There is one counter per failure class name, all made in Observe, so every reason exists
        // at 0.
        std::map<std::string, prometheus::Counter *> failed; // by reason
        prometheus::Gauge *info = nullptr;
        // These are the labels the info series was made with, so SetInfo can tell whether they
        // changed.
        prometheus::Labels infoLabels;
    };
    // The same description under two connect identifiers gets two Series.
    std::map<std::pair<std::string, std::string>, Series> series;

    // info is tested because it exists only after SetInfo, while the other pointers are all set
    // together in Observe.
    void Drop(const Series &s)
    {
        up.Remove(s.up);
        duration.Remove(s.duration);
        lastCheck.Remove(s.lastCheck);
        maintenance.Remove(s.maintenance);
        checks.Remove(s.ok);
        for (const auto &[reason, counter] : s.failed)
            checks.Remove(counter);
        if (s.info)
            info.Remove(s.info);
    }
};

CKRVMetrics::CKRVMetrics() : m_impl(std::make_unique<Impl>())
{
    // Present at 0 from the start, so increase() sees the first one.
    for (const char *reason : {"timeout", "crash", "exit", "protocol", "cancel", "startup"})
        m_impl->restarts.Add({{"reason", reason}});
}

CKRVMetrics::~CKRVMetrics() = default;

bool CKRVMetrics::Listen(const QString &address, QString *error)
{
    // The text goes to the HTTP library's option string, where a comma would
    // open further ports: only one literal address and a port pass.
    const qsizetype colon = address.lastIndexOf(QLatin1Char(':'));
    QString host = colon > 0 ? address.left(colon) : QString();
    bool portOk = false;
    const int port = colon > 0 ? address.mid(colon + 1).toInt(&portOk) : -1;
    const bool bracketed = host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'));
    if (bracketed)
        host = host.mid(1, host.size() - 2);
    QHostAddress parsed;
    const bool hostOk = parsed.setAddress(host) &&
                        (parsed.protocol() == QAbstractSocket::IPv4Protocol ? !bracketed : bracketed);
    if (!portOk || port < 0 || port > 65535 || !hostOk) {
        if (error)
            *error =
                QStringLiteral("'%1' is not ADDRESS:PORT (e.g. 127.0.0.1:9464 or [::1]:9464)").arg(address);
        return false;
    }
    // parsed.toString() writes the address back in Qt's form, so only text QHostAddress accepted
    // reaches the option string.
    const QString bind = bracketed ? QStringLiteral("[%1]:%2").arg(parsed.toString()).arg(port)
                                   : QStringLiteral("%1:%2").arg(parsed.toString()).arg(port);
    try {
        // Every connection holds one of the listener's threads until its
        // request has come in: an idle connection (a port scanner, a proxy's
        // spare) may hold one for the request timeout at most, and there are
        // threads enough that a few of them never delay a scrape, nor many
        // past Prometheus's own 10 s time-out.
        auto exposer = std::make_unique<prometheus::Exposer>(std::vector<std::string>{
            "listening_ports", bind.toStdString(), "num_threads", std::to_string(kListenerThreads),
            "request_timeout_ms", std::to_string(kRequestTimeoutMs)});
        // The new exposer is stored only once it exists and has the registry. A failed Listen
        // leaves any earlier exposer in place, and a successful one replaces it.
        exposer->RegisterCollectable(m_impl->registry);
        m_impl->exposer = std::move(exposer);
    } catch (const std::exception &e) {
        if (error)
            *error = QStringLiteral("cannot listen on %1: %2").arg(bind, QString::fromLocal8Bit(e.what()));
        return false;
    }
    return true;
}

int CKRVMetrics::Port() const
{
    if (!m_impl->exposer)
        return 0;
    // The port is read back from the listener, the first one if there are several. It is 0 when
    // nothing is listening.
    const std::vector<int> ports = m_impl->exposer->GetListeningPorts();
    return ports.empty() ? 0 : ports.front();
}

void CKRVMetrics::Observe(const QString &description, const QString &connect, bool ok, double elapsedMs,
                          qint64 utcMs, const QString &reason)
{
    const prometheus::Labels labels{{"database", description.toStdString()},
                                    {"connect", connect.toStdString()}};
    // operator[] creates an empty Series the first time a database is observed. Its null up
    // pointer shows that its series still have to be added.
    Impl::Series &s = m_impl->series[{description.toStdString(), connect.toStdString()}];
    if (!s.up) {
        s.up = &m_impl->up.Add(labels);
        s.duration = &m_impl->duration.Add(labels);
        s.lastCheck = &m_impl->lastCheck.Add(labels);
        s.maintenance = &m_impl->maintenance.Add(labels);
        // Every result from the first check on, the others at 0: increase()
        // and a failure ratio see the first failure, and read 0 before it.
        prometheus::Labels result = labels;
        result.emplace("result", "ok");
        s.ok = &m_impl->checks.Add(result);
        // The same label set is reused: result=failed plus one reason label per failure class
        // name, so each class gets its own counter beside the ok one.
        result["result"] = "failed";
        for (const QString &name : CKRVFailureClass::Names()) {
            result["reason"] = name.toStdString();
            s.failed[name.toStdString()] = &m_impl->checks.Add(result);
        }
    }
    // The gauges are overwritten on each check: up is 1 or 0, and duration is in seconds, so
    // elapsedMs 1500 gives 1.5. The finish time is in Unix seconds.
    s.up->Set(ok ? 1 : 0);
    s.duration->Set(elapsedMs / 1000.0);
    s.lastCheck->Set(double(utcMs) / 1000.0);
    if (ok) {
        s.ok->Increment();
        // A success increments only the ok counter and leaves reason unread.
        return;
    }
    // A reason that is not among the class names is counted under the name of
    // CKRVFailureClass::Other, so an unexpected reason adds no new series.
    const auto counter = s.failed.find(reason.toStdString());
    (counter != s.failed.end() ? counter->second
                               : s.failed.at(CKRVFailureClass::Name(CKRVFailureClass::Other).toStdString()))
        ->Increment();
}

void CKRVMetrics::SetInfo(const QString &description, const QString &connect, const QString &host,
                          const QString &instance, const QString &role, const QMap<QString, QString> &labels)
{
    const auto found = m_impl->series.find({description.toStdString(), connect.toStdString()});
    // A database not yet observed gets no info series, so every info series belongs to a Series
    // that Drop can remove.
    if (found == m_impl->series.end())
        return;
    prometheus::Labels wanted;
    for (auto it = labels.begin(); it != labels.end(); ++it)
        wanted[it.key().toStdString()] = it.value().toStdString();
    // Ours win over a label of the same name the file may still hold.
    wanted["database"] = description.toStdString();
    wanted["connect"] = connect.toStdString();
    wanted["host"] = host.toStdString();
    wanted["instance"] = instance.toStdString();
    wanted["role"] = role.toStdString();
    Impl::Series &s = found->second;
    // Labels identify a series and cannot change in place. Unchanged labels leave the series
    // alone, and changed ones replace it, so a new role leaves one info series, not two.
    if (s.info && s.infoLabels == wanted)
        return;
    if (s.info)
        m_impl->info.Remove(s.info);
    s.info = &m_impl->info.Add(wanted);
    s.info->Set(1);
    s.infoLabels = wanted;
}

void CKRVMetrics::SetMaintenance(const QString &description, const QString &connect, bool inWindow)
{
    const auto found = m_impl->series.find({description.toStdString(), connect.toStdString()});
    // Before the first Observe there is no maintenance gauge for the database, and the call does
    // nothing.
    if (found != m_impl->series.end())
        found->second.maintenance->Set(inWindow ? 1 : 0);
}

void CKRVMetrics::Forget(const QString &description, const QString &connect)
{
    const auto found = m_impl->series.find({description.toStdString(), connect.toStdString()});
    if (found == m_impl->series.end())
        return;
    // Drop reads the Series' pointers, so it runs before the map entry is erased.
    m_impl->Drop(found->second);
    m_impl->series.erase(found);
}

void CKRVMetrics::Retain(const QSet<QPair<QString, QString>> &databases)
{
    // erase returns the next element, so removing entries while walking the map skips none of
    // them.
    for (auto it = m_impl->series.begin(); it != m_impl->series.end();) {
        // Each key is turned back into a QString pair for the look-up. Any pair absent from
        // databases loses all its series.
        if (databases.contains(
                {QString::fromStdString(it->first.first), QString::fromStdString(it->first.second)})) {
            ++it;
            continue;
        }
        m_impl->Drop(it->second);
        it = m_impl->series.erase(it);
    }
}

void CKRVMetrics::SetMonitoredDatabases(int count)
{
    m_impl->monitored.Set(count);
}

QByteArray CKRVMetrics::Text() const
{
    // The registry's current values are serialised in Prometheus text format, as a scrape would
    // see them, with or without Listen.
    const std::string text = prometheus::TextSerializer().Serialize(m_impl->registry->Collect());
    return QByteArray::fromStdString(text);
}

void CKRVMetrics::HelperReplaced(const QString &reason)
{
    // Add with a label set already present returns the existing counter, so the six preset reasons
    // reuse theirs. Any other reason gets a new series on first use.
    m_impl->restarts.Add({{"reason", reason.toStdString()}}).Increment();
}

void CKRVMetrics::RoundCompleted(qint64 utcMs)
{
    // The time is stored in Unix seconds, like each database's last-check gauge.
    m_impl->lastRound.Set(double(utcMs) / 1000.0);
}
