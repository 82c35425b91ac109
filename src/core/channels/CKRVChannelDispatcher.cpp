/*
 * Turns one database's alert into HTTP deliveries for the channels of its folder and posts them to
 * CKRVChannelQueue. Dispatch fills in the alert's labels and monitor, sends Alertmanager channels
 * the alert keyed by the database's path, and sends webhook channels an unkeyed copy. Firing
 * outages are kept in m_firing by path. The m_repeat timer resends each of them through RepeatNow
 * until it is resolved or goes unconfirmed for too long, and the timer stops once m_firing is
 * empty.
 */
#include "CKRVChannelDispatcher.h"

#include "CKRVChannelPayload.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSysInfo>

namespace {
// Added to a database's check interval to get how long an outage may go unconfirmed. RepeatNow
// also uses it as the backward clock step it tolerates.
constexpr qint64 kRepeatGraceMs = 5 * 60 * 1000;

// Every trailing slash is cut first, so a base ending in "/" or "//" gives the same URL as one
// ending in neither.
QUrl AlertsUrl(const QString &base)
{
    QString url = base;
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return QUrl(url + QStringLiteral("/api/v2/alerts"));
}
} // namespace

CKRVChannelDispatcher::CKRVChannelDispatcher(QObject *parent) : QObject(parent)
{
    m_repeat.setInterval(kRepeatMs);
    connect(&m_repeat, &QTimer::timeout, this, &CKRVChannelDispatcher::RepeatNow);
}

CKRVChannelDispatcher &CKRVChannelDispatcher::Instance()
{
    static CKRVChannelDispatcher dispatcher;
    return dispatcher;
}

QString CKRVChannelDispatcher::MonitorName()
{
    return QSysInfo::machineHostName();
}

CKRVChannelAlert CKRVChannelDispatcher::TestAlert(qint64 nowUtcMs)
{
    CKRVChannelAlert alert;
    alert.test = true;
    alert.description = QStringLiteral("dorvex-test");
    alert.connect = QStringLiteral("TEST");
    alert.monitor = MonitorName();
    alert.message = QStringLiteral("This is a test alert; no database is down.");
    alert.startsUtcMs = nowUtcMs;
    // Resolved by itself, so a test never stays among the firing alerts.
    alert.endsUtcMs = nowUtcMs + kNoticeMs;
    return alert;
}

QList<CKRVChannelQueue::Delivery>
CKRVChannelDispatcher::DeliveriesFor(const CKRVFolderSettings::Channel &channel,
                                     const CKRVChannelAlert &alert, const QString &key)
{
    QList<CKRVChannelQueue::Delivery> deliveries;
    CKRVChannelQueue::Delivery delivery;
    delivery.channel = channel.name;
    delivery.description = alert.description;
    // Alertmanager channels get the same body for every base URL and never a signature; format and
    // secret apply only to webhooks.
    if (channel.type == CKRVFolderSettings::Channel::Alertmanager) {
        delivery.body = CKRVChannelPayload::Alertmanager(alert);
        for (const QString &base : channel.urls) {
            delivery.url = AlertsUrl(base);
            // Joining the caller's key with the base URL gives each server its own key. A newer
            // delivery for the same database and server then replaces an older one still waiting
            // in the queue.
            delivery.key = key.isEmpty() ? QString() : key + QLatin1Char('\n') + base;
            deliveries << delivery;
        }
        return deliveries;
    }
    delivery.body = CKRVChannelPayload::Webhook(channel.format, alert);
    // The signature is computed once over the exact body sent, and the same header goes to every
    // URL of the channel.
    if (!channel.secret.isEmpty())
        delivery.headers.append({QByteArrayLiteral("X-Dorvex-Signature"),
                                 CKRVChannelPayload::Signature(delivery.body, channel.secret)});
    for (const QString &url : channel.urls) {
        delivery.url = QUrl(url);
        deliveries << delivery;
    }
    return deliveries;
}

void CKRVChannelDispatcher::Dispatch(const QString &path, CKRVChannelAlert alert, bool toAlertmanager,
                                     bool toWebhooks, int intervalMinutes)
{
    const QString folder = QFileInfo(path).absolutePath();
    const CKRVFolderSettings &settings = CKRVFolderSettings::Current(folder);
    // Labels are looked up by description; a database with no entry gets an empty map, replacing
    // any labels the caller had set.
    alert.labels = settings.labels.value(alert.description);
    if (alert.monitor.isEmpty())
        alert.monitor = MonitorName();
    // A change of what answered goes out with no key and is never stored in m_firing, so it is
    // sent once and not repeated.
    if (toAlertmanager && !alert.kind.isEmpty()) {
        ToAlertmanager(folder, QString(), alert);
    } else if (toAlertmanager) {
        const auto known = m_firing.constFind(path);
        if (known != m_firing.constEnd() && known->alert.reason != alert.reason) {
            // Alertmanager tells alerts apart by their labels: the one
            // firing with the old reason is resolved, or a recovery with
            // the old reason ends the one that fired.
            if (alert.firing) {
                CKRVChannelAlert ended = known->alert;
                ended.firing = false;
                ended.endsUtcMs = QDateTime::currentMSecsSinceEpoch();
                ToAlertmanager(folder, QString(), ended);
            } else {
                alert.reason = known->alert.reason;
            }
        }
        if (alert.firing) {
            Outage &firing = m_firing[path];
            firing.folder = folder;
            firing.alert = alert;
            firing.lastConfirmedMs = QDateTime::currentMSecsSinceEpoch();
            // Example: a 5-minute interval gives 5*60000 + 300000 = 600000 ms, so repeats go on
            // for ten minutes after the last confirmation.
            firing.keepMs = qint64(intervalMinutes) * 60 * 1000 + kRepeatGraceMs;
            if (!m_repeat.isActive())
                m_repeat.start();
        } else {
            m_firing.remove(path);
        }
        // The key is the path, so a fresh report replaces an earlier one for the same database
        // that is still waiting.
        ToAlertmanager(folder, path, alert);
    }
    if (!toWebhooks)
        return;
    for (const CKRVFolderSettings::Channel &channel : settings.channels) {
        if (channel.type != CKRVFolderSettings::Channel::Webhook)
            continue;
        for (const CKRVChannelQueue::Delivery &delivery : DeliveriesFor(channel, alert, QString()))
            CKRVChannelQueue::Instance().Post(delivery);
    }
}

void CKRVChannelDispatcher::ToAlertmanager(const QString &folder, const QString &key,
                                           const CKRVChannelAlert &alert)
{
    for (const CKRVFolderSettings::Channel &channel : CKRVFolderSettings::Current(folder).channels) {
        if (channel.type != CKRVFolderSettings::Channel::Alertmanager)
            continue;
        for (const CKRVChannelQueue::Delivery &delivery : DeliveriesFor(channel, alert, key))
            CKRVChannelQueue::Instance().Post(delivery);
    }
}

void CKRVChannelDispatcher::RepeatNow()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (auto it = m_firing.begin(); it != m_firing.end();) {
        // An outage is dropped when unconfirmed for longer than keepMs. It is also dropped when
        // the clock reads more than the grace period before its last confirmation, because
        // otherwise a clock set back would keep it until time caught up.
        if (now - it->lastConfirmedMs > it->keepMs || now < it->lastConfirmedMs - kRepeatGraceMs) {
            it = m_firing.erase(it);
            continue;
        }
        ToAlertmanager(it->folder, it.key(), it->alert);
        ++it;
    }
    if (m_firing.isEmpty())
        m_repeat.stop();
}
