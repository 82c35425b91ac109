#include "CKRVCheckDecision.h"

#include "CKRVOracleNotices.h"
#include "core/mail/CKRVMailQueue.h"
#include "core/storage/CKRVDvxFile.h"
#include "core/storage/CKRVLogger.h"
#include "core/storage/CKRVOptionHandler.h"
#include "core/storage/CKRVSettings.h"

#include <QDateTime>

#include <utility>

namespace {
using Effect = CKRVCheckDecision::Effect;

const QString kLastCheckedFormat = QStringLiteral("HH:mm:ss dd/MM/yyyy");
// ORA-01017: invalid username/password.
constexpr int kInvalidPassword = 1017;
// A log-on that keeps succeeding with a warning is noticed once a day.
constexpr qint64 kWarningNoticeMs = 24 * 3600 * 1000;

Effect Plain(Effect::Kind kind)
{
    Effect effect;
    effect.kind = kind;
    return effect;
}

Effect LogLine(int level, const QString &text)
{
    Effect effect;
    effect.kind = Effect::Log;
    effect.level = level;
    effect.text = text;
    return effect;
}

Effect OnFile(Effect::Kind kind, const QString &path, const QString &text = QString())
{
    Effect effect;
    effect.kind = kind;
    effect.path = path;
    effect.text = text;
    return effect;
}

Effect Mail(const QString &path, const QString &text, int mailKind, bool retry, bool outageMail)
{
    Effect effect = OnFile(Effect::QueueMail, path, text);
    effect.mailKind = mailKind;
    effect.retry = retry;
    effect.outageMail = outageMail;
    return effect;
}
} // namespace

CKRVCheckDecision::Settings CKRVCheckDecision::Settings::Read(const ProbeResult &result)
{
    Settings settings;
    settings.alert = CKRVAlertPolicy::Settings::Read();
    if (result.errorCode == kInvalidPassword)
        settings.lockOnInvalidPw = CKRVOptionHandler().GetLockOnInvalidPw() != 0;
    settings.slowLogonMs = qMax(0, CKRVSettings::ReadInt(CKRVSettings::slowLogonMs));
    return settings;
}

CKRVCheckDecision CKRVCheckDecision::Decide(const tagDVXARRAY *entry, const ProbeResult &result,
                                            const Settings &settings, qint64 nowUtcMs,
                                            const QString &lockError)
{
    CKRVCheckDecision decision;
    QList<Effect> &effects = decision.effects;
    if (entry == nullptr || entry->status != STATUS_PROBING) {
        // Deleted, disabled or reloaded while it ran: the check's own line
        // is all that is left of it.
        if (!result.logLine.isEmpty())
            effects.append(LogLine(result.logKind, result.logLine));
        return decision;
    }
    decision.applies = true;
    decision.entry = *entry;
    tagDVXARRAY &taken = decision.entry;
    if (result.clientMissing) {
        // The check could not run at all (no client, no helper): the row
        // says why and stays unchecked; nothing is recorded or alerted.
        decision.completed = false;
        taken.status = STATUS_UNCHECKED;
        taken.message = result.message;
        effects.append(Plain(Effect::StoreEntry));
        effects.append(Plain(Effect::EntryChanged));
        return decision;
    }
    effects.reserve(10);

    taken.lastChecked = QDateTime::fromMSecsSinceEpoch(nowUtcMs).toLocalTime().toString(kLastCheckedFormat);
    taken.lastCheckedUtcMs = nowUtcMs;
    taken.elapsedMs = qint32(result.elapsedMs);
    taken.message = result.message;
    taken.failureClass = result.errorCode != 0 ? result.failureClass : QString();
    // What answered, and what changed since the last success; a failure
    // keeps the last facts for the next success to compare with.
    QList<CKRVOracleNotices::Notice> changes;
    if (result.errorCode == 0) {
        // The database's own bound, where its record has one.
        const int slowMs = taken.slowLogonMs >= 0 ? taken.slowLogonMs : settings.slowLogonMs;
        changes = CKRVOracleNotices::Changes(taken.description, taken.dbName, taken.lastSeen, taken.slowLogon,
                                             result.facts, result.elapsedMs, slowMs);
        taken.warning = CKRVOracleNotices::Warning(result.facts, result.elapsedMs, slowMs);
        taken.slowLogon = CKRVOracleNotices::IsSlow(result.elapsedMs, slowMs);
        if (!result.facts.IsEmpty())
            taken.lastSeen = result.facts;
    } else {
        taken.warning.clear();
    }
    // Every write goes to the entry's own file; the mail reads its
    // recipients there too.
    const QString file = taken.filePath.isEmpty() ? taken.description : taken.filePath;

    // A wallet log-on ("/") has no password of ours that could be wrong:
    // locking it would only stop the checks.
    const bool lockWanted = result.errorCode == kInvalidPassword && settings.lockOnInvalidPw &&
                            taken.userName != QLatin1String(CKRVDvxFile::kWalletUser);
    const bool locked = lockWanted && lockError.isEmpty();
    // Inside a maintenance window the database is checked and its state
    // kept, but nobody is paged (CKRVAlertPolicy::Apply).
    const bool planned = taken.InMaintenance();
    CKRVAlertPolicy::Decision alert;
    if (locked) {
        // Only ever set: a lock put on by hand or by another monitor while
        // this check ran stays on. Locked at the first refusal, before the
        // account is: no confirmation to wait for, and no outage left to
        // recover from.
        effects.append(OnFile(Effect::LockFile, file));
        taken.status = STATUS_DISABLED;
        if (taken.lockedDownSinceUtcMs == 0)
            taken.lockedDownSinceUtcMs = taken.outage.sinceUtcMs != 0 ? taken.outage.sinceUtcMs : nowUtcMs;
        taken.outage = tagDVXARRAY::tagOUTAGE();
        alert.alert = planned ? CKRVAlertPolicy::AlertNone : CKRVAlertPolicy::AlertLocked;
        alert.mail = !planned;
    } else {
        alert = CKRVAlertPolicy(settings.alert).Apply(taken, result.errorCode != 0, nowUtcMs);
        taken.status = alert.status;
    }
    // The row shows a log-on that succeeded with a warning apart from a
    // healthy one, for as long as the warning lasts.
    taken.warningCode = result.errorCode == 0 ? result.warningCode : 0;
    // The first check after an automatic lock was undone: a success is the
    // recovery the lock kept from being told; a failure starts an outage of
    // its own, which tells its own end.
    const qint64 lockedDownSinceUtcMs = locked ? 0 : std::exchange(taken.lockedDownSinceUtcMs, 0);
    const bool upAfterLock = lockedDownSinceUtcMs != 0 && result.errorCode == 0;
    const bool warningNotice = result.errorCode == 0 && result.warningCode != 0 &&
                               nowUtcMs - taken.warningNoticeUtcMs >= kWarningNoticeMs;
    if (warningNotice)
        taken.warningNoticeUtcMs = nowUtcMs;
    if (!result.detectedHost.isEmpty()) {
        // The row shows the host found even when its file cannot take it.
        taken.serverName = result.detectedHost;
        effects.append(OnFile(Effect::WriteHost, taken.filePath, result.detectedHost));
    }
    const bool failureMail = alert.mail && !result.mailText.isEmpty();
    decision.newOutageMail = failureMail && alert.retryMails;
    effects.append(Plain(Effect::StoreEntry));

    // The check's own line comes first; while a failure is unconfirmed it
    // says which of the row it is, and inside a window that it was planned.
    const QString plannedNote = planned && result.errorCode != 0
                                    ? QStringLiteral(" (planned: maintenance window %1)").arg(taken.maintId)
                                    : QString();
    if (!result.logLine.isEmpty())
        effects.append(LogLine(result.logKind, result.logLine + alert.failureNote + plannedNote));
    if (locked)
        effects.append(
            LogLine(LOG_NOTICE,
                    QStringLiteral("Description %1 automatically locked because of invalid username/password")
                        .arg(taken.description)));
    if (lockWanted && !lockError.isEmpty())
        effects.append(
            LogLine(LOG_ERROR, QStringLiteral("Description %1 could not be locked automatically: %2")
                                   .arg(taken.description, lockError)));
    if (warningNotice)
        effects.append(LogLine(LOG_NOTICE, QStringLiteral("[%1] Database %2 logs on with a warning: %3")
                                               .arg(taken.description, taken.dbName, result.message)));
    for (const CKRVOracleNotices::Notice &change : std::as_const(changes)) {
        effects.append(LogLine(LOG_NOTICE, change.text));
        effects.last().alertName = change.kind;
    }
    if (alert.recovered || upAfterLock)
        effects.append(LogLine(
            LOG_NOTICE,
            CKRVAlertPolicy::RecoveryLine(taken.description, taken.dbName,
                                          alert.recovered ? alert.downMs : nowUtcMs - lockedDownSinceUtcMs)));
    effects.append(Plain(Effect::EntryChanged));
    effects.append(Plain(Effect::ResultTaken));

    // After the result is shown: a slow mail server never holds it up.
    if (alert.withdrawMail != 0) {
        Effect withdraw = Plain(Effect::WithdrawMail);
        withdraw.mailId = alert.withdrawMail;
        effects.append(withdraw);
    }
    if (failureMail) {
        effects.append(Mail(file, result.mailText, CKRVMailQueue::FailureMail, alert.retryMails,
                            decision.newOutageMail));
        effects.last().failureClass = result.failureClass;
    }
    if (alert.mailRecovery)
        effects.append(Mail(file, CKRVAlertPolicy::RecoveryMailText(alert.downMs, alert.downSinceUtcMs),
                            CKRVMailQueue::RecoveryMail, alert.retryMails, false));
    if (alert.alert != CKRVAlertPolicy::AlertNone) {
        Effect raised = Plain(Effect::Alert);
        raised.alertKind = alert.alert;
        raised.text = alert.recovered
                          ? QStringLiteral("was down for %1").arg(CKRVAlertPolicy::Duration(alert.downMs))
                          : taken.message;
        effects.append(raised);
    }
    // Down inside a window without an outage from before it is no failure
    // to tell anyone of. One confirmed before the window goes on firing at
    // Alertmanager (no webhook: nothing is mailed), so that its alert there
    // neither lapses nor hangs on after the recovery.
    const bool confirmedFailure =
        result.errorCode != 0 && taken.status == STATUS_DOWN && taken.outage.confirmed;
    if (confirmedFailure || alert.recovered || (locked && alert.mail)) {
        Effect channel = OnFile(Effect::ChannelAlert, file, result.message);
        channel.channel.firing = !alert.recovered;
        // A lock ends the outage: nothing would ever resolve it there.
        channel.channel.alertmanager = !locked;
        channel.channel.webhooks = alert.recovered ? alert.mailRecovery : alert.mail;
        channel.channel.sinceUtcMs = alert.recovered                ? alert.downSinceUtcMs
                                     : taken.outage.sinceUtcMs != 0 ? taken.outage.sinceUtcMs
                                                                    : nowUtcMs;
        channel.channel.errorCode = result.errorCode;
        channel.channel.failures = taken.outage.failures;
        // A recovery carries the class its outage fired with, so that
        // Alertmanager matches it to the alert it resolves.
        channel.channel.reason = alert.recovered ? entry->failureClass : taken.failureClass;
        if (channel.channel.alertmanager || channel.channel.webhooks)
            effects.append(channel);
    }
    // What answered is expected to change during the work: logged, not told.
    if (planned)
        return decision;
    for (const CKRVOracleNotices::Notice &change : std::as_const(changes)) {
        Effect channel = OnFile(Effect::ChannelAlert, file, change.text);
        channel.channel.alertmanager = true;
        channel.channel.webhooks = true;
        channel.channel.sinceUtcMs = nowUtcMs;
        channel.channel.kind = change.kind;
        effects.append(channel);
    }
    return decision;
}
