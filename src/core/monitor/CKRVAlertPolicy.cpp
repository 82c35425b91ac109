/*
 * Turns one check's outcome into a Decision while keeping the entry's outage state across checks,
 * and formats how long an outage lasted for logs and mails. Settings::Read snapshots the options
 * once, so Apply itself reads no option. DueAfterSeconds shortens the wait while a failure is
 * still unconfirmed.
 */
#include "CKRVAlertPolicy.h"

#include "core/storage/CKRVOptionHandler.h"

#include <QDateTime>

#include <algorithm>

CKRVAlertPolicy::Settings CKRVAlertPolicy::Settings::Read()
{
    CKRVOptionHandler options;
    Settings settings;
    settings.confirmFailures = options.GetConfirmFailures();
    settings.mailPolicy = options.GetMailPolicy();
    settings.mailRepeatMinutes = options.GetMailRepeatMinutes();
    settings.mailOnRecovery = options.GetMailOnRecovery() != 0;
    return settings;
}

CKRVAlertPolicy::Decision CKRVAlertPolicy::Apply(tagDVXARRAY &entry, bool failed, qint64 nowUtcMs) const
{
    Decision decision;
    tagDVXARRAY::tagOUTAGE &outage = entry.outage;
    // In a maintenance window nobody is paged: the outage begun before it
    // goes on, and its end is only logged.
    const bool planned = entry.InMaintenance();
    // A success ends only a confirmed outage with a recovery; an unconfirmed run of failures is
    // cleared without any report.
    if (!failed) {
        if (outage.confirmed) {
            decision.recovered = true;
            decision.alert = planned ? AlertNone : AlertRecovered;
            decision.mailRecovery = m_settings.mailOnRecovery && !planned;
            decision.retryMails = m_settings.mailPolicy == CKRVOptionHandler::MailOncePerOutage;
            decision.withdrawMail = outage.pendingMail;
            decision.downSinceUtcMs = outage.sinceUtcMs;
            // Clamped to 0 so that a clock stepping back never yields a negative duration.
            decision.downMs = std::max<qint64>(0, nowUtcMs - outage.sinceUtcMs);
        }
        outage = tagDVXARRAY::tagOUTAGE();
        return decision;
    }

    if (planned && !outage.confirmed) {
        // The work the window is for: no outage starts, so that one still
        // down when the window ends starts its outage then, confirmed as
        // any other.
        outage = tagDVXARRAY::tagOUTAGE();
        decision.status = STATUS_DOWN;
        return decision;
    }
    // The outage counts from the first failure of the run, not from its confirmation.
    if (outage.failures == 0)
        outage.sinceUtcMs = nowUtcMs;
    ++outage.failures;
    // Example: confirmFailures 2 gives needed 3, so failures 1 and 2 report " (failure 1 of 3)"
    // and " (failure 2 of 3)", and the third confirms.
    const int needed = m_settings.confirmFailures + 1;
    if (!outage.confirmed && outage.failures < needed) {
        decision.status = STATUS_UNCONFIRMED;
        decision.failureNote = QStringLiteral(" (failure %1 of %2)").arg(outage.failures).arg(needed);
        return decision;
    }

    // True only on the failure that confirms, so AlertDown fires once per outage.
    const bool confirmedNow = !outage.confirmed;
    outage.confirmed = true;
    decision.status = STATUS_DOWN;
    // A confirmed outage inside a window keeps counting failures but neither alerts nor mails.
    if (planned)
        return decision;
    if (confirmedNow)
        decision.alert = AlertDown;
    if (m_settings.mailPolicy == CKRVOptionHandler::MailOncePerOutage) {
        const qint64 repeatMs = qint64(m_settings.mailRepeatMinutes) * 60 * 1000;
        // Whichever is later, so a queued mail that never went still delays the repeat.
        const qint64 lastMailMs = std::max(outage.lastMailUtcMs, outage.lastMailQueuedUtcMs);
        // Example: repeat 30 min, last mail at 10:00, check at 10:31 with nothing pending: mailed.
        // With repeatMs 0, only the confirming failure mails.
        decision.mail =
            outage.pendingMail == 0 && (confirmedNow || (repeatMs > 0 && nowUtcMs - lastMailMs >= repeatMs));
        decision.retryMails = true;
    } else {
        decision.mail = true;
    }
    if (decision.mail)
        outage.lastMailQueuedUtcMs = nowUtcMs;
    return decision;
}

qint64 CKRVAlertPolicy::DueAfterSeconds(const tagDVXARRAY &entry, int retrySeconds)
{
    // The interval is in minutes. Example: interval 5 and retrySeconds 60 give 300 s, or 60 s
    // while unconfirmed.
    const qint64 interval = qint64(entry.interval) * 60;
    if (entry.status == STATUS_UNCONFIRMED)
        return std::min<qint64>(interval, retrySeconds);
    return interval;
}

QString CKRVAlertPolicy::Duration(qint64 ms)
{
    // Once a larger unit is shown, each smaller one follows even at 0. Example: 7330000 ms is 7330
    // s, giving "2 h 2 min 10 s".
    qint64 seconds = std::max<qint64>(0, ms) / 1000;
    const qint64 days = seconds / 86400;
    const qint64 hours = seconds / 3600 % 24;
    const qint64 minutes = seconds / 60 % 60;
    seconds %= 60;
    QStringList parts;
    if (days > 0)
        parts << QStringLiteral("%1 d").arg(days);
    if (!parts.isEmpty() || hours > 0)
        parts << QStringLiteral("%1 h").arg(hours);
    if (!parts.isEmpty() || minutes > 0)
        parts << QStringLiteral("%1 min").arg(minutes);
    parts << QStringLiteral("%1 s").arg(seconds);
    return parts.join(QLatin1Char(' '));
}

QString CKRVAlertPolicy::RecoveryLine(const QString &description, const QString &dbName, qint64 downMs)
{
    return QStringLiteral("[%1] Database %2 is up again after %3").arg(description, dbName, Duration(downMs));
}

QString CKRVAlertPolicy::RecoveryMailText(qint64 downMs, qint64 downSinceUtcMs)
{
    const QString since = QDateTime::fromMSecsSinceEpoch(downSinceUtcMs)
                              .toLocalTime()
                              .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return QStringLiteral("up again after %1, down since %2").arg(Duration(downMs), since);
}
