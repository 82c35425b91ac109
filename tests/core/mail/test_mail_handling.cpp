// When the sender stops before talking SMTP: no (usable) recipients, mail
// options not set up or out of range, a record that vanished or is damaged, an unknown security level, no
// TLS library. Each case either stays silent or leaves exactly one log line,
// never opens a session, and is not worth another try.

#include "MailFixture.h"
#include "core/mail/CKRVMailHandling.h"
#include "core/mail/CKRVSmtpConnection.h"

#include <QSslSocket>
#include <QTcpServer>

// Runs SendMail once for each row of a table of cases that should stop before any SMTP session,
// checking the outcome, the log and the listener.
class TestMailHandling : public QObject {
    Q_OBJECT
private slots:
    // The backend is switched once for the whole class, so it holds for every row; only the
    // STARTTLS row, with security 1, meets it.
    void initTestCase()
    {
        // This process plays a computer whose Qt has no TLS library.
        QVERIFY(QSslSocket::setActiveBackend(QStringLiteral("cert-only")));
    }

    // Columns: kind is -1 on rows that expect no log line, where it is never compared; security is
    // 0 except 5 for the unknown level and 1 for STARTTLS.
    void stopsBeforeSession_data()
    {
        QTest::addColumn<QStringList>("recipients");
        QTest::addColumn<QString>("missingSetting");
        QTest::addColumn<QString>("recordFile"); // "", "gone" or "damaged"
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("security");
        const QString setup = QStringLiteral(
            "[ORCL] First setup the mail options before sending is possible. Goto view/mail options menu");
        const QString noAddress =
            QStringLiteral("[ORCL] Couldn't send mail message! No usable recipient address");
        const QString port =
            QStringLiteral("[ORCL] Couldn't send mail message! The mail port %1 is outside 1 "
                           "to 65535. Goto view/mail options menu");
        const QStringList one{QStringLiteral("dba@example.org")};
        // clang-format off
        QTest::newRow("no recipients")                    << QStringList{}                             << ""            << ""        << ""                                                << -1              << 0;
        // With no recipients the call stays silent even though the host name is cleared, so no
        // options warning is expected.
        QTest::newRow("no recipients, no options either") << QStringList{}                             << "host"        << ""        << ""                                                << -1              << 0;
        // Addresses that are given but unusable log the noAddress line as an error, unlike an
        // empty list, which stays silent.
        QTest::newRow("only empty addresses")             << QStringList{"", " "}                      << ""            << ""        << noAddress                                         << int(LOG_ERROR)  << 0;
        QTest::newRow("only unusable addresses")          << QStringList{"a b@example.org", "Name <>"} << ""            << ""        << noAddress                                         << int(LOG_ERROR)  << 0;
        // Ports are 16 bits: 108489 would otherwise connect to 42953.
        QTest::newRow("port beyond 65535")                << one                                       << "port=108489" << ""        << port.arg(108489)                                  << int(LOG_NOTICE) << 0;
        // Zero is below the range, so it is refused like 108489, with the same template filled by
        // arg.
        QTest::newRow("port 0")                           << one                                       << "port=0"      << ""        << port.arg(0)                                       << int(LOG_NOTICE) << 0;
        QTest::newRow("no host name")                     << one                                       << "host"        << ""        << setup                                             << int(LOG_NOTICE) << 0;
        QTest::newRow("no from address")                  << one                                       << "from"        << ""        << setup                                             << int(LOG_NOTICE) << 0;
        // Only the prefix is given because the text goes on after "Cannot open ", and the test
        // compares with startsWith.
        QTest::newRow("record deleted meanwhile")         << one                                       << ""            << "gone"    << "[ORCL] Couldn't send mail message! Cannot open " << int(LOG_ERROR)  << 0;
        QTest::newRow("record damaged")                   << one                                       << ""            << "damaged" << "[ORCL] Couldn't send mail message! Its database file is damaged" << int(LOG_ERROR) << 0;
        // A level this version does not know must not become a session in the clear.
        QTest::newRow("unknown security level")           << one                                       << ""            << ""        << "[ORCL] Couldn't connect to mailserver 127.0.0.1!, " "Error:-7 Response:Unknown connection security 5" << int(LOG_ERROR) << 5;
        QTest::newRow("STARTTLS without TLS library")     << one                                       << ""            << ""        << "[ORCL] Couldn't connect to mailserver 127.0.0.1!, " "Error:-7 Response:TLS is not available on this " "computer" << int(LOG_ERROR) << 1;
        // clang-format on
    }
    // Each row starts from a fresh Configure, then overrides one setting or breaks the record file
    // before the single SendMail call.
    void stopsBeforeSession()
    {
        QFETCH(QStringList, recipients);
        QFETCH(QString, missingSetting);
        QFETCH(QString, recordFile);
        QFETCH(QString, line);
        QFETCH(int, kind);
        QFETCH(int, security);
        // Port 0 lets the system pick a free port; the listener never accepts or answers and
        // exists only to detect a connection attempt at the end.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        // Keeps reply waits short, so that a session opened by mistake against the silent listener
        // does not hold up the run.
        CKRVSmtpConnection::SetDefaultReplyTimeout(300);
        MailFixture::Configure(server.serverPort());
        CKRVSettings::WriteInt(CKRVSettings::mailSecurity, security);
        if (missingSetting == QLatin1String("host"))
            CKRVSettings::WriteText(CKRVSettings::mailHostName, QString());
        if (missingSetting == QLatin1String("from"))
            CKRVSettings::WriteText(CKRVSettings::mailFromEmail, QString());
        // mid(5) strips "port=", so "port=108489" writes 108489 and "port=0" writes 0.
        if (missingSetting.startsWith(QLatin1String("port=")))
            CKRVSettings::WriteInt(CKRVSettings::mailPort, missingSetting.mid(5).toInt());
        // The record for ORCL is written first; "gone" then deletes it, and "damaged" keeps the
        // file but replaces its content.
        MailFixture::WriteRecord(recipients);
        const QString path = CKRVDvxFile::PathFor(QStringLiteral("ORCL"));
        if (recordFile == QLatin1String("gone"))
            QVERIFY(QFile::remove(path));
        if (recordFile == QLatin1String("damaged")) {
            QFile file(path);
            // Truncate drops the old record so that only the unreadable text remains.
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("not a database file\n");
        }

        // The spy starts after all setup, so it counts only the lines logged by SendMail.
        QSignalSpy spy(&CKRVLogger::Instance(), &CKRVLogger::lineLogged);
        // None of these gets better by trying again.
        QCOMPARE(
            CKRVMailHandling::SendMail(QStringLiteral("ORCL"), QStringLiteral("ORA-12541: TNS:no listener")),
            CKRVMailHandling::Outcome::Failed);

        const QList<MailFixture::Line> lines = MailFixture::Lines(spy);
        if (line.isEmpty()) {
            // value(0) gives an empty default Line when the list is empty, so the failure message
            // is built without indexing past the end.
            QVERIFY2(lines.isEmpty(), qPrintable(lines.value(0).text));
        } else {
            QCOMPARE(lines.size(), 1);
            // Prefix matching lets rows ignore variable tails, such as the path after "Cannot open
            // ".
            QVERIFY2(lines.at(0).text.startsWith(line), qPrintable(lines.at(0).text));
            QCOMPARE(lines.at(0).kind, kind);
        }
        // A zero wait returns true only if a connection is already pending, so false shows that no
        // session was attempted.
        QVERIFY(!server.waitForNewConnection(0));
    }
};

DORVEX_TEST_MAIN(TestMailHandling)
#include "test_mail_handling.moc"
