/*
 * Runs the dorvexctl binary as a child process against a fresh folder of .dvx records.
 * DORVEX_OCI_LIBRARY points either at the Oracle client simulator, whose answers per section come
 * from a ProbeFixture scenario, or at a path that does not exist. The check tests expect one
 * status line with a monitoring-plugin exit code and the folder left untouched. The monitor tests
 * start a long-running process, poll its standard output until expected log lines appear, stop it
 * with a signal, then read back the .dvx files and the log file it wrote. init rewrites the shared
 * CKRVSettings before every test, so each child starts from the same settings.
 */
#include "core/storage/CKRVDvxFile.h"
#include "core/storage/CKRVFolderLock.h"
#include "core/storage/CKRVSettings.h"
#include "support/DorvexTest.h"
#include "support/ProbeFixture.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>

#include <csignal>

using ProbeFixture::Record;

namespace {

// The binary is located through DORVEX_BINARY_DIR, fixed when this test is compiled.
const QString kBinary = QStringLiteral(DORVEX_BINARY_DIR "/src/dorvexctl");
// The error line the simulator gives for the wrong password; the check and monitor tests both
// expect it verbatim.
const QString kWrongPassword = QStringLiteral("ORA-01017: invalid username/password; logon denied");
// The notice logged when BAD's recipients would get a mail but no mail options are set.
const QString kMailNotice = QStringLiteral(
    "[BAD] First setup the mail options before sending is possible. Goto view/mail options menu");
const QString kNoClient =
    QStringLiteral("Oracle client library not found: install Oracle Instant Client or set ociLibrary");

// An unreadable or missing file gives an empty array, so Snapshot and the log comparison never
// fail on open.
QByteArray Content(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestCtlProbe : public QObject {
    Q_OBJECT
private:
    QString m_folder;
    QString m_logFile;

    // Without the client the library path does not exist, so the binary reports kNoClient instead
    // of loading the simulator.
    QProcessEnvironment Environment(bool withClient)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DORVEX_OCI_LIBRARY"), withClient
                                                             ? QStringLiteral(DORVEX_OCISIM_PATH)
                                                             : QStringLiteral("/nonexistent/libclntsh.so"));
        return env;
    }

    // The folder's files, to show that nothing was written.
    QMap<QString, QByteArray> Snapshot()
    {
        // Only top-level regular files are taken, keyed by name with their full bytes, so any
        // created, removed or rewritten file shows up in the comparison.
        QMap<QString, QByteArray> files;
        for (const QString &name : QDir(m_folder).entryList(QDir::Files))
            files.insert(name, Content(m_folder + QLatin1Char('/') + name));
        return files;
    }

    // Lines of the monitor's output, checked for the log pane's shape.
    static QStringList Texts(const QByteArray &out)
    {
        // Date and time, the day possibly padded with a space, then the captured text; a line
        // without that prefix becomes "malformed: …", which monitor asserts never happens.
        static const QRegularExpression line(
            QStringLiteral("^\\d{4}-\\d\\d-[ \\d]\\d \\d\\d:\\d\\d:\\d\\d (.*)$"));
        QStringList texts;
        for (const QString &l : QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QRegularExpressionMatch m = line.match(l);
            texts << (m.hasMatch() ? m.captured(1) : QStringLiteral("malformed: ") + l);
        }
        return texts;
    }

private slots:
    void initTestCase()
    {
        // SLOWDB's delay of 1500 is above the slowLogonMs of 1000 set in init, which the "up, slow
        // log-on" row expects as a warning; EXPIRE and MOUNTED give the ORA-28002 and MOUNTED rows
        // their answers.
        ProbeFixture::UseScenario(QStringLiteral("[ORCL]\nuser = scott\npassword = tiger\ndelay = 5\n"
                                                 "terminal = UNKNOWN\nprogram = oracle@dbhost (PMON)\n"
                                                 "[EXPIRE]\nwarning = 28002\n"
                                                 "terminal = UNKNOWN\nprogram = oracle@dbhost (PMON)\n"
                                                 "[SLOWDB]\ndelay = 1500\n"
                                                 "[MOUNTED]\nrole = PRIMARY\nopenmode = MOUNTED\n"));
    }

    void init()
    {
        m_folder = DorvexTest::MakeFolder(QStringLiteral("dvx"));
        // The log file lives outside m_folder, so Snapshot never sees it and check can be shown
        // not to create it.
        m_logFile = DorvexTest::MakeFolder(QStringLiteral("log")) + QStringLiteral("/dorvex.log");
        CKRVSettings::WriteText(CKRVSettings::dvxfileLocation, QString());
        CKRVSettings::WriteInt(CKRVSettings::timeSlider, 1);
        CKRVSettings::WriteInt(CKRVSettings::logToFile, 1);
        CKRVSettings::WriteText(CKRVSettings::fileName, m_logFile);
        // With this on, a wrong password makes the monitor lock the record (disabled = 1); check
        // must not.
        CKRVSettings::WriteInt(CKRVSettings::lockOnInvalidPw, 1);
        CKRVSettings::WriteInt(CKRVSettings::slowLogonMs, 1000);
        // ORCL is answered by the ORCL section with the right user and password.
        ProbeFixture::Store(m_folder, Record(QStringLiteral("ORCL"), QStringLiteral("ORCL")));
        // BAD uses the same section with the password lion against tiger, so its log-on fails with
        // ORA-01017; its recipient makes the monitor ask for a mail.
        Record bad(QStringLiteral("BAD"), QStringLiteral("ORCL"));
        bad.password = QStringLiteral("lion");
        bad.recipients = {QStringLiteral("dba@example.com")};
        ProbeFixture::Store(m_folder, bad);
        // Junk.dvx holds a line that does not read as a database record, for the "unreadable
        // record" row.
        QFile junk(m_folder + QStringLiteral("/Junk.dvx"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("KRV*dorvex*1*0*99\n");
    }

    void check_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("withClient");
        // Monitoring-plugin codes: 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN.
        QTest::addColumn<int>("exitCode");
        // Because line is a pattern, literal texts are passed through QRegularExpression::escape
        // and the brackets and pipe are escaped by hand.
        QTest::addColumn<QString>("line"); // a pattern

        // clang-format off
        QTest::newRow("up")                           << QStringList{"ORCL"}     << true  << 0 << "DORVEX OK - ORCL logged on in \\d+ ms on dbhost \\| time=\\d+\\.\\d{3}s";
        QTest::newRow("up, password about to expire") << QStringList{"EXPIRING"} << true  << 0 << "DORVEX OK - EXPIRING logged on in \\d+ ms on dbhost, with a warning: " + QRegularExpression::escape("ORA-28002: the password will expire within 7 days") + " \\| time=\\d+\\.\\d{3}s";
        QTest::newRow("up, slow log-on")              << QStringList{"SLOW"}     << true  << 1 << "DORVEX WARNING - SLOW: slow log-on: \\d+ ms \\| time=\\d+\\.\\d{3}s";
        QTest::newRow("up, primary mounted")          << QStringList{"MOUNT"}    << true  << 1 << "DORVEX WARNING - MOUNT: primary open MOUNTED, not READ WRITE \\| time=\\d+\\.\\d{3}s";
        QTest::newRow("down")                         << QStringList{"BAD"}      << true  << 2 << "DORVEX CRITICAL - BAD: \\(account\\) " + QRegularExpression::escape(kWrongPassword);
        QTest::newRow("unknown name")                 << QStringList{"NOPE"}     << true  << 3 << "DORVEX UNKNOWN - NOPE: no such database .*";
        QTest::newRow("unreadable record")            << QStringList{"Junk"}     << true  << 3 << "DORVEX UNKNOWN - Junk: .* is not a readable database file";
        QTest::newRow("no client")                    << QStringList{"ORCL"}     << false << 3 << "DORVEX UNKNOWN - ORCL: " + QRegularExpression::escape(kNoClient) + ".*";
        // clang-format on
    }

    // One line, the exit status of monitoring plugins, and nothing written:
    // no detected host or automatic lock in the files, no log file (a mail
    // attempt would log that mail is not set up).
    void check()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, withClient);
        QFETCH(int, exitCode);
        QFETCH(QString, line);
        // These records are stored only for check, so the monitor tests do not see them; storing
        // them before the snapshot makes them part of the baseline.
        ProbeFixture::Store(m_folder, Record(QStringLiteral("EXPIRING"), QStringLiteral("EXPIRE")));
        ProbeFixture::Store(m_folder, Record(QStringLiteral("SLOW"), QStringLiteral("SLOWDB")));
        ProbeFixture::Store(m_folder, Record(QStringLiteral("MOUNT"), QStringLiteral("MOUNTED")));
        const auto before = Snapshot();

        QProcess process;
        process.setProcessEnvironment(Environment(withClient));
        process.start(kBinary, QStringList{QStringLiteral("check")} + args +
                                   QStringList{QStringLiteral("--folder"), m_folder});
        QVERIFY(process.waitForFinished(30000));

        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        QCOMPARE(process.exitCode(), exitCode);
        // ^…\n$ allows exactly one line on stdout and nothing else.
        QVERIFY2(QRegularExpression(QStringLiteral("^%1\n$").arg(line)).match(out).hasMatch(),
                 qPrintable(out));
        // Identical files show that check recorded neither the detected host nor an automatic
        // lock.
        QCOMPARE(Snapshot(), before);
        QVERIFY(!QFile::exists(m_logFile));
    }

    void checkUsage()
    {
        QProcess process;
        // Without a name or a folder, check is a usage error and must exit with 3.
        process.start(kBinary, {QStringLiteral("check")});
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 3);
    }

    void monitor_data()
    {
        QTest::addColumn<int>("stopSignal");
        // clang-format off
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT")  << int(SIGINT);
        // clang-format on
    }

    void monitor()
    {
        QFETCH(int, stopSignal);
        QProcess process;
        process.setProcessEnvironment(Environment(true));
        process.start(kBinary, {QStringLiteral("monitor"), QStringLiteral("--folder"), m_folder});
        QVERIFY(process.waitForStarted());
        QByteArray out;
        const QString fine = QStringLiteral("[ORCL] Database ORCL is running fine");
        const QString locked =
            QStringLiteral("Description BAD automatically locked because of invalid username/password");
        // The comma operator appends new output before testing, and QTRY re-evaluates the whole
        // expression, so out keeps growing across retries.
        QTRY_VERIFY_WITH_TIMEOUT((out += process.readAllStandardOutput(), Texts(out).contains(fine)) &&
                                     Texts(out).contains(locked) && Texts(out).contains(kMailNotice),
                                 20000);
        ::kill(pid_t(process.processId()), stopSignal);
        // Both SIGTERM and SIGINT must give a normal exit with code 0.
        QVERIFY(process.waitForFinished(10000));
        out += process.readAllStandardOutput();

        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        const QStringList texts = Texts(out);
        // The mail is asked for once the result is in.
        const QStringList expectedOrder{
            QStringLiteral("[BAD] Database ORCL reports (account) %1!").arg(kWrongPassword), locked,
            kMailNotice};
        // at starts at -1 and each text must be found after the previous one; a missing text gives
        // -1 and fails.
        int at = -1;
        for (const QString &text : expectedOrder) {
            const int next = int(texts.indexOf(text));
            QVERIFY2(next > at, qPrintable(texts.join(QLatin1Char('\n'))));
            at = next;
        }
        QVERIFY(!texts.join(QLatin1Char('\n')).contains(QStringLiteral("malformed")));

        // Results were applied to the files, and the log file got every line.
        CKRVDvxFile record;
        QCOMPARE(record.Read(m_folder + QStringLiteral("/ORCL.dvx")), 0);
        // The host name comes from the scenario's program "oracle@dbhost (PMON)" and is written
        // into ORCL.dvx.
        QCOMPARE(record.serverName, QStringLiteral("dbhost"));
        QCOMPARE(record.Read(m_folder + QStringLiteral("/BAD.dvx")), 0);
        // lockOnInvalidPw made the monitor lock BAD.
        QCOMPARE(record.disabled, 1);
        const QList<QByteArray> fileLines = Content(m_logFile).split('\n');
        // Splitting on '\n' leaves one empty piece after the final newline, hence the -1; every
        // screen line must also be in the log file.
        QCOMPARE(fileLines.size() - 1, texts.size());
        // Log file lines end in '\r', and the text follows a prefix ending in ": ".
        QVERIFY(fileLines.at(0).endsWith(": " + texts.at(0).toUtf8() + '\r'));
    }

    // A lock with an end that dorvexctl sets while the monitor runs stops
    // the checks, and the monitor undoes it at its end and checks again.
    void monitorUndoesALockAtItsEnd()
    {
        QProcess process;
        process.setProcessEnvironment(Environment(true));
        process.start(kBinary, {QStringLiteral("monitor"), QStringLiteral("--folder"), m_folder});
        QVERIFY(process.waitForStarted());
        QByteArray out;
        const QString fine = QStringLiteral("[ORCL] Database ORCL is running fine");
        QTRY_VERIFY_WITH_TIMEOUT((out += process.readAllStandardOutput(), Texts(out).contains(fine)), 20000);

        QProcess toggle;
        // toggle sets ORCL's lock for three seconds while the monitor is running.
        toggle.start(kBinary, {QStringLiteral("toggle"), QStringLiteral("ORCL"), QStringLiteral("--for"),
                               QStringLiteral("3s"), QStringLiteral("--folder"), m_folder});
        QVERIFY(toggle.waitForFinished(10000));
        QCOMPARE(toggle.exitCode(), 0);
        const QString stopped = QStringLiteral("[ORCL] Disabled by another program; its checks stop");
        static const QRegularExpression ended(
            QStringLiteral("^\\[ORCL\\] The lock ended at \\d\\d:\\d\\d; monitoring again$"));
        // Order matters: the stop, then the lock's end, then a fresh "running fine" after it.
        QTRY_VERIFY_WITH_TIMEOUT((out += process.readAllStandardOutput(),
                                  Texts(out).indexOf(stopped) >= 0 &&
                                      Texts(out).indexOf(ended) > Texts(out).indexOf(stopped) &&
                                      Texts(out).lastIndexOf(fine) > Texts(out).indexOf(ended)),
                                 20000);
        ::kill(pid_t(process.processId()), SIGTERM);
        QVERIFY(process.waitForFinished(10000));
        CKRVDvxFile record;
        QCOMPARE(record.Read(m_folder + QStringLiteral("/ORCL.dvx")), 0);
        // After the lock ended the monitor cleared it: not disabled and no end time left.
        QCOMPARE(record.disabled, 0);
        QCOMPARE(record.lockUntilUtcMs, 0);
    }

    // The window takes the same lock as a monitor: while anybody watches the
    // folder a second monitor is refused, the one-off commands are not.
    void secondMonitorIsRefused()
    {
        const QProcessEnvironment env = Environment(true);
        // The lambda returns the exit code and stderr; it ignores whether waitForFinished timed
        // out.
        const auto run = [&env](const QStringList &args) {
            QProcess process;
            process.setProcessEnvironment(env);
            process.start(kBinary, args);
            process.waitForFinished(30000);
            return std::make_pair(process.exitCode(), QString::fromUtf8(process.readAllStandardError()));
        };
        const QStringList monitor{QStringLiteral("monitor"), QStringLiteral("--folder"), m_folder};
        {
            // This test process takes the folder lock itself, so the refusal must name this
            // process's PID.
            CKRVFolderLock watching(m_folder);
            QVERIFY(watching.TryLock());
            const auto [code, err] = run(monitor);
            QCOMPARE(code, 1);
            QVERIFY2(err.contains(QStringLiteral("is already monitored by process %1")
                                      .arg(QCoreApplication::applicationPid())),
                     qPrintable(err));
            // list and check do not take the lock and must still succeed.
            QCOMPARE(run({QStringLiteral("list"), QStringLiteral("--folder"), m_folder}).first, 0);
            QCOMPARE(
                run({QStringLiteral("check"), QStringLiteral("ORCL"), QStringLiteral("--folder"), m_folder})
                    .first,
                0);
        }

        // Released: a monitor starts, and holds the folder in its turn.
        QProcess first;
        first.setProcessEnvironment(env);
        first.start(kBinary, monitor);
        QVERIFY(first.waitForStarted());
        QByteArray err;
        // Waiting for "dorvexctl: monitoring" ensures the first monitor holds the lock before the
        // second one starts.
        QTRY_VERIFY_WITH_TIMEOUT((err += first.readAllStandardError()).contains("dorvexctl: monitoring"),
                                 10000);
        const auto [code, secondErr] = run(monitor);
        QCOMPARE(code, 1);
        // The refusal must name the first monitor's PID.
        QVERIFY2(secondErr.contains(QStringLiteral("process %1").arg(first.processId())),
                 qPrintable(secondErr));
        ::kill(pid_t(first.processId()), SIGTERM);
        QVERIFY(first.waitForFinished(10000));
        CKRVFolderLock after(m_folder);
        // After SIGTERM the first monitor has given the lock back.
        QVERIFY(after.TryLock());
    }

    // A missing client is the machine's problem: one notice (not repeated
    // within the hour), no line per database, no mail, no lock.
    void monitorWithoutClient()
    {
        QProcess process;
        process.setProcessEnvironment(Environment(false));
        process.start(kBinary, {QStringLiteral("monitor"), QStringLiteral("--folder"), m_folder});
        QVERIFY(process.waitForStarted());
        QByteArray out;
        const QString notice = QStringLiteral("No database is checked: %1").arg(kNoClient);
        QTRY_VERIFY_WITH_TIMEOUT(
            (out += process.readAllStandardOutput(), !Texts(out).filter(notice).isEmpty()), 20000);
        QTest::qWait(2500); // two more scheduler runs
        process.terminate();
        QVERIFY(process.waitForFinished(10000));
        out += process.readAllStandardOutput();
        QCOMPARE(process.exitCode(), 0);
        const QStringList texts = Texts(out);
        // Exactly one notice, even though the scheduler ran again during the wait.
        QCOMPARE(texts.filter(notice).size(), 1);
        QVERIFY2(texts.filter(QStringLiteral("reports")).isEmpty(),
                 qPrintable(texts.join(QLatin1Char('\n'))));
        // No mail was asked for, and BAD below is not locked.
        QVERIFY(!texts.contains(kMailNotice));
        CKRVDvxFile record;
        QCOMPARE(record.Read(m_folder + QStringLiteral("/BAD.dvx")), 0);
        QCOMPARE(record.disabled, 0);
    }

    void monitorStopsDuringHangingLogons_data()
    {
        QTest::addColumn<bool>("silentMailServer");
        // clang-format off
        QTest::newRow("log-ons hang")                                      << false;
        QTest::newRow("log-ons hang and a mail waits for a silent server") << true;
        // clang-format on
    }

    // However many log-ons hang and whatever the mail server does, a stop
    // request ends the monitor within two seconds; a mail that did not go
    // says so.
    void monitorStopsDuringHangingLogons()
    {
        QFETCH(bool, silentMailServer);
        // The scenario file goes into DorvexTest::Home() and is named through
        // DORVEX_OCISIM_SCENARIO, so only this child uses it.
        const QString scenario = DorvexTest::Home().path() + QStringLiteral("/hang.ini");
        QFile file(scenario);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // HANG makes log-ons hang for ever at attach, while ORCL still answers BAD.
        file.write("[ORCL]\nuser = scott\npassword = tiger\n[HANG]\nhang = forever\nhangAt = attach\n");
        file.close();
        // Six records share the hanging section, so several log-ons are stuck when the stop comes.
        for (int i = 0; i < 6; ++i)
            ProbeFixture::Store(m_folder, Record(QStringLiteral("Hung%1").arg(i), QStringLiteral("HANG")));
        QTcpServer silent; // listens, never accepts
        if (silentMailServer) {
            // The server listens on a free loopback port; pointing the mail settings at it makes
            // BAD's mail connect and then wait with no answer.
            QVERIFY(silent.listen(QHostAddress::LocalHost));
            CKRVSettings::WriteText(CKRVSettings::mailHostName, QStringLiteral("127.0.0.1"));
            CKRVSettings::WriteInt(CKRVSettings::mailPort, silent.serverPort());
            CKRVSettings::WriteText(CKRVSettings::mailFromEmail, QStringLiteral("dorvex@example.com"));
        }
        QProcessEnvironment env = Environment(true);
        env.insert(QStringLiteral("DORVEX_OCISIM_SCENARIO"), scenario);
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(kBinary, {QStringLiteral("monitor"), QStringLiteral("--folder"), m_folder});
        QVERIFY(process.waitForStarted());
        // The first run (after one second) has failed BAD and started the
        // hung log-ons.
        QByteArray out;
        QTRY_VERIFY2_WITH_TIMEOUT(
            (out += process.readAllStandardOutput()).contains("[BAD] Database ORCL reports"),
            (out + process.readAllStandardError()).constData(), 10000);
        // A short pause lets the hung log-ons and the mail attempt get under way before the stop.
        QTest::qWait(300);

        QElapsedTimer stopping;
        stopping.start();
        process.terminate();
        QVERIFY(process.waitForFinished(20000));
        // The stop must take less than 2 s, however many log-ons or mails are pending.
        QVERIFY2(stopping.elapsed() < 2000, qPrintable(QString::number(stopping.elapsed())));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        const QString err = QString::fromUtf8(process.readAllStandardError());
        // stderr must end with the stop message, so nothing was printed after it.
        QVERIFY2(err.endsWith(QStringLiteral("dorvexctl: monitor stopped\n")), qPrintable(err));
        const QStringList texts = Texts(out + process.readAllStandardOutput());
        // The line about the unsent mail appears only when a mail was waiting on the silent
        // server.
        QCOMPARE(texts.contains(QStringLiteral(
                     "Mail about BAD not sent: dorvex stopped before the mail server took it")),
                 silentMailServer);
        // Clearing the mail host keeps later tests from trying to reach the closed server.
        CKRVSettings::WriteText(CKRVSettings::mailHostName, QString());
    }

    // A log-on that never returns ends the check at probeTimeout + 5 s.
    void checkGivesUpOnAHungLogon()
    {
        const QString scenario = DorvexTest::Home().path() + QStringLiteral("/hang-check.ini");
        QFile file(scenario);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[HANG]\nhang = forever\nhangAt = attach\n");
        file.close();
        ProbeFixture::Store(m_folder, Record(QStringLiteral("Hung"), QStringLiteral("HANG")));
        // probeTimeout 1 gives the 6 s expected below: the timeout plus 5 s.
        CKRVSettings::WriteInt(CKRVSettings::probeTimeout, 1);
        QProcessEnvironment env = Environment(true);
        env.insert(QStringLiteral("DORVEX_OCISIM_SCENARIO"), scenario);
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(
            kBinary, {QStringLiteral("check"), QStringLiteral("Hung"), QStringLiteral("--folder"), m_folder});
        QVERIFY(process.waitForFinished(20000));
        // Resetting before the comparisons keeps a failed check from leaving the short timeout for
        // later tests.
        CKRVSettings::WriteInt(CKRVSettings::probeTimeout, 60);
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        // The timeout is a CRITICAL result, exit code 2, with the reason "(timeout)".
        QCOMPARE(process.exitCode(), 2);
        QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()),
                 QStringLiteral(
                     "DORVEX CRITICAL - Hung: (timeout) no answer from the Oracle client within 6 s\n"));
    }
};

DORVEX_TEST_MAIN(TestCtlProbe)
#include "test_ctlprobe.moc"
