#include "core/oci/CKRVOciClient.h"
#include "core/storage/CKRVSettings.h"
#include "support/DorvexTest.h"

#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QProcess>

#include <csignal>

// The client simulator loaded by several processes at once, as the helper
// processes that log on for dorvex load it: the counters of them all in one
// shared file, and log-ons that kill the process they run in. The test
// process logs on through the client layer; children log on through
// dorvex_ocisim_logon.

class TestOciSimProcesses : public QObject {
    Q_OBJECT

private:
    QLibrary m_sim{QStringLiteral(DORVEX_OCISIM_PATH)};

    template <typename Fn> Fn Sim(const char *name)
    {
        auto fn = reinterpret_cast<Fn>(m_sim.resolve(name));
        if (!fn)
            qFatal("simulator lacks %s", name);
        return fn;
    }
    int Counter(const char *name) { return Sim<int (*)()>(name)(); }
    int MaxConcurrentOf(const QByteArray &identifier)
    {
        return Sim<int (*)(const char *)>("dorvex_ocisim_max_concurrent_of")(identifier.constData());
    }
    void Reset() { Sim<void (*)()>("dorvex_ocisim_reset")(); }
    QString LastConnect()
    {
        char buffer[256];
        Sim<void (*)(char *, int)>("dorvex_ocisim_last_connect")(buffer, sizeof buffer);
        return QString::fromUtf8(buffer);
    }

    static void StartLogon(QProcess &child, const QString &connect)
    {
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QStringLiteral(DORVEX_OCISIM_LOGON_PATH), {QStringLiteral(DORVEX_OCISIM_PATH), connect});
    }

    // One log-on in a child process, run to its end.
    struct Outcome {
        QProcess::ExitStatus status = QProcess::NormalExit;
        int code = -1; // the exit code, or the signal that ended it
        QString output;
    };
    static Outcome RunLogon(const QString &connect)
    {
        QProcess child;
        StartLogon(child, connect);
        Outcome outcome;
        if (!child.waitForFinished(60000)) {
            child.kill();
            child.waitForFinished();
            return outcome;
        }
        outcome.status = child.exitStatus();
        outcome.code = child.exitCode();
        outcome.output = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
        return outcome;
    }

    static bool LogonHere(const QString &connect, CKRVOciError *err)
    {
        return bool(CKRVOciClient::Instance().Logon(QStringLiteral("scott"), QStringLiteral("tiger"), connect,
                                                    1, err));
    }

private slots:
    void initTestCase()
    {
        const QString scenario =
            DorvexTest::MakeFolder(QStringLiteral("scenario")) + QStringLiteral("/db.ini");
        QFile file(scenario);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[ORCL]\n"
                   "user = scott\n"
                   "password = tiger\n"
                   "[HANG]\n"
                   "hang = forever\n"
                   "[SEGV]\n"
                   "crash = segv\n"
                   "[ABORT_ATTACH]\n"
                   "crash = abort\n"
                   "crashAt = attach\n"
                   "[EXIT]\n"
                   "exit = 42\n"
                   "delay = 50\n"
                   "[NOLSNR_SEGV]\n"
                   "error = 12541\n"
                   "crash = segv\n"
                   "[NOLSNR_SEGV_ATTACH]\n"
                   "error = 12541\n"
                   "crash = segv\n"
                   "crashAt = attach\n"
                   "[SECOND]\n"
                   "crash = segv\n"
                   "crashAfter = 1\n");
        file.close();
        qputenv("DORVEX_OCI_LIBRARY", DORVEX_OCISIM_PATH);
        qputenv("DORVEX_OCISIM_SCENARIO", scenario.toLocal8Bit());
        QVERIFY2(m_sim.load(), qPrintable(m_sim.errorString()));
        CKRVSettings::WriteInt(CKRVSettings::probeTimeout, 60);
    }

    // Every test its own counter file, made by the first process to use it.
    void init()
    {
        const QString folder = DorvexTest::MakeFolder(QString::fromLatin1(QTest::currentTestFunction()) +
                                                      QString::fromLatin1(QTest::currentDataTag()));
        qputenv("DORVEX_OCISIM_SHARED", (folder + QStringLiteral("/counters")).toLocal8Bit());
    }

    void countsAddUpAcrossProcesses()
    {
        QCOMPARE(RunLogon(QStringLiteral("ORCL")).output, QStringLiteral("ok"));
        QCOMPARE(RunLogon(QStringLiteral("ORCL")).output, QStringLiteral("ok"));
        QCOMPARE(Counter("dorvex_ocisim_logon_count"), 2);
        QCOMPARE(Counter("dorvex_ocisim_env_count"), 2);
        QCOMPARE(Counter("dorvex_ocisim_max_concurrent"), 1);
        QCOMPARE(MaxConcurrentOf("ORCL"), 1);
        QCOMPARE(LastConnect(), QStringLiteral("ORCL"));
        // Only processes that use the client count, not one that only reads.
        QCOMPARE(Counter("dorvex_ocisim_processes"), 2);
        QCOMPARE(Counter("dorvex_ocisim_live_handles"), 0);

        CKRVOciError err;
        QVERIFY(LogonHere(QStringLiteral("ORCL"), &err));
        QCOMPARE(Counter("dorvex_ocisim_logon_count"), 3);
        QCOMPARE(Counter("dorvex_ocisim_processes"), 3);
        // A reset starts the processes over; they count again once they call.
        Reset();
        QCOMPARE(Counter("dorvex_ocisim_processes"), 0);
        QVERIFY(LogonHere(QStringLiteral("ORCL"), &err));
        QCOMPARE(Counter("dorvex_ocisim_processes"), 1);
        QCOMPARE(Counter("dorvex_ocisim_logon_count"), 1);
    }

    // A child stalls in its log-on while the test process logs on to the same
    // database: both show in that database's concurrency. The child is then
    // killed in the middle of its log-on, and what it held is taken back.
    void concurrencyAcrossProcesses()
    {
        QProcess child;
        StartLogon(child, QStringLiteral("HANG"));
        QVERIFY(child.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(Counter("dorvex_ocisim_logon_count"), 1, 30000);

        CKRVOciError err;
        QVERIFY(!LogonHere(QStringLiteral("HANG"), &err));
        QCOMPARE(err.code, 3156); // the call timeout of one second
        QCOMPARE(Counter("dorvex_ocisim_logon_count"), 2);
        QCOMPARE(MaxConcurrentOf("HANG"), 2);
        QCOMPARE(Counter("dorvex_ocisim_max_concurrent"), 2);
        QCOMPARE(Counter("dorvex_ocisim_max_open"), 2);
        QCOMPARE(Counter("dorvex_ocisim_processes"), 2);
        QCOMPARE(Counter("dorvex_ocisim_max_concurrent_processes"), 2);
        QVERIFY(Counter("dorvex_ocisim_live_handles") > 0);

        child.kill();
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(Counter("dorvex_ocisim_live_handles"), 0);
        Reset();
        QCOMPARE(Counter("dorvex_ocisim_max_concurrent"), 0);
        QCOMPARE(Counter("dorvex_ocisim_max_open"), 0);
        QCOMPARE(MaxConcurrentOf("HANG"), 0);
        QVERIFY(!LogonHere(QStringLiteral("HANG"), &err));
        QCOMPARE(MaxConcurrentOf("HANG"), 1);
        QCOMPARE(Counter("dorvex_ocisim_max_concurrent_processes"), 1);
    }

    void logonEndsItsProcess_data()
    {
        QTest::addColumn<QString>("connect");
        QTest::addColumn<QProcess::ExitStatus>("status");
        QTest::addColumn<int>("code");

        // clang-format off
        QTest::newRow("segv in the session") << "SEGV" << QProcess::CrashExit << int(SIGSEGV);
        QTest::newRow("abort while connecting") << "ABORT_ATTACH" << QProcess::CrashExit << int(SIGABRT);
        QTest::newRow("exit") << "EXIT" << QProcess::NormalExit << 42;
        // Failed while connecting, so the session where it would crash never came.
        QTest::newRow("connect fails first") << "NOLSNR_SEGV" << QProcess::NormalExit << 1;
        QTest::newRow("crash while connecting") << "NOLSNR_SEGV_ATTACH" << QProcess::CrashExit << int(SIGSEGV);
        // clang-format on
    }

    void logonEndsItsProcess()
    {
        QFETCH(QString, connect);
        QFETCH(QProcess::ExitStatus, status);
        QFETCH(int, code);

        const Outcome outcome = RunLogon(connect);
        QCOMPARE(outcome.status, status);
        QCOMPARE(outcome.code, code);
        QCOMPARE(Counter("dorvex_ocisim_logon_count"), 1);
        // Nothing of the dead process stays in progress or allocated.
        QCOMPARE(Counter("dorvex_ocisim_live_handles"), 0);
        Reset();
        QCOMPARE(Counter("dorvex_ocisim_max_concurrent"), 0);
        QCOMPARE(MaxConcurrentOf(connect.toUtf8()), 0);
    }

    // crashAfter = 1: the second log-on of the database crashes, the others
    // work, whichever process makes them.
    void crashesOnlyOnce()
    {
        QCOMPARE(RunLogon(QStringLiteral("SECOND")).output, QStringLiteral("ok"));
        const Outcome second = RunLogon(QStringLiteral("SECOND"));
        QCOMPARE(second.status, QProcess::CrashExit);
        QCOMPARE(second.code, int(SIGSEGV));
        QCOMPARE(RunLogon(QStringLiteral("SECOND")).output, QStringLiteral("ok"));
        CKRVOciError err;
        QVERIFY(LogonHere(QStringLiteral("SECOND"), &err));
        QCOMPARE(Counter("dorvex_ocisim_logon_count"), 4);
    }

    // A file that is not a counter file is left alone: the counters read -1
    // and log-ons still work, until a reset makes it one.
    void unusableFileUntilReset_data()
    {
        QTest::addColumn<bool>("rightSize");
        // clang-format off
        QTest::newRow("other size")               << false;
        QTest::newRow("right size, other layout") << true;
        // clang-format on
    }

    void unusableFileUntilReset()
    {
        QFETCH(bool, rightSize);
        const QByteArray path = qgetenv("DORVEX_OCISIM_SHARED");
        qint64 size = 100;
        if (rightSize) {
            Reset();
            size = QFileInfo(QString::fromLocal8Bit(path)).size();
            QVERIFY(size > 100);
        }
        const QString other = QString::fromLocal8Bit(path) + QStringLiteral("-other");
        QFile file(other);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, '\x5a'));
        file.close();
        qputenv("DORVEX_OCISIM_SHARED", other.toLocal8Bit());

        QCOMPARE(Counter("dorvex_ocisim_logon_count"), -1);
        CKRVOciError err;
        QVERIFY(LogonHere(QStringLiteral("ORCL"), &err));
        QCOMPARE(RunLogon(QStringLiteral("ORCL")).output, QStringLiteral("ok"));
        QCOMPARE(Counter("dorvex_ocisim_logon_count"), -1);
        QCOMPARE(Counter("dorvex_ocisim_live_handles"), -1);
        QCOMPARE(QFileInfo(other).size(), size);

        Reset();
        QCOMPARE(Counter("dorvex_ocisim_logon_count"), 0);
        QVERIFY(LogonHere(QStringLiteral("ORCL"), &err));
        QCOMPARE(RunLogon(QStringLiteral("ORCL")).output, QStringLiteral("ok"));
        QCOMPARE(Counter("dorvex_ocisim_logon_count"), 2);
        QCOMPARE(Counter("dorvex_ocisim_processes"), 2);
        QCOMPARE(Counter("dorvex_ocisim_live_handles"), 0);
    }

    // More identifiers than the file has slots for, and one too long for a
    // slot: they share the overflow slot, every log-on still counts, and a
    // reset gives the slots back.
    void identifiersBeyondTheTable()
    {
        constexpr int kIdentifiers = 1030;
        CKRVOciError err;
        for (int i = 0; i < kIdentifiers; ++i)
            QVERIFY(!LogonHere(QStringLiteral("NOSUCH%1").arg(i), &err));
        const QByteArray longName(300, 'L');
        QVERIFY(!LogonHere(QString::fromLatin1(longName), &err));
        QCOMPARE(err.code, 12154);
        QCOMPARE(Counter("dorvex_ocisim_logon_count"), kIdentifiers + 1);
        QCOMPARE(MaxConcurrentOf("NOSUCH0"), 1);
        QCOMPARE(MaxConcurrentOf("NOSUCH1023"), 1);
        QCOMPARE(MaxConcurrentOf("NOSUCH1029"), 1);
        QCOMPARE(MaxConcurrentOf(longName), 1);

        Reset();
        QCOMPARE(MaxConcurrentOf("NOSUCH0"), 0);
        QVERIFY(LogonHere(QStringLiteral("ORCL"), &err));
        QCOMPARE(MaxConcurrentOf("ORCL"), 1);
        QCOMPARE(MaxConcurrentOf("NOSUCH1029"), 0);
    }
};

DORVEX_TEST_MAIN(TestOciSimProcesses)
#include "test_ocisim_processes.moc"
