/*
 * Tests CKRVDbUpProbe in two ways: the static host detection from a session's terminal and
 * program, and whole checks run against the simulator through a probe pool with one slot, as the
 * monitor runs them. Check starts the probe, waits for the pool's finished signal, and then waits
 * a little longer so that a late second report would be counted; it unpacks the probe id and the
 * ProbeResult from the first report. init resets the display, mail and message-template settings
 * before every test. Lines the logger emits are collected under a mutex so that a test can assert
 * that a check logged nothing itself.
 */
#include "core/probe/CKRVDbUpProbe.h"
#include "core/probe/CKRVProbePool.h"
#include "core/storage/CKRVColumnManager.h"
#include "core/storage/CKRVLogger.h"
#include "core/storage/CKRVSettings.h"
#include "support/DorvexTest.h"
#include "support/ProbeFixture.h"

#include <QMutex>
#include <QSignalSpy>

class TestDbUpProbe : public QObject {
    Q_OBJECT
private:
    QString m_folder;
    // Guards m_logged, because the logger's lambda runs in whichever thread emits the line.
    QMutex m_mutex;
    QStringList m_logged; // lines that reached the logger (the mail sender's)

    // probeId 4 is what the tests expect back from the pool. Host detection is asked for only when
    // no server is given, so the "first check detects host" row passes an empty server and gets
    // dbhost back.
    ProbeParams Params(const QString &dbName, const QString &serverName = QString())
    {
        ProbeParams params;
        params.probeId = 4;
        params.description = QStringLiteral("Sales");
        params.userName = QStringLiteral("scott");
        params.password = QStringLiteral("tiger");
        params.passwordCloaked = false;
        params.dbName = dbName;
        params.serverName = serverName;
        params.detectHost = serverName.isEmpty();
        return params;
    }

    // Sets the Message column's default text, which the probe uses as its message template. The
    // own-template row shows how it expands: "%s@%h: %s ok" with database WIN and server srv gives
    // "WIN@srv: WIN ok". An empty text restores the built-in message.
    void SetMessageTemplate(const QString &text)
    {
        CKRVColumnManager columns(true);
        CKRVColumnManager::tagCOLUMN_INFO info;
        columns.GetColumnInfo(COLUMN_MESSAGE, info);
        info.defaultText = text;
        columns.WriteColumn(info);
    }

    // One check through a probe helper, as the monitor runs it.
    struct Outcome {
        // Left at -1, with reports at 0, when no report arrives within 20 s, so the comparisons
        // then fail instead of reading an empty spy.
        int probeId = -1;
        ProbeResult result;
        int reports = 0;
    };
    static Outcome Check(const ProbeParams &params, bool mail = true)
    {
        auto probe = std::make_shared<CKRVDbUpProbe>(params);
        probe->SetMailOnFailure(mail);
        CKRVProbePool pool;
        // One slot is enough, since each test runs a single check.
        pool.SetCapacity(1);
        QSignalSpy finished(&pool, &CKRVProbePool::finished);
        pool.Start(params.probeId, probe);
        Outcome outcome;
        if (!finished.wait(20000))
            return outcome;
        // Nothing more comes for the same check, however late.
        QTest::qWait(100);
        // Counts every report seen, including any that arrive during the extra wait. The tests
        // require exactly 1.
        outcome.reports = int(finished.count());
        // The finished signal carries the probe id first and the ProbeResult second.
        outcome.probeId = finished.at(0).at(0).toInt();
        outcome.result = finished.at(0).at(1).value<ProbeResult>();
        return outcome;
    }

    QStringList Logged()
    {
        QMutexLocker lock(&m_mutex);
        // Returns a copy taken under the lock, so the caller reads it without holding the mutex.
        return m_logged;
    }

private slots:
    void initTestCase()
    {
        ProbeFixture::UseSimulator();
        // ORCL accepts scott/tiger and reports terminal UNKNOWN with a PMON program, from which
        // dbhost is detected. WIN reports terminal WINSRV01, which is taken as the host. MULTI
        // fails with 12514 and a text that spans two lines.
        ProbeFixture::UseScenario(QStringLiteral(
            "[ORCL]\nuser = scott\npassword = tiger\nterminal = UNKNOWN\nprogram = oracle@dbhost (PMON)\n"
            "[WIN]\nterminal = WINSRV01\n"
            "[MULTI]\nerror = 12514\ntext = ORA-12514: TNS:listener does not currently know of "
            "service\\nrequested in connect descriptor\n"));
        m_folder = DorvexTest::UseRecordFolder(QStringLiteral("dvx"));
        // The connection is direct, so the lambda runs in the emitting thread rather than in the
        // test's event loop.
        connect(
            &CKRVLogger::Instance(), &CKRVLogger::lineLogged, this,
            [this](const QDateTime &, const QString &text, int) {
                QMutexLocker lock(&m_mutex);
                m_logged.append(text);
            },
            Qt::DirectConnection);
    }

    void init()
    {
        // Each test starts from showMessages 0, indicateOk 0, no mail host and the default
        // template, whatever the previous test changed.
        CKRVSettings::WriteInt(CKRVSettings::showMessages, 0);
        CKRVSettings::WriteInt(CKRVSettings::indicateOk, 0);
        CKRVSettings::WriteText(CKRVSettings::mailHostName, QString());
        SetMessageTemplate(QString());
        QMutexLocker lock(&m_mutex);
        m_logged.clear();
    }

    // With terminal UNKNOWN the host is read from the program: the text between the at sign and
    // the first blank (oracle@dbhost (PMON) gives dbhost), or the first word when there is no at
    // sign. The result is empty when the program has no blank or when a blank comes before the at
    // sign. Any other terminal, compared case-sensitively, is the host itself.
    void detectHost_data()
    {
        QTest::addColumn<QString>("terminal");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("host");
        // clang-format off
        QTest::newRow("unix process")              << "UNKNOWN"  << "oracle@dbhost (PMON)"  << "dbhost";
        QTest::newRow("windows terminal")          << "WINSRV01" << "ORACLE.EXE (PMON)"     << "WINSRV01";
        QTest::newRow("no blank")                  << "UNKNOWN"  << "oracle@dbhost"         << "";
        QTest::newRow("no at sign")                << "UNKNOWN"  << "dbhost (PMON)"         << "dbhost";
        QTest::newRow("blank before at sign")      << "UNKNOWN"  << "ora cle@dbhost (PMON)" << "";
        QTest::newRow("terminal compared exactly") << "unknown"  << "oracle@dbhost (PMON)"  << "unknown";
        // clang-format on
    }

    void detectHost()
    {
        QFETCH(QString, terminal);
        QFETCH(QString, program);
        QFETCH(QString, host);
        QCOMPARE(CKRVDbUpProbe::DetectHost(terminal, program), host);
    }

    void success_data()
    {
        QTest::addColumn<int>("showMessages");
        QTest::addColumn<int>("indicateOk");
        QTest::addColumn<QString>("messageTemplate");
        QTest::addColumn<QString>("dbName");
        QTest::addColumn<QString>("serverName");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("detectedHost");

        // The success line that is logged when showMessages is 0.
        const QStringList fine{QStringLiteral("[Sales] Database ORCL is running fine")};
        // clang-format off
        QTest::newRow("plain")                    << 0 << 0 << ""             << "ORCL" << "dbhost" << fine          << ""                                        << "";
        // showMessages 1 drops the success line but keeps failures.
        QTest::newRow("errors only")              << 1 << 0 << ""             << "ORCL" << "dbhost" << QStringList() << ""                                        << "";
        QTest::newRow("indicate ok")              << 0 << 1 << ""             << "ORCL" << "dbhost" << fine          << "Database ORCL on dbhost is running fine" << "";
        // The host found in this very check is not in the message yet.
        QTest::newRow("first check detects host") << 0 << 1 << ""             << "ORCL" << ""       << fine          << "Database ORCL on  is running fine"       << "dbhost";
        QTest::newRow("own template")             << 1 << 1 << "%s@%h: %s ok" << "WIN"  << "srv"    << QStringList() << "WIN@srv: WIN ok"                         << "";
        QTest::newRow("terminal is the host")     << 1 << 0 << ""             << "WIN"  << ""       << QStringList() << ""                                        << "WINSRV01";
        // Only the value 1 turns on the message. With 2 the message stays empty.
        QTest::newRow("indicateOk other than 1")  << 1 << 2 << ""             << "ORCL" << "dbhost" << QStringList() << ""                                        << "";
        // clang-format on
    }

    void success()
    {
        QFETCH(int, showMessages);
        QFETCH(int, indicateOk);
        QFETCH(QString, messageTemplate);
        QFETCH(QString, dbName);
        QFETCH(QString, serverName);
        QFETCH(QStringList, log);
        QFETCH(QString, message);
        QFETCH(QString, detectedHost);
        CKRVSettings::WriteInt(CKRVSettings::showMessages, showMessages);
        CKRVSettings::WriteInt(CKRVSettings::indicateOk, indicateOk);
        SetMessageTemplate(messageTemplate);

        const Outcome outcome = Check(Params(dbName, serverName));

        QStringList lines;
        // An empty logLine means the probe has nothing to log. When one is present, it must be of
        // the info kind.
        if (!outcome.result.logLine.isEmpty()) {
            QCOMPARE(outcome.result.logKind, int(LOG_INFO));
            lines << outcome.result.logLine;
        }
        QCOMPARE(lines, log);
        QCOMPARE(outcome.reports, 1);
        QCOMPARE(outcome.probeId, 4);
        QCOMPARE(outcome.result.errorCode, 0);
        QCOMPARE(outcome.result.message, message);
        QCOMPARE(outcome.result.detectedHost, detectedHost);
    }

    void failure_data()
    {
        QTest::addColumn<QString>("dbName");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("failureClass");
        // clang-format off
        QTest::newRow("wrong password") << "ORCL"  << "lion"  << 1017  << "ORA-01017: invalid username/password; logon denied"                                         << "account";
        // The log line and the Message column take the text without line feeds.
        QTest::newRow("two-line text")  << "MULTI" << "tiger" << 12514 << "ORA-12514: TNS:listener does not currently know of servicerequested in " "connect descriptor" << "listener";
        // clang-format on
    }

    void failure()
    {
        QFETCH(QString, dbName);
        QFETCH(QString, password);
        QFETCH(int, code);
        QFETCH(QString, text);
        QFETCH(QString, failureClass);
        // A server is given, so no host is detected and detectedHost must stay empty.
        ProbeParams params = Params(dbName, QStringLiteral("dbhost"));
        params.password = password;
        const ProbeResult result = Check(params).result;

        QCOMPARE(result.errorCode, code);
        QCOMPARE(result.message, text);
        QCOMPARE(result.detectedHost, QString());
        QCOMPARE(result.logKind, int(LOG_ERROR));
        QCOMPARE(result.failureClass, failureClass);
        // The line has the form "[Sales] Database ORCL reports (account) ORA-01017: invalid
        // username/password; logon denied!", with the failure class in parentheses.
        QCOMPARE(result.logLine,
                 QStringLiteral("[Sales] Database %1 reports (%2) %3!").arg(dbName, failureClass, text));
    }

    void failureMail_data()
    {
        QTest::addColumn<bool>("mail");
        // clang-format off
        QTest::newRow("mailed")        << true;
        QTest::newRow("one-off check") << false;
        // clang-format on
    }

    // The probe only asks for the mail; whoever takes its result over sends
    // it, so no mail server can hold the check up.
    void failureMail()
    {
        QFETCH(bool, mail);
        // A stored record with a recipient gives the mail somewhere to go. The mail host is still
        // empty from init.
        ProbeFixture::Record record(QStringLiteral("Sales"), QStringLiteral("ORCL"));
        record.recipients = {QStringLiteral("dba@example.com")};
        ProbeFixture::Store(m_folder, record);
        ProbeParams params = Params(QStringLiteral("ORCL"), QStringLiteral("dbhost"));
        params.password = QStringLiteral("lion");
        // A wrong password makes the log-on fail with 1017.
        const ProbeResult result = Check(params, mail).result;
        QCOMPARE(result.errorCode, 1017);
        QCOMPARE(result.mailText,
                 mail ? QStringLiteral("ORA-01017: invalid username/password; logon denied") : QString());
        // No line reaches the logger during the check: the probe's log line and mail text travel
        // only in its result.
        QVERIFY(Logged().isEmpty());
    }

    // Given up while the log-on hangs: the helper is killed, the failure is
    // reported once, with the bound as its time.
    void givenUpReportsOnce_data()
    {
        QTest::addColumn<bool>("mail");
        // clang-format off
        QTest::newRow("monitor")       << true;
        QTest::newRow("one-off check") << false;
        // clang-format on
    }

    void givenUpReportsOnce()
    {
        QFETCH(bool, mail);
        // With probeTimeout 1, the bound the probe reports is 6 s, as the text and the 6000 ms
        // asserted below show.
        CKRVSettings::WriteInt(CKRVSettings::probeTimeout, 1);
        // Only HANG is defined now, and its log-on never returns from attaching.
        ProbeFixture::UseScenario(QStringLiteral("[HANG]\nhang = forever\nhangAt = attach\n"));
        const Outcome outcome = Check(Params(QStringLiteral("HANG"), QStringLiteral("dbhost")), mail);
        // Restored before the comparisons, so a failing one cannot leave the short timeout set.
        CKRVSettings::WriteInt(CKRVSettings::probeTimeout, 60);

        const QString text = QStringLiteral("no answer from the Oracle client within 6 s");
        QCOMPARE(outcome.reports, 1);
        QCOMPARE(outcome.probeId, 4);
        // -1 carries no Oracle code. The failure class in the log line is timeout.
        QCOMPARE(outcome.result.errorCode, -1);
        QCOMPARE(outcome.result.message, text);
        QCOMPARE(outcome.result.elapsedMs, 6000.0);
        // The mail text is filled only when mail is asked for, as in failureMail.
        QCOMPARE(outcome.result.mailText, mail ? text : QString());
        QCOMPARE(outcome.result.logKind, int(LOG_ERROR));
        QCOMPARE(outcome.result.logLine,
                 QStringLiteral("[Sales] Database HANG reports (timeout) %1!").arg(text));
    }
};

DORVEX_TEST_MAIN(TestDbUpProbe)
#include "test_dbupprobe.moc"
