// Rows and statistics of a ping series, from scripted request results.
#include "core/nettools/CKRVPingSeries.h"
#include "support/DorvexTest.h"

namespace {

// One scripted step: a reply time in microseconds, or one of these.
constexpr int kTimeout = -1;
constexpr int kFailure = -2;
constexpr int kClear = -3;

// Turns one scripted step into a request result. A non-negative step is a reply, with its time
// kept in microseconds and also cut to whole milliseconds. kTimeout gives a time-out. Any other
// negative value, kFailure included, gives a failure with a resolver message. kClear never reaches
// this function, because series() handles it itself.
PingResult Result(int step)
{
    PingResult result;
    if (step >= 0) {
        result.status = PingResult::Replied;
        result.rttUs = step;
        // Integer division truncates: 1200400 gives 1200 and 230 gives 0.
        result.rttMs = step / 1000;
        result.replyAddress = QHostAddress(QStringLiteral("10.1.2.3"));
    } else if (step == kTimeout) {
        result.status = PingResult::TimedOut;
    } else {
        result.status = PingResult::Failed;
        // This text comes back as the summary field of the failure's row.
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
    QTest::newRow("LAN reply in fractions of a ms")        << QList<int>{230}                            << QStringList{db, ip, "0.23 ms", "Min: 0.23 ms; Max: 0.23 ms; Avg: 0.23 ms, Timeout: 0"}  << 1 << 1 << true;
    QTest::newRow("just under 10 ms keeps decimals")       << QList<int>{9994}                           << QStringList{db, ip, "9.99 ms", "Min: 9.99 ms; Max: 9.99 ms; Avg: 9.99 ms, Timeout: 0"}  << 1 << 1 << true;
    // Below 10 ms two decimals are shown, from 10 ms up whole milliseconds: the average of 10 and
    // 1200.4 ms is 605.2, shown as 605 ms.
    QTest::newRow("10 ms and over in whole ms")            << QList<int>{10000, 1200400}                 << QStringList{db, ip, "1200 ms", "Min: 10 ms; Max: 1200 ms; Avg: 605 ms, Timeout: 0"}     << 2 << 2 << true;
    // The average of 1.5 and 20 ms is 10.75, shown as 10 ms, so whole-millisecond values are cut,
    // not rounded.
    QTest::newRow("minimum and average below 10 ms")       << QList<int>{1500, 20000}                    << QStringList{db, ip, "20 ms", "Min: 1.50 ms; Max: 20 ms; Avg: 10 ms, Timeout: 0"}        << 2 << 2 << true;
    QTest::newRow("nothing answered: no min or max")       << QList<int>{kTimeout, kTimeout, kTimeout}   << QStringList{db, "0.0.0.0", "timeout", "Timeout: 3"}                                     << 3 << 3 << true;
    QTest::newRow("time-outs do not count in the average") << QList<int>{15000, kTimeout, 25000}         << QStringList{db, ip, "25 ms", "Min: 15 ms; Max: 25 ms; Avg: 20 ms, Timeout: 1"}          << 3 << 3 << true;
    // Clear drops the two rows but keeps the statistics and the sent count. After the 31 ms reply
    // there is one row and three sent, and the average of 20 and 31 is 25.5, shown as 25. The
    // earlier time-out still counts.
    QTest::newRow("clear keeps the statistics")            << QList<int>{20000, kTimeout, kClear, 31000} << QStringList{db, ip, "31 ms", "Min: 20 ms; Max: 31 ms; Avg: 25 ms, Timeout: 1"}          << 1 << 3 << true;
    QTest::newRow("failure ends the series and says why")  << QList<int>{20000, kFailure}                << QStringList{db, "Unknown host", "???", "Cannot resolve db1: Name or service not known"} << 2 << 2 << false;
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
    // constLast needs at least one row; every data row ends with an Add after any Clear.
    const tagPINGROW &row = series.Rows().constLast();
    QCOMPARE((QStringList{row.hostName, row.ipAddress, row.rtt, row.summary}), lastRow);
}

void TestPingSeries::copyAndRestart()
{
    CKRVPingSeries series;
    series.Start();
    // The third argument replaces the host name in this row only; the next row, added without it,
    // shows db1.
    series.Add(Result(20000), QStringLiteral("db1"), QStringLiteral("db1.example.com"));
    series.Add(Result(kTimeout), QStringLiteral("db1"));
    // Fields are joined by a tab and "| ", and each row ends in CRLF. The second row's summary
    // keeps the first reply's figures and adds one time-out.
    QCOMPARE(series.CopyText(),
             QStringLiteral(
                 "db1.example.com\t| 10.1.2.3\t| 20 ms\t| Min: 20 ms; Max: 20 ms; Avg: 20 ms, Timeout: 0\r\n"
                 "db1\t| 0.0.0.0\t| timeout\t| Min: 20 ms; Max: 20 ms; Avg: 20 ms, Timeout: 1\r\n"));

    // A second Start empties rows and statistics alike, so the copy text is empty and the summary
    // falls back to the form used when nothing replied.
    series.Start();
    QVERIFY(series.Rows().isEmpty());
    QCOMPARE(series.CopyText(), QString());
    QCOMPARE(series.Summary(), QStringLiteral("Timeout: 0"));
}

DORVEX_TEST_MAIN(TestPingSeries)
#include "test_pingseries.moc"
