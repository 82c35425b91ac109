#pragma once

#include <QByteArray>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>

#include <memory>

// The monitor's state for Prometheus: one series per database, labelled with
// its description and connect identifier, served as /metrics in the text
// format by prometheus-cpp's own HTTP listener (its own threads; every
// method here may be called from the UI thread while a scrape runs).
class CKRVMetrics {
public:
    CKRVMetrics();
    ~CKRVMetrics();
    CKRVMetrics(const CKRVMetrics &) = delete;
    CKRVMetrics &operator=(const CKRVMetrics &) = delete;

    // Serves /metrics on address, "HOST:PORT" with HOST an IPv4 address or an
    // IPv6 address in brackets ("[::1]:9464"); port 0 picks a free one.
    // False, and error set, when the address is malformed or cannot be bound.
    bool Listen(const QString &address, QString *error);
    // The port bound by Listen(), or 0.
    int Port() const;

    // The listener's threads, and how long a connection may take to send
    // its request before it is closed.
    static constexpr int kListenerThreads = 16;
    static constexpr int kRequestTimeoutMs = 5000;

    // A check's result. A database's series come with its first check, every
    // series of dorvex_checks_total among them (the others at 0): result
    // "ok", and result "failed" once for each reason (the failure classes,
    // CKRVFailureClass). A failure counts under reason, "other" when empty.
    void Observe(const QString &description, const QString &connect, bool ok, double elapsedMs, qint64 utcMs,
                 const QString &reason = QString());
    // dorvex_database_info{database, connect, host, instance, role, <labels>}
    // 1, for joins; for a database Observe() has series for. instance and
    // role are what answered its last successful check. A new host, instance,
    // role or other labels replace the series.
    void SetInfo(const QString &description, const QString &connect, const QString &host,
                 const QString &instance, const QString &role, const QMap<QString, QString> &labels);
    // dorvex_maintenance{database, connect}: 1 while the database is in a
    // maintenance window, else 0 (from its first check on, like the other
    // series), so that alerting rules can be silenced on it.
    void SetMaintenance(const QString &description, const QString &connect, bool inWindow);
    // The database is no longer checked (it was disabled): its series leave
    // the scrape, so that an alert on it resolves. Its next check after it
    // is enabled again brings them back, counting afresh.
    void Forget(const QString &description, const QString &connect);
    // Drops the series of every database not listed now under this
    // description and connect identifier (deleted, renamed, pointed
    // elsewhere): a scrape must not go on reporting a database nobody
    // checks any more.
    void Retain(const QSet<QPair<QString, QString>> &databases);
    void SetMonitoredDatabases(int count);
    // A probe helper was replaced, for this reason (timeout, crash, exit,
    // protocol, cancel, startup).
    void HelperReplaced(const QString &reason);
    // Every check of a scheduler run has its result, at utcMs.
    void RoundCompleted(qint64 utcMs);

    // What a scrape returns now.
    QByteArray Text() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
