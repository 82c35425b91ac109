/*
 * Builds the JSON bodies the channels take from one CKRVChannelAlert. Alertmanager gives a
 * one-element array whose labels identify the alert, and Generic gives a flat object with every
 * field. Slack gives a single text line, and Teams gives a message carrying one Adaptive Card;
 * Webhook picks among Generic, Slack and Teams by format name. Headline, AlertName and Time are
 * shared by several bodies, so wording and timestamps agree across channels, and Signature signs a
 * finished body. No function keeps state between calls.
 */
#include "CKRVChannelPayload.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QTimeZone>

namespace {
// QJsonDocument takes an array or an object, so the value is unwrapped by its kind; anything that
// is not an array is treated as an object.
QByteArray Compact(const QJsonValue &value)
{
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

// A QMap is walked in key order, and an empty map gives an empty object.
QJsonObject LabelObject(const QMap<QString, QString> &labels)
{
    QJsonObject object;
    for (auto it = labels.begin(); it != labels.end(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

// With a host, connect PRODDB and host dbhost read "PRODDB on dbhost"; without a host, only the
// connect string.
QString Where(const CKRVChannelAlert &alert)
{
    return alert.host.isEmpty() ? alert.connect : QStringLiteral("%1 on %2").arg(alert.connect, alert.host);
}
} // namespace

// The test check comes first, so a test alert is always DorvexTest whatever kind it carries.
QString CKRVChannelPayload::AlertName(const CKRVChannelAlert &alert)
{
    if (alert.test)
        return QStringLiteral("DorvexTest");
    return alert.kind.isEmpty() ? QStringLiteral("OracleDatabaseDown") : alert.kind;
}

// The trailing Z is right because the time is taken in the UTC zone; milliseconds are always three
// digits.
QString CKRVChannelPayload::Time(qint64 utcMs)
{
    return QDateTime::fromMSecsSinceEpoch(utcMs, QTimeZone::utc())
        .toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
}

// Checked in the order test, change, recovery, outage; a change's headline is its message alone.
QString CKRVChannelPayload::Headline(const CKRVChannelAlert &alert)
{
    if (alert.test)
        return QStringLiteral("Test alert from dorvex on %1").arg(alert.monitor);
    if (!alert.kind.isEmpty())
        return alert.message;
    if (!alert.firing)
        return QStringLiteral("Database %1 (%2) is up again").arg(alert.description, Where(alert));
    return QStringLiteral("Database %1 (%2) is down: %3").arg(alert.description, Where(alert), alert.message);
}

QByteArray CKRVChannelPayload::Alertmanager(const CKRVChannelAlert &alert)
{
    // The fixed labels are inserted after the database's own, so a database label with the same
    // name, such as host, is overwritten.
    QMap<QString, QString> labels = alert.labels;
    labels.insert(QStringLiteral("alertname"), AlertName(alert));
    labels.insert(QStringLiteral("database"), alert.description);
    labels.insert(QStringLiteral("connect"), alert.connect);
    labels.insert(QStringLiteral("host"), alert.host);
    labels.insert(QStringLiteral("monitor"), alert.monitor);
    // reason is a label only when known, so the same database with another reason is a different
    // alert to Alertmanager; this is why Dispatch resolves the one with the old reason.
    if (!alert.reason.isEmpty())
        labels.insert(QStringLiteral("reason"), alert.reason);
    // Tests and changes use the headline. An outage's summary leaves out the error, which goes
    // into description, and a recovery keeps the same summary as its outage.
    const QString summary =
        alert.test || !alert.kind.isEmpty()
            ? Headline(alert)
            : QStringLiteral("Oracle database %1 (%2) is down").arg(alert.description, Where(alert));
    QJsonObject one{
        {QStringLiteral("labels"), LabelObject(labels)},
        {QStringLiteral("annotations"),
         QJsonObject{{QStringLiteral("summary"), summary}, {QStringLiteral("description"), alert.message}}},
        {QStringLiteral("startsAt"), Time(alert.startsUtcMs)},
        {QStringLiteral("generatorURL"), QString()},
    };
    // endsAt is left out while endsUtcMs is 0, which is the firing case; resolved alerts and
    // one-off notices carry their end time.
    if (alert.endsUtcMs != 0)
        one.insert(QStringLiteral("endsAt"), Time(alert.endsUtcMs));
    return Compact(QJsonArray{one});
}

// Every key is always present: endsAt is JSON null while firing, and reason is an empty string
// when unknown.
QByteArray CKRVChannelPayload::Generic(const CKRVChannelAlert &alert)
{
    const QJsonObject object{
        {QStringLiteral("version"), 1},
        {QStringLiteral("alertname"), AlertName(alert)},
        {QStringLiteral("status"), alert.firing ? QStringLiteral("firing") : QStringLiteral("resolved")},
        {QStringLiteral("database"), alert.description},
        {QStringLiteral("connect"), alert.connect},
        {QStringLiteral("host"), alert.host},
        {QStringLiteral("labels"), LabelObject(alert.labels)},
        {QStringLiteral("startsAt"), Time(alert.startsUtcMs)},
        {QStringLiteral("endsAt"), alert.endsUtcMs != 0 ? QJsonValue(Time(alert.endsUtcMs)) : QJsonValue()},
        {QStringLiteral("errorCode"), alert.errorCode},
        {QStringLiteral("reason"), alert.reason},
        {QStringLiteral("message"), alert.message},
        {QStringLiteral("failures"), alert.failures},
        {QStringLiteral("monitor"), alert.monitor},
    };
    return Compact(object);
}

QByteArray CKRVChannelPayload::Slack(const CKRVChannelAlert &alert)
{
    // A change is orange whether firing or not; other alerts are red while firing and green once
    // resolved.
    const QString mark = !alert.kind.isEmpty() ? QStringLiteral(":large_orange_circle: ")
                         : alert.firing        ? QStringLiteral(":red_circle: ")
                                               : QStringLiteral(":large_green_circle: ");
    return Compact(QJsonObject{{QStringLiteral("text"), mark + Headline(alert)}});
}

QByteArray CKRVChannelPayload::Teams(const CKRVChannelAlert &alert)
{
    auto fact = [](const QString &title, const QString &value) {
        return QJsonObject{{QStringLiteral("title"), title}, {QStringLiteral("value"), value}};
    };
    QJsonArray facts{fact(QStringLiteral("Database"), alert.description),
                     fact(QStringLiteral("Connect"), alert.connect), fact(QStringLiteral("Host"), alert.host),
                     fact(QStringLiteral("Since"), Time(alert.startsUtcMs)),
                     fact(QStringLiteral("Monitor"), alert.monitor)};
    if (alert.firing)
        facts.append(fact(QStringLiteral("Error"), alert.message));
    // The database's labels follow the fixed facts, one fact each, in key order.
    for (auto it = alert.labels.begin(); it != alert.labels.end(); ++it)
        facts.append(fact(it.key(), it.value()));
    const QJsonObject card{
        {QStringLiteral("$schema"), QStringLiteral("http://adaptivecards.io/schemas/adaptive-card.json")},
        {QStringLiteral("type"), QStringLiteral("AdaptiveCard")},
        {QStringLiteral("version"), QStringLiteral("1.4")},
        {QStringLiteral("body"),
         QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("TextBlock")},
                                {QStringLiteral("text"), Headline(alert)},
                                {QStringLiteral("weight"), QStringLiteral("Bolder")},
                                {QStringLiteral("size"), QStringLiteral("Medium")},
                                {QStringLiteral("color"),
                                 alert.firing ? QStringLiteral("Attention") : QStringLiteral("Good")},
                                {QStringLiteral("wrap"), true}},
                    QJsonObject{{QStringLiteral("type"), QStringLiteral("FactSet")},
                                {QStringLiteral("facts"), facts}}}},
    };
    const QJsonObject message{
        {QStringLiteral("type"), QStringLiteral("message")},
        {QStringLiteral("attachments"),
         QJsonArray{QJsonObject{
             {QStringLiteral("contentType"), QStringLiteral("application/vnd.microsoft.card.adaptive")},
             {QStringLiteral("contentUrl"), QJsonValue()},
             {QStringLiteral("content"), card}}}},
    };
    return Compact(message);
}

// Any other format, including an empty one, gets the generic body; the comparison is
// case-sensitive.
QByteArray CKRVChannelPayload::Webhook(const QString &format, const CKRVChannelAlert &alert)
{
    if (format == QLatin1String("slack"))
        return Slack(alert);
    if (format == QLatin1String("teams"))
        return Teams(alert);
    return Generic(alert);
}

QByteArray CKRVChannelPayload::Signature(const QByteArray &body, const QString &secret)
{
    // The secret's UTF-8 bytes are the HMAC key, and toHex gives lowercase hex, so the value is
    // "sha256=" followed by 64 characters.
    return "sha256=" +
           QMessageAuthenticationCode::hash(body, secret.toUtf8(), QCryptographicHash::Sha256).toHex();
}
