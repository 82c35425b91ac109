#include "CKRVMetrics.h"

#include <QHostAddress>

#include <prometheus/counter.h>
#include <prometheus/exposer.h>
#include <prometheus/gauge.h>
#include <prometheus/registry.h>
#include <prometheus/text_serializer.h>

#include <exception>
#include <map>

namespace {
using prometheus::BuildCounter;
using prometheus::BuildGauge;
} // namespace

struct CKRVMetrics::Impl {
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
    prometheus::Family<prometheus::Counter> &checks =
        BuildCounter().Name("dorvex_checks_total").Help("Checks finished, by result").Register(*registry);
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
    std::unique_ptr<prometheus::Exposer> exposer;

    // The series of each database (description, connect identifier).
    struct Series {
        prometheus::Gauge *up = nullptr;
        prometheus::Gauge *duration = nullptr;
        prometheus::Gauge *lastCheck = nullptr;
        prometheus::Counter *ok = nullptr;
        prometheus::Counter *failed = nullptr;
    };
    std::map<std::pair<std::string, std::string>, Series> series;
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
    const QString bind = bracketed ? QStringLiteral("[%1]:%2").arg(parsed.toString()).arg(port)
                                   : QStringLiteral("%1:%2").arg(parsed.toString()).arg(port);
    try {
        auto exposer = std::make_unique<prometheus::Exposer>(bind.toStdString(), 2);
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
    const std::vector<int> ports = m_impl->exposer->GetListeningPorts();
    return ports.empty() ? 0 : ports.front();
}

void CKRVMetrics::Observe(const QString &description, const QString &connect, bool ok, double elapsedMs,
                          qint64 utcMs)
{
    const prometheus::Labels labels{{"database", description.toStdString()},
                                    {"connect", connect.toStdString()}};
    Impl::Series &s = m_impl->series[{description.toStdString(), connect.toStdString()}];
    s.up = &m_impl->up.Add(labels);
    s.duration = &m_impl->duration.Add(labels);
    s.lastCheck = &m_impl->lastCheck.Add(labels);
    s.up->Set(ok ? 1 : 0);
    s.duration->Set(elapsedMs / 1000.0);
    s.lastCheck->Set(double(utcMs) / 1000.0);
    prometheus::Labels result = labels;
    result.emplace("result", ok ? "ok" : "failed");
    prometheus::Counter *&counter = ok ? s.ok : s.failed;
    counter = &m_impl->checks.Add(result);
    counter->Increment();
}

void CKRVMetrics::Retain(const QSet<QPair<QString, QString>> &databases)
{
    for (auto it = m_impl->series.begin(); it != m_impl->series.end();) {
        if (databases.contains(
                {QString::fromStdString(it->first.first), QString::fromStdString(it->first.second)})) {
            ++it;
            continue;
        }
        const Impl::Series &s = it->second;
        m_impl->up.Remove(s.up);
        m_impl->duration.Remove(s.duration);
        m_impl->lastCheck.Remove(s.lastCheck);
        for (prometheus::Counter *counter : {s.ok, s.failed}) {
            if (counter)
                m_impl->checks.Remove(counter);
        }
        it = m_impl->series.erase(it);
    }
}

void CKRVMetrics::SetMonitoredDatabases(int count)
{
    m_impl->monitored.Set(count);
}

QByteArray CKRVMetrics::Text() const
{
    const std::string text = prometheus::TextSerializer().Serialize(m_impl->registry->Collect());
    return QByteArray::fromStdString(text);
}

void CKRVMetrics::HelperReplaced(const QString &reason)
{
    m_impl->restarts.Add({{"reason", reason.toStdString()}}).Increment();
}

void CKRVMetrics::RoundCompleted(qint64 utcMs)
{
    m_impl->lastRound.Set(double(utcMs) / 1000.0);
}
