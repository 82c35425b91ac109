#pragma once

#include "CKRVChannelAlert.h"

#include <QByteArray>
#include <QString>

// The bodies each kind of channel takes, built from one alert. Pure
// functions: the delivery is CKRVChannelQueue's.
class CKRVChannelPayload {
public:
    // The alertname sent to Alertmanager: OracleDatabaseDown for an outage,
    // the change's own kind for a change of what answered.
    static QString AlertName(const CKRVChannelAlert &alert);
    // POST /api/v2/alerts: a list of one alert.
    static QByteArray Alertmanager(const CKRVChannelAlert &alert);
    // The generic webhook's JSON object, version 1.
    static QByteArray Generic(const CKRVChannelAlert &alert);
    // Slack's incoming webhook: {"text": ...}.
    static QByteArray Slack(const CKRVChannelAlert &alert);
    // A Teams workflow's message with one Adaptive Card attachment.
    static QByteArray Teams(const CKRVChannelAlert &alert);
    // The body for a webhook of format (generic, slack or teams).
    static QByteArray Webhook(const QString &format, const CKRVChannelAlert &alert);

    // X-Dorvex-Signature's value: "sha256=" and the hex HMAC-SHA256 of body.
    static QByteArray Signature(const QByteArray &body, const QString &secret);
    // RFC 3339 in UTC with milliseconds.
    static QString Time(qint64 utcMs);
    // One line for people: "Database PROD (PRODDB on dbhost) is down: ORA-12541: ...".
    static QString Headline(const CKRVChannelAlert &alert);
};
