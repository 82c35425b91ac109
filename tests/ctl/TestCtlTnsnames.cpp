// dorvexctl tnsnames, run as a DBA or a script would run it.

#include "support/DorvexTest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace {

const QString kBinary = QStringLiteral(DORVEX_BINARY_DIR "/src/dorvexctl");
const QString kData = QStringLiteral(DORVEX_TEST_DATA_DIR "/tnsnames");

// Result of one run; status stays -1 when dorvexctl has not ended within the 30 s wait, and out
// and err are kept as raw bytes so the text test compares them byte for byte.
struct Run {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// Every call goes to the tnsnames subcommand, so args holds only its options and files; after a
// timeout the empty Run comes back, whose -1 status fails both the 0 and the 1 that the tests
// expect.
Run Ctl(const QStringList &args)
{
    QProcess process;
    process.start(kBinary, QStringList{QStringLiteral("tnsnames")} + args);
    Run run;
    if (!process.waitForFinished(30000))
        return run;
    run.status = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

} // namespace

class TestCtlTnsnames : public QObject {
    Q_OBJECT
private slots:
    void textLines();
    void json();
    void errors_data();
    void errors();
};

void TestCtlTnsnames::textLines()
{
    // This file pulls in other files, so the four tab-separated lines (alias, host, service) come
    // in file order, with the included entries between the first and the last.
    const Run run = Ctl({kData + QStringLiteral("/ifile/tnsnames.ora")});
    QCOMPARE(run.status, 0);
    QCOMPARE(run.out, QByteArray("first\th1\ts1\nshared2\th2\ts2\nshared3\th3\ts3\nlast\th4\ts4\n"));
    // The included file that is missing is named, the rest still listed.
    QVERIFY(run.err.contains("missing.ora was not found."));
}

void TestCtlTnsnames::json()
{
    const Run run = Ctl({QStringLiteral("--json"), kData + QStringLiteral("/worked.ora")});
    QCOMPARE(run.status, 0);
    const QJsonArray array = QJsonDocument::fromJson(run.out).array();
    QCOMPARE(array.size(), 1);
    const QJsonObject entry = array.first().toObject();
    // QJsonObject::keys() is sorted, so this pins exactly these three keys and no others.
    QCOMPARE(entry.keys(), (QStringList{"hostName", "serviceName", "tnsName"}));
    QCOMPARE(entry.value("tnsName").toString(), QStringLiteral("sales.world"));
    QCOMPARE(entry.value("hostName").toString(), QStringLiteral("dbsrv01"));
    QCOMPARE(entry.value("serviceName").toString(), QStringLiteral("sales.world"));
}

void TestCtlTnsnames::errors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("message");
    // clang-format off
    QTest::newRow("missing file")       << QStringList{kData + "/none.ora"}                       << (kData + "/none.ora was not found.").toUtf8();
    // With no file the usage error only has to start with the program's name.
    QTest::newRow("no file given")      << QStringList{}                                          << QByteArray("dorvexctl:");
    QTest::newRow("unknown option")     << QStringList{"--wide", kData + "/worked.ora"}           << QByteArray("--wide");
    // It reads a tnsnames.ora, never the .dvx folder.
    QTest::newRow("folder not offered") << QStringList{"--folder", "/tmp", kData + "/worked.ora"} << QByteArray("unknown option '--folder'");
    // A file that never ends.
    QTest::newRow("device")             << QStringList{"/dev/zero"}                               << QByteArray("/dev/zero is not a regular file.");
    // clang-format on
}

void TestCtlTnsnames::errors()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, message);
    const Run run = Ctl(args);
    // Every refused call exits 1 and leaves stdout empty; stderr is shown when the message is
    // missing.
    QCOMPARE(run.status, 1);
    QVERIFY(run.out.isEmpty());
    QVERIFY2(run.err.contains(message), run.err.constData());
}

DORVEX_TEST_MAIN(TestCtlTnsnames)
#include "TestCtlTnsnames.moc"
