// Rows and statistics of a ping series, from scripted request results.
#include "core/nettools/CKRVPingSeries.h"
#include "support/DorvexTest.h"

namespace {

// One scripted step: a reply time in ms, or one of these.
constexpr int kTimeout = -1;
constexpr int kFailure = -2;
constexpr int kClear = -3;

PingResult Result(int step)
{
    PingResult result;
    if (step >= 0) {
        result.status = PingResult::Replied;
        result.rttMs = step;
        result.replyAddress = QHostAddress(QStringLiteral("10.1.2.3"));
    } else if (step == kTimeout) {
        result.status = PingResult::TimedOut;
    } else {
        result.status = PingResult::Failed;
        result.errorText = QStringLiteral("Cannot resolve db1: Name or service not known");
    }
    return result;
}

} // namespace

class TestPingSeries : public QObject {
    Q_OBJECT
private slots:
    void series_data();
    void series();
    void copyAndRestart();
};

void TestPingSeries::series_data()
{
    QTest::addColumn<QList<int>>("steps");
    QTest::addColumn<QStringList>("lastRow");
    QTest::addColumn<int>("rowCount");
    QTest::addColumn<int>("sentCount");
    QTest::addColumn<bool>("goesOn");

    const QString db = QStringLiteral("db1");
    const QString ip = QStringLiteral("10.1.2.3");
    // clang-format off
    QTest::newRow("fast reply counts as 10 ms")            << QList<int>{4}                            << QStringList{db, ip, "<10 ms", "Min: 10ms; Max: 10ms; Avg: 10ms, Timeout: 0"} << 1 << 1 << true;
    QTest::newRow("10 ms is shown as it is")               << QList<int>{10}                           << QStringList{db, ip, "10 ms", "Min: 10ms; Max: 10ms; Avg: 10ms, Timeout: 0"} << 1 << 1 << true;
    QTest::newRow("slow replies leave the minimum at 999") << QList<int>{1200, 1200}                   << QStringList{db, ip, "1200 ms", "Min: 999ms; Max: 1200ms; Avg: 1200ms, Timeout: 0"} << 2 << 2 << true;
    QTest::newRow("average rounds down")                   << QList<int>{20, 31}                       << QStringList{db, ip, "31 ms", "Min: 20ms; Max: 31ms; Avg: 25ms, Timeout: 0"} << 2 << 2 << true;
    QTest::newRow("three time-outs")                       << QList<int>{kTimeout, kTimeout, kTimeout} << QStringList{db, "0.0.0.0", "timeout", "Min: 999ms; Max: 10ms; Avg: 0ms, Timeout: 3"} << 3 << 3 << true;
    QTest::newRow("time-outs do not count in the average") << QList<int>{15, kTimeout, 25}             << QStringList{db, ip, "25 ms", "Min: 15ms; Max: 25ms; Avg: 20ms, Timeout: 1"} << 3 << 3 << true;
    QTest::newRow("clear keeps the statistics")            << QList<int>{20, kTimeout, kClear, 31}     << QStringList{db, ip, "31 ms", "Min: 20ms; Max: 31ms; Avg: 25ms, Timeout: 1"} << 1 << 3 << true;
    QTest::newRow("failure ends the series and says why")  << QList<int>{20, kFailure}                 << QStringList{db, "Unknown host", "???", "Cannot resolve db1: Name or service not known"} << 2 << 2 << false;
    // clang-format on
}

void TestPingSeries::series()
{
    QFETCH(QList<int>, steps);
    QFETCH(QStringList, lastRow);
    QFETCH(int, rowCount);
    QFETCH(int, sentCount);
    QFETCH(bool, goesOn);

    CKRVPingSeries series;
    series.Start();
    bool last = true;
    for (int step : steps) {
        if (step == kClear)
            series.Clear();
        else
            last = series.Add(Result(step), QStringLiteral("db1"));
    }
    QCOMPARE(last, goesOn);
    QCOMPARE(series.Rows().size(), rowCount);
    QCOMPARE(series.SentCount(), sentCount);
    const tagPINGROW &row = series.Rows().constLast();
    QCOMPARE((QStringList{row.hostName, row.ipAddress, row.rtt, row.summary}), lastRow);
}

void TestPingSeries::copyAndRestart()
{
    CKRVPingSeries series;
    series.Start();
    series.Add(Result(20), QStringLiteral("db1"), QStringLiteral("db1.example.com"));
    series.Add(Result(kTimeout), QStringLiteral("db1"));
    QCOMPARE(series.CopyText(),
             QStringLiteral(
                 "db1.example.com\t| 10.1.2.3\t| 20 ms\t| Min: 20ms; Max: 20ms; Avg: 20ms, Timeout: 0\r\n"
                 "db1\t| 0.0.0.0\t| timeout\t| Min: 20ms; Max: 20ms; Avg: 20ms, Timeout: 1\r\n"));

    series.Start();
    QVERIFY(series.Rows().isEmpty());
    QCOMPARE(series.CopyText(), QString());
    QCOMPARE(series.Summary(), QStringLiteral("Min: 999ms; Max: 10ms; Avg: 0ms, Timeout: 0"));
}

DORVEX_TEST_MAIN(TestPingSeries)
#include "test_pingseries.moc"
