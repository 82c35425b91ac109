/*
 * Tests the client layer against a simulator that DORVEX_OCI_LIBRARY points it to, covering
 * loading, log-on outcomes with their error codes and texts, time bounds on connects and stalls, a
 * first-row query, parallel log-ons and the library search order. The test also loads the
 * simulator file itself through QLibrary. Its exported counters (live handles, last connect
 * string, environment and log-on counts) therefore read the state of the same loaded library the
 * client calls. initTestCase must set the environment variables before anything initialises the
 * client, and init resets probeTimeout before each test so that a test lowering it does not affect
 * the next.
 */
#include "core/oci/CKRVOciClient.h"
#include "core/oci/CKRVOciLibrary.h"
#include "core/storage/CKRVSettings.h"
#include "support/DorvexTest.h"

#include <QFileInfo>
#include <QLibrary>
#include <QThread>

#include <atomic>
#include <vector>

// The client layer against the simulator, loaded through DORVEX_OCI_LIBRARY
// like a real client, so loading, calling conventions and error records are
// all exercised.
// A log-on that succeeds with this warning still logs on.
constexpr int kPasswordWillExpire = 28002;

class TestOciClient : public QObject {
    Q_OBJECT

private:
    // Same path as DORVEX_OCI_LIBRARY, so loading it gives the library the client uses, not a
    // second copy.
    QLibrary m_sim{QStringLiteral(DORVEX_OCISIM_PATH)};
    // Resolves a named simulator export. A missing one stops the whole run with qFatal rather than
    // calling through a null pointer.
    template <typename Fn> Fn Sim(const char *name)
    {
        auto fn = reinterpret_cast<Fn>(m_sim.resolve(name));
        if (!fn)
            qFatal("simulator lacks %s", name);
        return fn;
    }
    // Counts handles not yet freed; tests expect 0 once every session is gone, including after
    // failed log-ons.
    int LiveHandles() { return Sim<int (*)()>("dorvex_ocisim_live_handles")(); }
    // Returns the connect string the simulator last received, which is the string after the client
    // has added any bound.
    QString LastConnect()
    {
        char buffer[512];
        Sim<void (*)(char *, int)>("dorvex_ocisim_last_connect")(buffer, sizeof buffer);
        return QString::fromUtf8(buffer);
    }
    static QString Scenario(const char *name)
    {
        return QStringLiteral(DORVEX_TEST_DATA_DIR "/ociclient/") + name;
    }

private slots:
    // The variables must be set before the first call to CKRVOciClient::Instance, since that is
    // when the client reads them.
    void initTestCase()
    {
        qputenv("DORVEX_OCI_LIBRARY", DORVEX_OCISIM_PATH);
        qputenv("DORVEX_OCISIM_SCENARIO", Scenario("databases.ini").toLocal8Bit());
        QVERIFY2(m_sim.load(), qPrintable(m_sim.errorString()));
    }

    // Runs before each test, undoing the 1-second bound that hangEndsAtProbeTimeout sets.
    void init() { CKRVSettings::WriteInt(CKRVSettings::probeTimeout, 60); }

    void loadsOnceThreaded()
    {
        CKRVOciClient &client = CKRVOciClient::Instance();
        QVERIFY(client.Initialise());
        QVERIFY(client.LoadError().isEmpty());
        QCOMPARE(QFileInfo(client.LibraryPath()).canonicalFilePath(),
                 QFileInfo(QStringLiteral(DORVEX_OCISIM_PATH)).canonicalFilePath());
        QCOMPARE(client.VersionText(), QStringLiteral("19.3.0.0"));
        CKRVOciError err;
        // Two log-ons through the singleton, yet the simulator counts one environment: the client
        // creates it once and reuses it.
        client.Logon("scott", "tiger", "ORCL", 5, &err);
        client.Logon("scott", "tiger", "ORCL", 5, &err);
        QCOMPARE(Sim<int (*)()>("dorvex_ocisim_env_count")(), 1);
        // The environment is created with the OCI_THREADED mode bit, which parallelLogons relies
        // on.
        QVERIFY(Sim<unsigned (*)()>("dorvex_ocisim_env_mode")() & CKRVOci::OCI_THREADED);
    }

    void logon_data()
    {
        QTest::addColumn<QString>("connect");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");

        // clang-format off
        QTest::newRow("success")                     << "ORCL"     << "scott" << "tiger"       << 0     << "";
        // Logged on, with the warning to show.
        QTest::newRow("password about to expire")    << "EXPIRING" << "scott" << "tiger"       << 28002 << "ORA-28002: the password will expire within 7 days";
        QTest::newRow("wrong password")              << "ORCL"     << "scott" << "lion"        << 1017  << "ORA-01017: invalid username/password; logon denied";
        QTest::newRow("wrong user")                  << "ORCL"     << "adams" << "tiger"       << 1017  << "ORA-01017: invalid username/password; logon denied";
        QTest::newRow("empty password")              << "ORCL"     << "scott" << ""            << 1005  << "ORA-01005: null password given; logon denied";
        QTest::newRow("unknown identifier")          << "NOSUCHDB" << "scott" << "tiger"       << 12154 << "ORA-12154: TNS:could not resolve the connect identifier specified";
        QTest::newRow("no listener")                 << "NOLSNR"   << "scott" << "tiger"       << 12541 << "ORA-12541: TNS:no listener";
        QTest::newRow("locked account")              << "LOCKED"   << "scott" << "tiger"       << 28000 << "ORA-28000: the account is locked";
        // A text of several lines keeps them; only the ends are trimmed.
        QTest::newRow("two-line text")               << "NEWTEXT"  << "scott" << "tiger"       << 1017  << "ORA-01017: invalid credential or not authorized; logon denied\n" "Help: https://docs.oracle.com/error-help/db/ora-01017/";
        // Would split into user "scott", password "p", identifier
        // "ss@wo..." if user and password travelled as one text.
        QTest::newRow("password with / @ and quote") << "SPECIAL"  << "scott" << "p/ss@wo\"rd" << 0     << "";
        QTest::newRow("only part of that password")  << "SPECIAL"  << "scott" << "p"           << 1017  << "ORA-01017: invalid username/password; logon denied";
        // clang-format on
    }

    void logon()
    {
        QFETCH(QString, connect);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(int, code);
        QFETCH(QString, text);

        CKRVOciError err;
        // Stale values prove that Logon overwrites both fields, even on success, where it sets
        // code 0 and an empty text.
        err.code = 4711;
        err.text = "stale";
        auto session = CKRVOciClient::Instance().Logon(user, password, connect, 5, &err);
        // Warning 28002 still yields a session; every other non-zero code yields none.
        QCOMPARE(bool(session), code == 0 || code == kPasswordWillExpire);
        QCOMPARE(err.code, code);
        QCOMPARE(err.text, text);
        QVERIFY(!err.clientMissing);
        session.reset();
        // Dropping the session frees all its handles.
        QCOMPARE(LiveHandles(), 0);
    }

    // Tests elsewhere rewrite their scenario between log-ons and rely on the
    // catch-all section and on a stall with a bound of its own.
    void scenarioRewrittenBetweenLogons()
    {
        // A fresh folder, so the file is this test's alone; the lambda rewrites it whole before
        // each log-on.
        const QString path = DorvexTest::MakeFolder("scenario") + "/db.ini";
        auto write = [&path](const QByteArray &text) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(text);
        };
        // The simulator reads the scenario named here at each log-on, as the changing outcomes
        // below show; the guard points it back at databases.ini whatever happens.
        qputenv("DORVEX_OCISIM_SCENARIO", path.toLocal8Bit());
        auto restore =
            qScopeGuard([] { qputenv("DORVEX_OCISIM_SCENARIO", Scenario("databases.ini").toLocal8Bit()); });

        CKRVOciError err;
        // No section matches "ANY", so the identifier cannot be resolved: 12154.
        write("[OTHER]\n");
        QVERIFY(!CKRVOciClient::Instance().Logon("scott", "tiger", "ANY", 5, &err));
        QCOMPARE(err.code, 12154);
        // The catch-all section matches "ANY" and stalls; the log-on fails with 3113 instead of
        // hanging the test.
        write("[*]\nhang = 50\n");
        QVERIFY(!CKRVOciClient::Instance().Logon("scott", "tiger", "ANY", 5, &err));
        QCOMPARE(err.code, 3113);
        // The catch-all without a stall lets "ANY" log on.
        write("[*]\n");
        QVERIFY(CKRVOciClient::Instance().Logon("scott", "tiger", "ANY", 5, &err));
    }

    // A stalled server must not hold a probe past probeTimeout. The 12.2
    // client has no call timeout (ORA-24315, ignored): the receive timeout
    // ends the stall there.
    void hangEndsAtProbeTimeout_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<int>("code");
        // clang-format off
        QTest::newRow("19c client")  << "databases.ini"  << 3156;
        QTest::newRow("12.2 client") << "old-client.ini" << 12609;
        // clang-format on
    }

    void hangEndsAtProbeTimeout()
    {
        QFETCH(QString, scenario);
        QFETCH(int, code);
        qputenv("DORVEX_OCISIM_SCENARIO", Scenario(qPrintable(scenario)).toLocal8Bit());
        auto restore =
            qScopeGuard([] { qputenv("DORVEX_OCISIM_SCENARIO", Scenario("databases.ini").toLocal8Bit()); });
        // The bound comes only from this setting, since the log-on below passes 0 as its fourth
        // argument.
        CKRVSettings::WriteInt(CKRVSettings::probeTimeout, 1);

        CKRVOciError err;
        QVERIFY(!CKRVOciClient::Instance().Logon("scott", "tiger", "HANG", 0, &err));
        QCOMPARE(err.code, code);
        // The text starts with the code padded to five digits, for example 3156 gives
        // "ORA-03156:".
        QVERIFY(err.text.startsWith(QStringLiteral("ORA-%1:").arg(code, 5, 10, QLatin1Char('0'))));
        QCOMPARE(LiveHandles(), 0);
        // The older client still logs on although it rejects the call timeout.
        QVERIFY(CKRVOciClient::Instance().Logon("scott", "tiger", "ORCL", 0, &err));
    }

    // The connect phase cannot be bounded by attributes: an Easy Connect
    // string carries the bound to the client.
    void hangWhileConnecting()
    {
        CKRVOciError err;
        QVERIFY(!CKRVOciClient::Instance().Logon("scott", "tiger", "dbhost:1521/slow", 1, &err));
        QCOMPARE(err.code, 12170);
        // The fourth argument, 1, reaches the client as a connect_timeout parameter appended to
        // the Easy Connect string.
        QCOMPARE(LastConnect(), QStringLiteral("dbhost:1521/slow?connect_timeout=1"));
    }

    void boundedConnect_data()
    {
        QTest::addColumn<QString>("connect");
        QTest::addColumn<int>("major");
        QTest::addColumn<QString>("expected");

        // clang-format off
        QTest::newRow("alias untouched")              << "ORCL.WORLD"                                          << 19 << "ORCL.WORLD";
        // A bare Easy Connect string gains "?connect_timeout=7", taken from the second argument of
        // BoundedConnect.
        QTest::newRow("easy connect")                 << "dbhost:1521/orcl"                                    << 19 << "dbhost:1521/orcl?connect_timeout=7";
        // Existing parameters are kept, and the bound joins them with "&".
        QTest::newRow("easy connect with parameters") << "//dbhost/orcl?transport_connect_timeout=3"           << 21 << "//dbhost/orcl?transport_connect_timeout=3&connect_timeout=7";
        // A bound already present is kept, even in upper case, and nothing is added.
        QTest::newRow("easy connect, own bound kept") << "dbhost/orcl?CONNECT_TIMEOUT=2"                       << 19 << "dbhost/orcl?CONNECT_TIMEOUT=2";
        // With client major version 18, an Easy Connect string is left as it is, while 19 and 21
        // get the bound.
        QTest::newRow("easy connect, 18c client")     << "dbhost:1521/orcl"                                    << 18 << "dbhost:1521/orcl";
        // A descriptor gets "(CONNECT_TIMEOUT=7)" inserted right after "(DESCRIPTION =", even with
        // major 12; the rest of the text is unchanged.
        QTest::newRow("descriptor")                   << "(DESCRIPTION = (ADDRESS=(PROTOCOL=TCP)(HOST=h)(PORT=1521))(CONNECT_DATA=(SERVICE_NAME=s)))" << 12 << "(DESCRIPTION =(CONNECT_TIMEOUT=7) (ADDRESS=(PROTOCOL=TCP)(HOST=h)(PORT=1521))" "(CONNECT_DATA=(SERVICE_NAME=s)))";
        QTest::newRow("descriptor, own bound kept")   << "(description=(connect_timeout=3)(address=(host=h)))" << 19 << "(description=(connect_timeout=3)(address=(host=h)))";
        // A DESCRIPTION_LIST is returned unchanged.
        QTest::newRow("descriptor list untouched")    << "(DESCRIPTION_LIST=(DESCRIPTION=(ADDRESS=(HOST=h))))" << 19 << "(DESCRIPTION_LIST=(DESCRIPTION=(ADDRESS=(HOST=h))))";
        // clang-format on
    }

    void boundedConnect()
    {
        QFETCH(QString, connect);
        QFETCH(int, major);
        QFETCH(QString, expected);
        QCOMPARE(CKRVOciClient::BoundedConnect(connect, 7, major), expected);
    }

    void query_data()
    {
        QTest::addColumn<QString>("connect");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("terminal");
        QTest::addColumn<QString>("program");

        // Only this query is answered by the scenarios; other SQL fails with ORA-00942.
        const QString host = "select terminal, program from sys.v_$process where pid=2";
        // clang-format off
        QTest::newRow("unix host")    << "ORCL"    << host                 << 0   << "UNKNOWN"  << "oracle@dbhost (PMON)";
        QTest::newRow("empty column") << "WINHOST" << host                 << 0   << "WINSRV01" << "";
        QTest::newRow("query fails")  << "NOHOST"  << host                 << 942 << ""         << "";
        QTest::newRow("other table")  << "ORCL"    << "select a, b from t" << 942 << ""         << "";
        // clang-format on
    }

    void query()
    {
        QFETCH(QString, connect);
        QFETCH(QString, sql);
        QFETCH(int, code);
        QFETCH(QString, terminal);
        QFETCH(QString, program);

        CKRVOciError err;
        auto session = CKRVOciClient::Instance().Logon("scott", "tiger", connect, 5, &err);
        QVERIFY2(session, qPrintable(err.text));
        // Filled with "x" so that the empty-column row proves QueryFirstRow writes an empty string
        // rather than leaving the value.
        QString col1 = "x", col2 = "x";
        // Returns true only on success, with err.code 0.
        QCOMPARE(session->QueryFirstRow(sql, &col1, &col2, &err), code == 0);
        QCOMPARE(err.code, code);
        if (code == 0) {
            QCOMPARE(col1, terminal);
            QCOMPARE(col2, program);
        } else {
            QVERIFY(err.text.startsWith("ORA-00942"));
        }
        // After Logoff, the session refuses queries and holds no handles.
        session->Logoff();
        QVERIFY(!session->QueryFirstRow(sql, &col1, &col2, &err));
        QCOMPARE(LiveHandles(), 0);
    }

    // Threads log on at once, each with its own outcome; nothing is shared
    // that could mix one thread's error into another's.
    void parallelLogons()
    {
        // Zeroes the simulator counters, so the counts checked below cover only this test.
        Sim<void (*)()>("dorvex_ocisim_reset")();
        struct Case {
            const char *connect;
            const char *password;
            int code;
        };
        // Four outcomes that differ in code and error text; a mix-up between threads shows as a
        // wrong code or a failed query.
        const Case cases[] = {{"ORCL", "tiger", 0},
                              {"ORCL", "lion", 1017},
                              {"NOSUCHDB", "tiger", 12154},
                              {"LOCKED", "tiger", 28000}};
        std::atomic<int> mismatches{0};
        std::vector<std::unique_ptr<QThread>> threads;
        // Eight threads of five rounds make 40 log-ons, the count checked below.
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back(QThread::create([&, t] {
                for (int round = 0; round < 5; ++round) {
                    // Threads start on different cases and rotate: for example thread 3 in round 2
                    // uses case 1, the wrong password.
                    const Case &c = cases[(t + round) % 4];
                    CKRVOciError err;
                    auto session = CKRVOciClient::Instance().Logon("scott", c.password, c.connect, 5, &err);
                    QString terminal, program;
                    // A round counts as a mismatch on a wrong session state, a wrong code, or a
                    // failing query on a session that did log on.
                    if (bool(session) != (c.code == 0) || err.code != c.code ||
                        (session && !session->QueryFirstRow("select terminal, program from sys.v_$process",
                                                            &terminal, &program, &err)))
                        ++mismatches;
                }
            }));
            threads.back()->start();
        }
        for (auto &thread : threads)
            QVERIFY(thread->wait(60000));
        QCOMPARE(mismatches.load(), 0);
        // A peak above one shows that log-ons really overlapped.
        QVERIFY(Sim<int (*)()>("dorvex_ocisim_max_concurrent")() > 1);
        QCOMPARE(Sim<int (*)()>("dorvex_ocisim_logon_count")(), 40);
        QCOMPARE(LiveHandles(), 0);
    }

    void loadingRefusesOtherLibraries_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("problem");
        // clang-format off
        QTest::newRow("not there")           << "/nonexistent/libclntsh.so" << "/nonexistent/libclntsh.so does not exist";
        QTest::newRow("not there, relative") << "oci/../oci/libclntsh.so"   << "oci/../oci/libclntsh.so does not exist";
        // A library that loads but lacks the OCIClientVersion export is refused.
        QTest::newRow("not a client")        << "libz.so.1"                 << "libz.so.1: entry point OCIClientVersion missing";
        // clang-format on
    }

    void loadingRefusesOtherLibraries()
    {
        QFETCH(QString, path);
        QFETCH(QString, problem);
        CKRVOciLibrary library;
        QVERIFY(!library.Load({path}));
        QCOMPARE(library.Error(), problem);
        // A failed Load leaves no path behind.
        QVERIFY(library.Path().isEmpty());
    }

    void candidates()
    {
        const QStringList names = CKRVOciLibrary::LibraryNames();
        // The unversioned name is tried first, and versioned names such as 19.1 follow.
        QCOMPARE(names.first(), QStringLiteral("libclntsh.so"));
        QVERIFY(names.contains(QStringLiteral("libclntsh.so.19.1")));

        const QString folder = DorvexTest::MakeFolder("instantclient");
        // A configured path naming a file yields just that file.
        QCOMPARE(CKRVOciLibrary::Candidates("/opt/oci/libclntsh.so.21.1", "/app", "/oh"),
                 QStringList{"/opt/oci/libclntsh.so.21.1"});
        // A configured folder yields one candidate per library name inside it, in the same order.
        QCOMPARE(CKRVOciLibrary::Candidates(folder, "/app", "/oh").first(), folder + "/libclntsh.so");
        QCOMPARE(CKRVOciLibrary::Candidates(folder, "/app", "/oh").size(), names.size());
        CKRVOciLibrary library;
        // In the empty folder every candidate fails, and the error names the first candidate.
        QVERIFY(!library.Load(CKRVOciLibrary::Candidates(folder, "", "")));
        QCOMPARE(library.Error(), folder + "/libclntsh.so does not exist");

        // With nothing configured there are three groups of names: the second folder argument,
        // then the bare names left to the system loader, then lib under the third argument. With n
        // names they start at 0, n and 2n.
        const QStringList search = CKRVOciLibrary::Candidates("", "/app", "/oh");
        QCOMPARE(search.size(), 3 * names.size());
        QCOMPARE(search.indexOf("/app/libclntsh.so"), 0);
        QCOMPARE(search.indexOf("libclntsh.so"), int(names.size()));
        QCOMPARE(search.indexOf("/oh/lib/libclntsh.so"), int(2 * names.size()));
    }

    void configuredPath()
    {
        CKRVSettings::WriteText(CKRVSettings::ociLibrary, "/from/setting/libclntsh.so");
        auto restore = qScopeGuard([] {
            CKRVSettings::WriteText(CKRVSettings::ociLibrary, "");
            qputenv("DORVEX_OCI_LIBRARY", DORVEX_OCISIM_PATH);
        });
        // The environment variable wins over the setting.
        QCOMPARE(CKRVOciLibrary::ConfiguredPath(), QStringLiteral(DORVEX_OCISIM_PATH));
        // Without the variable, the setting is used; the guard clears the setting and restores the
        // variable for later tests.
        qunsetenv("DORVEX_OCI_LIBRARY");
        QCOMPARE(CKRVOciLibrary::ConfiguredPath(), QStringLiteral("/from/setting/libclntsh.so"));
    }
};

DORVEX_TEST_MAIN(TestOciClient)
#include "test_ociclient.moc"
