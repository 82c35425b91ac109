// The failure path of a check end to end: a log-on refused by the Oracle
// client simulator mails the database's recipients once through a real SMTP
// server; a database without recipients sends and logs nothing.

#include "MailFixture.h"
#include "SmtpTestServer.h"
#include "core/probe/CKRVDbUpProbe.h"
#include "support/ProbeFixture.h"

#include <QThread>

namespace {

class CollectingSink : public CKRVDbUpProbe::Sink {
public:
    void ProbeLog(int, const QString &text) override { lines.append(text); }
    void ProbeFinished(int, const ProbeResult &r) override { result = r; }
    QStringList lines;
    ProbeResult result;
};

} // namespace

class TestMailProbe : public QObject {
    Q_OBJECT

    SmtpTestServer m_server;
    QString m_folder;

    // One check of the database, on a worker thread as the scheduler runs it.
    CollectingSink Check(const QString &description)
    {
        ProbeParams params;
        params.probeId = 1;
        params.description = description;
        params.userName = QStringLiteral("scott");
        params.password = QStringLiteral("tiger");
        params.dbName = description;
        params.serverName = QStringLiteral("dbhost01");
        CollectingSink sink;
        std::unique_ptr<QThread> worker(QThread::create([&] { CKRVDbUpProbe(params).Run(sink); }));
        worker->start();
        if (!worker->wait(60000))
            qFatal("the check did not finish");
        return sink;
    }

private slots:
    void initTestCase()
    {
        ProbeFixture::UseSimulator();
        ProbeFixture::UseScenario(QStringLiteral("[ORCL]\nerror = 12541\n[QUIET]\nerror = 12541\n"));
        QVERIFY2(m_server.Start(DorvexTest::MakeFolder(QStringLiteral("mailbox")), QString(), QString()),
                 "cannot start tests/core/mail/smtp_server.py: is python3-aiosmtpd installed?");
        m_folder = DorvexTest::MakeFolder(QStringLiteral("dvx"));
        CKRVSettings::WriteText(CKRVSettings::dvxfileLocation, m_folder + QLatin1Char('/'));
        ProbeFixture::Record orcl(QStringLiteral("ORCL"), QStringLiteral("ORCL"), 5, 0,
                                  QStringLiteral("dbhost01"));
        orcl.recipients = QStringList{QStringLiteral("dba@example.org"), QStringLiteral("ops@example.org")};
        ProbeFixture::Store(m_folder, orcl);
        ProbeFixture::Store(m_folder, ProbeFixture::Record(QStringLiteral("QUIET"), QStringLiteral("QUIET")));
    }

    void failedCheckMailsOnce()
    {
        MailFixture::Configure(m_server.Port());
        QSignalSpy spy(&CKRVLogger::Instance(), &CKRVLogger::lineLogged);
        const CollectingSink sink = Check(QStringLiteral("ORCL"));
        QCOMPARE(sink.result.errorCode, 12541);
        QVERIFY(spy.isEmpty());
        const QList<QJsonObject> messages = m_server.Messages();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.at(0)["rcpt_tos"].toArray().size(), 2);
        QCOMPARE(messages.at(0)["body"].toString().trimmed(),
                 QStringLiteral("[ORCL] Database ORCL reports: ORA-12541: TNS:no listener"));
    }

    void noRecipientsNoMail_data()
    {
        QTest::addColumn<bool>("mailConfigured");
        QTest::newRow("mail options set") << true;
        QTest::newRow("mail options not set") << false;
    }
    void noRecipientsNoMail()
    {
        QFETCH(bool, mailConfigured);
        MailFixture::Configure(m_server.Port());
        if (!mailConfigured)
            CKRVSettings::WriteText(CKRVSettings::mailHostName, QString());
        const qsizetype before = m_server.Messages().size();
        QSignalSpy spy(&CKRVLogger::Instance(), &CKRVLogger::lineLogged);
        const CollectingSink sink = Check(QStringLiteral("QUIET"));
        QCOMPARE(sink.result.errorCode, 12541);
        QCOMPARE(sink.lines.size(), 1); // the probe's own failure line only
        QVERIFY(spy.isEmpty());
        QCOMPARE(m_server.Messages().size(), before);
    }
};

DORVEX_TEST_MAIN(TestMailProbe)
#include "test_mail_probe.moc"
