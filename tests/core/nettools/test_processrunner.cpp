// Line splitting of a child's output and the runner against a stand-in
// tnsping script.
#include "core/nettools/ProcessRunner.h"
#include "support/DorvexTest.h"
#include "support/StandInTnsping.h"

#include <cerrno>
#include <csignal>

class TestProcessRunner : public QObject {
    Q_OBJECT
private slots:
    void init();
    void splitter_data();
    void splitter();
    void runner_data();
    void runner();
    void programNotFound();
    void foundInOracleHome();
    void stopEndsChildSilently();
    void systemErrorText();
};

// Runs before each test function, so a test that hides the script does not leave it hidden for the
// next one.
void TestProcessRunner::init()
{
    StandInTnsping::Install();
}

void TestProcessRunner::splitter_data()
{
    QTest::addColumn<QList<QByteArray>>("blocks");
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<QByteArray>("rest");
    // clang-format off
    QTest::newRow("crlf and a last line without line feed") << QList<QByteArray>{"a\r\nb"}                 << QList<QByteArray>{"a"}              << QByteArray("b");
    QTest::newRow("line across blocks")                     << QList<QByteArray>{"hel", "lo\nwor", "ld\n"} << QList<QByteArray>{"hello", "world"} << QByteArray();
    // A CR at the end of a block is held back until the next block shows whether an LF follows, so
    // "a\r" then "\n" still yields just "a".
    QTest::newRow("cr and lf in different blocks")          << QList<QByteArray>{"a\r", "\nb\r\n"}         << QList<QByteArray>{"a", "b"}         << QByteArray();
    // A CR that is not followed by an LF stays inside the line; a lone CR at the very end comes
    // back from Finish.
    QTest::newRow("cr elsewhere stays")                     << QList<QByteArray>{"a\rb\n\r"}               << QList<QByteArray>{"a\rb"}           << QByteArray("\r");
    QTest::newRow("empty lines")                            << QList<QByteArray>{"\n\r\n"}                 << QList<QByteArray>{"", ""}           << QByteArray();
    QTest::newRow("nothing")                                << QList<QByteArray>{}                         << QList<QByteArray>{}                 << QByteArray();
    // clang-format on
}

void TestProcessRunner::splitter()
{
    QFETCH(QList<QByteArray>, blocks);
    QFETCH(QList<QByteArray>, lines);
    QFETCH(QByteArray, rest);
    CKRVLineSplitter splitter;
    QList<QByteArray> got;
    for (const QByteArray &block : blocks)
        got += splitter.Feed(block);
    QCOMPARE(got, lines);
    QCOMPARE(splitter.Finish(), rest);
    // Finish empties the buffer, so a second call returns nothing.
    QCOMPARE(splitter.Finish(), QByteArray());
}

void TestProcessRunner::runner_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("lines");
    // clang-format off
    QTest::newRow("crlf, no final line feed")      << QStringList{"crlf"}   << QStringList{"a", "b"};
    QTest::newRow("line split across writes")      << QStringList{"split"}  << QStringList{"first half second half", "next"};
    QTest::newRow("line longer than a read block") << QStringList{"long"}   << QStringList{QString(2500, 'x'), "tail"};
    QTest::newRow("standard error too")            << QStringList{"stderr"} << QStringList{"out", "err"};
    // Each argument reaches the script unchanged and as one argument, which the script echoes
    // inside angle brackets, so no shell ever interprets it.
    QTest::newRow("shell characters stay literal") << QStringList{"ORCL;touch", "$(id)", "`id`", "*", "a|b", "'q'", "\"d\"", "x&&y"} << QStringList{"<ORCL;touch>", "<$(id)>", "<`id`>", "<*>", "<a|b>", "<'q'>", "<\"d\">", "<x&&y>"};
    // clang-format on
}

void TestProcessRunner::runner()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, lines);
    // The third argument, 7, is an id that comes back as the second value of every lineRead and of
    // finished.
    ProcessRunner runner(QStringLiteral("tnsping"), arguments, 7);
    QSignalSpy started(&runner, &ProcessRunner::processStarted);
    QSignalSpy lineRead(&runner, &ProcessRunner::lineRead);
    QSignalSpy finished(&runner, &ProcessRunner::finished);
    QVERIFY(runner.Start());
    // processStarted has already fired by the time Start returns true.
    QCOMPARE(started.count(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
    QCOMPARE(finished.first(), (QVariantList{0, 7}));
    QStringList got;
    for (const QVariantList &signal : lineRead) {
        got << signal.at(0).toString();
        QCOMPARE(signal.at(1).toInt(), 7);
    }
    QCOMPARE(got, lines);
}

void TestProcessRunner::programNotFound()
{
    StandInTnsping::Hide();
    ProcessRunner runner(QStringLiteral("tnsping"), {QStringLiteral("ORCL")}, 0);
    QSignalSpy finished(&runner, &ProcessRunner::finished);
    // A missing program fails inside Start itself: there is no child, the error is ENOENT, and no
    // finished signal follows even after events have run for 50 ms.
    QVERIFY(!runner.Start());
    QCOMPARE(runner.LastError(), ENOENT);
    // The message names the program and every place it was looked for.
    const QString path = qEnvironmentVariable("PATH");
    QCOMPARE(runner.LastErrorText(),
             QStringLiteral("tnsping was not found in the folders of PATH (%1); ORACLE_HOME is not set.")
                 .arg(path));
    QTest::qWait(50);
    QCOMPARE(finished.count(), 0);

    // With ORACLE_HOME set, the message names its bin folder instead of saying that the variable
    // is unset.
    const QString home = DorvexTest::MakeFolder(QStringLiteral("empty-oracle"));
    qputenv("ORACLE_HOME", home.toLocal8Bit());
    QVERIFY(!runner.Start());
    QCOMPARE(
        runner.LastErrorText(),
        QStringLiteral("tnsping was not found in the folders of PATH (%1) nor in %2/bin.").arg(path, home));
    // Unset again so that later tests start without it.
    qunsetenv("ORACLE_HOME");
}

void TestProcessRunner::foundInOracleHome()
{
    StandInTnsping::Hide();
    const QString home = DorvexTest::MakeFolder(QStringLiteral("oracle"));
    QVERIFY(QDir(StandInTnsping::MakeFolderWithStandIn(QStringLiteral("oracle/bin"))).exists());
    qputenv("ORACLE_HOME", home.toLocal8Bit());
    // With no tnsping found through PATH, FindProgram falls back to the bin folder under
    // ORACLE_HOME.
    QCOMPARE(ProcessRunner::FindProgram(QStringLiteral("tnsping")), home + QStringLiteral("/bin/tnsping"));
    // The script itself needs the usual tools.
    qputenv("PATH", StandInTnsping::OriginalPath());
    ProcessRunner runner(QStringLiteral("tnsping"), {QStringLiteral("crlf")}, 0);
    QSignalSpy finished(&runner, &ProcessRunner::finished);
    QVERIFY(runner.Start());
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
}

void TestProcessRunner::stopEndsChildSilently()
{
    const QString pidFile = DorvexTest::MakeFolder(QStringLiteral("linger")) + QStringLiteral("/pid");
    // The linger run writes its process id to this file, so the test can check the child after
    // stopping it.
    qputenv("TNSPING_PID_FILE", pidFile.toLocal8Bit());
    ProcessRunner runner(QStringLiteral("tnsping"), {QStringLiteral("linger")}, 0);
    QSignalSpy lineRead(&runner, &ProcessRunner::lineRead);
    QSignalSpy finished(&runner, &ProcessRunner::finished);
    QVERIFY(runner.Start());
    // The first line shows that the child is running and has written its id.
    QTRY_COMPARE_WITH_TIMEOUT(lineRead.count(), 1, 10000);
    QFile file(pidFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const pid_t pid = pid_t(file.readAll().trimmed().toLongLong());
    QVERIFY(pid > 0);

    // Stop returns only after the child has ended and been reaped. kill with signal 0 then fails
    // with ESRCH, which it would not do for a running child or for an unreaped zombie.
    runner.Stop();
    QCOMPARE(::kill(pid, 0), -1);
    QCOMPARE(errno, ESRCH);
    QTest::qWait(100);
    // Stopping emits no finished signal, even after events have run for 100 ms.
    QCOMPARE(finished.count(), 0);
}

void TestProcessRunner::systemErrorText()
{
    // The text is the platform's usual message for the error number, with no code or line end
    // added.
    QCOMPARE(GetSystemErrorText(ENOENT), QStringLiteral("No such file or directory"));
    // An unknown number still yields a text, and it is one line without line breaks.
    QVERIFY(!GetSystemErrorText(987654).contains(QLatin1Char('\n')));
    QVERIFY(!GetSystemErrorText(987654).isEmpty());
}

DORVEX_TEST_MAIN(TestProcessRunner)
#include "test_processrunner.moc"
