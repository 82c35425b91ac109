// The mail digest: mails gathered within the digest's time go to each group of
// recipients as one, against the real SMTP server; and the order a digest
// waiting for its next try keeps, against a scripted sender.

#include "MailFixture.h"
#include "SmtpTestServer.h"
#include "core/mail/CKRVMailQueue.h"

#include <QJsonArray>

#include <mutex>

namespace {

using Outcome = CKRVMailHandling::Outcome;

CKRVNotificationMail Mail(const QString &description, const QString &host, const QStringList &recipients,
                          const QString &message)
{
    CKRVNotificationMail mail;
    mail.description = description;
    mail.dbName = description.toUpper();
    mail.serverName = host;
    mail.recipients = recipients;
    mail.message = message;
    return mail;
}

QStringList Addresses(const QJsonObject &message)
{
    QStringList addresses;
    for (const auto &to : message["rcpt_tos"].toArray())
        addresses << to.toString();
    return addresses;
}

// The body as the server received it, its lines ended the local way.
QString Body(const QJsonObject &message)
{
    return message["body"].toString().replace(QStringLiteral("\r\n"), QStringLiteral("\n")).trimmed();
}

} // namespace

class TestMailDigest : public QObject {
    Q_OBJECT

    SmtpTestServer m_server;

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.Start(DorvexTest::MakeFolder(QStringLiteral("mailbox")), QString(), QString()),
                 "cannot start tests/core/mail/smtp_server.py: is python3-aiosmtpd installed?");
        MailFixture::Configure(m_server.Port());
        CKRVSettings::WriteText(CKRVSettings::mailSubject, QStringLiteral("%s on %h is down"));
    }

    void cleanup() { CKRVSettings::WriteInt(CKRVSettings::mailDigestSeconds, 0); }

    // Within the digest's time, each group of recipients that got the same
    // mails gets one mail, grouped by host, whose subject counts the
    // databases down and up again; a recipient who got one mail gets it as
    // it was. A mail split between two digests finishes once. A mail after
    // the time starts a new digest.
    void gathersByRecipientAndHost()
    {
        CKRVSettings::WriteInt(CKRVSettings::mailDigestSeconds, 2);
        const qsizetype before = m_server.Messages().size();
        CKRVMailQueue queue;
        MailFixture::Finishes finished(queue);
        const QStringList team{QStringLiteral("dba@example.org"), QStringLiteral("Lead@example.org"),
                               QStringLiteral("ops@example.org")};
        const QStringList ops{QStringLiteral("ops@example.org")};

        QList<quint64> ids;
        ids << queue.Enqueue(Mail(QStringLiteral("sales"), QStringLiteral("dbhost01"), team,
                                  QStringLiteral("ORA-12541: TNS:no listener")));
        ids << queue.Enqueue(
            Mail(QStringLiteral("hr"), QStringLiteral("dbhost02"), team, QStringLiteral("ORA-01034")));
        ids << queue.Enqueue(Mail(QStringLiteral("crm"), QStringLiteral("dbhost01"), team,
                                  QStringLiteral("ORA-12541: TNS:no listener")));
        ids << queue.Enqueue(Mail(QStringLiteral("hr"), QStringLiteral("dbhost02"), team,
                                  QStringLiteral("was down for 1 min")),
                             CKRVMailQueue::RecoveryMail);
        ids << queue.Enqueue(Mail(QStringLiteral("billing"), QString(), ops,
                                  QStringLiteral("ORA-12170: TNS:Connect timeout")));
        // The time runs from the first mail: nothing has gone yet.
        QCOMPARE(queue.Pending(), 5);
        QCOMPARE(m_server.Messages().size(), before);

        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 5, 30000);
        QList<quint64> finishedIds;
        for (const auto &finish : std::as_const(finished.list)) {
            QVERIFY(finish.accepted);
            finishedIds << finish.id;
        }
        std::sort(finishedIds.begin(), finishedIds.end());
        QCOMPARE(finishedIds, ids);

        const QList<QJsonObject> messages = m_server.Messages().mid(before);
        QCOMPARE(messages.size(), 2);
        QCOMPARE(Addresses(messages.at(0)),
                 (QStringList{QStringLiteral("dba@example.org"), QStringLiteral("Lead@example.org")}));
        QCOMPARE(messages.at(0)["subject"].toString(),
                 QStringLiteral("dorvex: 2 databases down, 1 up again"));
        QCOMPARE(Body(messages.at(0)),
                 QStringLiteral("2 databases down, 1 up again.\n"
                                "\n"
                                "Host dbhost01\n"
                                "  DOWN      [sales] Database SALES reports: ORA-12541: TNS:no listener\n"
                                "  DOWN      [crm] Database CRM reports: ORA-12541: TNS:no listener\n"
                                "\n"
                                "Host dbhost02\n"
                                "  DOWN      [hr] Database HR reports: ORA-01034\n"
                                "  UP AGAIN  [hr] Database HR reports: was down for 1 min"));
        QCOMPARE(Addresses(messages.at(1)), ops);
        QCOMPARE(messages.at(1)["subject"].toString(),
                 QStringLiteral("dorvex: 3 databases down, 1 up again"));
        // No host known yet: the connect identifier stands for it.
        QVERIFY(Body(messages.at(1))
                    .contains(QStringLiteral(
                        "Host BILLING\n  DOWN      [billing] Database BILLING reports: ORA-12170")));

        // Alone within its time, a mail goes as it always did.
        queue.Enqueue(
            Mail(QStringLiteral("sales"), QStringLiteral("dbhost01"), ops, QStringLiteral("ORA-12541")));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 6, 30000);
        const QJsonObject alone = m_server.Messages().last();
        QCOMPARE(alone["subject"].toString(), QStringLiteral("SALES on dbhost01 is down"));
        QCOMPARE(Body(alone), QStringLiteral("[sales] Database SALES reports: ORA-12541"));
    }

    // Stopping, the gathered mails go at once as their digest; a withdrawn
    // one never goes.
    void stopSendsWhatWasGathered()
    {
        CKRVSettings::WriteInt(CKRVSettings::mailDigestSeconds, 600);
        const qsizetype before = m_server.Messages().size();
        CKRVMailQueue queue;
        MailFixture::Finishes finished(queue);
        const QStringList dba{QStringLiteral("dba@example.org")};
        queue.Enqueue(
            Mail(QStringLiteral("sales"), QStringLiteral("dbhost01"), dba, QStringLiteral("ORA-1")));
        const quint64 withdrawn = queue.Enqueue(
            Mail(QStringLiteral("hr"), QStringLiteral("dbhost02"), dba, QStringLiteral("ORA-2")));
        queue.Enqueue(Mail(QStringLiteral("crm"), QStringLiteral("dbhost02"), dba, QStringLiteral("ORA-3")));
        queue.Withdraw(withdrawn);
        QCOMPARE(queue.Pending(), 2);

        QVERIFY(queue.Stop(QDeadlineTimer(30000)));
        const QList<QJsonObject> messages = m_server.Messages().mid(before);
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.at(0)["subject"].toString(), QStringLiteral("dorvex: 2 databases down"));
        QVERIFY(!Body(messages.at(0)).contains(QStringLiteral("ORA-2")));
        QTRY_COMPARE(finished.size(), 3);
    }

    // A digest waiting for its next try holds back the later mails of every
    // database it speaks of, and only those.
    void digestWaitingHoldsItsDatabases()
    {
        CKRVSettings::WriteInt(CKRVSettings::mailDigestSeconds, 1);
        std::mutex mutex;
        QStringList attempts;
        int failuresLeft = 1;
        CKRVMailQueue queue([&](const CKRVNotificationMail &mail) {
            std::lock_guard<std::mutex> lock(mutex);
            attempts << mail.description;
            if (mail.description == QLatin1String("sales, hr") && failuresLeft > 0) {
                --failuresLeft;
                return Outcome::TryAgain;
            }
            return Outcome::Accepted;
        });
        // Long enough that only a mail that goes brings the digest's next try.
        queue.SetBackoff([](int) { return std::chrono::milliseconds(60000); });
        MailFixture::Finishes finished(queue);
        const QStringList dba{QStringLiteral("dba@example.org")};
        queue.Enqueue(Mail(QStringLiteral("sales"), QString(), dba, QStringLiteral("ORA-1")),
                      CKRVMailQueue::FailureMail, true);
        queue.Enqueue(Mail(QStringLiteral("hr"), QString(), dba, QStringLiteral("ORA-2")),
                      CKRVMailQueue::FailureMail, true);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                std::lock_guard<std::mutex> lock(mutex);
                return attempts.size() == 1;
            }(),
            5000);
        // The recovery of hr, and a failure of crm, in the next digest times.
        queue.Enqueue(Mail(QStringLiteral("hr"), QString(), dba, QStringLiteral("up")),
                      CKRVMailQueue::RecoveryMail, true);
        QTest::qWait(1500);
        queue.Enqueue(Mail(QStringLiteral("crm"), QString(), dba, QStringLiteral("ORA-3")),
                      CKRVMailQueue::FailureMail, true);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 4, 15000);
        std::lock_guard<std::mutex> lock(mutex);
        QCOMPARE(attempts, (QStringList{QStringLiteral("sales, hr"), QStringLiteral("crm"),
                                        QStringLiteral("sales, hr"), QStringLiteral("hr")}));
    }
};

DORVEX_TEST_MAIN(TestMailDigest)
#include "test_mail_digest.moc"
