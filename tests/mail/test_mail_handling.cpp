// When the sender stops before talking SMTP: no recipients, mail options not
// set up, a record that vanished or is damaged. Each case either stays silent
// or leaves exactly one log line, and never opens a session.

#include "CKRVMailHandling.h"
#include "CKRVSmtpConnection.h"
#include "MailFixture.h"

#include <QTcpServer>

// Each row sets up one early stop and checks that SendMail logs either nothing or one line of the
// given kind, and that no connection reaches the local server.
class TestMailHandling : public QObject {
    Q_OBJECT
private slots:
    void stopsBeforeSession_data()
    {
        QTest::addColumn<QStringList>("recipients");
        QTest::addColumn<QString>("missingSetting");
        QTest::addColumn<QString>("recordFile"); // "", "gone" or "damaged"
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("kind");
        const QString setup = QStringLiteral(
            "First setup the mail options before sending is possible. Goto view/mail options menu");
        const QStringList one{QStringLiteral("dba@example.org")};
        // Kind -1 means no log line at all is expected.
        QTest::newRow("no recipients") << QStringList{} << "" << "" << "" << -1;
        // With no recipients the sender stops before looking at the mail options, so the missing
        // host logs nothing.
        QTest::newRow("no recipients, no options either") << QStringList{} << "host" << "" << "" << -1;
        // Blank and space-only addresses count as no recipients.
        QTest::newRow("only empty addresses") << QStringList{"", " "} << "" << "" << "" << -1;
        QTest::newRow("no host name") << one << "host" << "" << setup << int(LOG_NOTICE);
        QTest::newRow("no from address") << one << "from" << "" << setup << int(LOG_NOTICE);
        QTest::newRow("record deleted meanwhile")
            << one << "" << "gone" << "Couldn't send mail message for ORCL: Cannot open " << int(LOG_ERROR);
        QTest::newRow("record damaged")
            << one << "" << "damaged" << "Couldn't send mail message for ORCL: its database file is damaged" << int(LOG_ERROR);
    }
    void stopsBeforeSession()
    {
        QFETCH(QStringList, recipients);
        QFETCH(QString, missingSetting);
        QFETCH(QString, recordFile);
        QFETCH(QString, line);
        QFETCH(int, kind);
        QTcpServer server;
        // Port 0 lets the system choose a free port; the server exists only to detect a
        // connection.
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        // A short reply timeout keeps any session attempt from holding the test for long.
        CKRVSmtpConnection::SetDefaultReplyTimeout(300);
        MailFixture::Configure(server.serverPort());
        if (missingSetting == QLatin1String("host"))
            CKRVSettings::WriteText(CKRVSettings::mailHostName, QString());
        if (missingSetting == QLatin1String("from"))
            CKRVSettings::WriteText(CKRVSettings::mailFromEmail, QString());
        MailFixture::WriteRecord(recipients);
        // The record file is written first, then removed or overwritten, so SendMail meets it gone
        // or damaged.
        const QString path = CKRVDvxFile::PathFor(QStringLiteral("ORCL"));
        if (recordFile == QLatin1String("gone"))
            QVERIFY(QFile::remove(path));
        if (recordFile == QLatin1String("damaged")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("not a database file\n");
        }

        // Set up before SendMail so every line it logs is caught.
        QSignalSpy spy(&CKRVLogger::Instance(), &CKRVLogger::lineLogged);
        CKRVMailHandling::SendMail(QStringLiteral("ORCL"), QStringLiteral("ORA-12541: TNS:no listener"));

        const QList<MailFixture::Line> lines = MailFixture::Lines(spy);
        if (line.isEmpty()) {
            QVERIFY2(lines.isEmpty(), qPrintable(lines.value(0).text));
        } else {
            QCOMPARE(lines.size(), 1);
            // The line is matched by prefix because "Cannot open " is followed by a path.
            QVERIFY2(lines.at(0).text.startsWith(line), qPrintable(lines.at(0).text));
            QCOMPARE(lines.at(0).kind, kind);
        }
        // A zero wait only checks for a connection already pending; none may exist.
        QVERIFY(!server.waitForNewConnection(0));
    }
};

DORVEX_TEST_MAIN(TestMailHandling)
#include "test_mail_handling.moc"
