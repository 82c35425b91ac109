// Mails that find the mail server down, end to end: checks refused or
// accepted by the Oracle client simulator, taken over by the scheduler at a
// clock the test moves on, and a real SMTP server that is stopped and started
// again on its port. The queue waits 300 ms between tries instead of minutes.

#include "MailFixture.h"
#include "SmtpTestServer.h"
#include "core/mail/CKRVMailQueue.h"
#include "core/monitor/CKRVScheduler.h"
#include "core/storage/CKRVDvxArray.h"
#include "support/ProbeFixture.h"

#include <QJsonArray>

#include <memory>

class TestMailRetry : public QObject {
    Q_OBJECT

    SmtpTestServer m_server;
    QString m_down;
    QString m_up;
    QString m_folder;
    std::unique_ptr<CKRVDvxArray> m_list;
    std::unique_ptr<CKRVScheduler> m_scheduler;
    QDateTime m_now;

    // ORCL with two recipients in a fresh folder, checked every five
    // minutes; outages confirmed at the first failure; the mail server down.
    void Begin(int mailPolicy, int mailRepeatMinutes = 0)
    {
        m_server.Stop();
        MailFixture::Configure(m_server.Port());
        m_folder = DorvexTest::UseRecordFolder(QStringLiteral("dvx"));
        ProbeFixture::Record orcl(QStringLiteral("ORCL"), QStringLiteral("ORCL"), 5, 0,
                                  QStringLiteral("dbhost01"));
        orcl.recipients = QStringList{QStringLiteral("dba@example.org"), QStringLiteral("ops@example.org")};
        ProbeFixture::Store(m_folder, orcl);
        CKRVSettings::WriteInt(CKRVSettings::confirmFailures, 0);
        CKRVSettings::WriteInt(CKRVSettings::mailPolicy, mailPolicy);
        CKRVSettings::WriteInt(CKRVSettings::mailRepeatMinutes, mailRepeatMinutes);
        CKRVSettings::WriteInt(CKRVSettings::mailOnRecovery, 1);
        m_list = std::make_unique<CKRVDvxArray>();
        m_list->LoadFolder(m_folder, false);
        m_scheduler = std::make_unique<CKRVScheduler>(*m_list);
        m_now = QDateTime(QDate(2026, 3, 2), QTime(22, 0, 0));
        m_scheduler->SetClock([this] { return m_now; });
    }

    // One check at the current time ('D' refused, 'U' accepted), until its
    // result is taken over; its mails may still wait. Then five minutes pass.
    void Check(char outcome)
    {
        ProbeFixture::SwitchScenario(outcome == 'D' ? m_down : m_up);
        QSignalSpy handled(m_scheduler.get(), &CKRVScheduler::resultHandled);
        m_scheduler->Run();
        QTRY_COMPARE_WITH_TIMEOUT(handled.size(), 1, 30000);
        m_now = m_now.addSecs(300);
    }

    tagDVXARRAY Entry(const QString &description) const
    {
        tagDVXARRAY entry;
        m_list->GetByDescription(description, entry);
        return entry;
    }

    QString Body(qsizetype n) const { return m_server.Messages().at(n)["body"].toString().trimmed(); }

    static int Pending() { return CKRVMailQueue::Instance().Pending(); }

    static constexpr char kFailureBody[] = "[ORCL] Database ORCL reports: ORA-12541: TNS:no listener";
    static constexpr char kRetryNotice[] = "[ORCL] Mail message will be tried again in 1 s";

private slots:
    void initTestCase()
    {
        ProbeFixture::UseSimulator();
        m_down = ProbeFixture::UseScenario(QStringLiteral("[ORCL]\nerror = 12541\n"));
        m_up = ProbeFixture::UseScenario(QStringLiteral("[ORCL]\n"));
        QVERIFY2(m_server.Start(DorvexTest::MakeFolder(QStringLiteral("mailbox")), QString(), QString()),
                 "cannot start tests/core/mail/smtp_server.py: is python3-aiosmtpd installed?");
        CKRVMailQueue::Instance().SetBackoff([](int) { return std::chrono::milliseconds(300); });
    }

    void cleanup()
    {
        // Nothing of one test may still wait for the server in the next,
        // not even after a test that failed while the server was down.
        QVERIFY(m_server.Restart());
        QTRY_COMPARE_WITH_TIMEOUT(Pending(), 0, 30000);
        m_scheduler.reset();
        m_list.reset();
    }

    // One mail per outage, confirmed while the server is down: the mail waits
    // and goes once the server is back, exactly once. Only then does it
    // count as sent, and a repeat counts from then.
    void outageMailWaitsForTheServer()
    {
        Begin(1, 10);
        MailFixture::LogLines logged;
        const qsizetype before = m_server.Messages().size();

        Check('D'); // 22:00
        QCOMPARE(Entry(QStringLiteral("ORCL")).status, int(STATUS_DOWN));
        QTRY_VERIFY(logged.Texts().contains(QLatin1String(kRetryNotice)));
        QCOMPARE(Entry(QStringLiteral("ORCL")).outage.lastMailUtcMs, 0);
        QVERIFY(Entry(QStringLiteral("ORCL")).outage.pendingMail != 0);

        // Still down ten minutes on, when a repeat would be due: no second
        // mail joins the one that waits.
        Check('D'); // 22:05
        Check('D'); // 22:10
        QCOMPARE(Pending(), 1);
        QCOMPARE(Entry(QStringLiteral("ORCL")).outage.lastMailUtcMs, 0);
        QTRY_VERIFY(logged.Texts().count(QLatin1String(kRetryNotice)) >= 2);

        QVERIFY(m_server.Restart());
        QTRY_COMPARE_WITH_TIMEOUT(m_server.Messages().size(), before + 1, 10000);
        const qint64 acceptedAt = m_now.toMSecsSinceEpoch(); // 22:15 on the scheduler's clock
        QTRY_COMPARE(Entry(QStringLiteral("ORCL")).outage.lastMailUtcMs, acceptedAt);
        QCOMPARE(Entry(QStringLiteral("ORCL")).outage.pendingMail, quint64(0));
        QCOMPARE(Body(before), QLatin1String(kFailureBody));
        QCOMPARE(m_server.Messages().at(before)["rcpt_tos"].toArray().size(), 2);
        QTest::qWait(1000);
        QCOMPARE(m_server.Messages().size(), before + 1);

        // The repeat counts from 22:15, when the server took the mail, not
        // from 22:00, when it was queued.
        Check('D'); // 22:15
        Check('D'); // 22:20
        QTest::qWait(500);
        QCOMPARE(m_server.Messages().size(), before + 1);
        Check('D'); // 22:25
        QTRY_COMPARE_WITH_TIMEOUT(m_server.Messages().size(), before + 2, 10000);
        QCOMPARE(Body(before + 1), QLatin1String(kFailureBody));
    }

    // The database answers again while its outage mail still waits: the
    // recovery supersedes it, so the recipients get the recovery only. A
    // new outage after that is mailed afresh.
    void recoverySupersedesWaitingOutageMail()
    {
        Begin(1);
        MailFixture::LogLines logged;
        const qsizetype before = m_server.Messages().size();

        Check('D'); // 22:00
        QTRY_VERIFY(logged.Texts().contains(QLatin1String(kRetryNotice)));
        Check('U'); // 22:05
        QCOMPARE(Entry(QStringLiteral("ORCL")).status, int(STATUS_UP));
        QTRY_VERIFY(logged.Texts().contains(QStringLiteral(
            "Mail about ORCL not sent: the database was up again before the mail server took it")));
        QTRY_COMPARE(Pending(), 1); // the recovery, itself waiting for the server

        QVERIFY(m_server.Restart());
        QTRY_COMPARE_WITH_TIMEOUT(m_server.Messages().size(), before + 1, 10000);
        QCOMPARE(
            Body(before),
            QStringLiteral("[ORCL] Database ORCL reports: up again after 5 min 0 s, down since 2026-03-02 "
                           "22:00:00"));
        QTest::qWait(1000);
        QCOMPARE(m_server.Messages().size(), before + 1);

        const qint64 checkedAt = m_now.toMSecsSinceEpoch();
        Check('D'); // 22:10
        QTRY_COMPARE_WITH_TIMEOUT(m_server.Messages().size(), before + 2, 10000);
        QCOMPARE(Body(before + 1), QLatin1String(kFailureBody));
        // Taken while the check was handled or just after, when the clock
        // had moved on.
        QTRY_VERIFY(Entry(QStringLiteral("ORCL")).outage.lastMailUtcMs >= checkedAt);
    }

    // The database is renamed (and given other recipients) or its folder is
    // deleted while its outage mail waits: the mail goes all the same, to
    // the recipients it had, and a renamed entry still learns that it went.
    void entryChangedWhileMailWaits_data()
    {
        QTest::addColumn<bool>("rename");
        // clang-format off
        QTest::newRow("renamed") << true;
        QTest::newRow("folder deleted") << false;
        // clang-format on
    }
    void entryChangedWhileMailWaits()
    {
        QFETCH(bool, rename);
        Begin(1);
        MailFixture::LogLines logged;
        const qsizetype before = m_server.Messages().size();
        Check('D');
        QTRY_VERIFY(logged.Texts().contains(QLatin1String(kRetryNotice)));

        const QString oldPath = m_folder + QStringLiteral("/ORCL.dvx");
        if (rename) {
            const QString newPath = m_folder + QStringLiteral("/SALES.dvx");
            QVERIFY(QFile::rename(oldPath, newPath));
            CKRVDvxFile record;
            QCOMPARE(record.Read(newPath), 0);
            record.recipients = {tagMAILADDRESS_INFO{QStringLiteral("new@example.org"), QString(), 0}};
            record.recipientCount = 1;
            QCOMPARE(record.Write(newPath), 0);
            tagDVXARRAY renamed;
            m_list->Rename(QStringLiteral("ORCL"), QStringLiteral("SALES"), newPath, renamed);
        } else {
            QVERIFY(QDir(m_folder).removeRecursively());
            m_list->RemoveByDescription(QStringLiteral("ORCL"));
        }

        QVERIFY(m_server.Restart());
        QTRY_COMPARE_WITH_TIMEOUT(m_server.Messages().size(), before + 1, 10000);
        const QJsonArray to = m_server.Messages().at(before)["rcpt_tos"].toArray();
        QCOMPARE(to.size(), 2);
        QCOMPARE(to.at(0).toString(), QStringLiteral("dba@example.org"));
        QCOMPARE(to.at(1).toString(), QStringLiteral("ops@example.org"));
        QCOMPARE(Body(before), QLatin1String(kFailureBody));
        if (rename)
            QTRY_COMPARE(Entry(QStringLiteral("SALES")).outage.lastMailUtcMs, m_now.toMSecsSinceEpoch());
        else
            QCOMPARE(m_list->GetCount(), 0);
        for (const QString &line : logged.Texts())
            QVERIFY2(!line.contains(QLatin1String("Couldn't send mail message")), qPrintable(line));
    }

    // A mail for every failed check is sent once: a server that is down
    // costs it, with its log line, and nothing is tried again, since the
    // next failed check mails anew.
    void everyFailureIsMailedOnce()
    {
        Begin(0);
        MailFixture::LogLines logged;
        const qsizetype before = m_server.Messages().size();

        Check('D');
        QTRY_COMPARE(Pending(), 0);
        QTRY_VERIFY(logged.Texts()
                        .filter(QStringLiteral("[ORCL] Couldn't connect to mailserver 127.0.0.1!"))
                        .size() == 1);
        QCOMPARE(Entry(QStringLiteral("ORCL")).outage.pendingMail, quint64(0));

        QVERIFY(m_server.Restart());
        QTest::qWait(1000);
        QCOMPARE(m_server.Messages().size(), before);
        QVERIFY(!logged.Texts().contains(QLatin1String(kRetryNotice)));

        Check('D');
        QTRY_COMPARE_WITH_TIMEOUT(m_server.Messages().size(), before + 1, 10000);
        QCOMPARE(Body(before), QLatin1String(kFailureBody));
    }
};

DORVEX_TEST_MAIN(TestMailRetry)
#include "test_mail_retry.moc"
