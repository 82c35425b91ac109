// What a check's result means, decided without a scheduler, a helper, a file
// or a mail server: one check from a given state of its database, with every
// effect in the order the scheduler carries it out, and runs of checks five
// minutes apart through the alert policy (statuses, alerts, mails).

#include "core/mail/CKRVMailQueue.h"
#include "core/monitor/CKRVCheckDecision.h"
#include "core/probe/CKRVDbUpProbe.h"
#include "core/storage/CKRVLogger.h"
#include "core/storage/CKRVOptionHandler.h"
#include "core/storage/CKRVSettings.h"
#include "support/DorvexTest.h"

#include <QTimeZone>

#include <algorithm>
#include <ctime>
#include <optional>

using Effect = CKRVCheckDecision::Effect;

// Builds each case by hand and feeds it to CKRVCheckDecision::Decide: the entry before the check,
// one probe result and the settings. Each slot checks one of two things. One is a single
// decision's ordered effects and the entry it leaves. The other is a run of checks five minutes
// apart, where each decision's entry becomes the next check's input and pending mails are handled
// as the scheduler would. Every slot depends on m_now and on initTestCase having set the local
// time zone first.
class TestCheckDecision : public QObject {
    Q_OBJECT

    // 23:00 in Berlin.
    const qint64 m_now = QDateTime(QDate(2026, 3, 2), QTime(22, 0), QTimeZone::utc()).toMSecsSinceEpoch();

    // The result of one check of ORCL as its helper's answer (or silence)
    // makes it: U up, H up with the host found, W up with a warning, D no
    // listener, P wrong password, T given up, E helper ended, M no client.
    static ProbeResult Result(QChar outcome)
    {
        // The probe needs only a description and a database name; both are ORCL, so every expected
        // line reads "[ORCL] Database ORCL ...".
        ProbeParams params;
        params.description = QStringLiteral("ORCL");
        params.dbName = QStringLiteral("ORCL");
        // The probe only turns a reply, a give-up or a helper's end into a ProbeResult; it is
        // never run against anything.
        const CKRVDbUpProbe probe(params);
        CKRVProbeProtocol::Reply reply;
        // Every finished reply takes 41.5 ms. oneCheck compares the stored qint32 with the
        // result's value cast the same way, so any fraction kept in the result is dropped on both
        // sides.
        reply.elapsedMs = 41.5;
        // 'U' and any letter not listed fall through to default, which leaves a reply with no
        // codes at all: a plain success.
        switch (outcome.toLatin1()) {
        case 'H':
            reply.detectedHost = QStringLiteral("dbhost");
            break;
        case 'W':
            // A warning code with no error code: the tables expect STATUS_UP plus a notice line,
            // so a warning alone still counts as up.
            reply.warningCode = 28002;
            reply.errorText = QStringLiteral("ORA-28002: the password will expire within 7 days");
            break;
        case 'D':
            // The expected log lines class this code as "(listener)", the reason the channels test
            // also expects.
            reply.errorCode = 12541;
            reply.errorText = QStringLiteral("ORA-12541: TNS:no listener");
            break;
        case 'P':
            // Classed as "(account)", and the only outcome for which the tables expect a lock.
            reply.errorCode = 1017;
            reply.errorText = QStringLiteral("ORA-01017: invalid username/password; logon denied");
            break;
        case 'T':
            // Returns at once, so elapsedMs is not set here; the 6 shows up in the expected text
            // "within 6 s".
            return probe.GiveUp(6);
        case 'E':
            // The helper's text shows in parentheses in the expected message, "(signal 11)".
            return probe.HelperEnded(QStringLiteral("signal 11"));
        case 'M':
            // The error code of -1 together with clientMissing is what the tables expect to give
            // "not run" and STATUS_UNCHECKED, with the outage left as it was.
            reply.errorCode = -1;
            reply.errorText = QStringLiteral("no Oracle client library found");
            reply.clientMissing = true;
            break;
        default:
            break;
        }
        // Every outcome except T and E ends here, with the reply as the switch shaped it.
        return probe.Finish(reply);
    }

    // ORCL in its file, with a known host, in one of the states a check may
    // find it, ", in a window" for inside maintenance window w1; null for
    // "gone".
    std::optional<tagDVXARRAY> Before(QString state) const
    {
        // Decide then gets a null entry, which stands for a database deleted while its check ran.
        if (state == QLatin1String("gone"))
            return std::nullopt;
        tagDVXARRAY entry;
        // The suffix is handled first and cut off, so the rest of the name still matches one of
        // the base states below; 13 is the length of ", in a window".
        if (state.endsWith(QLatin1String(", in a window"))) {
            state.chop(13);
            // The window starts at m_now and lasts an hour, so it covers the single check oneCheck
            // makes.
            InWindow(entry, m_now);
        }
        entry.description = QStringLiteral("ORCL");
        entry.dbName = QStringLiteral("ORCL");
        entry.filePath = QStringLiteral("/dvx/ORCL.dvx");
        entry.serverName = QStringLiteral("dbhost");
        // The base "up" state: host known, checked five minutes (300000 ms) ago. The display
        // string is that moment in the local zone, five minutes before the 23:00 that oneCheck
        // expects.
        entry.interval = 5;
        // oneCheck requires the decision to carry this id through unchanged.
        entry.probeId = 3;
        // Each check starts from STATUS_PROBING. The run tests set it again before every Decide,
        // because the previous decision has replaced it.
        entry.status = STATUS_PROBING;
        entry.lastCheckedUtcMs = m_now - 300000;
        entry.lastChecked = QStringLiteral("22:55:00 02/03/2026");
        const qint64 hour = 3600000;
        // No host and never checked: with 'H' the expected effects begin with writing the found
        // host to the file.
        if (state == QLatin1String("new")) {
            entry.serverName.clear();
            entry.lastCheckedUtcMs = 0;
            entry.lastChecked.clear();
        } else if (state == QLatin1String("failed once")) {
            // One unconfirmed failure five minutes earlier, so with confirmFailures 1 the next
            // failure confirms the outage.
            entry.outage.failures = 1;
            entry.outage.sinceUtcMs = m_now - 300000;
        } else if (state == QLatin1String("down, mail waiting")) {
            // A confirmed outage of three failures that began an hour ago, with mail 7 still
            // waiting. Recovery from it expects "withdraw 7" and a downtime of 1 h 0 min 0 s.
            entry.outage = {3, m_now - hour, true, 0, m_now - hour, 7};
        } else if (state == QLatin1String("warned almost a day ago")) {
            // One minute short of a day: a new warning is expected to stay quiet. At exactly a day
            // (next branch) it is noticed again, so the boundary itself counts as due.
            entry.warningNoticeUtcMs = m_now - 24 * hour + 60000;
        } else if (state == QLatin1String("warned a day ago")) {
            entry.warningNoticeUtcMs = m_now - 24 * hour;
        } else if (state == QLatin1String("disabled")) {
            // Disabled while the check ran: the table expects "stale", so the result gives only
            // its log line.
            entry.status = STATUS_DISABLED;
        } else if (state == QLatin1String("wallet")) {
            // A user name of "/" marks a wallet log-on; the table expects it never to be locked,
            // even with the lock setting on.
            entry.userName = QStringLiteral("/");
        } else if (state != QLatin1String("up")) {
            // Stops the run on a state name that none of the branches knows, so a misspelt table
            // row cannot pass as "up".
            qFatal("unknown state");
        }
        return entry;
    }

    // A check of a run: in lower case inside window w1, else in none.
    static void WindowAt(tagDVXARRAY &entry, QChar check, qint64 now)
    {
        // The window is cleared before every check because the entry carries over from the last
        // decision; without this, an upper-case check after a lower-case one would still be inside
        // w1.
        entry.maintUntilUtcMs = 0;
        entry.maintId.clear();
        entry.maintComment.clear();
        if (check.isLower())
            InWindow(entry, now);
    }

    // Inside maintenance window w1 at now, until an hour later.
    static void InWindow(tagDVXARRAY &entry, qint64 now)
    {
        // An hour from each check's own time, so a run with checks five minutes apart stays inside
        // the window for every lower-case check.
        entry.maintUntilUtcMs = now + 3600000;
        entry.maintId = QStringLiteral("w1");
        entry.maintComment = QStringLiteral("patching");
    }

    // Turns an effect into a short line so that the ordered effects compare as one QStringList.
    // Levels other than error or notice show as I, and an unknown kind shows as "?", which no
    // table row expects.
    static QString Describe(const Effect &effect)
    {
        switch (effect.kind) {
        case Effect::LockFile:
            return QStringLiteral("lock ") + effect.path;
        case Effect::WriteHost:
            return QStringLiteral("host %1 %2").arg(effect.path, effect.text);
        case Effect::StoreEntry:
            return QStringLiteral("store");
        case Effect::Log:
            return QStringLiteral("log %1 %2")
                .arg(QLatin1Char(effect.level == LOG_ERROR    ? 'E'
                                 : effect.level == LOG_NOTICE ? 'N'
                                                              : 'I'))
                .arg(effect.text);
        case Effect::EntryChanged:
            return QStringLiteral("changed");
        case Effect::ResultTaken:
            return QStringLiteral("taken");
        case Effect::WithdrawMail:
            return QStringLiteral("withdraw %1").arg(effect.mailId);
        case Effect::QueueMail:
            // "once" for a mail that is not retried; "until taken" for a retried one, with "as the
            // outage's" added when it is the outage mail that newOutageMail reports.
            return QStringLiteral("mail %1 to %2 %3: %4")
                .arg(effect.mailKind == CKRVMailQueue::RecoveryMail ? QStringLiteral("recovery")
                                                                    : QStringLiteral("failure"),
                     effect.path,
                     !effect.retry       ? QStringLiteral("once")
                     : effect.outageMail ? QStringLiteral("until taken, as the outage's")
                                         : QStringLiteral("until taken"),
                     effect.text);
        case Effect::Alert:
            // An alert kind outside the three known ones prints "?", so a wrong kind fails the
            // comparison instead of passing silently.
            return QStringLiteral("alert %1: %2")
                .arg(effect.alertKind == CKRVAlertPolicy::AlertDown        ? QStringLiteral("down")
                     : effect.alertKind == CKRVAlertPolicy::AlertRecovered ? QStringLiteral("up again")
                     : effect.alertKind == CKRVAlertPolicy::AlertLocked    ? QStringLiteral("locked")
                                                                           : QStringLiteral("?"),
                     effect.text);
        case Effect::ChannelAlert:
            return QStringLiteral("channels");
        }
        return QStringLiteral("?");
    }

private slots:
    // Runs before every slot. The expected local times and the shown effect lists depend on the
    // settings made here.
    void initTestCase()
    {
        // The row's time is local: a zone with daylight-saving changes.
        qputenv("TZ", "Europe/Berlin");
        // tzset makes the C runtime read the new TZ. The check's display time "23:00:00" and the
        // recovery mail's "down since" both depend on it.
        tzset();
        // Both settings are written as 0 because the expected effect lists assume that value.
        CKRVSettings::WriteInt(CKRVSettings::showMessages, 0);
        CKRVSettings::WriteInt(CKRVSettings::indicateOk, 0);
    }

    // One check: its effects in order, and the status it leaves when it is
    // applied. handled: "applied", "stale" (its line only) or "not run"
    // (applied, but not a check that completed).
    void oneCheck_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QChar>("outcome");
        // How many failures beyond the first are needed before an outage is confirmed. 0 confirms
        // at once; 2 logs "(failure 1 of 3)".
        QTest::addColumn<int>("confirmFailures");
        // 0 mails every failure once without retry; 1 mails once per outage and retries until the
        // server takes it, as the rows show.
        QTest::addColumn<int>("mailPolicy");
        QTest::addColumn<bool>("lock");
        // The error handed to Decide for writing the lock. When it is empty the lock succeeded;
        // when it is set, the lock is logged as not written and the check counts as a failure like
        // any other.
        QTest::addColumn<QString>("lockError");
        QTest::addColumn<QString>("handled");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("effects");

        // The entry's file path; mails and locks are addressed to it.
        const QString file = QStringLiteral("/dvx/ORCL.dvx");
        const QString fine = QStringLiteral("log I [ORCL] Database ORCL is running fine");
        const QString noListener = QStringLiteral("ORA-12541: TNS:no listener");
        const QString down =
            QStringLiteral("log E [ORCL] Database ORCL reports (listener) %1!").arg(noListener);
        const QString badPassword = QStringLiteral("ORA-01017: invalid username/password; logon denied");
        const QString refused =
            QStringLiteral("log E [ORCL] Database ORCL reports (account) %1!").arg(badPassword);
        const QString noAnswer = QStringLiteral("no answer from the Oracle client within 6 s");
        const QString ended = QStringLiteral("the Oracle client ended unexpectedly (signal 11)");
        const QString warning = QStringLiteral("log N [ORCL] Database ORCL logs on with a warning: "
                                               "ORA-28002: the password will expire within 7 days");
        const auto once = [&file](const QString &text) {
            return QStringLiteral("mail failure to %1 once: %2").arg(file, text);
        };
        // The outage mail carries only the error text; "once" mails use the same text through the
        // once lambda.
        const QString outageMail =
            QStringLiteral("mail failure to %1 until taken, as the outage's: %2").arg(file, noListener);
        // An hour of downtime, because the "down, mail waiting" outage began an hour before m_now;
        // "down since" is that start in local time.
        const QString recoveryMail = QStringLiteral("mail recovery to %1 until taken: up again after 1 h 0 "
                                                    "min 0 s, down since 2026-03-02 22:00:00")
                                         .arg(file);
        const QString locked = QStringLiteral(
            "log N Description ORCL automatically locked because of invalid username/password");
        const QString notLocked = QStringLiteral("log E Description ORCL could not be locked automatically: "
                                                 "%1: the database file could not be written")
                                      .arg(file);
        // Every applied, completed row ends its log lines with these two. Mails, withdrawals and
        // alerts follow them.
        const QStringList shown{QStringLiteral("changed"), QStringLiteral("taken")};
        const QString store = QStringLiteral("store");
        const auto alert = [](const QString &kind, const QString &text) {
            return QStringLiteral("alert %1: %2").arg(kind, text);
        };
        const QString recovered =
            alert(QStringLiteral("up again"), QStringLiteral("was down for 1 h 0 min 0 s"));
        // An empty lockError means the lock was written.
        const QString none;
        // Appended to a failure's log line when the check falls inside window w1.
        const QString planned = QStringLiteral(" (planned: maintenance window w1)");
        const QString upAgain = QStringLiteral("log N [ORCL] Database ORCL is up again after 1 h 0 min 0 s");
        // clang-format off
        QTest::newRow("first success finds the host")             << "new"                << QChar('H') << 0 << 0 << false << none << "applied" << int(STATUS_UP)          << (QStringList{QStringLiteral("host %1 dbhost").arg(file), store, fine} + shown);
        // The host is already known, so no WriteHost comes first.
        QTest::newRow("success, host known: no file written")     << "up"                 << QChar('U') << 0 << 0 << false << none << "applied" << int(STATUS_UP)          << (QStringList{store, fine} + shown);
        QTest::newRow("first failure confirms: alert and mail")   << "up"                 << QChar('D') << 0 << 0 << false << none << "applied" << int(STATUS_DOWN)        << (QStringList{store, down} + shown + QStringList{once(noListener), alert("down", noListener)});
        // With confirmFailures 2 the first failure stays amber: it gets a counter on its log line
        // and no mail or alert.
        QTest::newRow("first failure of three: amber, silent")    << "up"                 << QChar('D') << 2 << 1 << false << none << "applied" << int(STATUS_UNCONFIRMED) << (QStringList{store, down + QStringLiteral(" (failure 1 of 3)")} + shown);
        QTest::newRow("confirmed: one mail, tried until taken")   << "failed once"        << QChar('D') << 1 << 1 << false << none << "applied" << int(STATUS_DOWN)        << (QStringList{store, down} + shown + QStringList{outageMail, alert("down", noListener)});
        QTest::newRow("still down, its mail waiting: no more")    << "down, mail waiting" << QChar('D') << 1 << 1 << false << none << "applied" << int(STATUS_DOWN)        << (QStringList{store, down} + shown);
        // The withdrawal of mail 7 comes before the recovery mail and the alert.
        QTest::newRow("recovery withdraws the waiting mail")      << "down, mail waiting" << QChar('U') << 1 << 1 << false << none << "applied" << int(STATUS_UP)          << (QStringList{store, fine, QStringLiteral("log N [ORCL] Database ORCL is up again after 1 h 0 min 0 s")} + shown + QStringList{QStringLiteral("withdraw 7"), recoveryMail, recovered});
        QTest::newRow("a warning ends an outage too")             << "down, mail waiting" << QChar('W') << 1 << 1 << false << none << "applied" << int(STATUS_UP)          << (QStringList{store, fine, warning, QStringLiteral("log N [ORCL] Database ORCL is up again after 1 h 0 min 0 s")} + shown + QStringList{QStringLiteral("withdraw 7"), recoveryMail, recovered});
        QTest::newRow("wrong password, no lock: a failure")       << "up"                 << QChar('P') << 0 << 0 << false << none << "applied" << int(STATUS_DOWN)        << (QStringList{store, refused} + shown + QStringList{once(badPassword), alert("down", badPassword)});
        // The lock comes before everything else, even before store. Status becomes
        // STATUS_DISABLED, and the lock confirms at once although one failure of three has not.
        QTest::newRow("wrong password locks at the first")        << "failed once"        << QChar('P') << 2 << 1 << true  << none << "applied" << int(STATUS_DISABLED)    << (QStringList{QStringLiteral("lock ") + file, store, refused, locked} + shown + QStringList{once(badPassword), alert("locked", badPassword)});
        QTest::newRow("lock not written: a failure like any")     << "up"                 << QChar('P') << 0 << 0 << true  << QStringLiteral("%1: the database file could not be written").arg(file) << "applied" << int(STATUS_DOWN) << (QStringList{store, refused, notLocked} + shown + QStringList{once(badPassword), alert("down", badPassword)});
        // A lock that could not be written does not confirm the failure; the run keeps counting.
        QTest::newRow("lock not written, still unconfirmed")      << "up"                 << QChar('P') << 2 << 1 << true  << QStringLiteral("%1: the database file could not be written").arg(file) << "applied" << int(STATUS_UNCONFIRMED) << (QStringList{store, refused + QStringLiteral(" (failure 1 of 3)"), notLocked} + shown);
        QTest::newRow("a wallet log-on is never locked")          << "wallet"             << QChar('P') << 0 << 0 << true  << none << "applied" << int(STATUS_DOWN)        << (QStringList{store, refused} + shown + QStringList{once(badPassword), alert("down", badPassword)});
        QTest::newRow("lock asked only for a wrong password")     << "up"                 << QChar('D') << 0 << 0 << true  << none << "applied" << int(STATUS_DOWN)        << (QStringList{store, down} + shown + QStringList{once(noListener), alert("down", noListener)});
        QTest::newRow("a warning is noticed")                     << "up"                 << QChar('W') << 0 << 0 << false << none << "applied" << int(STATUS_UP)          << (QStringList{store, fine, warning} + shown);
        QTest::newRow("warning noticed 23 h 59 min ago: quiet")   << "warned almost a day ago" << QChar('W') << 0 << 0 << false << none << "applied" << int(STATUS_UP)          << (QStringList{store, fine} + shown);
        QTest::newRow("warning noticed a day ago: again")         << "warned a day ago"   << QChar('W') << 0 << 0 << false << none << "applied" << int(STATUS_UP)          << (QStringList{store, fine, warning} + shown);
        QTest::newRow("given up: a failure")                      << "up"                 << QChar('T') << 0 << 0 << false << none << "applied" << int(STATUS_DOWN)        << (QStringList{store, QStringLiteral("log E [ORCL] Database ORCL reports (timeout) %1!").arg(noAnswer)} + shown + QStringList{once(noAnswer), alert("down", noAnswer)});
        QTest::newRow("helper ended: a failure")                  << "up"                 << QChar('E') << 0 << 0 << false << none << "applied" << int(STATUS_DOWN)        << (QStringList{store, QStringLiteral("log E [ORCL] Database ORCL reports (client): %1").arg(ended)} + shown + QStringList{once(ended), alert("down", ended)});
        // No "taken" effect and no log line: a missing client records nothing of the check.
        QTest::newRow("no client: unchecked, outage kept")        << "down, mail waiting" << QChar('M') << 0 << 1 << false << none << "not run" << int(STATUS_UNCHECKED)   << QStringList{store, QStringLiteral("changed")};
        // Only the log line, even though lock is on: a stale result changes nothing.
        QTest::newRow("disabled meanwhile: its line only")        << "disabled"           << QChar('D') << 0 << 0 << true  << none << "stale"   << int(STATUS_DISABLED)    << QStringList{down};
        QTest::newRow("deleted meanwhile: its line only")         << "gone"               << QChar('P') << 0 << 0 << true  << none << "stale"   << 0                       << QStringList{refused};
        QTest::newRow("in a window: a failure is planned, silent")    << "up, in a window"                 << QChar('D') << 0 << 0 << false << none << "applied" << int(STATUS_DOWN)     << (QStringList{store, down + planned} + shown);
        QTest::newRow("in a window: a run of failures starts afresh") << "failed once, in a window"        << QChar('D') << 1 << 1 << false << none << "applied" << int(STATUS_DOWN)     << (QStringList{store, down + planned} + shown);
        QTest::newRow("in a window: success as ever")                 << "up, in a window"                 << QChar('U') << 0 << 0 << false << none << "applied" << int(STATUS_UP)       << (QStringList{store, fine} + shown);
        // mailPolicy 0 would mail every failure, yet inside the window the outage from before
        // mails nothing more.
        QTest::newRow("outage from before the window: no more mail")  << "down, mail waiting, in a window" << QChar('D') << 1 << 0 << false << none << "applied" << int(STATUS_DOWN)     << (QStringList{store, down + planned} + shown);
        QTest::newRow("its recovery in the window: logged only")      << "down, mail waiting, in a window" << QChar('U') << 1 << 1 << false << none << "applied" << int(STATUS_UP)       << (QStringList{store, fine, upAgain} + shown + QStringList{QStringLiteral("withdraw 7")});
        // The lock still happens inside a window, but there is neither mail nor alert.
        QTest::newRow("in a window: locked, nobody told")             << "up, in a window"                 << QChar('P') << 0 << 1 << true  << none << "applied" << int(STATUS_DISABLED) << (QStringList{QStringLiteral("lock ") + file, store, refused + planned, locked} + shown);
        // A deleted database with no client: not even a log line.
        QTest::newRow("deleted meanwhile, no client: nothing")    << "gone"               << QChar('M') << 0 << 0 << false << none << "stale"   << 0                       << QStringList();
        // clang-format on
    }
    void oneCheck()
    {
        QFETCH(QString, before);
        QFETCH(QChar, outcome);
        QFETCH(int, confirmFailures);
        QFETCH(int, mailPolicy);
        QFETCH(bool, lock);
        QFETCH(QString, lockError);
        QFETCH(QString, handled);
        QFETCH(int, status);
        QFETCH(QStringList, effects);

        CKRVCheckDecision::Settings settings;
        settings.alert.confirmFailures = confirmFailures;
        settings.alert.mailPolicy = mailPolicy;
        settings.lockOnInvalidPw = lock;
        const std::optional<tagDVXARRAY> entry = Before(before);
        const ProbeResult result = Result(outcome);
        // The optional becomes a null pointer for "gone", which is how Decide learns the entry no
        // longer exists.
        const CKRVCheckDecision decision =
            CKRVCheckDecision::Decide(entry ? &*entry : nullptr, result, settings, m_now, lockError);

        // The channels' alerts have their own table below.
        QStringList seen;
        // Channel alerts are left out here; channels checks them in its own table.
        for (const Effect &effect : decision.effects) {
            if (effect.kind != Effect::ChannelAlert)
                seen << Describe(effect);
        }
        QCOMPARE(seen, effects);
        // "not run" still counts as applied; only "stale" does not.
        QCOMPARE(decision.applies, handled != QLatin1String("stale"));
        QCOMPARE(decision.completed, handled != QLatin1String("not run"));
        // newOutageMail must be set exactly when some effect is marked as the outage's mail, since
        // the scheduler records the pending mail from that flag.
        const bool outageMail = std::any_of(decision.effects.cbegin(), decision.effects.cend(),
                                            [](const Effect &effect) { return effect.outageMail; });
        QCOMPARE(decision.newOutageMail, outageMail);
        // A stale decision has no entry worth checking.
        if (!decision.applies)
            return;

        const tagDVXARRAY &taken = decision.entry;
        QCOMPARE(taken.status, status);
        // The message always comes straight from the result, whatever the check's status.
        QCOMPARE(taken.message, result.message);
        QCOMPARE(taken.probeId, entry->probeId);
        if (handled == QLatin1String("not run")) {
            // Nothing of the check is recorded: the outage and the last
            // check stay as they were.
            QCOMPARE(taken.lastCheckedUtcMs, entry->lastCheckedUtcMs);
            QCOMPARE(taken.outage.failures, entry->outage.failures);
            QCOMPARE(taken.outage.pendingMail, entry->outage.pendingMail);
            return;
        }
        // m_now is 22:00 UTC, which shows as 23:00 in the zone set by initTestCase.
        QCOMPARE(taken.lastCheckedUtcMs, m_now);
        QCOMPARE(taken.lastChecked, QStringLiteral("23:00:00 02/03/2026"));
        QCOMPARE(taken.elapsedMs, qint32(result.elapsedMs));
        // For "new" this host came from the 'H' reply; for the other states it is kept from
        // before.
        QCOMPARE(taken.serverName, QStringLiteral("dbhost"));
        // A lock leaves no outage to recover from.
        if (status == STATUS_DISABLED)
            QCOMPARE(taken.outage.failures, 0);
        // A failure inside a window starts no outage, and one from before
        // the window goes on; the window itself is the runner's to change.
        if (entry->InMaintenance()) {
            // Inside a window, only a confirmed outage from before goes on, one failure more:
            // "down, mail waiting, in a window" with D goes from 3 to 4. Every other case ends at
            // 0, including "failed once" with D, since that outage was never confirmed.
            QCOMPARE(taken.outage.failures,
                     entry->outage.confirmed && status == STATUS_DOWN ? entry->outage.failures + 1 : 0);
            QCOMPARE(taken.maintId, entry->maintId);
            QCOMPARE(taken.maintUntilUtcMs, entry->maintUntilUtcMs);
        }
        // The notice time moves to m_now only when the expected effects hold the warning line;
        // otherwise it stays as the state set it.
        const bool noticed =
            effects.contains(QStringLiteral("log N [ORCL] Database ORCL logs on with a warning: ORA-28002: "
                                            "the password will expire within 7 days"));
        QCOMPARE(taken.warningNoticeUtcMs, noticed ? m_now : entry->warningNoticeUtcMs);
    }

    // Runs of checks five minutes apart: D refused, U accepted, W accepted
    // with a warning, T given up, E helper ended, P wrong password, M no
    // client; in lower case, the same inside a maintenance window. Per check
    // the status it leaves (U up, D down, A unconfirmed, L locked, N not
    // checked), the alert it raised (D down, R up again, L locked, - none: a
    // database that stays down alerts once), and the mails it queued (F
    // failure, R recovery). The mail server takes every mail at once, as the
    // scheduler learns from the queue.
    void outages_data()
    {
        QTest::addColumn<int>("confirmFailures");
        QTest::addColumn<int>("mailPolicy");
        // 0 means no repeat. With 10 and checks five minutes apart, the outage mail repeats every
        // other check: "F-F-FR".
        QTest::addColumn<int>("mailRepeatMinutes");
        QTest::addColumn<bool>("mailOnRecovery");
        QTest::addColumn<bool>("lock");
        QTest::addColumn<QString>("checks");
        QTest::addColumn<QString>("statuses");
        QTest::addColumn<QString>("alerts");
        QTest::addColumn<QString>("mails");
        // clang-format off
        QTest::newRow("defaults")                             << 0 << 0 << 0  << true  << false << "DDDU"   << "DDDU"   << "D--R"   << "FFFR";
        QTest::newRow("defaults without recovery mail")       << 0 << 0 << 0  << false << false << "DDU"    << "DDU"    << "D-R"    << "FF-";
        QTest::newRow("blip")                                 << 2 << 0 << 0  << true  << false << "DU"     << "AU"     << "--"     << "--";
        QTest::newRow("blips do not add up across a success") << 1 << 0 << 0  << true  << false << "DUDU"   << "AUAU"   << "----"   << "----";
        QTest::newRow("confirmed outage, one mail")           << 1 << 1 << 0  << true  << false << "DDDDU"  << "ADDDU"  << "-D--R"  << "-F--R";
        QTest::newRow("repeat every ten minutes")             << 0 << 1 << 10 << true  << false << "DDDDDU" << "DDDDDU" << "D----R" << "F-F-FR";
        QTest::newRow("flapping: each outage mailed afresh")  << 0 << 1 << 0  << true  << false << "DUDU"   << "DUDU"   << "DRDR"   << "FRFR";
        QTest::newRow("give-ups and crashes count as failures") << 2 << 1 << 0 << true << false << "TEDU"   << "AADU"   << "--DR"   << "--FR";
        QTest::newRow("a warning is up")                      << 0 << 0 << 0  << true  << false << "DWU"    << "DUU"    << "DR-"    << "FR-";
        QTest::newRow("wrong password kept monitored")        << 0 << 1 << 0  << true  << false << "PPU"    << "DDU"    << "D-R"    << "F-R";
        QTest::newRow("wrong password locked, no recovery")   << 2 << 1 << 0  << true  << true  << "DDP"    << "AAL"    << "--L"    << "--F";
        QTest::newRow("no client neither counts nor resets")  << 1 << 0 << 0  << true  << false << "DMDU"   << "ANDU"   << "--DR"   << "--FR";
        QTest::newRow("a window: checked, nobody told")       << 0 << 0 << 0  << true  << false << "ddduU"  << "DDDUU"  << "-----"  << "-----";
        QTest::newRow("down after the window: confirmed then") << 1 << 1 << 0 << true  << false << "ddDDU"  << "DDADU"  << "---DR"  << "---FR";
        QTest::newRow("outage from before: no repeat inside")  << 0 << 1 << 10 << true << false << "DdddU"  << "DDDDU"  << "D---R"  << "F---R";
        QTest::newRow("outage from before ends in the window") << 0 << 0 << 0 << true  << false << "DduU"   << "DDUU"   << "D---"   << "F---";
        // clang-format on
    }
    void outages()
    {
        QFETCH(int, confirmFailures);
        QFETCH(int, mailPolicy);
        QFETCH(int, mailRepeatMinutes);
        QFETCH(bool, mailOnRecovery);
        QFETCH(bool, lock);
        QFETCH(QString, checks);
        QFETCH(QString, statuses);
        QFETCH(QString, alerts);
        QFETCH(QString, mails);

        CKRVCheckDecision::Settings settings;
        settings.alert.confirmFailures = confirmFailures;
        settings.alert.mailPolicy = mailPolicy;
        settings.alert.mailRepeatMinutes = mailRepeatMinutes;
        settings.alert.mailOnRecovery = mailOnRecovery;
        settings.lockOnInvalidPw = lock;
        tagDVXARRAY entry = *Before(QStringLiteral("up"));
        const qint64 start = m_now;
        quint64 lastId = 0;
        QString seenStatuses, seenAlerts, seenMails;
        QStringList lines, mailTexts;
        for (qsizetype i = 0; i < checks.size(); ++i) {
            // Checks are five minutes apart, starting at m_now.
            const qint64 now = start + i * 300000;
            // The previous decision left its status on the entry; each check begins again from
            // STATUS_PROBING.
            entry.status = STATUS_PROBING;
            WindowAt(entry, checks.at(i), now);
            const CKRVCheckDecision decision =
                CKRVCheckDecision::Decide(&entry, Result(checks.at(i).toUpper()), settings, now);
            // The entry always exists here, so no decision may come back stale.
            QVERIFY(decision.applies);
            entry = decision.entry;
            // As the scheduler does: the outage mail is recorded while it
            // waits, and as taken when the server has it.
            if (decision.newOutageMail)
                entry.outage.pendingMail = ++lastId;
            QString mail = QStringLiteral("-");
            QChar alerted = QLatin1Char('-');
            for (const Effect &effect : decision.effects) {
                if (effect.kind == Effect::Log)
                    lines << effect.text;
                // The character at alertKind's place in " DRL" is the letter the table's legend
                // uses for that alert.
                if (effect.kind == Effect::Alert)
                    alerted = QLatin1Char(" DRL"[effect.alertKind]);
                if (effect.kind != Effect::QueueMail)
                    continue;
                // One mail a check at most: a second QueueMail in the same decision fails here.
                QCOMPARE(mail, QStringLiteral("-")); // one mail a check at most
                mail = effect.mailKind == CKRVMailQueue::RecoveryMail ? QStringLiteral("R")
                                                                      : QStringLiteral("F");
                mailTexts << effect.text;
            }
            // The server takes the mail at the same moment, so the repeat interval counts from
            // now. With 10 minutes, mails go out at checks 0, 2 and 4.
            if (entry.outage.pendingMail != 0) {
                entry.outage.pendingMail = 0;
                entry.outage.lastMailUtcMs = now;
            }
            // Any status outside the five listed shows as "?", which no row expects.
            seenStatuses += entry.status == STATUS_UP            ? QLatin1Char('U')
                            : entry.status == STATUS_DOWN        ? QLatin1Char('D')
                            : entry.status == STATUS_UNCONFIRMED ? QLatin1Char('A')
                            : entry.status == STATUS_DISABLED    ? QLatin1Char('L')
                            : entry.status == STATUS_UNCHECKED   ? QLatin1Char('N')
                                                                 : QLatin1Char('?');
            seenAlerts += alerted;
            seenMails += mail;
        }
        QCOMPARE(seenStatuses, statuses);
        QCOMPARE(seenAlerts, alerts);
        QCOMPARE(seenMails, mails);

        // Unconfirmed failures say where in the row they stand.
        const int needed = confirmFailures + 1;
        if (needed > 1 && checks.startsWith(QLatin1Char('D')))
            QVERIFY(lines.contains(
                QStringLiteral(
                    "[ORCL] Database ORCL reports (listener) ORA-12541: TNS:no listener! (failure 1 of %1)")
                    .arg(needed)));

        // Each confirmed outage ends with a notice of how long it lasted,
        // from its first failed check, and the recovery mail says since when.
        QStringList recoveries, recoveryMails;
        // Failures inside a window at the start of a run belong to no outage;
        // a recovery inside a window is logged, not mailed.
        for (qsizetype i = 1; i < checks.size(); ++i) {
            // A recovery is a U status right after a D status; amber or locked states before it do
            // not count.
            if (statuses.at(i) != QLatin1Char('U') || statuses.at(i - 1) != QLatin1Char('D'))
                continue;
            // Walks back to the first failing check after the last U or W, which is where the
            // outage began.
            qsizetype first = i - 1;
            while (first > 0 && checks.at(first - 1).toUpper() != QLatin1Char('U') &&
                   checks.at(first - 1).toUpper() != QLatin1Char('W'))
                --first;
            // Lower-case failures at the start belong to no outage. If every failure was inside
            // the window, no recovery line is expected: "dddu" gives none.
            while (first < i && checks.at(first).isLower())
                ++first;
            if (first == i)
                continue;
            // "DDDU" gives first 0 and i 3, so 15 min. "ddDDU" skips the two in-window checks, so
            // first is 2 and the downtime is 10 min.
            const QString downtime = QStringLiteral("%1 min 0 s").arg((i - first) * 5);
            recoveries << QStringLiteral("[ORCL] Database ORCL is up again after %1").arg(downtime);
            // The start of the outage in local time, as the recovery mail states it.
            const QString since = QDateTime::fromMSecsSinceEpoch(start + first * 300000)
                                      .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            // Recovery is mailed only when the setting is on and the recovering check is outside a
            // window. In "DduU" the u recovers, so it is logged but not mailed.
            if (mailOnRecovery && checks.at(i).isUpper())
                recoveryMails << QStringLiteral("up again after %1, down since %2").arg(downtime, since);
        }
        // Both checks cover every recovery line in the run, so an extra or a missing one fails.
        QCOMPARE(lines.filter(QStringLiteral("up again")), recoveries);
        QCOMPARE(mailTexts.filter(QStringLiteral("up again")), recoveryMails);
    }

    // A refused password locks the database and ends its outage; the DBA
    // unlocks it (the loop's next check) and hears that it is up again at
    // the first check that succeeds, counted from the outage's first failure.
    void unlockedAfterTheLockTellsUpAgain_data()
    {
        QTest::addColumn<QString>("checks");
        QTest::addColumn<QStringList>("upAgain");
        const QString line = QStringLiteral("[ORCL] Database ORCL is up again after %1 min 0 s");
        // clang-format off
        QTest::newRow("down, locked, up")             << "DDPU" << QStringList{line.arg(15)};
        // A lock at the very first check still opens an outage, which ends five minutes later.
        QTest::newRow("locked at once, up")           << "PU"   << QStringList{line.arg(5)};
        QTest::newRow("locked twice: from the first") << "PPU"  << QStringList{line.arg(10)};
        // After the unlock, a single D with confirmFailures 2 is only a blip, so no recovery
        // follows.
        QTest::newRow("a blip after the unlock")      << "PDU"  << QStringList{};
        QTest::newRow("told once")                    << "PUU"  << QStringList{line.arg(5)};
        // clang-format on
    }
    void unlockedAfterTheLockTellsUpAgain()
    {
        QFETCH(QString, checks);
        QFETCH(QStringList, upAgain);
        CKRVCheckDecision::Settings settings;
        // Two extra failures are needed to confirm, so only the lock confirms the runs in this
        // table.
        settings.alert.confirmFailures = 2;
        settings.lockOnInvalidPw = true;
        tagDVXARRAY entry = *Before(QStringLiteral("up"));
        QStringList lines;
        for (qsizetype i = 0; i < checks.size(); ++i) {
            // Setting the status back to STATUS_PROBING after a lock stands for the DBA's unlock.
            entry.status = STATUS_PROBING;
            const CKRVCheckDecision decision =
                CKRVCheckDecision::Decide(&entry, Result(checks.at(i)), settings, m_now + i * 300000);
            entry = decision.entry;
            for (const Effect &effect : decision.effects)
                if (effect.kind == Effect::Log)
                    lines << effect.text;
        }
        QCOMPARE(lines.filter(QStringLiteral("up again")), upAgain);
    }

    // What the channels hear of runs of checks five minutes apart (checks as
    // in outages): per check "-" nothing, "f" a firing alert for
    // Alertmanager only, "F" for Alertmanager and the webhooks, "r" / "R" the
    // same for a resolved one, "w" a firing one for the webhooks only.
    // Alertmanager hears of every confirmed failure; the webhooks of what is
    // mailed. Each carries the failure's class as its reason. Inside a
    // window (lower case) an outage from before it goes on firing at
    // Alertmanager alone; no other is told.
    void channels_data()
    {
        QTest::addColumn<int>("confirmFailures");
        QTest::addColumn<int>("mailPolicy");
        QTest::addColumn<bool>("mailOnRecovery");
        QTest::addColumn<bool>("lock");
        QTest::addColumn<QString>("checks");
        // One letter per check, as listed in the comment above channels_data.
        QTest::addColumn<QString>("told");
        // clang-format off
        QTest::newRow("every failure mailed")          << 0 << 0 << true  << false << "DDU"   << "FFR";
        QTest::newRow("one mail per outage")           << 0 << 1 << true  << false << "DDDU"  << "FffR";
        QTest::newRow("unconfirmed failures: nothing") << 2 << 0 << true  << false << "DDUDU" << "-----";
        QTest::newRow("confirmed at the third")        << 2 << 1 << true  << false << "DDDDU" << "--FfR";
        QTest::newRow("no recovery mail")              << 0 << 1 << false << false << "DU"    << "Fr";
        QTest::newRow("locked: webhooks only")         << 0 << 1 << true  << true  << "P"     << "w";
        QTest::newRow("in a window: nothing")          << 0 << 0 << true  << true  << "ddpu"  << "----";
        QTest::newRow("down after the window")         << 0 << 0 << true  << false << "ddDU"  << "--FR";
        QTest::newRow("outage from before the window") << 0 << 1 << true  << false << "DddU"  << "FffR";
        QTest::newRow("its end in the window")         << 0 << 0 << true  << false << "Ddu"   << "Ffr";
        // clang-format on
    }
    void channels()
    {
        QFETCH(int, confirmFailures);
        QFETCH(int, mailPolicy);
        QFETCH(bool, mailOnRecovery);
        QFETCH(bool, lock);
        QFETCH(QString, checks);
        QFETCH(QString, told);

        CKRVCheckDecision::Settings settings;
        settings.alert.confirmFailures = confirmFailures;
        settings.alert.mailPolicy = mailPolicy;
        settings.alert.mailOnRecovery = mailOnRecovery;
        settings.lockOnInvalidPw = lock;
        tagDVXARRAY entry = *Before(QStringLiteral("up"));
        QString seen;
        // The time of the first failure outside a window in the current outage; 0 while none. In
        // "ddDU" it is the third check's time.
        qint64 since = 0;
        for (qsizetype i = 0; i < checks.size(); ++i) {
            const qint64 now = m_now + i * 300000;
            // Lower-case failures do not start an outage, so they never set since.
            if (checks.at(i).isUpper() && checks.at(i) != QLatin1Char('U') && since == 0)
                since = now;
            entry.status = STATUS_PROBING;
            WindowAt(entry, checks.at(i), now);
            const CKRVCheckDecision decision =
                CKRVCheckDecision::Decide(&entry, Result(checks.at(i).toUpper()), settings, now);
            entry = decision.entry;
            // Clears any pending mail after each check, so no waiting mail holds back what the
            // next decision tells the channels.
            entry.outage.pendingMail = 0;
            QChar mark = QLatin1Char('-');
            for (const Effect &effect : decision.effects) {
                if (effect.kind != Effect::ChannelAlert)
                    continue;
                // At most one channel alert per check.
                QCOMPARE(mark, QLatin1Char('-')); // one a check at most
                const Effect::Channel &channel = effect.channel;
                // An alert that reaches no channel would mean nothing, so each one must name at
                // least one.
                QVERIFY(channel.alertmanager || channel.webhooks);
                // Only the webhooks gives "w"; otherwise the letter comes from firing and whether
                // the webhooks hear it too.
                mark = !channel.alertmanager ? QLatin1Char('w')
                       : channel.firing      ? (channel.webhooks ? QLatin1Char('F') : QLatin1Char('f'))
                                             : (channel.webhooks ? QLatin1Char('R') : QLatin1Char('r'));
                QCOMPARE(effect.path, QStringLiteral("/dvx/ORCL.dvx"));
                // Every alert of one outage starts where the outage did,
                // and carries its class, resolved too (Alertmanager tells
                // alerts apart by their labels).
                QCOMPARE(channel.sinceUtcMs, since);
                // Each row fails either with D throughout or with P, so the reason follows from
                // whether a P appears.
                QCOMPARE(channel.reason, checks.contains(QLatin1Char('P')) ? QStringLiteral("account")
                                                                           : QStringLiteral("listener"));
                QVERIFY(channel.kind.isEmpty());
                // Only firing alerts carry the ORA- error text and code; resolved ones are not
                // checked for them.
                if (channel.firing) {
                    QVERIFY(effect.text.startsWith(QLatin1String("ORA-")));
                    QVERIFY(channel.errorCode != 0);
                }
            }
            // Reset after the comparison, so the recovering check's resolved alert still carries
            // the outage's start.
            if (checks.at(i).toUpper() == QLatin1Char('U'))
                since = 0;
            seen += mark;
        }
        QCOMPARE(seen, told);
    }

    // The settings as the scheduler reads them for each result: the lock's
    // only for a wrong password, the one result it can matter for.
    void settingsRead()
    {
        // These go to the stored settings, which Settings::Read takes from each time it is called.
        CKRVSettings::WriteInt(CKRVSettings::confirmFailures, 2);
        CKRVSettings::WriteInt(CKRVSettings::mailPolicy, CKRVOptionHandler::MailOncePerOutage);
        CKRVSettings::WriteInt(CKRVSettings::mailRepeatMinutes, 30);
        CKRVSettings::WriteInt(CKRVSettings::mailOnRecovery, 0);
        CKRVSettings::WriteInt(CKRVSettings::lockOnInvalidPw, 1);
        // Read takes the result, so it knows whether the lock setting applies to it.
        const CKRVCheckDecision::Settings settings = CKRVCheckDecision::Settings::Read(Result(QChar('P')));
        QCOMPARE(settings.alert.confirmFailures, 2);
        QCOMPARE(settings.alert.mailPolicy, int(CKRVOptionHandler::MailOncePerOutage));
        QCOMPARE(settings.alert.mailRepeatMinutes, 30);
        QCOMPARE(settings.alert.mailOnRecovery, false);
        QCOMPARE(settings.lockOnInvalidPw, true);
        // confirmFailures is read for a non-password failure just as it is for P.
        QCOMPARE(CKRVCheckDecision::Settings::Read(Result(QChar('D'))).alert.confirmFailures, 2);
        // Reading again after the change returns the new value, so each result sees the settings
        // current at the time it is read.
        CKRVSettings::WriteInt(CKRVSettings::lockOnInvalidPw, 0);
        QCOMPARE(CKRVCheckDecision::Settings::Read(Result(QChar('P'))).lockOnInvalidPw, false);
    }
};

DORVEX_TEST_MAIN(TestCheckDecision)
#include "test_check_decision.moc"
