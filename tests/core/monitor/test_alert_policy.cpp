// The alert policy's mail decisions while an outage mail waits for the mail
// server: one failed or successful check applied to an outage in a given
// state, without a scheduler.

#include "core/monitor/CKRVAlertPolicy.h"
#include "core/storage/CKRVOptionHandler.h"
#include "support/DorvexTest.h"

class TestAlertPolicy : public QObject {
    Q_OBJECT

private slots:
    // Minutes are counted back from the check; -1 = never.
    void outageMail_data()
    {
        QTest::addColumn<int>("mailPolicy");
        QTest::addColumn<int>("repeatMinutes");
        QTest::addColumn<bool>("confirmed");  // the outage was confirmed before this check
        QTest::addColumn<quint64>("pending"); // the outage mail waiting for the server
        QTest::addColumn<int>("takenAgo");    // the server took the last outage mail
        QTest::addColumn<int>("queuedAgo");   // the last outage mail was queued
        QTest::addColumn<bool>("failed");     // this check
        QTest::addColumn<bool>("mail");
        QTest::addColumn<bool>("retryMails");
        QTest::addColumn<quint64>("withdraw");
        QTest::addColumn<bool>("recoveryMail");
        // clang-format off
        QTest::newRow("confirmed now: mailed, tried until taken") << 1 << 0 << false << quint64(0) << -1 << -1 << true << true << true << quint64(0) << false;
        QTest::newRow("waiting mail: no repeat beside it") << 1 << 10 << true << quint64(7) << -1 << 30 << true << false << true << quint64(0) << false;
        QTest::newRow("repeat counts from the mail taken") << 1 << 10 << true << quint64(0) << 5 << 30 << true << false << true << quint64(0) << false;
        QTest::newRow("repeat due since the mail taken") << 1 << 10 << true << quint64(0) << 10 << 30 << true << true << true << quint64(0) << false;
        QTest::newRow("repeat after a mail that never went") << 1 << 10 << true << quint64(0) << -1 << 10 << true << true << true << quint64(0) << false;
        QTest::newRow("no repeat too soon after one that never went") << 1 << 10 << true << quint64(0) << -1 << 5 << true << false << true << quint64(0) << false;
        QTest::newRow("every failure mails once, not retried") << 0 << 0 << true << quint64(0) << -1 << 5 << true << true << false << quint64(0) << false;
        QTest::newRow("recovery withdraws the waiting mail") << 1 << 0 << true << quint64(7) << -1 << 5 << false << false << true << quint64(7) << true;
        QTest::newRow("recovery after the mail went") << 1 << 0 << true << quint64(0) << 5 << 5 << false << false << true << quint64(0) << true;
        QTest::newRow("recovery mailed once with every failure mailed") << 0 << 0 << true << quint64(0) << -1 << 5 << false << false << false << quint64(0) << true;
        // clang-format on
    }
    void outageMail()
    {
        QFETCH(int, mailPolicy);
        QFETCH(int, repeatMinutes);
        QFETCH(bool, confirmed);
        QFETCH(quint64, pending);
        QFETCH(int, takenAgo);
        QFETCH(int, queuedAgo);
        QFETCH(bool, failed);
        QFETCH(bool, mail);
        QFETCH(bool, retryMails);
        QFETCH(quint64, withdraw);
        QFETCH(bool, recoveryMail);

        const qint64 now = QDateTime(QDate(2026, 3, 2), QTime(22, 0, 0)).toMSecsSinceEpoch();
        const auto ago = [now](int minutes) { return minutes < 0 ? 0 : now - qint64(minutes) * 60000; };
        tagDVXARRAY entry;
        if (confirmed) {
            entry.outage.failures = 3;
            entry.outage.sinceUtcMs = now - 3600000;
            entry.outage.confirmed = true;
        }
        entry.outage.pendingMail = pending;
        entry.outage.lastMailUtcMs = ago(takenAgo);
        entry.outage.lastMailQueuedUtcMs = ago(queuedAgo);

        CKRVAlertPolicy::Settings settings;
        settings.mailPolicy = mailPolicy;
        settings.mailRepeatMinutes = repeatMinutes;
        const CKRVAlertPolicy::Decision decision = CKRVAlertPolicy(settings).Apply(entry, failed, now);
        QCOMPARE(decision.mail, mail);
        QCOMPARE(decision.retryMails, retryMails);
        QCOMPARE(decision.withdrawMail, withdraw);
        QCOMPARE(decision.mailRecovery, recoveryMail);
        if (!failed) {
            QCOMPARE(entry.outage.pendingMail, quint64(0)); // a new outage starts afresh
            return;
        }
        // The waiting mail stays known; a mail decided now is counted as
        // queued, never as taken.
        QCOMPARE(entry.outage.pendingMail, pending);
        QCOMPARE(entry.outage.lastMailUtcMs, ago(takenAgo));
        QCOMPARE(entry.outage.lastMailQueuedUtcMs, mail ? now : ago(queuedAgo));
    }
};

DORVEX_TEST_MAIN(TestAlertPolicy)
#include "test_alert_policy.moc"
