// What answered a check, read by the probe helper after its log-on against
// the simulator: every fact the server gives, nothing it refuses, and a
// refused or slow facts query never fails the check. A user name of "/"
// logs on with the wallet.

#include "core/oci/CKRVProbeServer.h"
#include "core/storage/CKRVSettings.h"
#include "support/DorvexTest.h"

class TestDatabaseFacts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qputenv("DORVEX_OCI_LIBRARY", DORVEX_OCISIM_PATH);
        qputenv("DORVEX_OCISIM_SCENARIO", DORVEX_TEST_DATA_DIR "/ociclient/facts.ini");
    }

    void facts_data()
    {
        QTest::addColumn<QString>("connect");
        QTest::addColumn<QStringList>("facts"); // instance, host, dbName, container, role, openMode, release
        // clang-format off
        QTest::newRow("primary")               << "PRIMARY"    << QStringList{"sales1",   "dbhost1", "SALES",  "SALESPDB", "PRIMARY",          "READ WRITE", "19.3"};
        QTest::newRow("standby")               << "STANDBY"    << QStringList{"sales2",   "dbhost2", "SALES",  "",         "PHYSICAL STANDBY", "MOUNTED",    "19.3"};
        QTest::newRow("PDB mounted")           << "PDBMOUNTED" << QStringList{"sim1",     "simhost", "SIM",    "SALESPDB", "PRIMARY",          "MOUNTED",    "19.3"};
        QTest::newRow("old server")            << "OLD"        << QStringList{"legacy",   "oldhost", "LEGACY", "",         "PRIMARY",          "READ WRITE", "11.2"};
        QTest::newRow("no access to v$database") << "NOVDOLLAR" << QStringList{"plain",   "simhost", "SIM",    "",         "PRIMARY",          "",           "19.3"};
        QTest::newRow("facts query refused")   << "REFUSED"    << QStringList{"",         "",        "",       "",         "",                 "",           "19.3"};
        QTest::newRow("facts past the timeout") << "SLOWFACTS" << QStringList{"",         "",        "",       "",         "",                 "",           "19.3"};
        // clang-format on
    }

    void facts()
    {
        QFETCH(QString, connect);
        QFETCH(QStringList, facts);
        CKRVProbeProtocol::Request request;
        request.id = 7;
        request.connect = connect;
        request.userName = QStringLiteral("scott");
        request.password = QStringLiteral("tiger");
        request.passwordCloaked = false;
        request.timeoutSec = 2;
        const CKRVProbeProtocol::Reply reply = CKRVProbeServer::Check(request);
        QCOMPARE(reply.errorCode, 0);
        const DatabaseFacts &seen = reply.facts;
        QCOMPARE((QStringList{seen.instance, seen.host, seen.dbName, seen.container, seen.role, seen.openMode,
                              seen.release}),
                 facts);

        // The facts cross the helper's pipe whole.
        QString error;
        CKRVProbeProtocol::Reply back;
        QVERIFY2(CKRVProbeProtocol::FromJson(CKRVProbeProtocol::ToJson(reply), &back, &error),
                 qPrintable(error));
        QVERIFY(back.facts == reply.facts);
    }

    // A peer cannot make a fact grow without bound.
    void factsAreCutAtTheirBound()
    {
        DatabaseFacts facts;
        facts.instance = QString(100000, QLatin1Char('x'));
        const DatabaseFacts read = CKRVProbeProtocol::FactsFromJson(CKRVProbeProtocol::FactsToJson(facts));
        QCOMPARE(read.instance.size(), CKRVProbeProtocol::kMaxFactLength);
    }

    void wallet_data()
    {
        QTest::addColumn<QString>("connect");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("instance");
        // clang-format off
        QTest::newRow("wallet has the credentials") << "WALLET"   << 0    << "walletdb";
        QTest::newRow("no wallet entry")            << "NOWALLET" << 1017 << "";
        // clang-format on
    }

    // "/" logs on with external credentials: no user name or password of
    // ours reaches the client, and the wallet decides.
    void wallet()
    {
        QFETCH(QString, connect);
        QFETCH(int, code);
        QFETCH(QString, instance);
        CKRVProbeProtocol::Request request;
        request.connect = connect;
        request.userName = QStringLiteral("/");
        request.passwordCloaked = true;
        request.timeoutSec = 5;
        const CKRVProbeProtocol::Reply reply = CKRVProbeServer::Check(request);
        QCOMPARE(reply.errorCode, code);
        QCOMPARE(reply.facts.instance, instance);
    }
};

DORVEX_TEST_MAIN(TestDatabaseFacts)
#include "test_database_facts.moc"
