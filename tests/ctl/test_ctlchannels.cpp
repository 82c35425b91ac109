// dorvexctl channel and label, run as a separate process against a folder
// of its own; channel test against a local HTTP receiver.

#include "core/channels/HttpReceiver.h"
#include "core/folder/CKRVFolderConfig.h"
#include "core/folder/CKRVFolderSettings.h"
#include "core/storage/CKRVCloack.h"
#include "core/storage/CKRVDvxFile.h"
#include "ctl/CtlProcess.h"
#include "support/DorvexTest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using CtlProcess::Result;

// dorvexctl COMMAND --folder folder ARGS..., while this process's event loop
// goes on, so that a receiver of the test can answer it.
Result Run(const QString &folder, const QStringList &args)
{
    // The subcommand has to come first, so --folder goes after it: {"channel", "list"} becomes
    // channel --folder F list. args must not be empty. The event loop keeps running so that the
    // HttpReceiver in this process can answer channel test.
    return CtlProcess::Run(QStringList{args.constFirst(), QStringLiteral("--folder"), folder} + args.mid(1),
                           true);
}

} // namespace

class TestCtlChannels : public QObject {
    Q_OBJECT

    QString m_folder;

private slots:
    void init()
    {
        // init runs before every test, so each one gets a new folder holding only PROD; the
        // password goes in cloaked, as dorvexctl reads it.
        m_folder = DorvexTest::MakeFolder(QStringLiteral("dvx"));
        CKRVDvxFile record;
        record.dbName = QStringLiteral("PRODDB");
        record.userName = QStringLiteral("scott");
        record.password = CKRVCloack().Cloak(QStringLiteral("tiger"));
        record.interval = 5;
        // Write reports success with 0.
        QCOMPARE(record.Write(m_folder + QStringLiteral("/PROD.dvx")), 0);
    }

    void channelsAddListTestRemove()
    {
        HttpReceiver receiver;
        QVERIFY(receiver.Start());
        const QString secretFile = m_folder + QStringLiteral("/hook.secret");
        QFile secret(secretFile);
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.write("s3cret-value\n");
        secret.close();
        // The path has a token segment, and later checks look for it: it must not be stored in the
        // clear, and the list shows only the host.
        const QString slackUrl = receiver.Url(QStringLiteral("/services/T0/B0/tokentoken"));

        // An alertmanager channel takes several URLs.
        QCOMPARE(Run(m_folder, {"channel", "add", "alertmanager", "am", "http://am1:9093", "http://am2:9093"})
                     .exitCode,
                 0);
        // Adding --secret-file makes this channel signed, which the list, the JSON and the
        // signature header check below.
        QCOMPARE(
            Run(m_folder, {"channel", "add", "webhook", "ops", receiver.Url(), "--secret-file", secretFile})
                .exitCode,
            0);
        // The slack format is what later lets channel test reach the token path on the receiver.
        QCOMPARE(Run(m_folder, {"channel", "add", "webhook", "chat", slackUrl, "--format", "slack"}).exitCode,
                 0);

        // clang-format off
        const QList<QPair<QStringList, QString>> refused{
            {{"channel", "add", "webhook", "ops", receiver.Url()},                 "a channel 'ops' exists already"},
            {{"channel", "add", "webhook", "files", "ftp://files.example.org/"},    "is not an http or https URL"},
            {{"channel", "add", "webhook", "x", receiver.Url(), "--format", "xml"}, "unknown format 'xml'"},
            {{"channel", "add", "webhook", "x", receiver.Url(), receiver.Url()},   "a webhook takes one URL"},
            {{"channel", "add", "pager", "x", receiver.Url()},                     "unknown channel type 'pager'"},
            {{"channel", "remove", "nothing"},                                      "no channel 'nothing'"},
        };
        // clang-format on
        for (const auto &[args, message] : refused) {
            // Each call must fail with exit 1 and name its reason on stderr; the duplicate 'ops'
            // is refused because it was added above.
            const Result result = Run(m_folder, args);
            QCOMPARE(result.exitCode, 1);
            QVERIFY2(result.err.contains(message), qPrintable(result.err));
        }

        const Result list = Run(m_folder, {"channel", "list"});
        QCOMPARE(list.exitCode, 0);
        // Each line holds name, type, format ('-' for alertmanager), URLs joined by a space, and
        // signed or unsigned, in the order the channels were added; the Slack URL is cut to its
        // host followed by an ellipsis.
        QCOMPARE(
            list.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
            (QStringList{QStringLiteral("am\talertmanager\t-\thttp://am1:9093 http://am2:9093\tunsigned"),
                         QStringLiteral("ops\twebhook\tgeneric\t%1\tsigned").arg(receiver.Url()),
                         QStringLiteral("chat\twebhook\tslack\thttp://127.0.0.1/…\tunsigned")}));
        const QJsonArray json =
            QJsonDocument::fromJson(Run(m_folder, {"channel", "list", "--json"}).out.toUtf8()).array();
        QCOMPARE(json.size(), 3);
        // Index 1 is 'ops', the only signed channel; its JSON must not hold the secret.
        QCOMPARE(json.at(1).toObject().value("signed").toBool(), true);
        QVERIFY(!json.at(1).toObject().contains(QLatin1String("secret")));
        // Neither the secret nor the Slack token is in the file in the clear.
        QFile stored(CKRVFolderConfig::PathFor(m_folder));
        QVERIFY(stored.open(QIODevice::ReadOnly));
        const QByteArray text = stored.readAll();
        QVERIFY(!text.contains("s3cret-value"));
        QVERIFY(!text.contains("tokentoken"));

        // A test of 'ops' sends exactly one request, signed with the secret, and prints the URL
        // with the HTTP status.
        const Result tested = Run(m_folder, {"channel", "test", "ops"});
        QCOMPARE(tested.exitCode, 0);
        QCOMPARE(tested.out.trimmed(), receiver.Url() + QStringLiteral(": HTTP 200 ok"));
        QCOMPARE(receiver.requests.size(), 1);
        const HttpReceiver::Request &request = receiver.requests.constFirst();
        QVERIFY(request.headers.value("x-dorvex-signature").startsWith("sha256="));
        // The receiver answers the next request with 503; channel test then exits 1 and still
        // prints the status on stdout. The path shows that the stored token reached the request
        // even though it is not in the file in the clear.
        receiver.Script({503});
        const Result failed = Run(m_folder, {"channel", "test", "chat"});
        QCOMPARE(failed.exitCode, 1);
        QVERIFY2(failed.out.contains(QLatin1String("HTTP 503")), qPrintable(failed.out));
        QCOMPARE(receiver.requests.constLast().path, QByteArray("/services/T0/B0/tokentoken"));

        QCOMPARE(Run(m_folder, {"channel", "remove", "chat"}).exitCode, 0);
        // After 'chat' is removed, two channel lines are left.
        QCOMPARE(Run(m_folder, {"channel", "list"}).out.count(QLatin1Char('\n')), 2);
    }

    // One call of dorvexctl label on PROD after team=dba was set: its exit
    // status, a piece of its error, and the labels left.
    void labels_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("left");
        // clang-format off
        QTest::newRow("list")               << QStringList{}                          << 0 << ""                                << "team=dba";
        QTest::newRow("add two")            << QStringList{"env=prod", "tier=gold"}  << 0 << ""                                << "env=prod team=dba tier=gold";
        // A key with an empty value deletes that label.
        QTest::newRow("empty value removes") << QStringList{"team="}                 << 0 << ""                                << "";
        QTest::newRow("reserved name")      << QStringList{"host=x"}                  << 1 << "the label name 'host' is reserved" << "team=dba";
        QTest::newRow("double underscore")  << QStringList{"__meta=x"}                << 1 << "is reserved"                     << "team=dba";
        QTest::newRow("bad name")           << QStringList{"on-call=me"}              << 1 << "is not one of letters"           << "team=dba";
        QTest::newRow("no equals sign")     << QStringList{"env"}                     << 1 << "'env' is not KEY=VALUE"          << "team=dba";
        // clang-format on
    }
    void labels()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, error);
        QFETCH(QString, left);
        // Each row starts from its own new folder, so team=dba is set here first.
        QCOMPARE(Run(m_folder, {"label", "PROD", "team=dba"}).exitCode, 0);
        const Result result = Run(m_folder, QStringList{"label", "PROD"} + args);
        QCOMPARE(result.exitCode, exitCode);
        QVERIFY2(result.err.contains(error), qPrintable(result.err));
        const Result listed = Run(m_folder, {"label", "PROD"});
        // The listing prints one KEY=VALUE per line, sorted by name; joining them with spaces
        // gives the form of 'left', e.g. "env=prod team=dba tier=gold".
        QCOMPARE(listed.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).join(QLatin1Char(' ')), left);
        const QJsonObject json =
            QJsonDocument::fromJson(Run(m_folder, {"label", "PROD", "--json"}).out.toUtf8()).object();
        // The JSON has one key per label: spaces plus one, so three for the row above and none
        // when 'left' is empty.
        QCOMPARE(json.size(), left.isEmpty() ? 0 : left.count(QLatin1Char(' ')) + 1);
    }

    void labelOfUnknownDatabase()
    {
        const Result result = Run(m_folder, {"label", "NOPE", "team=dba"});
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.contains(QLatin1String("no database 'NOPE'")), qPrintable(result.err));
        // Refusing an unknown database must not create the folder's config file either.
        QVERIFY(!QFile::exists(CKRVFolderConfig::PathFor(m_folder)));
    }
};

DORVEX_TEST_MAIN(TestCtlChannels)
#include "test_ctlchannels.moc"
