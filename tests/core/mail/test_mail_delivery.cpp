// Notification mails delivered to a real SMTP server (aiosmtpd on loopback),
// read back by an independent mail parser: headers, body and recipients for
// each authentication method, text beyond Latin-1, and the TLS variants.

#include "MailFixture.h"
#include "SmtpTestServer.h"
#include "core/mail/CKRVMailHandling.h"
#include "core/mail/CKRVMailQueue.h"
#include "core/mail/CKRVSmtpConnection.h"
#include "core/storage/CKRVOptionHandler.h"

#include <QJsonArray>
#include <QSslCertificate>
#include <QStandardPaths>
#include <QThread>

namespace {

// The server is started with these same credentials in StartServer, and the client is given them
// through MailFixture::Configure; the password holds a space, so it must reach the server intact.
const QString kUser = QStringLiteral("mailuser");
const QString kPassword = QStringLiteral("s3cret pass");

// The way the probe calls it: on a worker thread without an event loop.
QList<MailFixture::Line> SendOnWorker(const QString &message,
                                      const QString &nameOrPath = QStringLiteral("ORCL"),
                                      const QString &failureClass = QString())
{
    // The spy is made on the calling thread before the worker starts, so no line the send logs is
    // missed; the lines only reach it once this thread processes events.
    QSignalSpy spy(&CKRVLogger::Instance(), &CKRVLogger::lineLogged);
    // The lambda captures by value, so the thread owns its copies. If Compose fails, nothing is
    // sent, and the returned list holds only what Compose itself logged.
    std::unique_ptr<QThread> worker(QThread::create([message, nameOrPath, failureClass] {
        CKRVNotificationMail mail;
        if (!CKRVMailHandling::Compose(nameOrPath, message, mail))
            return;
        // Set after Compose, so it replaces whatever Compose put there; the "class" row of
        // headersBodyAndRecipients relies on it, turning "%s down (%c)" with "listener" into "ORCL
        // down (listener)".
        mail.failureClass = failureClass;
        CKRVMailHandling::Send(mail);
    }));
    worker->start();
    // After 30 s the whole run is ended: returning would destroy a QThread that is still running,
    // which Qt does not allow.
    if (!worker->wait(30000))
        qFatal("the mail did not finish");
    QCoreApplication::processEvents(); // deliver the queued log lines
    return MailFixture::Lines(spy);
}

bool MakeCertificate(const QString &folder, const QString &name)
{
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                   QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                   QStringLiteral("-keyout"), folder + QLatin1Char('/') + name + QStringLiteral(".key"),
                   QStringLiteral("-out"), folder + QLatin1Char('/') + name + QStringLiteral(".pem")});
    return openssl.waitForFinished(30000) && openssl.exitCode() == 0;
}

} // namespace

// Most slots share m_server and so count only the messages added after their own start; the TLS
// slots start a server of their own for each row.
class TestMailDelivery : public QObject {
    Q_OBJECT

    SmtpTestServer m_server;
    // Empty when certificates could not be made; the TLS slots then skip.
    QString m_certs;

    bool StartServer(SmtpTestServer &server, const QString &security = QStringLiteral("none"),
                     const QString &cert = QString())
    {
        // The counter gives every server its own mailbox folder: Messages() reads 1.json, 2.json
        // and so on, so two servers sharing a folder would mix their numbering.
        static int n = 0;
        const QString folder = DorvexTest::MakeFolder(QStringLiteral("mailbox%1").arg(++n));
        // Built even without a certificate; it is only used when cert is not empty.
        const QString base = m_certs + QLatin1Char('/') + cert;
        return server.Start(folder, kUser, kPassword, security,
                            cert.isEmpty() ? QString() : base + QStringLiteral(".pem"),
                            cert.isEmpty() ? QString() : base + QStringLiteral(".key"));
    }

private slots:
    void initTestCase()
    {
        // The shared server runs without encryption, so it needs no certificate and is started
        // before any are made.
        QVERIFY2(StartServer(m_server),
                 "cannot start tests/core/mail/smtp_server.py: is python3-aiosmtpd installed?");
        m_certs = DorvexTest::MakeFolder(QStringLiteral("certs"));
        // Only "trusted" becomes a test CA; "stranger" stays unknown, which encryptionRefused
        // needs for its certificate rows. If either certificate fails, m_certs is cleared and
        // every TLS slot skips.
        if (MakeCertificate(m_certs, QStringLiteral("trusted")) &&
            MakeCertificate(m_certs, QStringLiteral("stranger")))
            CKRVSmtpConnection::AddTestCaCertificates(
                QSslCertificate::fromPath(m_certs + QStringLiteral("/trusted.pem")));
        else
            m_certs.clear();
    }

    void init()
    {
        // Runs before each test. The second entry holds a display name and, after the semicolon, a
        // second address, so this record yields three recipients in all.
        MailFixture::WriteRecord({QStringLiteral("dba@example.org"),
                                  QStringLiteral("Ops Team <ops@example.org>;night@example.org")});
    }

    void headersBodyAndRecipients_data()
    {
        // The first three columns are settings written before the send, the last three the headers
        // expected back.
        QTest::addColumn<QString>("subjectTemplate");
        QTest::addColumn<QString>("senderName");
        QTest::addColumn<QString>("replyAddress");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("replyTo");
        // clang-format off
        QTest::newRow("all set")  << "Database status for database %s on host %h" << "Dorvex Database Monitor" << "dba-team@example.org" << "Database status for database ORCL on host dbhost01" << "Dorvex Database Monitor <monitor@example.org>" << "dba-team@example.org";
        // With nothing set, the subject stays empty, From is the bare sender address and Reply-To
        // falls back to that same address.
        QTest::newRow("defaults") << ""                                           << ""                        << ""                     << ""                                                   << "monitor@example.org"                           << "monitor@example.org";
        // %c takes the failure class SendOnWorker sets, here "listener".
        QTest::newRow("class")    << "%s down (%c)"                               << ""                        << ""                     << "ORCL down (listener)"                               << "monitor@example.org"                           << "monitor@example.org";
        // clang-format on
    }
    void headersBodyAndRecipients()
    {
        QFETCH(QString, subjectTemplate);
        QFETCH(QString, senderName);
        QFETCH(QString, replyAddress);
        QFETCH(QString, subject);
        QFETCH(QString, from);
        QFETCH(QString, replyTo);
        // Credentials are stored but method 0 must not use them.
        MailFixture::Configure(m_server.Port(), 0, kUser, kPassword);
        CKRVSettings::WriteText(CKRVSettings::mailSubject, subjectTemplate);
        CKRVSettings::WriteText(CKRVSettings::mailSenderName, senderName);
        CKRVSettings::WriteText(CKRVSettings::mailReplyEmail, replyAddress);
        // The shared server keeps earlier rows' messages, so only the count from here on is
        // compared.
        const int before = int(m_server.Messages().size());

        // An empty list means the send logged nothing, which a successful delivery is expected to
        // do.
        QVERIFY(SendOnWorker(QStringLiteral("ORA-12541: TNS:no listener"), QStringLiteral("ORCL"),
                             QStringLiteral("listener"))
                    .isEmpty());

        const QList<QJsonObject> messages = m_server.Messages();
        QCOMPARE(messages.size(), before + 1);
        const QJsonObject m = messages.last();
        // The server's "extended" flag is false here; the authenticating sessions in
        // authentication() expect it true.
        QCOMPARE(m["helo"].toString(), QString::fromLatin1(CKRVSmtpConnection::LocalHostName()));
        QCOMPARE(m["extended"].toBool(), false);
        QVERIFY(m["login"].isNull());
        QCOMPARE(m["mail_from"].toString(), QStringLiteral("monitor@example.org"));
        // The envelope keeps the record's order, one entry per address with the display name left
        // out.
        QCOMPARE(m["rcpt_tos"].toArray().toVariantList(),
                 (QVariantList{"dba@example.org", "ops@example.org", "night@example.org"}));
        // The exact set and order of headers; any extra header would fail this.
        QCOMPARE(m["headers"].toArray().toVariantList(),
                 (QVariantList{"From", "To", "Subject", "Date", "X-Mailer", "Content-Type", "Reply-To"}));
        QCOMPARE(m["from"].toString(), from);
        QCOMPARE(m["to"].toString(),
                 QStringLiteral("dba@example.org, Ops Team <ops@example.org>, night@example.org"));
        QCOMPARE(m["subject"].toString(), subject);
        QCOMPARE(m["reply_to"].toString(), replyTo);
        // A mail whose text fits Latin-1 is sent as iso-8859-1; textBeyondLatin1 expects utf-8
        // once it does not.
        QCOMPARE(m["charset"].toString(), QStringLiteral("iso-8859-1"));
        QCOMPARE(m["body"].toString().trimmed(),
                 QStringLiteral("[ORCL] Database ORCL reports: ORA-12541: TNS:no listener"));
        // Date is parsed as RFC 2822 and must lie within a minute of now.
        const QDateTime date = QDateTime::fromString(m["date"].toString(), Qt::RFC2822Date);
        QVERIFY2(qAbs(date.secsTo(QDateTime::currentDateTime())) < 60, qPrintable(m["date"].toString()));
    }

    void mailGoesToTheRowsOwnFile()
    {
        // "Beta.dvx.dvx" lists as "Beta.dvx"; a path rebuilt from that name
        // would be Beta.dvx.dvx.dvx, and no mail would go out.
        MailFixture::WriteRecord({QStringLiteral("odd@example.org")}, QStringLiteral("Beta.dvx"));
        MailFixture::Configure(m_server.Port());
        // The path of the actual file, passed as nameOrPath so the record is found by path and not
        // by its listed name.
        const QString path = CKRVOptionHandler().GetFileLocation() + QStringLiteral("Beta.dvx.dvx");
        QVERIFY(QFile::exists(path));
        QVERIFY(SendOnWorker(QStringLiteral("ORA-12541: TNS:no listener"), path).isEmpty());
        const QJsonObject m = m_server.Messages().last();
        QCOMPARE(m["rcpt_tos"].toArray().toVariantList(), QVariantList{"odd@example.org"});
        // The bracket shows the name as listed, "Beta.dvx", even though the file is Beta.dvx.dvx.
        QCOMPARE(m["body"].toString().trimmed(),
                 QStringLiteral("[Beta.dvx] Database ORCL reports: ORA-12541: TNS:no listener"));
    }

    void textBeyondLatin1()
    {
        MailFixture::Configure(m_server.Port());
        // Umlaut, en dash and Chinese characters lie beyond Latin-1, so subject and body need
        // utf-8.
        CKRVSettings::WriteText(CKRVSettings::mailSubject, QStringLiteral("Störung: %s – 故障"));
        CKRVSettings::WriteText(CKRVSettings::mailSenderName, QStringLiteral("Überwachung"));
        // The second line starts with a dot, so the body must come through SMTP's dot handling of
        // DATA lines without loss or change.
        const QString error =
            QStringLiteral("ORA-01017: неверное имя пользователя/пароль; вход запрещен\n.dot line");
        QVERIFY(SendOnWorker(error).isEmpty());
        const QJsonObject m = m_server.Messages().last();
        QCOMPARE(m["subject"].toString(), QStringLiteral("Störung: ORCL – 故障"));
        QCOMPARE(m["from"].toString(), QStringLiteral("Überwachung <monitor@example.org>"));
        QCOMPARE(m["charset"].toString(), QStringLiteral("utf-8"));
        QString body = m["body"].toString();
        // Line ends come back as CRLF, while the sent message holds a bare "\n".
        body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QCOMPARE(body.trimmed(), QStringLiteral("[ORCL] Database ORCL reports: ") + error);
    }

    // One mailbox the server does not know must not cost the others their alert.
    void subjects_data()
    {
        // The kinds are table ints and are cast back with CKRVMailQueue::Kind.
        QTest::addColumn<QString>("failureTemplate");
        QTest::addColumn<QString>("recoveryTemplate");
        QTest::addColumn<QString>("dbName");
        QTest::addColumn<QString>("serverName");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("subject");
        const int failure = CKRVMailQueue::FailureMail;
        const int recovery = CKRVMailQueue::RecoveryMail;
        // clang-format off
        QTest::newRow("failure, host known")         << "%s on %h" << ""              << "ORCL" << "dbhost01" << failure  << "ORCL on dbhost01";
        // With no host name, %h takes the database name, as the "a name holding %h" row shows by
        // its distinct name.
        QTest::newRow("failure, no host yet")        << "%s on %h" << ""              << "ORCL" << ""         << failure  << "ORCL on ORCL";
        // An empty recovery template makes the failure subject with "RECOVERED: " before it.
        QTest::newRow("recovery, failure's subject") << "%s on %h" << ""              << "ORCL" << "dbhost01" << recovery << "RECOVERED: ORCL on dbhost01";
        QTest::newRow("recovery, its own subject")   << "%s on %h" << "%s back on %h" << "ORCL" << ""         << recovery << "ORCL back on ORCL";
        QTest::newRow("own subject not for failure") << "%s down"  << "%s back"       << "ORCL" << ""         << failure  << "ORCL down";
        // Substitution is a single pass: the "%h" inside the inserted name is not expanded again.
        QTest::newRow("a name holding %h")           << "%s at %h" << ""              << "X%hY" << ""         << failure  << "X%hY at X%hY";
        // clang-format on
    }
    // Through the queue, as the scheduler sends them: the kind picks the subject.
    void subjects()
    {
        QFETCH(QString, failureTemplate);
        QFETCH(QString, recoveryTemplate);
        QFETCH(QString, dbName);
        QFETCH(QString, serverName);
        QFETCH(int, kind);
        QFETCH(QString, subject);
        MailFixture::Configure(m_server.Port());
        CKRVSettings::WriteText(CKRVSettings::mailSubject, failureTemplate);
        CKRVSettings::WriteText(CKRVSettings::mailRecoverySubject, recoveryTemplate);
        const int before = int(m_server.Messages().size());
        CKRVNotificationMail mail;
        mail.description = QStringLiteral("ORCL");
        mail.dbName = dbName;
        mail.serverName = serverName;
        mail.recipients = QStringList{QStringLiteral("dba@example.org")};
        mail.message = QStringLiteral("ORA-12541: TNS:no listener");
        // The queue sends asynchronously; QTRY_COMPARE_WITH_TIMEOUT keeps the event loop running
        // until nothing is pending, up to 30 s, before the mailbox is read.
        CKRVMailQueue queue;
        queue.Enqueue(mail, CKRVMailQueue::Kind(kind));
        QTRY_COMPARE_WITH_TIMEOUT(queue.Pending(), 0, 30000);
        const QList<QJsonObject> messages = m_server.Messages();
        QCOMPARE(messages.size(), before + 1);
        QCOMPARE(messages.last()["subject"].toString(), subject);
    }

    void testMail_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("method");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("accepted");
        // Only a prefix is compared, since the rest is the server's own wording.
        QTest::addColumn<QString>("answer"); // how the answer starts
        // clang-format off
        QTest::newRow("taken, with the server's words") << "127.0.0.1" << 2 << kPassword << "dba@example.org"          << true  << "The mail server took the test mail: 250 ";
        // The wrong password is refused at log-on with 535 and error -3, and nothing is delivered.
        QTest::newRow("wrong password")                 << "127.0.0.1" << 2 << "wrong"   << "dba@example.org"          << false << "Couldn't connect to mailserver 127.0.0.1!, Error:-3 Response:535 ";
        // Method 0 sends no credentials; the only recipient is refused with 550, so there is no
        // mail.
        QTest::newRow("recipient refused")              << "127.0.0.1" << 0 << ""        << "gone@refused.example.org" << false << "Couldn't send mail message! Response:550 5.1.1 Mailbox unknown";
        // Rejected before any connection, since a name with a space is not a mail address.
        QTest::newRow("not an address")                 << "127.0.0.1" << 0 << ""        << "john doe"                 << false << "\"john doe\" is not a mail address";
        // An empty host name gives this answer whatever else the settings hold.
        QTest::newRow("no server set up")               << ""          << 0 << ""        << "dba@example.org"          << false << "First setup the mail options";
        // clang-format on
    }
    // The test mail takes the settings it is given (the dialog's, stored or
    // not) and says what came of it instead of logging it.
    void testMail()
    {
        QFETCH(QString, host);
        QFETCH(int, method);
        QFETCH(QString, password);
        QFETCH(QString, address);
        QFETCH(bool, accepted);
        QFETCH(QString, answer);
        // Clears the stored mail settings, so every value SendTest uses comes from the Settings
        // built below.
        CKRVSettings::Open()->remove(QString::fromLatin1(CKRVSettings::kMailSettings));
        CKRVMailHandling::Settings settings;
        settings.hostName = host;
        settings.port = m_server.Port();
        settings.fromAddress = QStringLiteral("monitor@example.org");
        settings.subject = QStringLiteral("%s on %h");
        settings.method = method;
        settings.userName = kUser;
        settings.password = password;
        const int before = int(m_server.Messages().size());
        QSignalSpy logged(&CKRVLogger::Instance(), &CKRVLogger::lineLogged);
        // Starts at the opposite of the expected value, so the comparison proves SendTest set it.
        bool taken = !accepted;
        QString text;
        std::unique_ptr<QThread> worker(
            QThread::create([&] { text = CKRVMailHandling::SendTest(settings, address, &taken); }));
        worker->start();
        QVERIFY(worker->wait(30000));
        QCOMPARE(taken, accepted);
        QVERIFY2(text.startsWith(answer), qPrintable(text));
        // Delivers any queued log lines before the count, so a line logged from the worker would
        // be seen.
        QCoreApplication::processEvents();
        QCOMPARE(logged.count(), 0);
        const QList<QJsonObject> messages = m_server.Messages();
        QCOMPARE(messages.size(), before + (accepted ? 1 : 0));
        if (accepted) {
            QCOMPARE(messages.last()["rcpt_tos"].toArray().toVariantList(), QVariantList{address});
            QCOMPARE(messages.last()["login"].toString(), kUser);
            // The "%s on %h" template is filled with TEST and dbhost, the values SendTest uses for
            // its own mail.
            QCOMPARE(messages.last()["subject"].toString(), QStringLiteral("TEST on dbhost"));
        }
    }

    // The refused address sits between two good ones: it gets one error line and the mail still
    // goes to the other two.
    void refusedRecipientDoesNotStopTheMail()
    {
        MailFixture::WriteRecord({QStringLiteral("dba@example.org"),
                                  QStringLiteral("gone@refused.example.org"),
                                  QStringLiteral("ops@example.org")});
        MailFixture::Configure(m_server.Port());
        const int before = int(m_server.Messages().size());
        const QList<MailFixture::Line> lines = SendOnWorker(QStringLiteral("ORA-12541: TNS:no listener"));
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.at(0).text, QStringLiteral("[ORCL] Mail message not sent to gone@refused.example.org! "
                                                  "Response:550 5.1.1 Mailbox unknown"));
        QCOMPARE(lines.at(0).kind, int(LOG_ERROR));
        const QList<QJsonObject> messages = m_server.Messages();
        QCOMPARE(messages.size(), before + 1);
        QCOMPARE(messages.last()["rcpt_tos"].toArray().toVariantList(),
                 (QVariantList{"dba@example.org", "ops@example.org"}));
    }

    void authentication_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("line");
        // The CRAM-MD5 and AUTH LOGIN rows share this text, so both methods report a refused
        // log-on the same way, with the ErrorAuth code.
        const QString refused =
            QStringLiteral("[ORCL] Couldn't connect to mailserver 127.0.0.1!, Error:%1 Response:535 5.7.8 "
                           "Authentication credentials invalid")
                .arg(CKRVSmtpConnection::ErrorAuth);
        // clang-format off
        QTest::newRow("CRAM-MD5")                   << 1 << kPassword                         << "";
        QTest::newRow("AUTH LOGIN")                 << 2 << kPassword                         << "";
        // Logs on with the real password, so the trailing tildes are removed before the password
        // is sent.
        QTest::newRow("trailing ~ trimmed")         << 2 << kPassword + QStringLiteral("~~~") << "";
        QTest::newRow("CRAM-MD5, wrong password")   << 1 << "wrong"                           << refused;
        QTest::newRow("AUTH LOGIN, wrong password") << 2 << "wrong"                           << refused;
        // clang-format on
    }
    void authentication()
    {
        QFETCH(int, method);
        QFETCH(QString, password);
        QFETCH(QString, line);
        MailFixture::Configure(m_server.Port(), method, kUser, password);
        const int before = int(m_server.Messages().size());
        // A one-line message; this test is about the log-on, not the text.
        const QList<MailFixture::Line> lines = SendOnWorker(QStringLiteral("ORA-03113"));
        const QList<QJsonObject> messages = m_server.Messages();
        if (line.isEmpty()) {
            QVERIFY2(lines.isEmpty(), qPrintable(lines.value(0).text));
            QCOMPARE(messages.size(), before + 1);
            QCOMPARE(messages.last()["login"].toString(), kUser);
            // Every authenticating session is expected to greet in extended mode, unlike method 0
            // in headersBodyAndRecipients.
            QCOMPARE(messages.last()["extended"].toBool(), true);
        } else {
            QCOMPARE(lines.size(), 1);
            QCOMPARE(lines.at(0).text, line);
            QCOMPARE(messages.size(), before);
        }
    }

    void encryptedSessions_data()
    {
        // security 1 is STARTTLS and 2 is TLS from the first byte, matching the server modes
        // picked in encryptedSessions.
        QTest::addColumn<int>("security");
        QTest::addColumn<int>("method");
        // clang-format off
        QTest::newRow("STARTTLS, AUTH LOGIN")        << 1 << 2;
        QTest::newRow("STARTTLS, no authentication") << 1 << 0;
        QTest::newRow("TLS, CRAM-MD5")               << 2 << 1;
        // clang-format on
    }
    void encryptedSessions()
    {
        QFETCH(int, security);
        QFETCH(int, method);
        if (m_certs.isEmpty())
            QSKIP("openssl could not make a test certificate");
        // A fresh server with a fresh folder, so its first message is number 1 and the count must
        // be exactly 1.
        SmtpTestServer server;
        QVERIFY(StartServer(server, security == 1 ? QStringLiteral("starttls") : QStringLiteral("tls"),
                            QStringLiteral("trusted")));
        MailFixture::Configure(server.Port(), method, kUser, kPassword);
        CKRVSettings::WriteInt(CKRVSettings::mailSecurity, security);
        const QList<MailFixture::Line> lines =
            SendOnWorker(QStringLiteral("ORA-12170: TNS:Connect timeout occurred"));
        QVERIFY2(lines.isEmpty(), qPrintable(lines.value(0).text));
        const QList<QJsonObject> messages = server.Messages();
        QCOMPARE(messages.size(), 1);
        // The server reports an encrypted session for both STARTTLS and TLS.
        QCOMPARE(messages.at(0)["tls"].toBool(), true);
        // The server saw a log-on exactly when the method is not 0.
        QCOMPARE(messages.at(0)["login"].isNull(), method == 0);
        QCOMPARE(messages.at(0)["body"].toString().trimmed(),
                 QStringLiteral("[ORCL] Database ORCL reports: ORA-12170: TNS:Connect timeout occurred"));
    }

    void encryptionRefused_data()
    {
        QTest::addColumn<int>("security");
        QTest::addColumn<QString>("serverSecurity");
        QTest::addColumn<QString>("cert");
        QTest::addColumn<QString>("line");
        const QString prefix =
            QStringLiteral("[ORCL] Couldn't connect to mailserver 127.0.0.1!, Error:%1 Response:");
        // The reason after the colon is Qt's own text, so rows compare only the start of the line.
        const QString certificate = prefix.arg(CKRVSmtpConnection::ErrorCertificate) +
                                    QStringLiteral("The mail server's certificate was refused: ");
        // clang-format off
        QTest::newRow("STARTTLS, unknown certificate") << 1 << "starttls" << "stranger" << certificate;
        QTest::newRow("TLS, unknown certificate")      << 2 << "tls"      << "stranger" << certificate;
        // A server without encryption answers the client's STARTTLS with 454, which ends the
        // session with the ErrorStartTls code.
        QTest::newRow("STARTTLS not offered")          << 1 << "none"     << ""         << prefix.arg(CKRVSmtpConnection::ErrorStartTls) + "454";
        // clang-format on
    }
    void encryptionRefused()
    {
        QFETCH(int, security);
        QFETCH(QString, serverSecurity);
        QFETCH(QString, cert);
        QFETCH(QString, line);
        if (m_certs.isEmpty())
            QSKIP("openssl could not make a test certificate");
        SmtpTestServer server;
        QVERIFY(StartServer(server, serverSecurity, cert));
        // Method 2 is configured, but the session fails before any log-on.
        MailFixture::Configure(server.Port(), 2, kUser, kPassword);
        CKRVSettings::WriteInt(CKRVSettings::mailSecurity, security);
        const QList<MailFixture::Line> lines = SendOnWorker(QStringLiteral("ORA-12170"));
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.at(0).text.startsWith(line), qPrintable(lines.at(0).text));
        QCOMPARE(lines.at(0).kind, int(LOG_ERROR));
        // The server recorded no message, since the session ended before anything was sent.
        QVERIFY(server.Messages().isEmpty());
    }
};

DORVEX_TEST_MAIN(TestMailDelivery)
#include "test_mail_delivery.moc"
