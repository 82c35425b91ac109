#include "core/metrics/CKRVMetrics.h"
#include "core/probe/CKRVFailureClass.h"
#include "support/DorvexTest.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTcpSocket>

#include <memory>
#include <vector>

namespace {

// One GET /metrics within budget, as a scraper with that time-out does it;
// empty when it did not come in time.
QByteArray Scrape(int port, QDeadlineTimer budget)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    if (!socket.waitForConnected(int(budget.remainingTime())))
        return {};
    socket.write("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    while (socket.state() == QAbstractSocket::ConnectedState && !budget.hasExpired()) {
        socket.waitForReadyRead(int(qMax<qint64>(1, budget.remainingTime())));
        answer += socket.readAll();
    }
    answer += socket.readAll();
    return socket.state() == QAbstractSocket::ConnectedState ? QByteArray() : answer;
}

// The failed checks' line of one database and reason, with its count.
QByteArray Failed(const char *database, const char *connect, const QString &reason, int count)
{
    return QStringLiteral(
               "dorvex_checks_total{connect=\"%1\",database=\"%2\",reason=\"%3\",result=\"failed\"} %4")
        .arg(QLatin1String(connect), QLatin1String(database), reason)
        .arg(count)
        .toUtf8();
}

} // namespace

class TestMetrics : public QObject {
    Q_OBJECT
private slots:
    // A database that left the list, or moved to another connect
    // identifier, leaves the scrape with all its series; one that comes back
    // starts counting afresh.
    void retainDropsWhatIsNoLongerListed()
    {
        CKRVMetrics metrics;
        metrics.Observe(QStringLiteral("PROD"), QStringLiteral("PRODDB"), true, 40, 1000);
        metrics.Observe(QStringLiteral("PROD"), QStringLiteral("PRODDB"), false, 0, 2000);
        metrics.Observe(QStringLiteral("TEST"), QStringLiteral("TESTDB"), true, 10, 2000);
        metrics.Observe(QStringLiteral("PROD"), QStringLiteral("dbhost:1521/prod"), true, 30, 3000);
        metrics.SetMaintenance(QStringLiteral("PROD"), QStringLiteral("PRODDB"), true);

        metrics.Retain({{QStringLiteral("PROD"), QStringLiteral("dbhost:1521/prod")}});
        const QByteArray text = metrics.Text();
        QVERIFY2(text.contains("dorvex_up{connect=\"dbhost:1521/prod\",database=\"PROD\"} 1"), text);
        QVERIFY2(!text.contains("PRODDB") && !text.contains("TEST"), text);

        metrics.Observe(QStringLiteral("TEST"), QStringLiteral("TESTDB"), true, 10, 4000);
        QVERIFY2(metrics.Text().contains(
                     "dorvex_checks_total{connect=\"TESTDB\",database=\"TEST\",result=\"ok\"} 1"),
                 metrics.Text());
    }

    // Every result is counted from a database's first check on, each
    // failure under its reason, those not seen yet at 0: increase() sees the
    // first failure of a reason, and a failure ratio is 0 before it rather
    // than absent. A failure without a known reason counts as "other".
    void everyResultFromTheFirstCheck()
    {
        CKRVMetrics metrics;
        metrics.Observe(QStringLiteral("PROD"), QStringLiteral("PRODDB"), true, 40, 1000);
        QByteArray text = metrics.Text();
        QVERIFY2(text.contains("dorvex_checks_total{connect=\"PRODDB\",database=\"PROD\",result=\"ok\"} 1"),
                 text);
        for (const QString &reason : CKRVFailureClass::Names())
            QVERIFY2(text.contains(Failed("PROD", "PRODDB", reason, 0)), text);
        metrics.Observe(QStringLiteral("PROD"), QStringLiteral("PRODDB"), false, 0, 2000,
                        QStringLiteral("listener"));
        metrics.Observe(QStringLiteral("PROD"), QStringLiteral("PRODDB"), false, 0, 3000,
                        QStringLiteral("listener"));
        metrics.Observe(QStringLiteral("PROD"), QStringLiteral("PRODDB"), false, 0, 4000,
                        QStringLiteral("account"));
        metrics.Observe(QStringLiteral("PROD"), QStringLiteral("PRODDB"), false, 0, 5000);
        text = metrics.Text();
        QVERIFY2(text.contains("dorvex_checks_total{connect=\"PRODDB\",database=\"PROD\",result=\"ok\"} 1"),
                 text);
        QVERIFY2(text.contains(Failed("PROD", "PRODDB", "listener", 2)), text);
        QVERIFY2(text.contains(Failed("PROD", "PRODDB", "account", 1)), text);
        QVERIFY2(text.contains(Failed("PROD", "PRODDB", "other", 1)), text);
        QVERIFY2(text.contains(Failed("PROD", "PRODDB", "timeout", 0)), text);
        QVERIFY2(text.contains("dorvex_up{connect=\"PRODDB\",database=\"PROD\"} 0"), text);
    }

    // dorvex_maintenance comes with a database's first check, at 0, and
    // says whether it is in a window from then on; a database without
    // series gets none from it.
    void maintenanceFromTheFirstCheck()
    {
        CKRVMetrics metrics;
        metrics.SetMaintenance(QStringLiteral("PROD"), QStringLiteral("PRODDB"), true);
        QVERIFY2(!metrics.Text().contains("dorvex_maintenance{"), metrics.Text());
        metrics.Observe(QStringLiteral("PROD"), QStringLiteral("PRODDB"), true, 40, 1000);
        const QByteArray line = "dorvex_maintenance{connect=\"PRODDB\",database=\"PROD\"} ";
        QVERIFY2(metrics.Text().contains(line + '0'), metrics.Text());
        metrics.SetMaintenance(QStringLiteral("PROD"), QStringLiteral("PRODDB"), true);
        metrics.SetMaintenance(QStringLiteral("NONE"), QStringLiteral("NONE"), true);
        QVERIFY2(metrics.Text().contains(line + '1'), metrics.Text());
        QVERIFY2(!metrics.Text().contains("NONE"), metrics.Text());
        metrics.SetMaintenance(QStringLiteral("PROD"), QStringLiteral("PRODDB"), false);
        QVERIFY2(metrics.Text().contains(line + '0'), metrics.Text());
    }

    // A disabled database is checked no more: its series leave the scrape,
    // so an alert on its last dorvex_up resolves. Its next check, once it
    // is enabled, brings them back from 0.
    void forgottenWhenDisabled()
    {
        CKRVMetrics metrics;
        metrics.Observe(QStringLiteral("PROD"), QStringLiteral("PRODDB"), false, 0, 1000);
        metrics.Observe(QStringLiteral("TEST"), QStringLiteral("TESTDB"), true, 10, 1000);
        metrics.Forget(QStringLiteral("PROD"), QStringLiteral("PRODDB"));
        metrics.Forget(QStringLiteral("NONE"), QStringLiteral("NONE"));
        QByteArray text = metrics.Text();
        QVERIFY2(!text.contains("PROD"), text);
        QVERIFY2(text.contains("dorvex_up{connect=\"TESTDB\",database=\"TEST\"} 1"), text);

        metrics.Observe(QStringLiteral("PROD"), QStringLiteral("PRODDB"), true, 20, 2000);
        text = metrics.Text();
        QVERIFY2(text.contains(Failed("PROD", "PRODDB", "other", 0)), text);
        QVERIFY2(text.contains("dorvex_up{connect=\"PRODDB\",database=\"PROD\"} 1"), text);
    }

    // The info series carries the host, what answered last and the
    // database's labels, once: a switchover or other labels replace it, and
    // it leaves with the database. The other series keep their two labels.
    void infoCarriesTheLabels()
    {
        CKRVMetrics metrics;
        metrics.SetInfo(QStringLiteral("PROD"), QStringLiteral("PRODDB"), QStringLiteral("dbhost01"), {}, {},
                        {});
        QVERIFY2(!metrics.Text().contains("dorvex_database_info{"), metrics.Text());
        metrics.Observe(QStringLiteral("PROD"), QStringLiteral("PRODDB"), true, 40, 1000);
        metrics.SetInfo(QStringLiteral("PROD"), QStringLiteral("PRODDB"), QStringLiteral("dbhost01"),
                        QStringLiteral("prod1"), QStringLiteral("PRIMARY"),
                        {{QStringLiteral("team"), QStringLiteral("dba-emea")}});
        QByteArray text = metrics.Text();
        QVERIFY2(text.contains("dorvex_database_info{connect=\"PRODDB\",database=\"PROD\",host=\"dbhost01\","
                               "instance=\"prod1\",role=\"PRIMARY\",team=\"dba-emea\"} 1"),
                 text);
        QVERIFY2(text.contains("dorvex_up{connect=\"PRODDB\",database=\"PROD\"} 1"), text);

        metrics.SetInfo(QStringLiteral("PROD"), QStringLiteral("PRODDB"), QStringLiteral("dbhost02"),
                        QStringLiteral("prod2"), QStringLiteral("PHYSICAL STANDBY"),
                        {{QStringLiteral("env"), QStringLiteral("prod")}});
        text = metrics.Text();
        QCOMPARE(text.count("dorvex_database_info{"), 1);
        QVERIFY2(text.contains("dorvex_database_info{connect=\"PRODDB\",database=\"PROD\",env=\"prod\","
                               "host=\"dbhost02\",instance=\"prod2\",role=\"PHYSICAL STANDBY\"} 1"),
                 text);

        metrics.Forget(QStringLiteral("PROD"), QStringLiteral("PRODDB"));
        QVERIFY2(!metrics.Text().contains("dorvex_database_info{"), metrics.Text());
    }

    void idleConnections_data()
    {
        QTest::addColumn<int>("idle");
        // clang-format off
        QTest::newRow("two")                   << 2;
        QTest::newRow("more than its threads") << CKRVMetrics::kListenerThreads + 4;
        // clang-format on
    }

    // Connections that never send a request (a port scanner, a proxy's
    // spares) do not stall a scrape past Prometheus's default time-out.
    void idleConnections()
    {
        QFETCH(int, idle);
        CKRVMetrics metrics;
        QString error;
        QVERIFY2(metrics.Listen(QStringLiteral("127.0.0.1:0"), &error), qPrintable(error));
        metrics.SetMonitoredDatabases(7);
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        for (int i = 0; i < idle; ++i) {
            sockets.push_back(std::make_unique<QTcpSocket>());
            sockets.back()->connectToHost(QHostAddress::LocalHost, quint16(metrics.Port()));
            QVERIFY(sockets.back()->waitForConnected(5000));
        }
        // Let the listener take them up before the scrape comes.
        QTest::qWait(200);
        QElapsedTimer took;
        took.start();
        const QByteArray answer = Scrape(metrics.Port(), QDeadlineTimer(10000));
        QVERIFY2(
            answer.startsWith("HTTP/1.1 200"),
            qPrintable(QStringLiteral("after %1 ms: %2").arg(took.elapsed()).arg(QString::fromUtf8(answer))));
        QVERIFY2(answer.contains("dorvex_monitored_databases 7"), answer.constData());
    }
};

DORVEX_TEST_MAIN(TestMetrics)
#include "test_metrics.moc"
