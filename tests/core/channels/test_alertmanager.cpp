// Alerts to a real Alertmanager (Debian's prometheus-alertmanager), started
// on loopback with the test's own HTTP receiver as its webhook: a database
// goes down, the receiver gets its group firing, grouped by host; it comes
// back, the receiver gets it resolved; a switchover arrives as an alert of
// its own name. The README's route and inhibition
// example passes amtool check-config. Under CI a missing Alertmanager fails
// the test; elsewhere it is skipped.

#include "HttpReceiver.h"
#include "core/channels/CKRVChannelDispatcher.h"
#include "core/folder/CKRVFolderSettings.h"
#include "core/monitor/CKRVScheduler.h"
#include "core/storage/CKRVDvxArray.h"
#include "support/ProbeFixture.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {
// An empty result means the tool is not on the PATH; initTestCase and readmeExampleChecks both
// treat that as "not installed".
QString Tool(const QString &name)
{
    return QStandardPaths::findExecutable(name);
}

// Listening on port 0 lets the system pick a free port. The probe server closes when it goes out
// of scope, which releases the port before Alertmanager is told to bind it.
int FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The README's example, between its markers.
QString ReadmeExample()
{
    // DORVEX_SOURCE_DIR is joined to the file name by literal concatenation. A README that cannot
    // be opened gives an empty string, which readmeExampleChecks reports as a missing block.
    QFile readme(QStringLiteral(DORVEX_SOURCE_DIR "/README.md"));
    if (!readme.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(readme.readAll());
    // The lazy capture stops at the first closing fence after the marker, and DotMatchesEverything
    // lets it span lines. For "<!-- alertmanager-example -->\n```yaml\nroute: x\n```" it captures
    // "route: x\n".
    const QRegularExpression block(QStringLiteral("<!-- alertmanager-example -->\\s*```yaml\\n(.*?)```"),
                                   QRegularExpression::DotMatchesEverythingOption);
    // With no match, captured returns an empty string.
    return block.match(text).captured(1);
}
} // namespace

// All test functions share one Alertmanager process and one receiver, both started in
// initTestCase, so requests pile up across functions in slot order.
class TestAlertmanager : public QObject {
    Q_OBJECT

    QProcess m_alertmanager;
    // The webhook target Alertmanager posts to. Its requests are never cleared, which is why
    // switchoverIsItsOwnAlert filters by host, and why downThenUp can take the first notification
    // only because it runs first.
    HttpReceiver m_receiver;
    // Alertmanager's base URL, which the alerts are posted to. It is set in initTestCase and read
    // by ToAlertmanager, so it is empty until initialisation has run.
    QString m_url;

    // The notifications the receiver got, each the webhook's JSON object.
    QList<QJsonObject> Notifications() const
    {
        // A body that is not a JSON object yields an empty QJsonObject, so every request still
        // gives one entry.
        QList<QJsonObject> notifications;
        for (const HttpReceiver::Request &request : m_receiver.requests)
            notifications << request.Json().object();
        return notifications;
    }

    // A folder's settings with one channel: the test's Alertmanager.
    CKRVFolderSettings ToAlertmanager() const
    {
        // The channel's URL is Alertmanager itself, not the receiver; the receiver only sees what
        // Alertmanager forwards.
        CKRVFolderSettings settings;
        CKRVFolderSettings::Channel channel;
        channel.name = QStringLiteral("am");
        channel.type = CKRVFolderSettings::Channel::Alertmanager;
        channel.urls = {m_url};
        settings.channels << channel;
        return settings;
    }

    // The scenario is switched before Run so the simulator answers with it. The spy exists before
    // Run so the signal cannot be missed, and the wait allows 60 s for exactly one handled result.
    void RunCheck(CKRVScheduler &scheduler, const QString &scenario)
    {
        ProbeFixture::SwitchScenario(scenario);
        QSignalSpy handled(&scheduler, &CKRVScheduler::resultHandled);
        scheduler.Run();
        QVERIFY(QTest::qWaitFor([&] { return handled.count() == 1; }, 60000));
    }

private slots:
    void initTestCase()
    {
        // Under CI (the CI variable is non-empty) a missing binary fails the run; elsewhere the
        // whole case is skipped.
        if (Tool(QStringLiteral("prometheus-alertmanager")).isEmpty()) {
            if (!qEnvironmentVariableIsEmpty("CI"))
                QFAIL("prometheus-alertmanager is not installed (scripts/install-deps.sh installs it)");
            QSKIP("prometheus-alertmanager is not installed");
        }
        // The receiver must listen first, because its URL goes into the webhook configuration
        // written below.
        QVERIFY(m_receiver.Start());
        const QString home = DorvexTest::MakeFolder(QStringLiteral("alertmanager"));
        QFile config(home + QStringLiteral("/alertmanager.yml"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        // Grouping by host makes groupLabels carry the host. A 1 s wait and interval keep
        // notifications quick, send_resolved is needed for downThenUp's resolved notice, and a 1 h
        // repeat keeps repeats out of a test run.
        config.write(QStringLiteral("route:\n"
                                    "  receiver: hook\n"
                                    "  group_by: [host]\n"
                                    "  group_wait: 1s\n"
                                    "  group_interval: 1s\n"
                                    "  repeat_interval: 1h\n"
                                    "receivers:\n"
                                    "  - name: hook\n"
                                    "    webhook_configs:\n"
                                    "      - url: %1\n"
                                    "        send_resolved: true\n")
                         .arg(m_receiver.Url())
                         .toUtf8());
        config.close();
        const int port = FreePort();
        m_url = QStringLiteral("http://127.0.0.1:%1").arg(port);
        // Forwarding the error channel puts Alertmanager's own warnings into the test output.
        m_alertmanager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Storage goes into the test folder, and an empty cluster listen address turns off
        // Alertmanager's clustering, so a lone instance on loopback suffices.
        m_alertmanager.start(
            Tool(QStringLiteral("prometheus-alertmanager")),
            {QStringLiteral("--config.file=") + config.fileName(), QStringLiteral("--storage.path=") + home,
             QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(port),
             QStringLiteral("--cluster.listen-address="), QStringLiteral("--log.level=warn")});
        QVERIFY(m_alertmanager.waitForStarted());
        QNetworkAccessManager net;
        bool ready = false;
        // Polls /-/ready up to 300 times, each reply given up to 10 s and each failure followed by
        // 100 ms, so at least about 30 s of pauses pass before giving up.
        for (int i = 0; i < 300 && !ready; ++i) {
            QNetworkReply *reply = net.get(QNetworkRequest(QUrl(m_url + QStringLiteral("/-/ready"))));
            QVERIFY(QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000));
            ready = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
            reply->deleteLater();
            if (!ready)
                QTest::qWait(100);
        }
        QVERIFY2(ready, "Alertmanager did not become ready");
    }

    void cleanupTestCase()
    {
        // Terminate first, and kill only if it has not ended within 5 s.
        if (m_alertmanager.state() != QProcess::NotRunning) {
            m_alertmanager.terminate();
            if (!m_alertmanager.waitForFinished(5000))
                m_alertmanager.kill();
        }
    }

    void downThenUp()
    {
        ProbeFixture::UseSimulator();
        // The first scenario makes PROD fail with error 12541; the second lets it answer normally.
        const QString down = ProbeFixture::UseScenario(QStringLiteral("[PROD]\nerror = 12541\n"));
        const QString up = ProbeFixture::UseScenario(QStringLiteral("[PROD]\n"));
        // Both settings are written before the folder is loaded and the scheduler is built.
        CKRVSettings::WriteInt(CKRVSettings::confirmFailures, 0);
        CKRVSettings::WriteInt(CKRVSettings::mailPolicy, 1);
        const QString folder = DorvexTest::UseRecordFolder(QStringLiteral("dvx"));
        // The record's host, dbhost01, is what the grouping and the host label are checked against
        // below.
        ProbeFixture::Store(folder, ProbeFixture::Record(QStringLiteral("PROD"), QStringLiteral("PROD"), 0, 0,
                                                         QStringLiteral("dbhost01")));
        CKRVFolderSettings settings = ToAlertmanager();
        // Labels are keyed by the record's description, PROD, and should arrive as extra alert
        // labels.
        settings.labels.insert(QStringLiteral("PROD"),
                               {{QStringLiteral("team"), QStringLiteral("dba-emea")}});
        QVERIFY(settings.Save(folder));

        CKRVDvxArray list;
        list.LoadFolder(folder, false);
        CKRVScheduler scheduler(list);
        RunCheck(scheduler, down);
        QCOMPARE(list.At(0).status, STATUS_DOWN);
        // Alertmanager forwards only after its 1 s group wait, so the receiver is polled for up to
        // 60 s.
        QTRY_VERIFY_WITH_TIMEOUT(!m_receiver.requests.isEmpty(), 60000);
        const QJsonObject firing = Notifications().constFirst();
        QCOMPARE(firing.value("status").toString(), QStringLiteral("firing"));
        QCOMPARE(firing.value("groupLabels").toObject().value("host").toString(), QStringLiteral("dbhost01"));
        const QJsonArray alerts = firing.value("alerts").toArray();
        QCOMPARE(alerts.size(), 1);
        const QJsonObject labels = alerts.at(0).toObject().value("labels").toObject();
        QCOMPARE(labels.value("alertname").toString(), QStringLiteral("OracleDatabaseDown"));
        QCOMPARE(labels.value("database").toString(), QStringLiteral("PROD"));
        QCOMPARE(labels.value("connect").toString(), QStringLiteral("PROD"));
        QCOMPARE(labels.value("host").toString(), QStringLiteral("dbhost01"));
        QCOMPARE(labels.value("team").toString(), QStringLiteral("dba-emea"));
        QCOMPARE(labels.value("monitor").toString(), CKRVChannelDispatcher::MonitorName());
        // The test expects error 12541 to be classed as "listener", and the description annotation
        // to quote ORA-12541.
        QCOMPARE(labels.value("reason").toString(), QStringLiteral("listener"));
        QVERIFY(alerts.at(0)
                    .toObject()
                    .value("annotations")
                    .toObject()
                    .value("description")
                    .toString()
                    .contains(QLatin1String("ORA-12541")));
        // The dispatcher counts one alert firing until the database answers again.
        QCOMPARE(CKRVChannelDispatcher::Instance().FiringCount(), 1);

        RunCheck(scheduler, up);
        QCOMPARE(list.At(0).status, STATUS_UP);
        QCOMPARE(CKRVChannelDispatcher::Instance().FiringCount(), 0);
        // Later notifications may arrive for the group, so the test polls until the last one is
        // the resolved notice.
        QTRY_VERIFY_WITH_TIMEOUT(
            Notifications().constLast().value("status").toString() == QLatin1String("resolved"), 60000);
        const QJsonObject resolved = Notifications().constLast();
        QCOMPARE(
            resolved.value("alerts").toArray().at(0).toObject().value("labels").toObject().value("database"),
            QJsonValue(QStringLiteral("PROD")));
        // The same labels as the alert that fired, or Alertmanager would
        // keep that one firing.
        QCOMPARE(
            resolved.value("alerts").toArray().at(0).toObject().value("labels").toObject().value("reason"),
            QJsonValue(QStringLiteral("listener")));
    }

    // A switchover is an alert of its own name, sent once: the receiver gets
    // it firing, and nothing repeats it.
    void switchoverIsItsOwnAlert()
    {
        // The role moves from PHYSICAL STANDBY (mounted) to PRIMARY between two checks on host
        // dbhost02.
        ProbeFixture::UseSimulator();
        const QString standby = ProbeFixture::UseScenario(
            QStringLiteral("[SALES]\nrole = PHYSICAL STANDBY\nopenmode = MOUNTED\n"));
        const QString primary = ProbeFixture::UseScenario(QStringLiteral("[SALES]\nrole = PRIMARY\n"));
        const QString folder = DorvexTest::UseRecordFolder(QStringLiteral("roles"));
        ProbeFixture::Store(folder, ProbeFixture::Record(QStringLiteral("SALES"), QStringLiteral("SALES"), 0,
                                                         0, QStringLiteral("dbhost02")));
        QVERIFY(ToAlertmanager().Save(folder));

        CKRVDvxArray list;
        list.LoadFolder(folder, false);
        CKRVScheduler scheduler(list);
        RunCheck(scheduler, standby);
        RunCheck(scheduler, primary);
        QCOMPARE(list.At(0).status, STATUS_UP);
        // Both checks end UP, and the role change leaves nothing counted as firing.
        QCOMPARE(CKRVChannelDispatcher::Instance().FiringCount(), 0);
        // Finds the first alert of the first notification grouped under dbhost02, or an empty
        // object when none has arrived yet; the inner loop returns on its first element.
        const auto roleAlert = [this]() -> QJsonObject {
            for (const QJsonObject &notification : Notifications()) {
                if (notification.value("groupLabels").toObject().value("host").toString() != "dbhost02")
                    continue;
                for (const QJsonValue &alert : notification.value("alerts").toArray())
                    return alert.toObject();
            }
            return {};
        };
        QTRY_VERIFY_WITH_TIMEOUT(!roleAlert().isEmpty(), 60000);
        const QJsonObject alert = roleAlert();
        QCOMPARE(alert.value("status").toString(), QStringLiteral("firing"));
        const QJsonObject labels = alert.value("labels").toObject();
        QCOMPARE(labels.value("alertname").toString(), QStringLiteral("OracleDatabaseRoleChanged"));
        QCOMPARE(labels.value("database").toString(), QStringLiteral("SALES"));
        // On failure the summary itself is printed, so a reworded message shows what was actually
        // sent.
        QVERIFY2(alert.value("annotations")
                     .toObject()
                     .value("summary")
                     .toString()
                     .contains(QLatin1String("changed its role from PHYSICAL STANDBY to PRIMARY")),
                 qPrintable(alert.value("annotations").toObject().value("summary").toString()));
    }

    void readmeExampleChecks()
    {
        const QString amtool = Tool(QStringLiteral("amtool"));
        // Without amtool the README check is skipped, even under CI.
        if (amtool.isEmpty())
            QSKIP("amtool is not installed");
        const QString example = ReadmeExample();
        QVERIFY2(!example.isEmpty(), "README.md has no <!-- alertmanager-example --> block");
        QFile file(DorvexTest::MakeFolder(QStringLiteral("readme")) + QStringLiteral("/alertmanager.yml"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(example.toUtf8());
        file.close();
        QProcess check;
        check.setProcessChannelMode(QProcess::MergedChannels);
        // amtool's output is merged into one channel and printed if check-config exits with
        // anything but 0.
        check.start(amtool, {QStringLiteral("check-config"), file.fileName()});
        QVERIFY(check.waitForFinished(60000));
        QVERIFY2(check.exitCode() == 0, check.readAll().constData());
    }
};

DORVEX_TEST_MAIN(TestAlertmanager)
#include "test_alertmanager.moc"
