// Alerts on their way to webhooks: the bodies each format takes, the
// signature, the queue's retries and drops against a local HTTP receiver,
// and a receiver that never answers while the checks go on.

#include "HttpReceiver.h"
#include "core/channels/CKRVChannelDispatcher.h"
#include "core/channels/CKRVChannelPayload.h"
#include "core/channels/CKRVChannelQueue.h"
#include "core/folder/CKRVFolderSettings.h"
#include "core/mail/MailFixture.h"
#include "core/monitor/CKRVScheduler.h"
#include "core/storage/CKRVDvxArray.h"
#include "core/storage/CKRVLogger.h"
#include "support/ProbeFixture.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include <chrono>

using namespace std::chrono_literals;

namespace {
// A fixed firing outage alert; the start is a fixed UTC instant, so the expected ISO strings below
// hold on any machine.
CKRVChannelAlert DownAlert()
{
    CKRVChannelAlert alert;
    alert.description = QStringLiteral("PROD");
    alert.connect = QStringLiteral("PRODDB");
    alert.host = QStringLiteral("dbhost01");
    alert.labels = {{QStringLiteral("team"), QStringLiteral("dba-emea")}};
    alert.startsUtcMs = QDateTime(QDate(2026, 3, 2), QTime(22, 0), QTimeZone::utc()).toMSecsSinceEpoch();
    alert.errorCode = 12541;
    alert.reason = QStringLiteral("listener");
    alert.message = QStringLiteral("ORA-12541: TNS:no listener");
    alert.failures = 2;
    alert.monitor = QStringLiteral("watcher01");
    return alert;
}

// The channel name team-hook and the description PROD are what the retries test expects in its log
// line, "Alert about PROD to channel team-hook not delivered: ".
CKRVChannelQueue::Delivery To(const QString &url, const QByteArray &body)
{
    CKRVChannelQueue::Delivery delivery;
    delivery.channel = QStringLiteral("team-hook");
    delivery.description = QStringLiteral("PROD");
    delivery.url = QUrl(url);
    delivery.body = body;
    return delivery;
}

} // namespace

class TestChannelDelivery : public QObject {
    Q_OBJECT

private slots:
    // Checks the generic, Slack and Teams bodies built from the same alert, with no network
    // involved.
    void webhookBodies()
    {
        CKRVChannelAlert alert = DownAlert();
        const QJsonObject generic = QJsonDocument::fromJson(CKRVChannelPayload::Generic(alert)).object();
        QCOMPARE(generic.value("version").toInt(), 1);
        QCOMPARE(generic.value("status").toString(), QStringLiteral("firing"));
        QCOMPARE(generic.value("database").toString(), QStringLiteral("PROD"));
        QCOMPARE(generic.value("connect").toString(), QStringLiteral("PRODDB"));
        QCOMPARE(generic.value("host").toString(), QStringLiteral("dbhost01"));
        QCOMPARE(generic.value("labels").toObject().value("team").toString(), QStringLiteral("dba-emea"));
        QCOMPARE(generic.value("startsAt").toString(), QStringLiteral("2026-03-02T22:00:00.000Z"));
        // While firing, endsAt is present but null in the generic body.
        QVERIFY(generic.value("endsAt").isNull());
        QCOMPARE(generic.value("alertname").toString(), QStringLiteral("OracleDatabaseDown"));
        QCOMPARE(generic.value("errorCode").toInt(), 12541);
        QCOMPARE(generic.value("reason").toString(), QStringLiteral("listener"));
        QCOMPARE(generic.value("message").toString(), QStringLiteral("ORA-12541: TNS:no listener"));
        QCOMPARE(generic.value("failures").toInt(), 2);
        QCOMPARE(generic.value("monitor").toString(), QStringLiteral("watcher01"));

        alert.firing = false;
        // Start plus 90 000 ms, so endsAt reads 22:01:30.000Z against a 22:00:00.000Z start.
        alert.endsUtcMs = alert.startsUtcMs + 90 * 1000;
        const QJsonObject resolved = QJsonDocument::fromJson(CKRVChannelPayload::Generic(alert)).object();
        QCOMPARE(resolved.value("status").toString(), QStringLiteral("resolved"));
        QCOMPARE(resolved.value("endsAt").toString(), QStringLiteral("2026-03-02T22:01:30.000Z"));

        const QJsonObject slack = QJsonDocument::fromJson(CKRVChannelPayload::Slack(DownAlert())).object();
        // Slack's body carries the single key text, holding one human-readable line.
        QCOMPARE(slack.keys(), QStringList{QStringLiteral("text")});
        QVERIFY2(slack.value("text").toString().contains(
                     QLatin1String("Database PROD (PRODDB on dbhost01) is down: ORA-12541: TNS:no listener")),
                 qPrintable(slack.value("text").toString()));

        const QJsonObject teams = QJsonDocument::fromJson(CKRVChannelPayload::Teams(DownAlert())).object();
        QCOMPARE(teams.value("type").toString(), QStringLiteral("message"));
        // Teams expects a message whose first attachment holds an Adaptive Card, and the card's
        // first body block should name the database.
        const QJsonObject attachment = teams.value("attachments").toArray().at(0).toObject();
        QCOMPARE(attachment.value("contentType").toString(),
                 QStringLiteral("application/vnd.microsoft.card.adaptive"));
        const QJsonObject card = attachment.value("content").toObject();
        QCOMPARE(card.value("type").toString(), QStringLiteral("AdaptiveCard"));
        QVERIFY(!card.value("version").toString().isEmpty());
        const QJsonArray body = card.value("body").toArray();
        QCOMPARE(body.at(0).toObject().value("type").toString(), QStringLiteral("TextBlock"));
        QVERIFY(body.at(0).toObject().value("text").toString().contains(QLatin1String("PROD")));
    }

    // A change of what answered is an alert of its own name, told once and
    // ending by itself; an outage's class is a label Alertmanager routes on.
    void alertmanagerBodies()
    {
        // Alertmanager takes a JSON array of alerts, and a firing outage sends no endsAt.
        const QJsonObject down =
            QJsonDocument::fromJson(CKRVChannelPayload::Alertmanager(DownAlert())).array().at(0).toObject();
        QCOMPARE(down.value("labels").toObject().value("alertname").toString(),
                 QStringLiteral("OracleDatabaseDown"));
        QCOMPARE(down.value("labels").toObject().value("reason").toString(), QStringLiteral("listener"));
        QVERIFY(!down.contains("endsAt"));

        CKRVChannelAlert changed = DownAlert();
        changed.kind = QStringLiteral("OracleDatabaseRoleChanged");
        // With no reason the Alertmanager labels carry no reason key at all.
        changed.reason.clear();
        changed.errorCode = 0;
        changed.message =
            QStringLiteral("[PROD] Database PRODDB changed its role from PHYSICAL STANDBY to PRIMARY");
        // Five minutes after the start, so endsAt reads 22:05:00.000Z: the alert ends by itself.
        changed.endsUtcMs = changed.startsUtcMs + 5 * 60 * 1000;
        const QJsonObject role =
            QJsonDocument::fromJson(CKRVChannelPayload::Alertmanager(changed)).array().at(0).toObject();
        const QJsonObject labels = role.value("labels").toObject();
        QCOMPARE(labels.value("alertname").toString(), QStringLiteral("OracleDatabaseRoleChanged"));
        QVERIFY(!labels.contains("reason"));
        QCOMPARE(labels.value("database").toString(), QStringLiteral("PROD"));
        QCOMPARE(role.value("annotations").toObject().value("summary").toString(), changed.message);
        QCOMPARE(role.value("endsAt").toString(), QStringLiteral("2026-03-02T22:05:00.000Z"));
        // The generic body still says firing, because only the firing flag decides status, not
        // endsUtcMs.
        const QJsonObject generic = QJsonDocument::fromJson(CKRVChannelPayload::Generic(changed)).object();
        QCOMPARE(generic.value("alertname").toString(), QStringLiteral("OracleDatabaseRoleChanged"));
        QCOMPARE(generic.value("status").toString(), QStringLiteral("firing"));
        QCOMPARE(generic.value("message").toString(), changed.message);
    }

    void signature()
    {
        // RFC 4231's style of known answer, from an independent HMAC-SHA256.
        QCOMPARE(CKRVChannelPayload::Signature("The quick brown fox jumps over the lazy dog",
                                               QStringLiteral("key")),
                 QByteArray("sha256=f7bc83f430538424b13298e6aa6fb143ef4d59a14946175997479dbc2d1a3cd8"));

        // On the wire: the header signs exactly the body that arrived.
        HttpReceiver receiver;
        QVERIFY(receiver.Start());
        CKRVFolderSettings::Channel channel;
        channel.name = QStringLiteral("signed");
        channel.urls = {receiver.Url()};
        channel.secret = QStringLiteral("s3cret");
        // A queue of its own, not the shared instance, so this delivery does not mix with others.
        CKRVChannelQueue queue;
        for (const CKRVChannelQueue::Delivery &delivery :
             CKRVChannelDispatcher::DeliveriesFor(channel, DownAlert(), QString()))
            queue.Post(delivery);
        QTRY_COMPARE_WITH_TIMEOUT(receiver.requests.size(), 1, 30000);
        const HttpReceiver::Request &request = receiver.requests.constFirst();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.headers.value("content-type"), QByteArray("application/json"));
        // The signature is recomputed from the bytes that actually arrived, so the check holds for
        // whatever body the queue sent.
        QCOMPARE(request.headers.value("x-dorvex-signature"),
                 CKRVChannelPayload::Signature(request.body, QStringLiteral("s3cret")));
        QCOMPARE(request.Json().object().value("database").toString(), QStringLiteral("PROD"));
    }

    // Two alerts to one receiver that answers with the script's statuses:
    // which bodies it saw in order, and what the log says.
    void retries_data()
    {
        // Each row gives the statuses the receiver answers with, a pattern for the bodies in
        // arrival order, and the expected log piece.
        QTest::addColumn<QList<int>>("script");
        QTest::addColumn<QString>("seen");   // the bodies' order (a pattern): A first alert, B second
        QTest::addColumn<QString>("logged"); // a piece of the one log line, or empty for none

        // clang-format off
        QTest::newRow("accepted")              << QList<int>{}                   << "^AB$"       << "";
        // A's 503 is retried and accepted before B is sent, so B never overtakes A.
        QTest::newRow("503 retried, in order") << QList<int>{503}                << "^AAB$"      << "";
        // 429 and 502 are both retried: A is seen three times before B.
        QTest::newRow("429 retried")           << QList<int>{429, 502}           << "^AAAB$"     << "";
        // A 400 is not retried: A is dropped and logged once, and B follows.
        QTest::newRow("400 dropped, logged")   << QList<int>{400}                << "^AB$"       << "HTTP 400 Scripted";
        // With retry waits of 200, 400 and 800 ms against a 2 s budget, A is tried at most four
        // times; the 503s A leaves unused fall to B, hence B+.
        QTest::newRow("5xx until given up")    << QList<int>{503, 503, 503, 503} << "^A{2,4}B+$" << "HTTP 503 Scripted, given up after";
        // clang-format on
    }
    void retries()
    {
        QFETCH(QList<int>, script);
        QFETCH(QString, seen);
        QFETCH(QString, logged);

        HttpReceiver receiver;
        QVERIFY(receiver.Start());
        receiver.Script(script);
        MailFixture::LogLines log;
        CKRVChannelQueue queue;
        // 200, 400, 800 ms: the wait after a fourth failure would pass the
        // whole 2 s.
        queue.SetRetry(200ms, 2000ms);
        queue.Post(To(receiver.Url(), "A"));
        queue.Post(To(receiver.Url(), "B"));
        // Pending falls to 0 once each delivery has either been accepted or given up.
        QTRY_COMPARE_WITH_TIMEOUT(queue.Pending(), 0, 60000);
        QString order;
        for (const HttpReceiver::Request &request : std::as_const(receiver.requests))
            order += QString::fromLatin1(request.body);
        QVERIFY2(QRegularExpression(seen).match(order).hasMatch(), qPrintable(order));
        // Lets waiting events run before the log is read.
        QCoreApplication::processEvents();
        QStringList failures;
        // Only failure lines are counted, recognised by "not delivered".
        for (const QString &line : log.Texts()) {
            if (line.contains(QLatin1String("not delivered")))
                failures << line;
        }
        if (logged.isEmpty()) {
            QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
        } else {
            // A failure gives exactly one line, whatever the number of attempts.
            QCOMPARE(failures.size(), 1);
            QVERIFY2(failures.constFirst().startsWith(
                         QLatin1String("Alert about PROD to channel team-hook not delivered: ")),
                     qPrintable(failures.constFirst()));
            QVERIFY2(failures.constFirst().contains(logged), qPrintable(failures.constFirst()));
        }
    }

    // A receiver that takes the request and never answers: the checks go on
    // at their pace, another URL gets its alerts meanwhile, and the attempt
    // ends after its 10 s with one log line.
    void silentReceiverDelaysNothing()
    {
        HttpReceiver silent;
        HttpReceiver other;
        QVERIFY(silent.Start());
        QVERIFY(other.Start());
        // The silent receiver records each request and never answers.
        silent.SetSilent(true);

        ProbeFixture::UseSimulator();
        ProbeFixture::UseScenario(QStringLiteral("[ORCL]\nerror = 12541\n"));
        CKRVSettings::WriteInt(CKRVSettings::confirmFailures, 0);
        CKRVSettings::WriteInt(CKRVSettings::mailPolicy, 0);
        const QString folder = DorvexTest::UseRecordFolder(QStringLiteral("silent"));
        ProbeFixture::Store(folder, ProbeFixture::Record(QStringLiteral("ORCL"), QStringLiteral("ORCL"), 0));
        CKRVFolderSettings settings;
        CKRVFolderSettings::Channel hook;
        // One Channel value is appended, renamed, repointed and appended again, giving a channel
        // silent and a channel other.
        hook.name = QStringLiteral("silent");
        hook.urls = {silent.Url()};
        settings.channels << hook;
        hook.name = QStringLiteral("other");
        hook.urls = {other.Url()};
        settings.channels << hook;
        QVERIFY(settings.Save(folder));

        MailFixture::LogLines log;
        CKRVDvxArray list;
        list.LoadFolder(folder, false);
        CKRVScheduler scheduler(list);
        // The spy counts results across all three runs, so the wait below compares against the
        // running total i.
        QSignalSpy handled(&scheduler, &CKRVScheduler::resultHandled);
        QElapsedTimer clock;
        clock.start();
        // Every check mails and so posts (mailPolicy 0): three of them go
        // through while the first post to the silent receiver still hangs.
        for (int i = 1; i <= 3; ++i) {
            scheduler.Run();
            QTRY_COMPARE_WITH_TIMEOUT(handled.size(), i, 60000);
        }
        // The other receiver gets one post per check, three in all, while the silent one still
        // hangs.
        QTRY_COMPARE_WITH_TIMEOUT(other.requests.size(), 3, 30000);
        // Only a run that got this far within one attempt's time can assert that the silent
        // receiver has one request and no failure line yet; slower runs skip those checks.
        const bool beforeTimeout = clock.elapsed() < CKRVChannelQueue::kAttemptMs;
        if (beforeTimeout) {
            QCOMPARE(silent.requests.size(), 1);
            QVERIFY(!log.Texts().join(QLatin1Char('\n')).contains(QLatin1String("channel silent")));
        }
        // The silent one is let go after its attempt and tried again.
        QTRY_VERIFY_WITH_TIMEOUT(silent.requests.size() >= 2, 60000);
        // Stopping the shared queue without waiting gives up the hanging delivery, which should
        // then be logged as not delivered within 10 s.
        CKRVChannelQueue::Instance().Stop(QDeadlineTimer(0));
        QCoreApplication::processEvents();
        QTRY_VERIFY_WITH_TIMEOUT(
            log.Texts()
                .join(QLatin1Char('\n'))
                .contains(QLatin1String("Alert about ORCL to channel silent not delivered")),
            10000);
    }
};

DORVEX_TEST_MAIN(TestChannelDelivery)
#include "test_channel_delivery.moc"
