// Every error number with a class, a few without, and the failures that
// carry no number of the database's (a client that failed, a check given
// up, a helper that ended) reach the class a DBA acts on.

#include "core/probe/CKRVDbUpProbe.h"
#include "core/probe/CKRVFailureClass.h"
#include "support/DorvexTest.h"

// Checks that CKRVFailureClass maps each error number to a class name, and that CKRVDbUpProbe tags
// each kind of failed check with a class and log line. ofCode feeds numbers straight to ForCode
// and compares Name's text. ofTheCheck builds one probe per row and drives GiveUp, HelperEnded or
// Finish depending on the row's outcome tag. It then compares both the class and the full log
// line. The log line is built from the probe's description and dbName.
class TestFailureClass : public QObject {
    Q_OBJECT

private slots:
    // The classes come from each number's own row, not from a range or prefix: 28000 and 28001 are
    // account but 28002 is other, and 12516 to 12520 are capacity while their neighbours 12505 and
    // 12514 are listener.
    void ofCode_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("failureClass");
        // clang-format off
        QTest::newRow("12170 connect timeout")          << 12170 << "listener";
        QTest::newRow("12505 unknown SID")              << 12505 << "listener";
        QTest::newRow("12514 unknown service")          << 12514 << "listener";
        QTest::newRow("12535 operation timed out")      << 12535 << "listener";
        QTest::newRow("12537 connection closed")        << 12537 << "listener";
        QTest::newRow("12541 no listener")              << 12541 << "listener";
        QTest::newRow("12543 destination unreachable")  << 12543 << "listener";
        QTest::newRow("12547 lost contact")             << 12547 << "listener";
        QTest::newRow("12560 adapter error")            << 12560 << "listener";
        QTest::newRow("03113 end of file")              << 3113  << "listener";
        QTest::newRow("03135 connection lost")          << 3135  << "listener";
        QTest::newRow("01033 starting up")              << 1033  << "instance";
        QTest::newRow("01034 not available")            << 1034  << "instance";
        QTest::newRow("01089 shutting down")            << 1089  << "instance";
        QTest::newRow("01090 shutdown in progress")     << 1090  << "instance";
        QTest::newRow("27101 shared memory gone")       << 27101 << "instance";
        QTest::newRow("01017 wrong password")           << 1017  << "account";
        QTest::newRow("01045 no CREATE SESSION")        << 1045  << "account";
        QTest::newRow("28000 locked")                   << 28000 << "account";
        QTest::newRow("28001 expired")                  << 28001 << "account";
        QTest::newRow("00018 sessions exceeded")        << 18    << "capacity";
        QTest::newRow("00020 processes exceeded")       << 20    << "capacity";
        QTest::newRow("12516 no handler")               << 12516 << "capacity";
        QTest::newRow("12518 could not hand off")       << 12518 << "capacity";
        QTest::newRow("12519 no handler found")         << 12519 << "capacity";
        QTest::newRow("12520 no handler of the kind")   << 12520 << "capacity";
        QTest::newRow("03156 call timed out")           << 3156  << "timeout";
        QTest::newRow("12609 receive timeout")          << 12609 << "timeout";
        QTest::newRow("12154 unresolved identifier")    << 12154 << "other";
        QTest::newRow("00942 no such table")            << 942   << "other";
        QTest::newRow("28002 password about to expire") << 28002 << "other";
        // Both -1 and 0 land in client, so no number from the database is never classed as other.
        QTest::newRow("a number the client did not give") << -1  << "client";
        QTest::newRow("no number at all")               << 0     << "client";
        // clang-format on
    }

    void ofCode()
    {
        QFETCH(int, code);
        QFETCH(QString, failureClass);
        // Name turns the value from ForCode into the text compared here, so a renamed class name
        // fails every row.
        QCOMPARE(CKRVFailureClass::Name(CKRVFailureClass::ForCode(code)), failureClass);
    }

    // What failed around the database's own answer has its class too.
    void ofTheCheck_data()
    {
        // outcome is a tag picked apart by the if chain in ofTheCheck, not a value passed to the
        // probe.
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("failureClass");
        QTest::addColumn<QString>("logLine");
        // clang-format off
        QTest::newRow("no listener")    << "12541"     << "listener" << "[Sales] Database ORCL reports (listener) ORA-12541: TNS:no listener!";
        QTest::newRow("given up")       << "give up"   << "timeout"  << "[Sales] Database ORCL reports (timeout) no answer from the Oracle client within 6 s!";
        // Only this row has a colon after the class, and it has no closing '!', so the exact text
        // is pinned per outcome.
        QTest::newRow("helper ended")   << "ended"     << "client"   << "[Sales] Database ORCL reports (client): the Oracle client ended unexpectedly (signal 11)";
        QTest::newRow("library failed") << "no number" << "client"   << "[Sales] Database ORCL reports (client) OCIServerAttach failed with status -2 (invalid handle)!";
        // A default Reply counts as a successful log-on here: it gets no class and no log line.
        QTest::newRow("logged on")      << "up"        << ""         << "";
        // clang-format on
    }

    void ofTheCheck()
    {
        QFETCH(QString, outcome);
        QFETCH(QString, failureClass);
        QFETCH(QString, logLine);
        // Turns showMessages on before the probe is built, so each row's expected log line is
        // checked with this setting in force.
        CKRVSettings::WriteInt(CKRVSettings::showMessages, 1);
        ProbeParams params;
        params.description = QStringLiteral("Sales");
        params.dbName = QStringLiteral("ORCL");
        const CKRVDbUpProbe probe(params);
        CKRVProbeProtocol::Reply reply;
        ProbeResult result;
        if (outcome == QLatin1String("give up")) {
            // The 6 passed here shows up in the log text as "within 6 s", and the outcome is
            // classed timeout.
            result = probe.GiveUp(6);
        } else if (outcome == QLatin1String("ended")) {
            result = probe.HelperEnded(QStringLiteral("signal 11"));
        } else if (outcome == QLatin1String("no number")) {
            // An error code of -1 with the client's own text gets the client class, matching the
            // -1 row of ofCode, and the text goes into the log line unchanged.
            reply.errorCode = -1;
            reply.errorText = QStringLiteral("OCIServerAttach failed with status -2 (invalid handle)");
            result = probe.Finish(reply);
        } else if (outcome == QLatin1String("12541")) {
            reply.errorCode = 12541;
            reply.errorText = QStringLiteral("ORA-12541: TNS:no listener");
            result = probe.Finish(reply);
        } else {
            result = probe.Finish(reply);
        }
        // For the 12541 row, the class is "listener" and the line is "[Sales] Database ORCL
        // reports (listener) ORA-12541: TNS:no listener!", with the description in brackets and
        // the dbName after "Database".
        QCOMPARE(result.failureClass, failureClass);
        QCOMPARE(result.logLine, logLine);
    }
};

DORVEX_TEST_MAIN(TestFailureClass)
#include "test_failure_class.moc"
