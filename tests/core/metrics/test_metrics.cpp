#include "core/metrics/CKRVMetrics.h"
#include "support/DorvexTest.h"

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

        metrics.Retain({{QStringLiteral("PROD"), QStringLiteral("dbhost:1521/prod")}});
        const QByteArray text = metrics.Text();
        QVERIFY2(text.contains("dorvex_up{connect=\"dbhost:1521/prod\",database=\"PROD\"} 1"), text);
        QVERIFY2(!text.contains("PRODDB") && !text.contains("TEST"), text);

        metrics.Observe(QStringLiteral("TEST"), QStringLiteral("TESTDB"), true, 10, 4000);
        QVERIFY2(metrics.Text().contains(
                     "dorvex_checks_total{connect=\"TESTDB\",database=\"TEST\",result=\"ok\"} 1"),
                 metrics.Text());
    }
};

DORVEX_TEST_MAIN(TestMetrics)
#include "test_metrics.moc"
