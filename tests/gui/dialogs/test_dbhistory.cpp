// The History tab of the property sheet on an empty and on a full history.

#include "core/history/CKRVHistoryStats.h"
#include "core/history/CKRVHistoryStore.h"
#include "gui/dialogs/CKRVDbHistory.h"
#include "support/DorvexTest.h"

#include <QAreaSeries>
#include <QBuffer>
#include <QChart>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QTableWidget>

namespace {

constexpr qint64 kMinuteMs = 60000;

// The log-on times drawn: the points of every piece of the line.
int Times(QChart *chart)
{
    int count = 0;
    for (QAbstractSeries *series : chart->series()) {
        if (auto *line = qobject_cast<QLineSeries *>(series))
            count += line->count();
    }
    return count;
}

// One line series per unbroken run of successful checks.
int Pieces(QChart *chart)
{
    int count = 0;
    for (QAbstractSeries *series : chart->series())
        count += qobject_cast<QLineSeries *>(series) ? 1 : 0;
    return count;
}

// One area series per outage, as fullHistory asserts.
int Shades(QChart *chart)
{
    int count = 0;
    for (QAbstractSeries *series : chart->series())
        count += qobject_cast<QAreaSeries *>(series) ? 1 : 0;
    return count;
}

} // namespace

class TestDbHistory : public QObject {
    Q_OBJECT

    QString m_path;
    qint64 m_now = 0;

private slots:
    void init()
    {
        // A fresh folder per test, so a history written by one test never reaches another.
        m_path = DorvexTest::MakeFolder(QStringLiteral("history")) + QStringLiteral("/history.sqlite");
        m_now = QDateTime::currentMSecsSinceEpoch();
    }

    void emptyHistory()
    {
        CKRVDbHistory page(m_path, QStringLiteral("PROD.dvx"), QStringLiteral("PROD"));
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QVERIFY(page.Checks().isEmpty());
        QCOMPARE(Times(page.Chart()), 0);
        QCOMPARE(page.findChild<QTableWidget *>("outageTable")->rowCount(), 0);
        QVERIFY(!page.findChild<QPushButton *>("exportButton")->isEnabled());
        QVERIFY(page.findChild<QLabel *>("uptimeLabel")->text().contains(QStringLiteral("24h: -")));
        // Switching to the 30-day range on an empty history still draws nothing.
        page.SetRange(2);
        QCOMPARE(Times(page.Chart()), 0);
    }

    void fullHistory_data()
    {
        QTest::addColumn<int>("range");
        QTest::addColumn<int>("checks");
        QTest::addColumn<int>("outages");
        // 30 days of 5-minute checks; two outages, 3 days and 20 days ago.
        // clang-format off
        QTest::newRow("24 hours") << 0 << 288          << 0;
        // Checks are 5 minutes apart, so a day holds 24*60/5 = 288 of them. For 7 days that is
        // 2016, with the oldest at 2016*5-1 = 10079 minutes ago, still inside 10080. For 30 days
        // the loop yields 8639 checks.
        QTest::newRow("7 days")   << 1 << 7 * 288      << 1;
        QTest::newRow("30 days")  << 2 << 30 * 288 - 1 << 2;
        // clang-format on
    }

    void fullHistory()
    {
        QFETCH(int, range);
        QFETCH(int, checks);
        QFETCH(int, outages);
        QList<CheckRecord> records;
        // i runs from 8639 down to 1, so the newest check is 4 minutes old.
        for (qint64 i = 30 * 288 - 1; i >= 1; --i) {
            CheckRecord r;
            r.fileName = QStringLiteral("PROD.dvx");
            r.description = QStringLiteral("PROD");
            // The extra minute keeps each range's oldest check just inside its window. For
            // example, i = 288 lands 1439 minutes ago, inside 24 hours.
            r.utcMs = m_now - i * 5 * kMinuteMs + kMinuteMs;
            // Six failures in a row about 3 and about 20 days ago.
            r.ok = !((i >= 865 && i <= 870) || (i >= 5761 && i <= 5766));
            r.elapsedMs = r.ok ? int(20 + i % 50) : 0;
            r.errorCode = r.ok ? 0 : 12541;
            records.append(r);
        }
        {
            CKRVHistoryStore store(m_path);
            QVERIFY(store.Open());
            QVERIFY(store.Append(records));
        }
        CKRVDbHistory page(m_path, QStringLiteral("PROD.dvx"), QStringLiteral("PROD"));
        page.resize(700, 500);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.findChild<QComboBox *>("rangeCombo")->setCurrentIndex(range);

        int ok = 0;
        for (const CheckRecord &c : page.Checks())
            ok += c.ok ? 1 : 0;
        QCOMPARE(page.Checks().size(), checks);
        // Only successful checks become points of the line; failures show as shades instead.
        QCOMPARE(Times(page.Chart()), ok);
        QCOMPARE(page.Outages().size(), outages);
        QCOMPARE(Shades(page.Chart()), outages);
        // Each run of failures breaks the line.
        QCOMPARE(Pieces(page.Chart()), outages + 1);
        QTableWidget *table = page.findChild<QTableWidget *>("outageTable");
        QCOMPARE(table->rowCount(), outages);
        if (outages > 0)
            QCOMPARE(table->item(0, 2)->text(), QStringLiteral("30 min"));
        QVERIFY(page.findChild<QPushButton *>("exportButton")->isEnabled());
        // No check in the last 24 hours failed, so the 24-hour uptime reads 100 % whatever range
        // is selected.
        QVERIFY2(page.findChild<QLabel *>("uptimeLabel")->text().contains(QStringLiteral("24h: 100.00 %")),
                 qPrintable(page.findChild<QLabel *>("uptimeLabel")->text()));
    }

    // The tab reads the history kept under the database's file name, and
    // its uptime is the figure the list's columns show: both count whole
    // UTC hours, so failures just before the 24-hour window's first hour
    // count for neither. Failures in a maintenance window count for
    // neither either.
    void uptimeAgreesWithColumns_data()
    {
        QTest::addColumn<bool>("planned");
        QTest::newRow("unplanned failures") << false;
        QTest::newRow("failures in a maintenance window") << true;
    }
    void uptimeAgreesWithColumns()
    {
        QFETCH(bool, planned);
        QList<CheckRecord> records;
        CKRVHistoryStats columns;
        // One check every 10 minutes from 1560 down to 10 minutes ago gives 156 checks. Those from
        // 1380 to 1500 minutes ago, 13 of them, fail.
        for (qint64 minutes = 26 * 60; minutes >= 10; minutes -= 10) {
            CheckRecord r;
            r.fileName = QStringLiteral("prod_db.dvx");
            r.description = QStringLiteral("prod_db");
            r.utcMs = m_now - minutes * kMinuteMs;
            r.ok = minutes < 23 * 60 || minutes > 25 * 60;
            r.elapsedMs = r.ok ? 30 : 0;
            r.planned = planned && !r.ok;
            records.append(r);
            // The column statistics get the same records and the same m_now, so both figures come
            // from identical input.
            columns.Add(r, m_now);
        }
        {
            CKRVHistoryStore store(m_path);
            QVERIFY(store.Open());
            QVERIFY(store.Append(records));
        }
        CKRVDbHistory page(m_path, QStringLiteral("prod_db.dvx"), QStringLiteral("Production"));
        const HistoryFigures figures = columns.Figures(QStringLiteral("prod_db.dvx"), m_now);
        const QString label = page.findChild<QLabel *>("uptimeLabel")->text();
        QVERIFY2(label.contains(QStringLiteral("24h: %1 %").arg(figures.uptime24h, 0, 'f', 2)),
                 qPrintable(label));
        QVERIFY2(label.contains(QStringLiteral("30d: %1 %").arg(figures.uptime30d, 0, 'f', 2)),
                 qPrintable(label));
        // Only checks younger than 1440 minutes fall in the default range, 1430 down to 10, which
        // is 143 checks.
        QCOMPARE(page.Checks().size(), 24 * 6 - 1);
        // Marked as planned, the failures leave the 30-day uptime at 100; unplanned, they lower
        // it.
        QCOMPARE(figures.uptime30d == 100.0, planned);
    }

    // Messages come from the server: quoting keeps them in one field, and
    // one that starts like a formula is not run by a spreadsheet.
    void csv()
    {
        CheckRecord a;
        a.utcMs = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC).toMSecsSinceEpoch();
        a.ok = false;
        a.errorCode = 12541;
        a.message = QStringLiteral("ORA-12541: \"no\" listener, really\nsecond line");
        a.host = QStringLiteral("db1");
        // b copies a's time and host, so the two rows differ only in status, elapsed time, code
        // and message.
        CheckRecord b = a;
        b.ok = true;
        b.elapsedMs = 42;
        b.errorCode = 0;
        b.message = QStringLiteral("=HYPERLINK(\"http://x\")");
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        CKRVDbHistory::WriteCsv(buffer, {a, b});
        // Rows end in CRLF, and the time is written in UTC with milliseconds. The first message
        // keeps its comma and newline inside one quoted field, with its quotes doubled. The
        // formula gets a leading apostrophe before quoting.
        QCOMPARE(QString::fromUtf8(buffer.data()),
                 QStringLiteral(
                     "time,ok,elapsedMs,errorCode,message,host\r\n"
                     "2026-01-02T03:04:05.000Z,0,0,12541,\"ORA-12541: \"\"no\"\" listener, really\nsecond "
                     "line\",db1\r\n"
                     "2026-01-02T03:04:05.000Z,1,42,0,\"'=HYPERLINK(\"\"http://x\"\")\",db1\r\n"));
    }
};

DORVEX_TEST_GUI_MAIN(TestDbHistory)
#include "test_dbhistory.moc"
