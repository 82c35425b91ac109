// The SMTP dialogue against a scripted peer: every step's refusal, a server
// that falls silent, the clear-text login dialogue and data transparency,
// each seen through the log line the sender writes.

#include "MailFixture.h"
#include "ScriptedSmtpPeer.h"
#include "core/mail/CKRVMailHandling.h"
#include "core/mail/CKRVSmtpConnection.h"

#include <QElapsedTimer>

#include <cerrno>

using QByteArrayList = QList<QByteArray>;

class TestSmtpSession : public QObject {
    Q_OBJECT

    QByteArray Helo() const { return "HELO " + CKRVSmtpConnection::LocalHostName(); }
    QByteArray Ehlo() const { return "EHLO " + CKRVSmtpConnection::LocalHostName(); }

    // Runs one mail for ORCL against the script; returns the log lines.
    QList<MailFixture::Line> Send(ScriptedSmtpPeer &peer, int method,
                                  const QString &message = QStringLiteral("ORA-12541: TNS:no listener"),
                                  int security = 0)
    {
        // Points the mail settings at the port the peer listens on, with the given authentication
        // method and fixed credentials, before any send starts.
        MailFixture::Configure(peer.Listen(), method, QStringLiteral("mailuser"), QStringLiteral("s3cret~~"));
        // Security is written on its own because Configure takes no such argument; only
        // repliesSmuggledBeforeTls passes 1, which makes the sender ask for STARTTLS after EHLO.
        CKRVSettings::WriteInt(CKRVSettings::mailSecurity, security);
        // The spy is attached before SendMail, and its lines are read as soon as SendMail returns,
        // so the test relies on every line of the attempt being logged by then; an empty result
        // means the mail went through without any log line.
        QSignalSpy spy(&CKRVLogger::Instance(), &CKRVLogger::lineLogged);
        CKRVMailHandling::SendMail(QStringLiteral("ORCL"), message);
        return MailFixture::Lines(spy);
    }

private slots:
    // Runs before each test function, so the 300 ms limit set by worthAnotherTry and silentServer
    // and the record replaced in refusedRecipientsAreSkipped never leak into the next test; the
    // record holds two recipients, dba first and ops second, the order the RCPT commands follow.
    void init()
    {
        CKRVSmtpConnection::SetDefaultReplyTimeout(5000);
        MailFixture::WriteRecord({QStringLiteral("dba@example.org"), QStringLiteral("ops@example.org")});
    }

    // Each script ends with the reply that refuses, so the peer's list is the whole dialogue up to
    // that step. Refusals up to and including authentication log the connect form with an error
    // code; MAIL and later log the send form. A multi-line reply is logged with its line break
    // turned into a blank, so "550-not you\r\n550 go away" becomes "550-not you 550 go away".
    void refusals_data()
    {
        QTest::addColumn<QByteArrayList>("script");
        QTest::addColumn<int>("method");
        QTest::addColumn<QString>("line");
        const QString connect =
            QStringLiteral("[ORCL] Couldn't connect to mailserver 127.0.0.1!, Error:%1 Response:%2");
        const QString send = QStringLiteral("[ORCL] Couldn't send mail message! Response:%1");
        // clang-format off
        QTest::newRow("greeting")            << QByteArrayList{"554 no service here"}                                                                   << 0 << connect.arg(CKRVSmtpConnection::ErrorGreeting).arg("554 no service here");
        QTest::newRow("HELO")                << QByteArrayList{"220 hi", "501 who are you"}                                                             << 0 << connect.arg(CKRVSmtpConnection::ErrorHello).arg("501 who are you");
        QTest::newRow("EHLO, multi-line")    << QByteArrayList{"220 hi", "550-not you\r\n550 go away"}                                                  << 2 << connect.arg(CKRVSmtpConnection::ErrorHello).arg("550-not you 550 go away");
        // Method 2 answers two 334 challenges before the server gives its verdict, so the 535 is
        // the fifth reply: greeting, hello, two challenges, refusal.
        QTest::newRow("AUTH LOGIN password") << QByteArrayList{"220 hi", "250 ok", "334 VXNlcm5hbWU6", "334 UGFzc3dvcmQ6", "535 5.7.8 bad credentials"} << 2 << connect.arg(CKRVSmtpConnection::ErrorAuth).arg("535 5.7.8 bad credentials");
        QTest::newRow("AUTH CRAM-MD5")       << QByteArrayList{"220 hi", "250 ok", "504 unknown mechanism"}                                             << 1 << connect.arg(CKRVSmtpConnection::ErrorAuth).arg("504 unknown mechanism");
        // Method 7 matches no method, so the session fails after the hello without an AUTH
        // exchange, and the logged response is the sender's own text, not a server reply.
        QTest::newRow("unknown method")      << QByteArrayList{"220 hi", "250 ok"}                                                                      << 7 << connect.arg(CKRVSmtpConnection::ErrorMethod).arg("Unknown authentication method 7");
        QTest::newRow("MAIL")                << QByteArrayList{"220 hi", "250 ok", "550 sender refused"}                                                << 0 << send.arg("550 sender refused");
        // Replies in order: greeting, HELO, MAIL, RCPT for dba, RCPT for ops, DATA; the 251 for
        // ops still counts as an accepted recipient, so the failure is reached only at DATA with
        // 503.
        QTest::newRow("DATA")                << QByteArrayList{"220 hi", "250 ok", "250 ok", "250 ok", "251 forwarded", "503 no"}                       << 0 << send.arg("503 no");
        // The 354 lets the body go out, and the 552 after the closing dot is the refusal logged.
        QTest::newRow("end of data")         << QByteArrayList{"220 hi", "250 ok", "250 ok", "250 ok", "250 ok", "354 go", "552 too big"}               << 0 << send.arg("552 too big");
        // clang-format on
    }
    // Every refusal yields exactly one error line, and the transcript must end with QUIT, showing
    // the session is closed on failure too.
    void refusals()
    {
        QFETCH(QByteArrayList, script);
        QFETCH(int, method);
        QFETCH(QString, line);
        ScriptedSmtpPeer peer(script);
        const QList<MailFixture::Line> lines = Send(peer, method);
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.at(0).text, line);
        QCOMPARE(lines.at(0).kind, int(LOG_ERROR));
        // A refused session is still ended properly.
        const QByteArrayList transcript = peer.Transcript();
        QVERIFY(!transcript.isEmpty());
        QCOMPARE(transcript.last(), QByteArray("QUIT"));
    }

    // Whether a mail is worth another try: the server refused for now (4xx)
    // or stopped answering, versus refused for good (5xx) or settings that
    // cannot work. Mixed refusals of the recipients count for now.
    void worthAnotherTry_data()
    {
        QTest::addColumn<QByteArrayList>("script");
        QTest::addColumn<int>("method");
        QTest::addColumn<int>("outcome");
        const int accepted = int(CKRVMailHandling::Outcome::Accepted);
        const int again = int(CKRVMailHandling::Outcome::TryAgain);
        const int failed = int(CKRVMailHandling::Outcome::Failed);
        // clang-format off
        QTest::newRow("accepted") << QByteArrayList{"220 hi", "250 ok", "250 ok", "250 ok", "250 ok", "354 go", "250 queued"} << 0 << accepted;
        // Replies: greeting, HELO, MAIL, 250 for dba, 550 for ops; one accepted recipient is
        // enough for the mail to count as accepted.
        QTest::newRow("one recipient refused, the other taken") << QByteArrayList{"220 hi", "250 ok", "250 ok", "550 no such user", "250 ok", "354 go", "250 queued"} << 0 << accepted;
        QTest::newRow("greeting: busy") << QByteArrayList{"421 busy, come back later"} << 0 << again;
        QTest::newRow("greeting: no service") << QByteArrayList{"554 no service here"} << 0 << failed;
        QTest::newRow("authentication: for now") << QByteArrayList{"220 hi", "250 ok", "334 VXNlcm5hbWU6", "334 UGFzc3dvcmQ6", "454 4.7.0 temporary failure"} << 2 << again;
        QTest::newRow("authentication: bad credentials") << QByteArrayList{"220 hi", "250 ok", "334 VXNlcm5hbWU6", "334 UGFzc3dvcmQ6", "535 5.7.8 bad credentials"} << 2 << failed;
        QTest::newRow("unknown method") << QByteArrayList{"220 hi", "250 ok"} << 7 << failed;
        QTest::newRow("sender: for now") << QByteArrayList{"220 hi", "250 ok", "451 local error"} << 0 << again;
        QTest::newRow("sender: for good") << QByteArrayList{"220 hi", "250 ok", "550 sender refused"} << 0 << failed;
        // Both RCPT replies are 450, so no recipient is taken and the result is TryAgain rather
        // than Failed.
        QTest::newRow("every recipient greylisted") << QByteArrayList{"220 hi", "250 ok", "250 ok", "450 greylisted", "450 greylisted"} << 0 << again;
        QTest::newRow("recipients refused, one for now") << QByteArrayList{"220 hi", "250 ok", "250 ok", "550 no such user", "450 greylisted"} << 0 << again;
        // Both recipient refusals are 5xx, so nothing is left to retry and the result is Failed.
        QTest::newRow("every recipient refused for good") << QByteArrayList{"220 hi", "250 ok", "250 ok", "550 no such user", "553 not here"} << 0 << failed;
        QTest::newRow("end of data: for now") << QByteArrayList{"220 hi", "250 ok", "250 ok", "250 ok", "250 ok", "354 go", "452 no room"} << 0 << again;
        QTest::newRow("end of data: too big") << QByteArrayList{"220 hi", "250 ok", "250 ok", "250 ok", "250 ok", "354 go", "552 too big"} << 0 << failed;
        // The empty last entry is where the server stays silent; silence after the body counts as
        // TryAgain, since delivery is unknown.
        QTest::newRow("silent after the data") << QByteArrayList{"220 hi", "250 ok", "250 ok", "250 ok", "250 ok", "354 go", ""} << 0 << again;
        // clang-format on
    }
    void worthAnotherTry()
    {
        QFETCH(QByteArrayList, script);
        QFETCH(int, method);
        QFETCH(int, outcome);
        // Lowered so the silent row gives up after 0.3 s instead of the 5 s set in init.
        CKRVSmtpConnection::SetDefaultReplyTimeout(300);
        ScriptedSmtpPeer peer(script);
        MailFixture::Configure(peer.Listen(), method, QStringLiteral("mailuser"), QStringLiteral("s3cret~~"));
        QCOMPARE(int(CKRVMailHandling::SendMail(QStringLiteral("ORCL"), QStringLiteral("x"))), outcome);
        peer.Transcript();
    }

    void completeDialogue()
    {
        ScriptedSmtpPeer peer({"220-mail.example.org\r\n220 ready", "250-hello\r\n250 SIZE 100000", "250 ok",
                               "250 ok", "250 ok", "354 go", "250 queued"});
        QVERIFY(Send(peer, 0).isEmpty());
        const QByteArrayList t = peer.Transcript();
        QCOMPARE(t.size(), 7);
        QCOMPARE(t.mid(0, 5),
                 (QByteArrayList{Helo(), "MAIL FROM:<monitor@example.org>", "RCPT TO:<dba@example.org>",
                                 "RCPT TO:<ops@example.org>", "DATA"}));
        QVERIFY(t.at(5).endsWith("\r\n[ORCL] Database ORCL reports: ORA-12541: TNS:no listener\r\n"));
        QCOMPARE(t.at(6), QByteArray("QUIT"));
    }

    void connectionRefused()
    {
        // Listening on port 0 lets the system pick a free port; the server is destroyed at the end
        // of the inner block, so nothing listens there and the connection is refused with
        // ECONNREFUSED.
        int port = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            port = probe.serverPort();
        }
        MailFixture::Configure(port);
        QSignalSpy spy(&CKRVLogger::Instance(), &CKRVLogger::lineLogged);
        // A refused connection is treated as temporary, and only the start of the line is checked
        // because the response text after the code is not fixed here.
        QCOMPARE(CKRVMailHandling::SendMail(QStringLiteral("ORCL"), QStringLiteral("x")),
                 CKRVMailHandling::Outcome::TryAgain);
        const QList<MailFixture::Line> lines = MailFixture::Lines(spy);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.at(0).text.startsWith(
                     QStringLiteral("[ORCL] Couldn't connect to mailserver 127.0.0.1!, Error:%1 Response:")
                         .arg(ECONNREFUSED)),
                 qPrintable(lines.at(0).text));
    }

    void silentServer_data()
    {
        QTest::addColumn<QByteArrayList>("script");
        QTest::addColumn<QString>("line");
        // The 0.3 s in the text matches the 300 ms limit silentServer sets before sending.
        const QString silence = QStringLiteral("No reply from the mail server within 0.3 s");
        // clang-format off
        QTest::newRow("no greeting")     << QByteArrayList{""}                                                             << QStringLiteral("[ORCL] Couldn't connect to mailserver 127.0.0.1!, Error:%1 Response:%2").arg(ETIMEDOUT).arg(silence);
        // Silence before the greeting logs the connect form with ETIMEDOUT; silence after MAIL
        // FROM or after the body logs the send form with the same text.
        QTest::newRow("after MAIL FROM") << QByteArrayList{"220 hi", "250 ok", ""}                                         << QStringLiteral("[ORCL] Couldn't send mail message! Response:") + silence;
        QTest::newRow("after the data")  << QByteArrayList{"220 hi", "250 ok", "250 ok", "250 ok", "250 ok", "354 go", ""} << QStringLiteral("[ORCL] Couldn't send mail message! Response:") + silence;
        // clang-format on
    }
    void silentServer()
    {
        QFETCH(QByteArrayList, script);
        QFETCH(QString, line);
        CKRVSmtpConnection::SetDefaultReplyTimeout(300);
        ScriptedSmtpPeer peer(script);
        QElapsedTimer timer;
        timer.start();
        const QList<MailFixture::Line> lines = Send(peer, 0);
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.at(0).text, line);
        // Given up after one limit, with no QUIT waiting for a second one.
        QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
        // After a timeout no QUIT is sent, as the existing comment above the timing check
        // explains.
        QVERIFY(!peer.Transcript().contains("QUIT"));
    }

    // Method 3 sends AUTH LOGIN PLAIN and answers each 334 by its text: "Username:" gets the user
    // name and "Password:" the password, in clear. A 334 that asks for neither, like "334
    // Welcome", ends the login, and the next reply is taken for MAIL FROM.
    void clearTextLogin_data()
    {
        QTest::addColumn<QByteArrayList>("script");
        QTest::addColumn<QByteArrayList>("opening");
        // clang-format off
        QTest::newRow("user name and password asked") << QByteArrayList{"220 hi", "250 ok", "334 Username:", "334 Password:", "235 ok", "250 ok", "250 ok", "250 ok", "354 go", "250 ok"} << QByteArrayList{Ehlo(), "AUTH LOGIN PLAIN", "mailuser", "s3cret", "MAIL FROM:<monitor@example.org>"};
        QTest::newRow("no password asked")            << QByteArrayList{"220 hi", "250 ok", "334 Username:", "334 Welcome", "250 ok", "250 ok", "250 ok", "354 go", "250 ok"} << QByteArrayList{Ehlo(), "AUTH LOGIN PLAIN", "mailuser", "MAIL FROM:<monitor@example.org>"};
        QTest::newRow("password asked at once")       << QByteArrayList{"220 hi", "250 ok", "334 Password:", "235 ok", "250 ok", "250 ok", "250 ok", "354 go", "250 ok"} << QByteArrayList{Ehlo(), "AUTH LOGIN PLAIN", "s3cret", "MAIL FROM:<monitor@example.org>"};
        // clang-format on
    }
    void clearTextLogin()
    {
        QFETCH(QByteArrayList, script);
        QFETCH(QByteArrayList, opening);
        ScriptedSmtpPeer peer(script);
        QVERIFY(Send(peer, 3).isEmpty());
        QCOMPARE(peer.Transcript().mid(0, opening.size()), opening);
    }

    // The message "first\n.\n.profile" is sent with CRLF line ends, and each line that starts with
    // a dot gets one more, so "." becomes ".." and cannot end the data early.
    void bodyLineStartingWithDot()
    {
        ScriptedSmtpPeer peer({"220 hi", "250 ok", "250 ok", "250 ok", "250 ok", "354 go", "250 queued"});
        QVERIFY(Send(peer, 0, QStringLiteral("first\n.\n.profile")).isEmpty());
        const QByteArrayList t = peer.Transcript();
        QCOMPARE(t.size(), 7);
        QVERIFY2(t.at(5).endsWith("reports: first\r\n..\r\n..profile\r\n"), t.at(5).constData());
        QCOMPARE(t.at(6), QByteArray("QUIT"));
    }

    // The third reply carries "220 go ahead" and a further 250 in the same read. The sender
    // refuses to start TLS with data already waiting, logs ErrorStartTls, and stops at once: the
    // transcript holds only EHLO and STARTTLS, with no QUIT.
    void repliesSmuggledBeforeTls()
    {
        ScriptedSmtpPeer peer({"220 hi", "250-hello\r\n250 STARTTLS", "220 go ahead\r\n250 2.0.0 smuggled"});
        const QList<MailFixture::Line> lines = Send(peer, 2, QStringLiteral("ORA-12541"), 1);
        QCOMPARE(lines.size(), 1);
        QCOMPARE(
            lines.at(0).text,
            QStringLiteral("[ORCL] Couldn't connect to mailserver 127.0.0.1!, Error:%1 Response:The mail "
                           "server sent data before TLS began")
                .arg(CKRVSmtpConnection::ErrorStartTls));
        QCOMPARE(peer.Transcript(), (QByteArrayList{Ehlo(), "STARTTLS"}));
    }

    // RFC 5321 lets the server refuse single recipients: the alert still
    // reaches the others, and each refusal is one log line.
    void refusedRecipientsAreSkipped_data()
    {
        QTest::addColumn<QByteArrayList>("script");
        QTest::addColumn<QByteArrayList>("rcpt");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("delivered");
        const QString refused = QStringLiteral("[ORCL] Mail message not sent to %1! Response:%2");
        // clang-format off
        QTest::newRow("second refused")            << QByteArrayList{"220 hi", "250 ok", "250 ok", "250 ok", "550 no such user", "354 go", "250 queued"} << QByteArrayList{"RCPT TO:<dba@example.org>", "RCPT TO:<ops@example.org>"} << QStringList{refused.arg("ops@example.org", "550 no such user")} << true;
        QTest::newRow("first refused, multi-line") << QByteArrayList{"220 hi", "250 ok", "250 ok", "550-mailbox\r\n550 unknown", "250 ok", "354 go", "250 queued"} << QByteArrayList{"RCPT TO:<dba@example.org>", "RCPT TO:<ops@example.org>"} << QStringList{refused.arg("dba@example.org", "550-mailbox 550 unknown")} << true;
        // With both recipients refused, DATA is never sent, and a third line reports that no
        // recipient was accepted.
        QTest::newRow("both refused")              << QByteArrayList{"220 hi", "250 ok", "250 ok", "550 no", "551 not here"} << QByteArrayList{"RCPT TO:<dba@example.org>", "RCPT TO:<ops@example.org>"} << QStringList{refused.arg("dba@example.org", "550 no"), refused.arg("ops@example.org", "551 not here"), QStringLiteral("[ORCL] Couldn't send mail message! Response:No recipient was accepted")} << false;
        // What a stored address cannot smuggle into the dialogue (each control
        // character shows as a blank).
        QTest::newRow("address with a line break") << QByteArrayList{"220 hi", "250 ok", "250 ok", "250 ok", "354 go", "250 queued"} << QByteArrayList{"RCPT TO:<ops@example.org>"} << QStringList{QStringLiteral("[ORCL] Mail message not sent to \"dba@example.org>  RCPT " "TO:<spy@evil.org\": invalid mail address")} << true;
        // clang-format on
    }
    void refusedRecipientsAreSkipped()
    {
        QFETCH(QByteArrayList, script);
        QFETCH(QByteArrayList, rcpt);
        QFETCH(QStringList, lines);
        QFETCH(bool, delivered);
        // Only the line-break row needs a different record; it replaces the one init wrote before
        // the send, so init restores it for the next row.
        if (QByteArray(QTest::currentDataTag()).contains("line break"))
            MailFixture::WriteRecord({QStringLiteral("dba@example.org>\r\nRCPT TO:<spy@evil.org"),
                                      QStringLiteral("ops@example.org")});
        ScriptedSmtpPeer peer(script);
        QStringList logged;
        // Every line logged here, per-recipient refusals included, must be an error.
        for (const MailFixture::Line &line : Send(peer, 0)) {
            logged.append(line.text);
            QCOMPARE(line.kind, int(LOG_ERROR));
        }
        QCOMPARE(logged, lines);
        const QByteArrayList t = peer.Transcript();
        QByteArrayList sentTo;
        // Only RCPT commands are kept, so their number and order can be compared with the expected
        // recipients.
        for (const QByteArray &command : t)
            if (command.startsWith("RCPT"))
                sentTo.append(command);
        QCOMPARE(sentTo, rcpt);
        // DATA appears in the transcript exactly when the row expects the mail to be delivered,
        // and QUIT closes the session either way.
        QCOMPARE(t.contains("DATA"), delivered);
        QVERIFY(!t.isEmpty() && t.last() == "QUIT");
    }
};

DORVEX_TEST_MAIN(TestSmtpSession)
#include "test_smtp_session.moc"
