// The network tools window driven through its widgets: both pages, Enter,
// closing while tnsping runs, and ping series with scripted results.
#include "gui/tools/CKRVNetworkTools.h"
#include "gui/tools/CKRVPingPage.h"
#include "gui/tools/CKRVTnsPing.h"
#include "support/DorvexTest.h"
#include "support/StandInTnsping.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QMutex>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

#include <cerrno>
#include <csignal>

namespace {

// Clicks OK on the next message box and keeps its text.
void AnswerMessageBox(QString *text)
{
    // Polled every 10 ms rather than tied to a signal: the box is opened inside a modal loop that
    // the caller's following key or click starts. This must therefore be armed first, and it finds
    // the box from within that loop's event processing.
    auto *poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, text] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            *text = box->text();
            box->accept();
            // deleteLater rather than delete, because this runs inside the timer's own timeout
            // slot. Only the first box found is answered; the timer goes away after it.
            poll->deleteLater();
        }
    });
    poll->start();
}

// Results handed out in order, one per request; remembers each request.
struct ScriptedPing {
    // Guards every field, because operator() runs on the page's request thread while the test
    // reads Stopped() and Calls() on the GUI thread.
    QMutex mutex;
    // Taken from the front, one per request; once it is empty a request gets a default PingResult.
    QList<PingResult> results;
    // One entry per request whatever its outcome, so its size is the number of calls and its
    // values are the time-outs the page passed.
    QList<int> timeouts;
    // How long each request seems to wait for an answer; 0 answers at once.
    int sleepMs = 0;
    int stopped = 0; // requests that ended early because the page said stop

    // Waits like a request that gets no answer yet, and ends early on stop.
    PingResult operator()(int timeoutMs, const std::atomic_bool &stop)
    {
        // The wait checks the stop flag every 5 ms, so a stop is seen within about 5 ms rather
        // than after all of sleepMs. For example, with sleepMs 1500 and a stop after 200 ms, the
        // loop ends at about 205 ms.
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < sleepMs && !stop.load())
            QThread::msleep(5);
        // Locked only after the wait, so the GUI thread's Stopped() and Calls() are not held up
        // for the whole sleep.
        QMutexLocker lock(&mutex);
        timeouts << timeoutMs;
        // A stop that came before or during the wait gives an ECANCELED result and takes no
        // scripted result, so the next request still gets it. In pingStaysResponsive two requests
        // are stopped this way and the third still receives Reply(1200).
        if (stop.load()) {
            ++stopped;
            PingResult result;
            result.errorCode = ECANCELED;
            return result;
        }
        return results.isEmpty() ? PingResult() : results.takeFirst();
    }
    int Stopped()
    {
        QMutexLocker lock(&mutex);
        return stopped;
    }
    int Calls()
    {
        QMutexLocker lock(&mutex);
        return timeouts.size();
    }
};

PingResult Reply(int ms)
{
    PingResult result;
    result.status = PingResult::Replied;
    result.rttMs = ms;
    result.rttUs = qint64(ms) * 1000;
    result.replyAddress = QHostAddress(QStringLiteral("127.0.0.1"));
    return result;
}

// Only the status is set; nothing else tells a time-out apart.
PingResult TimedOut()
{
    PingResult result;
    result.status = PingResult::TimedOut;
    return result;
}

// Sets no status, only errorText. pingScriptedSeries shows that such a result ends the series and
// puts the text in the last column.
PingResult Refused()
{
    PingResult result;
    result.errorText = QStringLiteral("Ping is not allowed: reason in words");
    return result;
}

// A cell without an item becomes an empty string, so whole rows can be compared even where the
// page left a cell unset.
QStringList Row(const QTableWidget *list, int row)
{
    QStringList cells;
    for (int column = 0; column < list->columnCount(); ++column)
        cells << (list->item(row, column) ? list->item(row, column)->text() : QString());
    return cells;
}

} // namespace

class TestNetworkTools : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void window();
    void tnsPingOutput_data();
    void tnsPingOutput();
    void tnsPingRunningState();
    void tnsPingRefusals();
    void closingStopsTnsPing();
    void pingLoopback();
    void pingScriptedSeries();
    void pingClearAndCopy();
    void pingStaysResponsive();
    void pingStartChecks_data();
    void pingStartChecks();

private:
    // Picks the tab before showing, so the window first appears on that page. Waiting for exposure
    // makes the key and mouse events that follow reach it.
    void Open(int page);
    void PressEnter(QWidget *widget) { QTest::keyClick(widget, Qt::Key_Return); }

    // Created in init and deleted in cleanup; the widget pointers below are its children, found by
    // object name, and die with it.
    CKRVNetworkTools *m_tools = nullptr;
    QLineEdit *m_targetNameEdit = nullptr;
    QPlainTextEdit *m_outputEdit = nullptr;
    QPushButton *m_tnsPingButton = nullptr;
    QPushButton *m_clearButton = nullptr;
    QLineEdit *m_hostNameEdit = nullptr;
    QLineEdit *m_timeoutEdit = nullptr;
    QPushButton *m_startButton = nullptr;
    QPushButton *m_stopButton = nullptr;
    QTableWidget *m_resultList = nullptr;
    // Shared because each SetPingFunction lambda captures a copy. The script therefore lives as
    // long as the page keeps the function, including while a request is still running on another
    // thread.
    std::shared_ptr<ScriptedPing> m_script;
};

void TestNetworkTools::init()
{
    StandInTnsping::Install();
    m_tools = new CKRVNetworkTools(QStringLiteral("Network tools"));
    m_targetNameEdit = m_tools->findChild<QLineEdit *>(QStringLiteral("targetNameEdit"));
    m_outputEdit = m_tools->findChild<QPlainTextEdit *>(QStringLiteral("outputEdit"));
    m_tnsPingButton = m_tools->findChild<QPushButton *>(QStringLiteral("tnsPingButton"));
    m_clearButton = m_tools->findChild<QPushButton *>(QStringLiteral("clearButton"));
    m_hostNameEdit = m_tools->findChild<QLineEdit *>(QStringLiteral("hostNameEdit"));
    m_timeoutEdit = m_tools->findChild<QLineEdit *>(QStringLiteral("timeoutEdit"));
    m_startButton = m_tools->findChild<QPushButton *>(QStringLiteral("startButton"));
    m_stopButton = m_tools->findChild<QPushButton *>(QStringLiteral("stopButton"));
    m_resultList = m_tools->findChild<QTableWidget *>(QStringLiteral("resultList"));
    // Fails the test at once if an object name changed, instead of letting the tests dereference a
    // null pointer.
    QVERIFY(m_targetNameEdit && m_outputEdit && m_tnsPingButton && m_clearButton);
    QVERIFY(m_hostNameEdit && m_timeoutEdit && m_startButton && m_stopButton && m_resultList);
    // A new script for every test, so results, counts and stops do not carry over from the
    // previous one.
    m_script = std::make_shared<ScriptedPing>();
}

void TestNetworkTools::cleanup()
{
    // The widget pointers are left dangling here; the next init finds them again.
    delete m_tools;
    m_tools = nullptr;
}

void TestNetworkTools::Open(int page)
{
    m_tools->findChild<QTabWidget *>(QStringLiteral("toolsTabWidget"))->setCurrentIndex(page);
    m_tools->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_tools));
}

void TestNetworkTools::window()
{
    m_tools->SetHostName(QStringLiteral("dbhost1"));
    m_tools->SetServiceName(QStringLiteral("ORCL"));
    m_tools->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_tools));
    QCOMPARE(m_tools->windowTitle(), QStringLiteral("Network tools"));
    auto *tabs = m_tools->findChild<QTabWidget *>(QStringLiteral("toolsTabWidget"));
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->tabText(0), QStringLiteral("Tnsping"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("Ping"));
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(m_tools->findChild<QDialogButtonBox *>()->buttons().size(), 1);
    QCOMPARE(m_hostNameEdit->text(), QStringLiteral("dbhost1"));
    QCOMPARE(m_targetNameEdit->text(), QStringLiteral("ORCL"));
    // The default time-out is the lowest value the Ping page accepts (1000 to 10000, see
    // pingStartChecks_data).
    QCOMPARE(m_timeoutEdit->text(), QStringLiteral("1000"));
    QVERIFY(m_startButton->isEnabled());
    QVERIFY(!m_stopButton->isEnabled());

    // Close gives Rejected, as Escape does in closingStopsTnsPing.
    QTest::mouseClick(m_tools->findChild<QPushButton *>(QStringLiteral("closeButton")), Qt::LeftButton);
    QVERIFY(!m_tools->isVisible());
    QCOMPARE(m_tools->result(), int(QDialog::Rejected));
}

void TestNetworkTools::tnsPingOutput_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("output");
    // clang-format off
    QTest::newRow("crlf and last line without line feed")           << "crlf"                            << "a\nb\n";
    // A line of 2500 characters must come out whole, not split where one read ends.
    QTest::newRow("line longer than a read block")                  << "long"                            << QString(2500, 'x') + "\ntail\n";
    // The program echoes each argument as <arg> on its own line. Two blanks give two arguments,
    // not an empty third one.
    QTest::newRow("blanks separate arguments")                      << "ORCL  5"                         << "<ORCL>\n<5>\n";
    // No shell stands between: each blank-separated word arrives as typed, with quotes, $( ), back
    // quotes, | and * untouched.
    QTest::newRow("shell characters reach the program as they are") << "ORCL;touch $(id) `id` 'q' a|b *" << "<ORCL;touch>\n<$(id)>\n<`id`>\n<'q'>\n<a|b>\n<*>\n";
    // clang-format on
}

void TestNetworkTools::tnsPingOutput()
{
    QFETCH(QString, typed);
    QFETCH(QString, output);
    Open(CKRVNetworkTools::TnsPingPage);
    QTest::keyClicks(m_targetNameEdit, typed);
    PressEnter(m_targetNameEdit);
    // The output arrives asynchronously, so it is compared only once the process has ended; this
    // waits up to 10 s for that.
    QTRY_VERIFY_WITH_TIMEOUT(!m_tools->TnsPing()->IsRunning(), 10000);
    QCOMPARE(m_outputEdit->toPlainText(), output);
    QVERIFY(m_tnsPingButton->isEnabled());
}

void TestNetworkTools::tnsPingRunningState()
{
    Open(CKRVNetworkTools::TnsPingPage);
    // Clear also removes text the page did not write.
    m_outputEdit->setPlainText(QStringLiteral("old\n"));
    QTest::mouseClick(m_clearButton, Qt::LeftButton);
    QCOMPARE(m_outputEdit->toPlainText(), QString());

    // SetServiceName fills the target edit (see window()). "slow" prints "early", then "late" some
    // time afterwards.
    m_tools->SetServiceName(QStringLiteral("slow"));
    QTest::mouseClick(m_tnsPingButton, Qt::LeftButton);
    // Checked right after the click, so starting the process happens before the click returns.
    QVERIFY(m_tools->TnsPing()->IsRunning());
    QVERIFY(!m_targetNameEdit->isEnabled());
    QVERIFY(!m_tnsPingButton->isEnabled());
    QVERIFY(!m_clearButton->isEnabled());
    // Waiting for the first line makes sure Enter comes while the process is known to be running.
    QTRY_COMPARE_WITH_TIMEOUT(m_outputEdit->toPlainText(), QStringLiteral("early\n"), 5000);
    // Enter while it runs starts nothing more.
    PressEnter(m_tools);
    QTRY_VERIFY_WITH_TIMEOUT(!m_tools->TnsPing()->IsRunning(), 10000);
    // One "early" and one "late" only: had Enter started a second run, its lines would show again.
    QCOMPARE(m_outputEdit->toPlainText(), QStringLiteral("early\nlate\n"));
    QVERIFY(m_targetNameEdit->isEnabled());
    QVERIFY(m_tnsPingButton->isEnabled());
    QVERIFY(m_clearButton->isEnabled());
}

void TestNetworkTools::tnsPingRefusals()
{
    Open(CKRVNetworkTools::TnsPingPage);
    QString message;
    // Armed before Enter: the box comes up modally inside PressEnter, so message is set by the
    // time PressEnter returns.
    AnswerMessageBox(&message);
    PressEnter(m_targetNameEdit);
    QCOMPARE(message, QStringLiteral("Please supply a sid or service name."));
    QVERIFY(!m_tools->TnsPing()->IsRunning());

    // From here tnsping cannot be found on PATH; the page reports that in the output, without a
    // box, and starts nothing.
    StandInTnsping::Hide();
    m_tools->SetServiceName(QStringLiteral("ORCL"));
    PressEnter(m_targetNameEdit);
    QVERIFY(!m_tools->TnsPing()->IsRunning());
    // Only the beginning is compared, because the rest depends on the machine's PATH.
    QVERIFY2(m_outputEdit->toPlainText().startsWith(
                 QStringLiteral("tnsping was not found in the folders of PATH (")),
             qPrintable(m_outputEdit->toPlainText()));
    QVERIFY(m_tnsPingButton->isEnabled());
}

void TestNetworkTools::closingStopsTnsPing()
{
    // The program writes its process id to the file named by TNSPING_PID_FILE, so the test can
    // check that the process itself is gone.
    const QString pidFile = DorvexTest::MakeFolder(QStringLiteral("linger")) + QStringLiteral("/pid");
    qputenv("TNSPING_PID_FILE", pidFile.toLocal8Bit());
    Open(CKRVNetworkTools::TnsPingPage);
    m_tools->SetServiceName(QStringLiteral("linger"));
    PressEnter(m_targetNameEdit);
    // Waiting for the first line means the process has started before its id is read.
    QTRY_COMPARE_WITH_TIMEOUT(m_outputEdit->toPlainText(), QStringLiteral("early\n"), 5000);
    QFile file(pidFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const pid_t pid = pid_t(file.readAll().trimmed().toLongLong());
    QVERIFY(pid > 0);

    QTest::keyClick(m_tools, Qt::Key_Escape);
    QVERIFY(!m_tools->isVisible());
    QVERIFY(!m_tools->TnsPing()->IsRunning());
    // Signal 0 sends nothing and only tests whether the process exists. -1 with ESRCH means it was
    // ended and reaped by the time Escape returned.
    QCOMPARE(::kill(pid, 0), -1);
    QCOMPARE(errno, ESRCH);
    // A further 100 ms shows that no "late" line arrives after the window closed.
    QTest::qWait(100);
    QCOMPARE(m_outputEdit->toPlainText(), QStringLiteral("early\n"));
}

void TestNetworkTools::pingLoopback()
{
    m_tools->SetHostName(QStringLiteral("127.0.0.1"));
    Open(CKRVNetworkTools::PingPage);
    PressEnter(m_hostNameEdit);
    QTRY_COMPARE_WITH_TIMEOUT(m_resultList->rowCount(), 1, 5000);
    const QStringList row = Row(m_resultList, 0);
    // Without an ICMP socket the page shows "Unknown host" with the reason in the last column; the
    // test then skips instead of failing.
    if (row.at(1) == QStringLiteral("Unknown host"))
        QSKIP(qPrintable(QStringLiteral("no ICMP socket here: ") + row.at(3)));
    QCOMPARE(row.at(0), QStringLiteral("localhost"));
    QCOMPARE(row.at(1), QStringLiteral("127.0.0.1"));
    // Loopback answers within fractions of a millisecond: shown as they are.
    QVERIFY2(QRegularExpression(QStringLiteral("^(\\d\\.\\d\\d|\\d\\d+) ms$")).match(row.at(2)).hasMatch(),
             qPrintable(row.at(2)));
    // The statistics column ends with the number of time-outs so far.
    QVERIFY(row.at(3).endsWith(QStringLiteral(", Timeout: 0")));
    QVERIFY(!m_startButton->isEnabled());
    QVERIFY(!m_timeoutEdit->isEnabled());
    QVERIFY(m_stopButton->isEnabled());

    // Enter stops a running series.
    PressEnter(m_hostNameEdit);
    QVERIFY(m_startButton->isEnabled());
    QVERIFY(!m_stopButton->isEnabled());
}

void TestNetworkTools::pingScriptedSeries()
{
    // Handed out to the series' three requests in this order.
    m_script->results = {TimedOut(), Reply(4), Refused()};
    // Replaces the real request; the host name is ignored and each call goes to the script.
    m_tools->Ping()->SetPingFunction(
        [script = m_script](const QString &, int timeoutMs, const std::atomic_bool &stop) {
            return (*script)(timeoutMs, stop);
        });
    m_tools->SetHostName(QStringLiteral("db1"));
    Open(CKRVNetworkTools::PingPage);
    QTest::mouseClick(m_startButton, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_resultList->rowCount(), 3, 8000);
    QCOMPARE(Row(m_resultList, 0), (QStringList{"db1", "0.0.0.0", "timeout", "Timeout: 1"}));
    // Min, Max and Avg come from replies only, while the earlier time-out is still counted.
    QCOMPARE(Row(m_resultList, 1), (QStringList{"localhost", "127.0.0.1", "4.00 ms",
                                                "Min: 4.00 ms; Max: 4.00 ms; Avg: 4.00 ms, Timeout: 1"}));
    QCOMPARE(Row(m_resultList, 2),
             (QStringList{"db1", "Unknown host", "???", "Ping is not allowed: reason in words"}));
    // The failure ended the series.
    QVERIFY(m_startButton->isEnabled());
    QVERIFY(m_timeoutEdit->isEnabled());
    QVERIFY(!m_stopButton->isEnabled());
    // After a further wait there are still three calls: no request followed the failure.
    QTest::qWait(1300);
    QCOMPARE(m_script->Calls(), 3);
}

void TestNetworkTools::pingClearAndCopy()
{
    // Gives the rows 20 ms, timeout and 31 ms in turn.
    m_script->results = {Reply(20), TimedOut(), Reply(31)};
    m_tools->Ping()->SetPingFunction(
        [script = m_script](const QString &, int timeoutMs, const std::atomic_bool &stop) {
            return (*script)(timeoutMs, stop);
        });
    m_tools->SetHostName(QStringLiteral("db1"));
    Open(CKRVNetworkTools::PingPage);
    QTest::mouseClick(m_startButton, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_resultList->rowCount(), 2, 5000);
    // Clear empties the list at once but leaves the series running.
    m_tools->findChild<QAction *>(QStringLiteral("clearAction"))->trigger();
    QCOMPARE(m_resultList->rowCount(), 0);
    // The third result still arrives after the clear.
    QTRY_COMPARE_WITH_TIMEOUT(m_resultList->rowCount(), 1, 5000);
    QTest::mouseClick(m_stopButton, Qt::LeftButton);

    m_tools->findChild<QAction *>(QStringLiteral("copyAction"))->trigger();
    // Cells are joined by "\t| " and the line ends in "\r\n". The statistics survive the clear:
    // Min 20 and Max 31 from both replies, (20 + 31) / 2 = 25.5 shown as 25, and the time-out of a
    // cleared row still counted.
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QStringLiteral(
                 "localhost\t| 127.0.0.1\t| 31 ms\t| Min: 20 ms; Max: 31 ms; Avg: 25 ms, Timeout: 1\r\n"));
}

void TestNetworkTools::pingStaysResponsive()
{
    // Each request waits 1.5 s before answering unless told to stop, long enough to click while it
    // is pending.
    m_script->sleepMs = 1500;
    m_script->results = {Reply(1200), Reply(1300)};
    m_tools->Ping()->SetPingFunction(
        [script = m_script](const QString &, int timeoutMs, const std::atomic_bool &stop) {
            return (*script)(timeoutMs, stop);
        });
    m_tools->SetHostName(QStringLiteral("db1"));
    Open(CKRVNetworkTools::PingPage);
    // Counts requests that returned, whether answered or stopped.
    QSignalSpy finished(m_tools->Ping(), &CKRVPingPage::requestFinished);
    QTest::mouseClick(m_startButton, Qt::LeftButton);
    // An enabled Stop means the series and its first request have started.
    QTRY_VERIFY_WITH_TIMEOUT(m_stopButton->isEnabled(), 3000);

    // The request waits on another thread; the buttons answer at once, and
    // Stop ends the waiting request instead of showing what it brings.
    QTest::mouseClick(m_stopButton, Qt::LeftButton);
    // Checked right after the click: Stop does not wait for the request, which is still sleeping.
    QVERIFY(m_startButton->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 5000);
    // The pending request saw the stop, ended early and took no scripted result.
    QCOMPARE(m_script->Stopped(), 1);
    QCOMPARE(m_resultList->rowCount(), 0);

    // A new series (the context menu's Start is always enabled) drops what a
    // request of the old one still brings.
    QTest::mouseClick(m_startButton, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(m_stopButton->isEnabled(), 3000);
    m_tools->findChild<QAction *>(QStringLiteral("startAction"))->trigger();
    QCOMPARE(m_resultList->rowCount(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 5000);
    // The second series' pending request was stopped, so both scripted replies are still there for
    // the third series.
    QCOMPARE(m_script->Stopped(), 2);
    QCOMPARE(m_resultList->rowCount(), 0);
    // The new series' own request goes on and its answer is shown.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 3, 5000);
    // The third series' request took Reply(1200), the first scripted result.
    QCOMPARE(m_resultList->rowCount(), 1);
    QCOMPARE(Row(m_resultList, 0).at(2), QStringLiteral("1200 ms"));
    // Stops the series so that no request runs on into cleanup.
    m_tools->Ping()->StopPing();
}

void TestNetworkTools::pingStartChecks_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("timeout");
    QTest::addColumn<QString>("message");
    // Shared by the three rows whose time-out is refused.
    const QString range = QStringLiteral("Please enter an integer between 1000 and 10000.");
    // clang-format off
    QTest::newRow("time-out below range")           << "db1" << "999"   << range;
    QTest::newRow("time-out above range")           << "db1" << "10001" << range;
    QTest::newRow("time-out not a number")          << "db1" << "1s"    << range;
    QTest::newRow("empty host")                     << ""    << "1000"  << QStringLiteral("Please give a hostname");
    // An empty message means the input is accepted: a request runs and receives the typed
    // time-out.
    QTest::newRow("time-out handed to the request") << "db1" << "1500"  << QString();
    // clang-format on
}

void TestNetworkTools::pingStartChecks()
{
    QFETCH(QString, host);
    QFETCH(QString, timeout);
    QFETCH(QString, message);
    // One time-out, so a request that does start answers without ending the series with an error.
    m_script->results = {TimedOut()};
    m_tools->Ping()->SetPingFunction(
        [script = m_script](const QString &, int timeoutMs, const std::atomic_bool &stop) {
            return (*script)(timeoutMs, stop);
        });
    Open(CKRVNetworkTools::PingPage);
    m_hostNameEdit->setText(host);
    m_timeoutEdit->setText(timeout);
    QString shown;
    // Armed only when a box is expected, because the poll timer goes on until it finds one.
    if (!message.isEmpty())
        AnswerMessageBox(&shown);
    PressEnter(m_hostNameEdit);
    // A box, if any, was shown and answered inside PressEnter; shown stays empty when none came.
    QCOMPARE(shown, message);
    if (!message.isEmpty()) {
        // After a wait no request has been made and the page is back in its idle state.
        QTest::qWait(1200);
        QCOMPARE(m_script->Calls(), 0);
        QVERIFY(m_startButton->isEnabled());
        QVERIFY(!m_stopButton->isEnabled());
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(m_script->Calls(), 1, 3000);
        QCOMPARE(m_script->timeouts.first(), timeout.toInt());
    }
}

DORVEX_TEST_GUI_MAIN(TestNetworkTools)
#include "test_networktools.moc"
