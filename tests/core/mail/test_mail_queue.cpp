// The mail queue on its own: which mails are tried again and when, the order
// they go in, withdrawal, the bound and Stop() with mails waiting for their
// next try, against a scripted sender; and mails whose database is renamed
// or deleted while they wait, against the real SMTP server.

#include "MailFixture.h"
#include "SmtpTestServer.h"
#include "core/mail/CKRVMailQueue.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QSemaphore>

#include <atomic>
#include <limits>
#include <mutex>

namespace {

using Outcome = CKRVMailHandling::Outcome;
using std::chrono::milliseconds;

CKRVNotificationMail Mail(const QString &description, const QString &message = QStringLiteral("ORA-12541"))
{
    CKRVNotificationMail mail;
    mail.description = description;
    mail.dbName = description;
    mail.recipients = QStringList{QStringLiteral("dba@example.org")};
    mail.message = message;
    return mail;
}

// Answers each attempt with the next outcome scripted for its database
// (Accepted once the script is used up) and records the attempts in order,
// as "description:message".
class ScriptedSender {
public:
    void Script(const QString &description, const QList<Outcome> &outcomes)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_scripts[description] = outcomes;
    }

    Outcome operator()(const CKRVNotificationMail &mail)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_attempts << mail.description + QLatin1Char(':') + mail.message;
        QList<Outcome> &script = m_scripts[mail.description];
        if (script.isEmpty())
            return Outcome::Accepted;
        // The last outcome stands for every further attempt.
        return script.size() == 1 ? script.constFirst() : script.takeFirst();
    }

    QStringList Attempts() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_attempts;
    }

private:
    mutable std::mutex m_mutex;
    QHash<QString, QList<Outcome>> m_scripts;
    QStringList m_attempts;
};

// A queue whose mails go to sender, waiting wait after every failure; the
// failure counts the back-off is asked for are recorded.
struct Queue {
    explicit Queue(ScriptedSender &sender, milliseconds wait)
        : queue([&sender](const CKRVNotificationMail &mail) { return sender(mail); })
    {
        queue.SetBackoff([this, wait](int failures) {
            std::lock_guard<std::mutex> lock(mutex);
            backoffAsked << failures;
            return wait;
        });
    }

    QList<int> BackoffAsked()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return backoffAsked;
    }

    std::mutex mutex;
    QList<int> backoffAsked;
    CKRVMailQueue queue;
};

Outcome OutcomeOf(QChar c)
{
    return c == QLatin1Char('A')   ? Outcome::Accepted
           : c == QLatin1Char('T') ? Outcome::TryAgain
                                   : Outcome::Failed;
}

} // namespace

class TestMailQueue : public QObject {
    Q_OBJECT

    SmtpTestServer m_server;

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.Start(DorvexTest::MakeFolder(QStringLiteral("mailbox")), QString(), QString()),
                 "cannot start tests/core/mail/smtp_server.py: is python3-aiosmtpd installed?");
    }

    void retryDelay_data()
    {
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("minutes");
        // clang-format off
        QTest::newRow("first failure") << 1 << 1;
        QTest::newRow("second") << 2 << 2;
        QTest::newRow("third") << 3 << 4;
        QTest::newRow("fourth") << 4 << 8;
        QTest::newRow("fifth reaches the cap") << 5 << 15;
        QTest::newRow("sixth stays at the cap") << 6 << 15;
        QTest::newRow("a day of failures") << 100 << 15;
        QTest::newRow("no shift overflow") << std::numeric_limits<int>::max() << 15;
        // clang-format on
    }
    void retryDelay()
    {
        QFETCH(int, failures);
        QFETCH(int, minutes);
        QCOMPARE(CKRVMailQueue::RetryDelay(failures), std::chrono::minutes(minutes));
    }

    // What the sender answers, attempt after attempt ("A" accepted, "T" try
    // again, "F" failed for good), and what the queue makes of it.
    void triedAgainOnlyWhenWorthIt_data()
    {
        QTest::addColumn<QString>("outcomes");
        QTest::addColumn<bool>("retry");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<bool>("accepted");
        // clang-format off
        QTest::newRow("retried until accepted") << "TTA" << true << 3 << true;
        QTest::newRow("accepted at once") << "A" << true << 1 << true;
        QTest::newRow("refused for good is not retried") << "TF" << true << 2 << false;
        QTest::newRow("sent once: a failure is not retried") << "T" << false << 1 << false;
        QTest::newRow("sent once and accepted") << "A" << false << 1 << true;
        // clang-format on
    }
    void triedAgainOnlyWhenWorthIt()
    {
        QFETCH(QString, outcomes);
        QFETCH(bool, retry);
        QFETCH(int, attempts);
        QFETCH(bool, accepted);

        ScriptedSender sender;
        QList<Outcome> script;
        for (const QChar c : outcomes)
            script << OutcomeOf(c);
        sender.Script(QStringLiteral("ORCL"), script);
        Queue q(sender, milliseconds(20));
        MailFixture::Finishes finished(q.queue);
        MailFixture::LogLines logged;

        const quint64 id = q.queue.Enqueue(Mail(QStringLiteral("ORCL")), CKRVMailQueue::FailureMail, retry);
        QVERIFY(id != 0);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
        QCOMPARE(q.queue.Pending(), 0);
        QCOMPARE(sender.Attempts().size(), attempts);
        QCOMPARE(finished.at(0).id, id);
        QCOMPARE(finished.at(0).kind, int(CKRVMailQueue::FailureMail));
        QCOMPARE(finished.at(0).accepted, accepted);
        QCOMPARE(finished.at(0).acceptedAtUtcMs > 0, accepted);

        // The back-off is asked once per failure that is tried again, with
        // the failures so far, and each such failure says when it comes.
        QList<int> expectedBackoff;
        for (int failures = 1; failures < attempts; ++failures)
            expectedBackoff << failures;
        QCOMPARE(q.BackoffAsked(), expectedBackoff);
        QCOMPARE(logged.Texts().count(QStringLiteral("[ORCL] Mail message will be tried again in 1 s")),
                 qsizetype(attempts - 1));
        QTest::qWait(100);
        QCOMPARE(sender.Attempts().size(), attempts);
        QCOMPARE(finished.size(), 1);
    }

    // A later mail of a database waits behind its mail waiting for a try;
    // other databases' mails go meanwhile. One accepted mail tells that the
    // server takes mails again: the waiting one is tried at once, not after
    // its hour.
    void orderKeptPerDatabase()
    {
        ScriptedSender sender;
        sender.Script(QStringLiteral("ORCL"), {Outcome::TryAgain, Outcome::Accepted});
        Queue q(sender, std::chrono::hours(1));
        MailFixture::Finishes finished(q.queue);

        q.queue.Enqueue(Mail(QStringLiteral("ORCL"), QStringLiteral("down")), CKRVMailQueue::FailureMail,
                        true);
        QTRY_COMPARE(sender.Attempts().size(), 1);
        q.queue.Enqueue(Mail(QStringLiteral("ORCL"), QStringLiteral("up")), CKRVMailQueue::RecoveryMail,
                        true);
        QTest::qWait(100);
        QCOMPARE(sender.Attempts().size(), 1); // "up" stays behind "down"
        QCOMPARE(q.queue.Pending(), 2);

        q.queue.Enqueue(Mail(QStringLiteral("SALES"), QStringLiteral("down")));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 3, 10000);
        QCOMPARE(sender.Attempts(), (QStringList{QStringLiteral("ORCL:down"), QStringLiteral("SALES:down"),
                                                 QStringLiteral("ORCL:down"), QStringLiteral("ORCL:up")}));
        for (const MailFixture::Finishes::Finish &finish : std::as_const(finished.list))
            QVERIFY(finish.accepted);
    }

    // A withdrawn mail is dropped with a notice and never tried again; the
    // mail of its database that waited behind it goes at once.
    void withdrawnWhileWaiting()
    {
        ScriptedSender sender;
        sender.Script(QStringLiteral("ORCL"), {Outcome::TryAgain, Outcome::Accepted});
        Queue q(sender, std::chrono::hours(1));
        MailFixture::Finishes finished(q.queue);
        MailFixture::LogLines logged;

        const quint64 outage = q.queue.Enqueue(Mail(QStringLiteral("ORCL"), QStringLiteral("down")),
                                               CKRVMailQueue::FailureMail, true);
        QTRY_COMPARE(q.BackoffAsked().size(), 1);
        q.queue.Withdraw(outage);
        const quint64 recovery = q.queue.Enqueue(Mail(QStringLiteral("ORCL"), QStringLiteral("up")),
                                                 CKRVMailQueue::RecoveryMail, true);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 10000);

        QCOMPARE(sender.Attempts(), (QStringList{QStringLiteral("ORCL:down"), QStringLiteral("ORCL:up")}));
        QCOMPARE(finished.at(0).id, outage);
        QCOMPARE(finished.at(0).accepted, false);
        QCOMPARE(finished.at(1).id, recovery);
        QCOMPARE(finished.at(1).kind, int(CKRVMailQueue::RecoveryMail));
        QCOMPARE(finished.at(1).accepted, true);
        const QString notice = QStringLiteral(
            "Mail about ORCL not sent: the database was up again before the mail server took it");
        QCOMPARE(logged.Texts().count(notice), 1);
        for (const MailFixture::Line &line : logged.lines) {
            if (line.text == notice)
                QCOMPARE(line.kind, int(LOG_NOTICE));
        }
        QCOMPARE(q.queue.Pending(), 0);
    }

    // Mails waiting for their next try count against the bound: the oldest
    // goes first. Stop() tries every waiting mail once more within its
    // deadline and logs each one that did not go, once.
    void boundAndStopCountRetries()
    {
        ScriptedSender sender;
        Queue q(sender, std::chrono::hours(1));
        MailFixture::Finishes finished(q.queue);
        MailFixture::LogLines logged;
        QList<quint64> ids;
        for (int i = 0; i < CKRVMailQueue::kCapacity; ++i) {
            const QString name = QStringLiteral("DB%1").arg(i);
            sender.Script(name, {Outcome::TryAgain});
            ids << q.queue.Enqueue(Mail(name), CKRVMailQueue::FailureMail, true);
        }
        QTRY_COMPARE_WITH_TIMEOUT(q.BackoffAsked().size(), CKRVMailQueue::kCapacity, 30000);
        QCOMPARE(q.queue.Pending(), CKRVMailQueue::kCapacity);

        sender.Script(QStringLiteral("LAST"), {Outcome::TryAgain});
        q.queue.Enqueue(Mail(QStringLiteral("LAST")), CKRVMailQueue::FailureMail, true);
        QCOMPARE(q.queue.Pending(), CKRVMailQueue::kCapacity);
        QTRY_COMPARE(q.BackoffAsked().size(), CKRVMailQueue::kCapacity + 1);
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).id, ids.at(0));
        QVERIFY(logged.Texts().contains(QStringLiteral(
            "Mail about DB0 not sent: more than 1000 mails were waiting for the mail server")));

        QCoreApplication::processEvents();
        logged.lines.clear();
        const int attemptsBefore = int(sender.Attempts().size());
        QVERIFY(q.queue.Stop(QDeadlineTimer(20000)));
        QCOMPARE(q.queue.Pending(), 0);
        QCOMPARE(int(sender.Attempts().size()), attemptsBefore + CKRVMailQueue::kCapacity);
        QCOMPARE(q.BackoffAsked().size(), CKRVMailQueue::kCapacity + 1); // none asked while stopping
        QCoreApplication::processEvents();
        QCOMPARE(finished.size(), CKRVMailQueue::kCapacity + 1);
        const QStringList lines = logged.Texts();
        for (int i = 1; i < CKRVMailQueue::kCapacity; ++i)
            QCOMPARE(
                lines.count(
                    QStringLiteral("Mail about DB%1 not sent: dorvex stopped before the mail server took it")
                        .arg(i)),
                qsizetype(1));
        QCOMPARE(lines.count(QStringLiteral(
                     "Mail about LAST not sent: dorvex stopped before the mail server took it")),
                 qsizetype(1));
    }

    // A server that does not answer: Stop() ends at its deadline, logging the
    // mail being sent and the one waiting for its next try.
    void stopKeepsItsDeadline()
    {
        QSemaphore release;
        std::atomic<int> waiting{0};
        std::atomic<int> silent{0};
        CKRVMailQueue queue([&](const CKRVNotificationMail &mail) {
            if (mail.description == QLatin1String("WAITING")) {
                ++waiting;
                return Outcome::TryAgain;
            }
            ++silent;
            release.acquire(); // the silent server
            return Outcome::Accepted;
        });
        queue.SetBackoff([](int) { return milliseconds(std::chrono::hours(1)); });
        MailFixture::LogLines logged;
        queue.Enqueue(Mail(QStringLiteral("WAITING")), CKRVMailQueue::FailureMail, true);
        QTRY_COMPARE(waiting.load(), 1);
        queue.Enqueue(Mail(QStringLiteral("SILENT")), CKRVMailQueue::FailureMail, true);
        QTRY_COMPARE(silent.load(), 1);

        QElapsedTimer timer;
        timer.start();
        QVERIFY(!queue.Stop(QDeadlineTimer(300)));
        QVERIFY2(timer.elapsed() < 5000, "Stop() did not keep its deadline");
        QVERIFY(CKRVMailQueue::LeftBehind());
        QCOMPARE(waiting.load(), 1);
        QCoreApplication::processEvents();
        const QStringList lines = logged.Texts();
        for (const char *name : {"WAITING", "SILENT"})
            QCOMPARE(lines.count(QStringLiteral(
                                     "Mail about %1 not sent: dorvex stopped before the mail server took it")
                                     .arg(QLatin1String(name))),
                     qsizetype(1));

        release.release();
        QTRY_VERIFY(!CKRVMailQueue::LeftBehind());
    }

    // What a mail reads from its database's file is read when it is queued:
    // renamed, edited or deleted while the mail waits, it still goes to the
    // recipients it had, named as it was.
    void fileChangedWhileWaiting_data()
    {
        QTest::addColumn<QString>("change");
        // clang-format off
        QTest::newRow("renamed and given other recipients") << "rename";
        QTest::newRow("folder deleted") << "delete";
        // clang-format on
    }
    void fileChangedWhileWaiting()
    {
        QFETCH(QString, change);
        MailFixture::Configure(m_server.Port());
        MailFixture::WriteRecord({QStringLiteral("dba@example.org"), QStringLiteral("ops@example.org")});
        const QString path = CKRVDvxFile::PathFor(QStringLiteral("ORCL"));
        const QString folder = QFileInfo(path).absolutePath();
        const qsizetype before = m_server.Messages().size();

        QSemaphore gate;
        CKRVMailQueue queue([&gate](const CKRVNotificationMail &mail) {
            gate.acquire();
            return CKRVMailHandling::Send(mail);
        });
        MailFixture::Finishes finished(queue);
        MailFixture::LogLines logged;
        queue.Enqueue(path, QStringLiteral("ORA-12541: TNS:no listener"));
        QTRY_COMPARE(queue.Pending(), 1);

        if (change == QLatin1String("rename")) {
            const QString renamed = folder + QStringLiteral("/SALES.dvx");
            QVERIFY(QFile::rename(path, renamed));
            CKRVDvxFile record;
            QCOMPARE(record.Read(renamed), 0);
            record.recipients = {tagMAILADDRESS_INFO{QStringLiteral("new@example.org"), QString(), 0}};
            record.recipientCount = 1;
            QCOMPARE(record.Write(renamed), 0);
        } else {
            QVERIFY(QDir(folder).removeRecursively());
        }
        gate.release();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
        QVERIFY(finished.at(0).accepted);

        const QList<QJsonObject> messages = m_server.Messages();
        QCOMPARE(messages.size(), before + 1);
        const QJsonArray to = messages.last()["rcpt_tos"].toArray();
        QCOMPARE(to.size(), 2);
        QCOMPARE(to.at(0).toString(), QStringLiteral("dba@example.org"));
        QCOMPARE(to.at(1).toString(), QStringLiteral("ops@example.org"));
        QCOMPARE(messages.last()["body"].toString().trimmed(),
                 QStringLiteral("[ORCL] Database ORCL reports: ORA-12541: TNS:no listener"));
        QCoreApplication::processEvents();
        QVERIFY2(logged.lines.isEmpty(), qPrintable(logged.Texts().join(QLatin1Char('\n'))));
    }
};

DORVEX_TEST_MAIN(TestMailQueue)
#include "test_mail_queue.moc"
