// The failure path of a check end to end: a log-on refused by the Oracle
// client simulator, its result taken over by the scheduler, mails the
// database's recipients once through a real SMTP server; a database without
// recipients sends and logs nothing.

#include "MailFixture.h"
#include "SmtpTestServer.h"
#include "core/mail/CKRVMailQueue.h"
#include "core/monitor/CKRVScheduler.h"
#include "core/storage/CKRVDvxArray.h"
#include "support/ProbeFixture.h"

class TestMailProbe : public QObject {
    Q_OBJECT

    SmtpTestServer m_server;
    QString m_folder;

    // One check of the database through the scheduler, as the monitor runs
    // it, from a folder holding only that database. Returns the lines logged
    // once its result is in and every queued mail has gone.
    QStringList Check(const QString &description, QString *message)
    {
        const QString folder = m_folder + QLatin1Char('-') + description;
        CKRVSettings::WriteText(CKRVSettings::dvxfileLocation, folder + QLatin1Char('/'));
        CKRVDvxArray list;
        list.LoadFolder(folder, false);
        CKRVScheduler scheduler(list);
        QSignalSpy logged(&CKRVLogger::Instance(), &CKRVLogger::lineLogged);
        MailFixture::RunAndDeliver(scheduler);
        tagDVXARRAY entry;
        list.GetByDescription(description, entry);
        *message = entry.message;
        QStringList lines;
        for (const QList<QVariant> &line : std::as_const(logged))
            lines << line.at(1).toString();
        return lines;
    }

private slots:
    void initTestCase()
    {
        ProbeFixture::UseSimulator();
        ProbeFixture::UseScenario(QStringLiteral("[ORCL]\nerror = 12541\n[QUIET]\nerror = 12541\n"));
        QVERIFY2(m_server.Start(DorvexTest::MakeFolder(QStringLiteral("mailbox")), QString(), QString()),
                 "cannot start tests/core/mail/smtp_server.py: is python3-aiosmtpd installed?");
        m_folder = DorvexTest::Home().path() + QStringLiteral("/dvx");
        ProbeFixture::Record orcl(QStringLiteral("ORCL"), QStringLiteral("ORCL"), 5, 0,
                                  QStringLiteral("dbhost01"));
        orcl.recipients = QStringList{QStringLiteral("dba@example.org"), QStringLiteral("ops@example.org")};
        ProbeFixture::Store(DorvexTest::MakeFolder(QStringLiteral("dvx-ORCL")), orcl);
        ProbeFixture::Store(DorvexTest::MakeFolder(QStringLiteral("dvx-QUIET")),
                            ProbeFixture::Record(QStringLiteral("QUIET"), QStringLiteral("QUIET"), 5, 0,
                                                 QStringLiteral("dbhost01")));
    }

    void failedCheckMailsOnce()
    {
        MailFixture::Configure(m_server.Port());
        QString message;
        const QStringList lines = Check(QStringLiteral("ORCL"), &message);
        QCOMPARE(message, QStringLiteral("ORA-12541: TNS:no listener"));
        // The check's own failure line only: the mail went without a word.
        QCOMPARE(lines, QStringList{QStringLiteral(
                            "[ORCL] Database ORCL reports (listener) ORA-12541: TNS:no listener!")});
        const QList<QJsonObject> messages = m_server.Messages();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.at(0)["rcpt_tos"].toArray().size(), 2);
        QCOMPARE(messages.at(0)["body"].toString().trimmed(),
                 QStringLiteral("[ORCL] Database ORCL reports: ORA-12541: TNS:no listener"));
    }

    void noRecipientsNoMail_data()
    {
        QTest::addColumn<bool>("mailConfigured");
        // clang-format off
        QTest::newRow("mail options set")     << true;
        QTest::newRow("mail options not set") << false;
        // clang-format on
    }
    void noRecipientsNoMail()
    {
        QFETCH(bool, mailConfigured);
        MailFixture::Configure(m_server.Port());
        if (!mailConfigured)
            CKRVSettings::WriteText(CKRVSettings::mailHostName, QString());
        const qsizetype before = m_server.Messages().size();
        QString message;
        const QStringList lines = Check(QStringLiteral("QUIET"), &message);
        QCOMPARE(message, QStringLiteral("ORA-12541: TNS:no listener"));
        QCOMPARE(lines.size(), 1); // the check's own failure line only
        QCOMPARE(m_server.Messages().size(), before);
    }
};

DORVEX_TEST_MAIN(TestMailProbe)
#include "test_mail_probe.moc"
