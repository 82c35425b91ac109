#pragma once

#include "CKRVChannelAlert.h"
#include "CKRVChannelQueue.h"

#include "core/folder/CKRVFolderSettings.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QTimer>

// Turns the checks' alerts into deliveries to the channels of the database's
// folder (CKRVFolderSettings), read when the alert is sent, so a channel
// added by dorvexctl or the Options page takes the next alert.
//
// Alertmanager hears of every confirmed failure and every recovery, and is
// told again every kRepeatMs while an outage lasts, as Prometheus does, so
// that it neither resolves the alert by its own timeout nor loses it when
// one of its cluster restarts. The repeats of a database stop once no check
// has confirmed its outage for its interval and five minutes more (the
// database was deleted or disabled): Alertmanager then resolves it by its
// own timeout. A change of what answered (CKRVChannelAlert::kind) is told
// once, and ends by itself. Webhooks are told only what the caller says (the
// mail's decisions). UI thread.
class CKRVChannelDispatcher : public QObject {
    Q_OBJECT
public:
    static constexpr int kRepeatMs = 60 * 1000;
    // How long after it is sent a one-off alert (a test, a change of what
    // answered) ends by itself.
    static constexpr qint64 kNoticeMs = 5 * 60 * 1000;

    explicit CKRVChannelDispatcher(QObject *parent = nullptr);

    // The dispatcher the checks of this process use.
    static CKRVChannelDispatcher &Instance();

    // The alert for the database whose file is path (its folder's channels
    // and its labels). toAlertmanager / toWebhooks: which kinds hear of it.
    // intervalMinutes: the database's check interval, for the repeats' end.
    void Dispatch(const QString &path, CKRVChannelAlert alert, bool toAlertmanager, bool toWebhooks,
                  int intervalMinutes);

    // The deliveries one alert makes to one channel.
    static QList<CKRVChannelQueue::Delivery> DeliveriesFor(const CKRVFolderSettings::Channel &channel,
                                                           const CKRVChannelAlert &alert, const QString &key);
    // The test alert "dorvexctl channel test" and the Options page send.
    static CKRVChannelAlert TestAlert(qint64 nowUtcMs);
    // This machine's name, as alerts carry it in monitor.
    static QString MonitorName();

    // Firing alerts repeated to Alertmanager now (tests).
    int FiringCount() const { return int(m_firing.size()); }
    // Sends the repeats now rather than at the next period (tests).
    void RepeatNow();

private:
    struct Outage {
        QString folder;
        CKRVChannelAlert alert;
        qint64 lastConfirmedMs = 0;
        qint64 keepMs = 0;
    };
    // key: the deliveries' (CKRVChannelQueue::Delivery::key), empty for one
    // never replaced.
    void ToAlertmanager(const QString &folder, const QString &key, const CKRVChannelAlert &alert);

    QHash<QString, Outage> m_firing; // by the database's file
    QTimer m_repeat;
};
