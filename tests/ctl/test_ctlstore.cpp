/*
 * Runs the dorvexctl command-line binary as a child process against a fresh folder of .dvx records
 * and checks its output, exit codes and the files it leaves behind. Run feeds standard input and
 * collects stdout, stderr and the exit code, while WriteRecord and CKRVDvxFile::Read set up and
 * inspect records directly, bypassing the binary. init rebuilds the folder before every test, so
 * each test can change records freely. The tests cover argument errors, help layout, list, show,
 * add, toggle and timed locks, and check that the password never appears in the output.
 */
#include "support/DorvexTest.h"

#include "core/storage/CKRVCloack.h"
#include "core/storage/CKRVDvxFile.h"
#include "core/storage/CKRVSettings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <sys/stat.h>

namespace {

// Absolute path to the binary under test, fixed at compile time from the build directory macro.
const QString kBinary = QStringLiteral(DORVEX_BINARY_DIR "/src/dorvexctl");
// Plain password stored, cloaked, in every record WriteRecord makes by default; later tests check
// it never leaks and survives rewrites.
const QString kPassword = QStringLiteral("tiger");

// Outcome of one run; an exitCode of -1 means the process did not start or did not exit normally,
// so no real exit code is available.
struct Result {
    int exitCode = -1;
    QString out;
    QString err;
};

// Starts the binary, writes the whole input and then closes the write channel so the child sees
// end of file; the "add with closed input" case depends on that end of file arriving at once. If
// the process cannot start, it returns a default Result with exit code -1 and empty output.
Result Run(const QStringList &args, const QByteArray &input = QByteArray())
{
    QProcess process;
    process.start(kBinary, args);
    if (!process.waitForStarted())
        return {};
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(30000);
    Result result;
    // A crash or kill reports -1 instead of whatever exitCode() holds, so such a run can never
    // pass a comparison against 0 or 1.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// Writes a record named after description directly through CKRVDvxFile, so tests do not depend on
// the add command to set up data. For "beta" it writes beta.dvx with dbName "BETA_TNS" and
// serverName "host-beta".
void WriteRecord(const QString &folder, const QString &description, int disabled,
                 const QString &password = kPassword)
{
    CKRVDvxFile record;
    record.dbName = description.toUpper() + QStringLiteral("_TNS");
    record.userName = QStringLiteral("scott");
    // An empty password leaves the field empty rather than cloaking an empty string; the Müller
    // record uses this to show "passwordSet: no".
    record.password = password.isEmpty() ? QString() : CKRVCloack().Cloak(password);
    record.interval = 5;
    record.disabled = disabled;
    record.serverName = QStringLiteral("host-") + description;
    // One recipient of type 1, which show prints as "CC".
    record.recipients = {{QStringLiteral("ops@example.org"), QStringLiteral("Ops desk"), 1}};
    // A failing QCOMPARE returns only from this helper, not from the calling test, but QtTest
    // still records the failure.
    QCOMPARE(record.Write(folder + QLatin1Char('/') + description + QStringLiteral(".dvx")), 0);
}

// Parses command output as JSON and logs the raw text when parsing fails; the document is still
// returned, so a later .array() or .object() comes back empty and the following comparisons fail
// visibly.
QJsonDocument ParseJson(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        qWarning() << "not JSON:" << error.errorString() << text;
    return document;
}

// Sorted key list, so a whole object's key set can be compared against one literal list.
QStringList SortedKeys(const QJsonObject &object)
{
    QStringList keys = object.keys();
    keys.sort();
    return keys;
}

} // namespace

class TestCtlStore : public QObject {
    Q_OBJECT

    QString m_folder;

private slots:
    // QtTest calls init before every test function and before each row of data-driven ones. This
    // leaves beta enabled, Alpha disabled and Müller without a password, plus one unparsable file.
    void init()
    {
        m_folder = DorvexTest::MakeFolder(QStringLiteral("dvx"));
        WriteRecord(m_folder, QStringLiteral("beta"), 0);
        WriteRecord(m_folder, QStringLiteral("Alpha"), 1);
        WriteRecord(m_folder, QStringLiteral("Müller"), 0, QString());
        QFile damaged(m_folder + QStringLiteral("/damaged.dvx"));
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        // Writes bytes that the record reader rejects. Tests expect list to name this file on
        // stderr and skip it, and show and toggle to refuse it.
        damaged.write("KRV*dorvex*1*0*21\n\xff\xff\xff\xff\xff\xff\x7f");
    }

    void errorsAndHelp_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("exitCode");
        // Rows with exit code 0 are help requests checked on stdout; every other row is an error
        // checked on stderr.
        QTest::addColumn<QString>("expected"); // in stdout for 0, in stderr for 1

        // Each command's --help must exit 0 and print its own usage line.
        for (const char *command : {"list", "show", "add", "toggle"}) {
            QTest::addRow("%s --help", command) << QStringList{command, "--help"} << QByteArray() << 0
                                                << QStringLiteral("Usage: dorvexctl %1").arg(command);
        }
        // clang-format off
        QTest::newRow("unknown option")                              << QStringList{"list", "--bogus"}                                                << QByteArray()       << 1 << "list: unknown option '--bogus'";
        // --json is accepted by list and show but not by toggle.
        QTest::newRow("json not offered")                            << QStringList{"toggle", "beta", "--json"}                                       << QByteArray()       << 1 << "unknown option '--json'";
        QTest::newRow("extra argument")                              << QStringList{"list", "extra"}                                                  << QByteArray()       << 1 << "unexpected argument 'extra'";
        QTest::newRow("folder without value")                        << QStringList{"list", "--folder"}                                               << QByteArray()       << 1 << "option '--folder' needs a value";
        QTest::newRow("missing folder")                              << QStringList{"list", "--folder", "/nonexistent/dvx"}                           << QByteArray()       << 1 << "the folder /nonexistent/dvx/ does not exist";
        QTest::newRow("show without name")                           << QStringList{"show"}                                                           << QByteArray()       << 1 << "show: missing NAME|PATH";
        QTest::newRow("show unknown name")                           << QStringList{"show", "nope"}                                                   << QByteArray()       << 1 << "Cannot open";
        QTest::newRow("show damaged file")                           << QStringList{"show", "damaged"}                                                << QByteArray()       << 1 << "damaged.dvx: not a readable dorvex database file";
        QTest::newRow("add without database")                        << QStringList{"add", "x", "--user", "u"}                                        << QByteArray("pw\n") << 1 << "option '--database' is required";
        QTest::newRow("add empty user")                              << QStringList{"add", "x", "--database", "D", "--user="}                         << QByteArray("pw\n") << 1 << "the user name is empty";
        // The password is only read from standard input; a --password option is rejected like any
        // unknown option.
        QTest::newRow("add password on the command line")            << QStringList{"add", "x", "--database", "D", "--user", "u", "--password", "pw"} << QByteArray()       << 1 << "unknown option '--password'";
        QTest::newRow("add interval too large")                      << QStringList{"add", "x", "--database", "D", "--user", "u", "--interval", "61"} << QByteArray("pw\n") << 1 << "please enter an integer between 0 and 60.";
        QTest::newRow("add interval not a number")                   << QStringList{"add", "x", "--database", "D", "--user", "u", "--interval=ten"}   << QByteArray("pw\n") << 1 << "please enter an integer between 0 and 60.";
        // Descriptions that would leave the folder, or that would read back under a different name
        // (a trailing ".dvx", a colon), are refused before anything is written.
        QTest::newRow("add description leaving the folder")          << QStringList{"add", "../escape", "--database", "D", "--user", "u"}             << QByteArray("pw\n") << 1 << "contains '/'";
        QTest::newRow("add description that reads back differently") << QStringList{"add", "a.dvx", "--database", "D", "--user", "u"}                 << QByteArray("pw\n") << 1 << "ends in \".dvx\"";
        QTest::newRow("add description with a colon")                << QStringList{"add", "old:beta", "--database", "D", "--user", "u"}              << QByteArray("pw\n") << 1 << "contains ':'";
        // Empty input means end of file before any line, which differs from the next row's empty
        // line.
        QTest::newRow("add with closed input")                       << QStringList{"add", "x", "--database", "D", "--user", "u"}                     << QByteArray()       << 1 << "add: no password on standard input";
        QTest::newRow("add empty password")                          << QStringList{"add", "x", "--database", "D", "--user", "u"}                     << QByteArray("\n")   << 1 << "add: the password is empty";
        QTest::newRow("toggle unknown name")                         << QStringList{"toggle", "nope"}                                                 << QByteArray()       << 1 << "no database 'nope' in";
        // Only a name the list shows finds a database.
        QTest::newRow("toggle path")                                 << QStringList{"toggle", "../beta"}                                              << QByteArray()       << 1 << "no database '../beta' in";
        // A damaged file is not listable, so toggle reports it as unknown rather than as
        // unreadable.
        QTest::newRow("toggle damaged file")                         << QStringList{"toggle", "damaged"}                                              << QByteArray()       << 1 << "no database 'damaged' in";
        QTest::newRow("toggle for no duration")                      << QStringList{"toggle", "beta", "--for", "soon"}                                << QByteArray()       << 1 << "--for: 'soon' is no duration";
        // The --for rows show what counts as no duration: text, a number without a unit, zero, or
        // a negative amount.
        QTest::newRow("toggle for without a unit")                   << QStringList{"toggle", "beta", "--for", "90"}                                  << QByteArray()       << 1 << "--for: '90' is no duration";
        QTest::newRow("toggle for nothing")                          << QStringList{"toggle", "beta", "--for", "0m"}                                  << QByteArray()       << 1 << "--for: '0m' is no duration";
        QTest::newRow("toggle for a negative time")                  << QStringList{"toggle", "beta", "--for=-2h"}                                    << QByteArray()       << 1 << "--for: '-2h' is no duration";
        QTest::newRow("toggle for an unknown name")                  << QStringList{"toggle", "nope", "--for", "1h"}                                  << QByteArray()       << 1 << "no database 'nope' in";
        // clang-format on
    }
    // Appends the test folder unless the row supplies its own --folder, so the rows about a
    // missing folder or a missing value keep their exact arguments.
    void errorsAndHelp()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, input);
        QFETCH(int, exitCode);
        QFETCH(QString, expected);
        if (!args.contains(QLatin1String("--folder")))
            args << QStringLiteral("--folder") << m_folder;
        const Result result = Run(args, input);
        QCOMPARE(result.exitCode, exitCode);
        const QString &text = exitCode == 0 ? result.out : result.err;
        QVERIFY2(text.contains(expected), qPrintable(text));
        // An error must print nothing on stdout, so scripts reading stdout never mistake partial
        // output for a result.
        if (exitCode != 0)
            QVERIFY2(result.out.isEmpty(), qPrintable(result.out));
        // A refused add leaves nothing behind, a refused toggle changes
        // nothing.
        QVERIFY(!QFile::exists(m_folder + QStringLiteral("/x.dvx")));
        // After any failure, beta must still read back and still be enabled, so even the toggle
        // errors naming beta must leave the file untouched.
        if (exitCode != 0) {
            CKRVDvxFile beta;
            QCOMPARE(beta.Read(m_folder + QStringLiteral("/beta.dvx")), 0);
            QCOMPARE(beta.disabled, 0);
        }
    }

    // Every help text is laid out the same way: lines of at most 79
    // characters, words never split, the usage line first.
    void helpTextsWrapAlike_data()
    {
        QTest::addColumn<QStringList>("args");
        // Help output is checked with its whitespace collapsed, so the phrase may be wrapped
        // across lines.
        QTest::addColumn<QString>("phrase"); // a phrase that must survive the wrapping
        // clang-format off
        QTest::newRow("overview") << QStringList{"--help"}             << "monitor the whole folder without a window";
        QTest::newRow("list")     << QStringList{"list", "--help"}     << "show this help";
        QTest::newRow("add")      << QStringList{"add", "--help"}      << "Usage: dorvexctl add DESCRIPTION --database TNS";
        QTest::newRow("monitor")  << QStringList{"monitor", "--help"}  << "until SIGINT or SIGTERM";
        QTest::newRow("check")    << QStringList{"check", "--help"}    << "Usage: dorvexctl check";
        QTest::newRow("tnsnames") << QStringList{"tnsnames", "--help"} << "Usage: dorvexctl tnsnames FILE";
        // clang-format on
    }
    // Runs without --folder, since help needs no folder.
    void helpTextsWrapAlike()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, phrase);
        const Result result = Run(args);
        QCOMPARE(result.exitCode, 0);
        QVERIFY(result.out.startsWith(QStringLiteral("Usage: dorvexctl")));
        // Every line, including the empty one after the final newline, must fit in 79 characters.
        for (const QString &line : result.out.split(QLatin1Char('\n')))
            QVERIFY2(line.size() <= 79, qPrintable(line));
        QString flowed = result.out;
        // Collapsing every run of whitespace, newlines included, to one space undoes the wrapping.
        // A phrase broken at any word boundary still matches, but a word split inside itself does
        // not.
        flowed.replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
        QVERIFY2(flowed.contains(phrase), qPrintable(result.out));
        // Only commands that work on the .dvx folder offer --folder.
        QCOMPARE(result.out.contains(QStringLiteral("--folder")),
                 args.first() != QLatin1String("tnsnames") && args.first() != QLatin1String("--help"));
    }

    // The version output must be exactly one line of three dotted numbers, and nothing may go to
    // stderr.
    void version()
    {
        const Result result = Run({QStringLiteral("--version")});
        QCOMPARE(result.exitCode, 0);
        QVERIFY2(QRegularExpression(QStringLiteral("^dorvexctl \\d+\\.\\d+\\.\\d+\\n$"))
                     .match(result.out)
                     .hasMatch(),
                 qPrintable(result.out));
        QCOMPARE(result.err, QString());
    }

    // Adds a fourth readable record whose name contains a tab, the same character the text listing
    // uses between columns.
    void listInLoadOrder()
    {
        // A control character in a name must not split the text output.
        WriteRecord(m_folder, QStringLiteral("tab\there"), 0);

        const Result text = Run({QStringLiteral("list"), QStringLiteral("--folder"), m_folder});
        // The listing worked: the damaged file is named once, and that is all.
        QCOMPARE(text.exitCode, 0);
        // Exactly one mention of the damaged file: a listing that reported it twice, or aborted on
        // it, fails here.
        QCOMPARE(text.err.count(QStringLiteral("damaged.dvx")), 1);
        QVERIFY2(text.err.startsWith(QStringLiteral("dorvexctl: list: ")) &&
                     text.err.contains(QStringLiteral("not a readable dorvex database file")),
                 qPrintable(text.err));
        // Byte order of the paths; the damaged file is left out.
        QCOMPARE(text.out,
                 QStringLiteral("Alpha\tSTATUS_DISABLED\tALPHA_TNS\tscott\thost-Alpha\t5\n"
                                "Müller\tSTATUS_UNCHECKED\tMÜLLER_TNS\tscott\thost-Müller\t5\n"
                                "beta\tSTATUS_UNCHECKED\tBETA_TNS\tscott\thost-beta\t5\n"
                                "tab here\tSTATUS_UNCHECKED\tTAB HERE_TNS\tscott\thost-tab here\t5\n"));

        const Result json =
            Run({QStringLiteral("list"), QStringLiteral("--json"), QStringLiteral("--folder"), m_folder});
        QCOMPARE(json.exitCode, 0);
        // The JSON listing has the same four readable entries in the same order; the damaged file
        // is not among them.
        const QJsonArray entries = ParseJson(json.out).array();
        QCOMPARE(entries.size(), 4);
        const QJsonObject first = entries.at(0).toObject();
        QCOMPARE(SortedKeys(first), (QStringList{"dbName", "description", "interval", "lastChecked",
                                                 "message", "serverName", "status", "userName"}));
        QCOMPARE(first.value("description").toString(), QStringLiteral("Alpha"));
        QCOMPARE(first.value("status").toString(), QStringLiteral("STATUS_DISABLED"));
        QCOMPARE(first.value("interval").toInt(), 5);
        QCOMPARE(entries.at(1).toObject().value("dbName").toString(), QStringLiteral("MÜLLER_TNS"));
        // JSON keeps the tab in the description unchanged, unlike the text listing.
        QCOMPARE(entries.at(3).toObject().value("description").toString(), QStringLiteral("tab\there"));
    }

    // With no --folder, toggle must find beta through the stored dvxfileLocation setting.
    void withoutFolderOptionUsesTheSetting()
    {
        QVERIFY(CKRVSettings::WriteText(CKRVSettings::dvxfileLocation, m_folder));
        const Result result = Run({QStringLiteral("toggle"), QStringLiteral("beta")});
        // The setting is cleared before any comparison can return early, so a failure here does
        // not leave the setting pointing at this test's folder for later tests.
        CKRVSettings::WriteText(CKRVSettings::dvxfileLocation, QString());
        QCOMPARE(result.exitCode, 0);
        // beta starts enabled, so one toggle prints "disabled".
        QCOMPARE(result.out, QStringLiteral("disabled\n"));
        CKRVDvxFile record;
        QCOMPARE(record.Read(m_folder + QStringLiteral("/beta.dvx")), 0);
        QCOMPARE(record.disabled, 1);
    }

    void showNeverPrintsThePassword_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("passwordSet");
        // clang-format off
        QTest::newRow("by name")     << QStringLiteral("Alpha")        << true;
        // The %1 placeholder is filled in the test body because QtTest builds the data rows before
        // init makes the row's folder.
        QTest::newRow("by path")     << QStringLiteral("%1/Alpha.dvx") << true;
        QTest::newRow("no password") << QStringLiteral("Müller")       << false;
        // clang-format on
    }
    void showNeverPrintsThePassword()
    {
        QFETCH(QString, name);
        QFETCH(bool, passwordSet);
        if (name.contains(QLatin1String("%1")))
            name = name.arg(m_folder);
        // For the path row this still gives "Alpha", so all three rows build the expected text
        // from the same description.
        const QString description = CKRVDvxFile::DescriptionFromPath(name);
        const QString cloaked = CKRVCloack().Cloak(kPassword);

        const Result text = Run({QStringLiteral("show"), name, QStringLiteral("--folder"), m_folder});
        QCOMPARE(text.exitCode, 0);
        // Only Alpha was written disabled, so only it shows "disabled: 1". The recipient type 1
        // prints as "CC".
        const QString expected =
            QStringLiteral("description: %1\nformatLevel: 2\ndbName: %2_TNS\nuserName: scott\n"
                           "serverName: host-%1\ninterval: 5\ndisabled: %3\npasswordSet: %4\n"
                           "recipients: 1\n  ops@example.org\tOps desk\tCC\n")
                .arg(description, description.toUpper(),
                     description == QLatin1String("Alpha") ? QStringLiteral("1") : QStringLiteral("0"),
                     passwordSet ? QStringLiteral("yes") : QStringLiteral("no"));
        QCOMPARE(text.out, expected);

        const Result json = Run(
            {QStringLiteral("show"), name, QStringLiteral("--json"), QStringLiteral("--folder"), m_folder});
        QCOMPARE(json.exitCode, 0);
        const QJsonObject record = ParseJson(json.out).object();
        // The JSON form has fields the text form omits for this record: lockedSince, lockedUntil
        // and slowLogonMs.
        QCOMPARE(SortedKeys(record), (QStringList{"dbName", "description", "disabled", "formatLevel",
                                                  "interval", "lockedSince", "lockedUntil", "passwordSet",
                                                  "recipients", "serverName", "slowLogonMs", "userName"}));
        // Alpha's lock comes from before its times were kept.
        QCOMPARE(record.value("lockedSince").toString(), QString());
        QCOMPARE(record.value("lockedUntil").toString(), QString());
        QCOMPARE(record.value("description").toString(), description);
        QCOMPARE(record.value("passwordSet").toBool(), passwordSet);
        QCOMPARE(record.value("formatLevel").toInt(), 2);
        const QJsonObject recipient = record.value("recipients").toArray().at(0).toObject();
        QCOMPARE(SortedKeys(recipient), (QStringList{"address", "description", "type"}));
        QCOMPARE(recipient.value("address").toString(), QStringLiteral("ops@example.org"));
        QCOMPARE(recipient.value("type").toInt(), 1);

        // Neither output may contain the plain password, the cloaked form, or even the cloaked
        // form's first 16 characters, in any letter case.
        for (const QString &secret : {cloaked, kPassword, cloaked.left(16)}) {
            QVERIFY(!text.out.contains(secret, Qt::CaseInsensitive));
            QVERIFY(!json.out.contains(secret, Qt::CaseInsensitive));
        }
    }

    void addStoresNumberedRecords()
    {
        // Longer than the 32 characters the record keeps, to check how the password is shortened.
        const QString longPassword = QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyz"); // 36 characters
        const QStringList args{QStringLiteral("add"),
                               QStringLiteral("beta"),
                               QStringLiteral("--database"),
                               QStringLiteral("PROD"),
                               QStringLiteral("--user"),
                               QStringLiteral("système"),
                               QStringLiteral("--server"),
                               QStringLiteral("db7"),
                               QStringLiteral("--interval"),
                               QStringLiteral("0"),
                               QStringLiteral("--disabled"),
                               QStringLiteral("--recipient"),
                               QStringLiteral("a@x.org"),
                               QStringLiteral("--recipient"),
                               QStringLiteral("b@x.org"),
                               QStringLiteral("--folder"),
                               m_folder};

        // "beta" is taken: the new records get the next free numbers.
        const Result first = Run(args, longPassword.toUtf8() + "\r\nsecond line\n");
        QCOMPARE(first.exitCode, 0);
        QCOMPARE(first.out, QStringLiteral("beta1\n"));
        // A second identical add skips both beta and beta1.
        QCOMPARE(Run(args, "pw\n").out, QStringLiteral("beta2\n"));

        CKRVDvxFile record;
        QCOMPARE(record.Read(m_folder + QStringLiteral("/beta1.dvx")), 0);
        QCOMPARE(record.dbName, QStringLiteral("PROD"));
        QCOMPARE(record.userName, QStringLiteral("système"));
        QCOMPARE(record.serverName, QStringLiteral("db7"));
        QCOMPARE(record.interval, 0);
        QCOMPARE(record.disabled, 1);
        QCOMPARE(record.recipients.size(), 2);
        QCOMPARE(record.recipients.at(1).address, QStringLiteral("b@x.org"));
        // A recipient given only as an address takes the address as its description and type 0.
        QCOMPARE(record.recipients.at(1).description, QStringLiteral("b@x.org"));
        QCOMPARE(record.recipients.at(1).type, 0);
        // The stored field must not hold the plain text; checking its first 8 characters is enough
        // to show it is cloaked.
        QVERIFY(!record.password.contains(longPassword.left(8)));
        // The 36-character input reads back as its first 32 characters.
        QCOMPARE(CKRVCloack().UncloakTrimmed(record.password, true), longPassword.left(32));

        // Defaults when the optional values are left out.
        const Result plain =
            Run({QStringLiteral("add"), QStringLiteral("gamma"), QStringLiteral("--database=G"),
                 QStringLiteral("--user=u"), QStringLiteral("--folder"), m_folder},
                "pw");
        QCOMPARE(plain.exitCode, 0);
        record = CKRVDvxFile();
        QCOMPARE(record.Read(m_folder + QStringLiteral("/gamma.dvx")), 0);
        // Leaving out every optional value gives interval 15, enabled, no server and no
        // recipients.
        QCOMPARE(record.interval, 15);
        QCOMPARE(record.disabled, 0);
        QVERIFY(record.serverName.isEmpty());
        QVERIFY(record.recipients.isEmpty());
        QCOMPARE(CKRVCloack().UncloakTrimmed(record.password, true), QStringLiteral("pw"));
    }

    // What add could write but nobody could read back is refused before the
    // password is asked for; an address given twice is stored once.
    void addRefusesTooManyRecipients()
    {
        QStringList args{QStringLiteral("add"),          QStringLiteral("many"),
                         QStringLiteral("--database=D"), QStringLiteral("--user=u"),
                         QStringLiteral("--folder"),     m_folder};
        // One recipient more than CKRVDvxFile::kMaxRecipients; the error must name both the limit
        // and this count.
        for (int i = 0; i <= CKRVDvxFile::kMaxRecipients; ++i)
            args << QStringLiteral("--recipient=r%1@example.org").arg(i);
        const Result refused = Run(args, "pw\n");
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(
            refused.err.contains(QStringLiteral("a database can have at most %1 mail recipients; this one "
                                                "has %2")
                                     .arg(CKRVDvxFile::kMaxRecipients)
                                     .arg(CKRVDvxFile::kMaxRecipients + 1)),
            qPrintable(refused.err.left(500)));
        // Nothing was written for the refused record.
        QVERIFY(!QFile::exists(m_folder + QStringLiteral("/many.dvx")));

        const Result twice =
            Run({QStringLiteral("add"), QStringLiteral("twice"), QStringLiteral("--database=D"),
                 QStringLiteral("--user=u"), QStringLiteral("--recipient=ops@example.org"),
                 QStringLiteral("--recipient=OPS@example.org"), QStringLiteral("--folder"), m_folder},
                "pw\n");
        QCOMPARE(twice.exitCode, 0);
        CKRVDvxFile record;
        QCOMPARE(record.Read(m_folder + QStringLiteral("/twice.dvx")), 0);
        QCOMPARE(record.recipients.size(), 1);
    }

    // A link that leads nowhere takes its name: the new record goes beside
    // it, never where the link points.
    void addBesideADanglingLink()
    {
        // The link target lies in another folder and does not exist, so following the link would
        // create a file outside the .dvx folder.
        const QString planted =
            DorvexTest::MakeFolder(QStringLiteral("elsewhere")) + QStringLiteral("/planted");
        QVERIFY(QFile::link(planted, m_folder + QStringLiteral("/Prod.dvx")));
        const Result added =
            Run({QStringLiteral("add"), QStringLiteral("Prod"), QStringLiteral("--database=D"),
                 QStringLiteral("--user=u"), QStringLiteral("--folder"), m_folder},
                "pw\n");
        QCOMPARE(added.exitCode, 0);
        // The dangling link counts as taken, so the record gets the next free number.
        QCOMPARE(added.out, QStringLiteral("Prod1\n"));
        // Nothing was created at the link's target.
        QVERIFY(!QFile::exists(planted));
        QVERIFY(!QFileInfo(m_folder + QStringLiteral("/Prod1.dvx")).isSymLink());
    }

    // A FIFO or a device in the folder neither holds list up nor fills the
    // memory: it is named on stderr with why, and show refuses it.
    void hostileEntriesAreNamed()
    {
        const QString pipe = m_folder + QStringLiteral("/pipe");
        // A FIFO opened for reading would block until a writer appears, and /dev/zero never ends;
        // both are reached only through .dvx links, because list looks only at .dvx names.
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        QVERIFY(QFile::link(pipe, m_folder + QStringLiteral("/fifo.dvx")));
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), m_folder + QStringLiteral("/zero.dvx")));

        const Result list = Run({QStringLiteral("list"), QStringLiteral("--folder"), m_folder});
        QCOMPARE(list.exitCode, 0);
        // Only the three original readable records; neither hostile entry nor the damaged file
        // adds a line.
        QCOMPARE(list.out.count(QLatin1Char('\n')), 3); // Alpha, Müller, beta
        QVERIFY2(list.err.contains(m_folder + QStringLiteral("/fifo.dvx: not a regular file but a FIFO")),
                 qPrintable(list.err));
        QVERIFY2(list.err.contains(m_folder + QStringLiteral("/zero.dvx: not a regular file but a device")),
                 qPrintable(list.err));

        // show is given the FIFO's own path and must refuse it by type instead of opening it.
        const Result show = Run({QStringLiteral("show"), pipe});
        QCOMPARE(show.exitCode, 1);
        QVERIFY2(show.err.contains(QStringLiteral("not a regular file but a FIFO")), qPrintable(show.err));
    }

    void existingOddNamesAreFound()
    {
        // Files no new name could make still work under the name the list
        // shows for them.
        WriteRecord(m_folder, QStringLiteral("prod:db"), 0);
        WriteRecord(m_folder, QStringLiteral("gamma.dvx"), 0);
        const Result list = Run({QStringLiteral("list"), QStringLiteral("--folder"), m_folder});
        // Each name must start a line; Alpha sorts ahead of both, so both come after a newline.
        QVERIFY2(list.out.contains(QStringLiteral("\nprod:db\t")) &&
                     list.out.contains(QStringLiteral("\ngamma.dvx\t")),
                 qPrintable(list.out));
        for (const QString &name : {QStringLiteral("prod:db"), QStringLiteral("gamma.dvx")}) {
            const Result toggled =
                Run({QStringLiteral("toggle"), name, QStringLiteral("--folder"), m_folder});
            QCOMPARE(toggled.exitCode, 0);
            QCOMPARE(toggled.out, QStringLiteral("disabled\n"));
            CKRVDvxFile record;
            // The name plus ".dvx" rebuilds the file the list took it from, so toggle and show
            // must use the name as listed, without stripping an inner ".dvx".
            QCOMPARE(record.Read(m_folder + QLatin1Char('/') + name + QStringLiteral(".dvx")), 0);
            QCOMPARE(record.disabled, 1);
            const Result shown = Run({QStringLiteral("show"), name, QStringLiteral("--folder"), m_folder});
            QCOMPARE(shown.exitCode, 0);
            QVERIFY(shown.out.startsWith(QStringLiteral("description: ") + name + QLatin1Char('\n')));
        }
        // No file named gamma.dvx was created, so toggle wrote back to gamma.dvx.dvx and not to a
        // shortened name.
        QVERIFY(!QFile::exists(m_folder + QStringLiteral("/gamma.dvx")));
    }

    void toggleFlipsDisabled()
    {
        const QStringList args{QStringLiteral("toggle"), QStringLiteral("Alpha"), QStringLiteral("--folder"),
                               m_folder};
        // Alpha starts disabled, so three toggles print enabled, disabled, enabled.
        for (const char *expected : {"enabled\n", "disabled\n", "enabled\n"}) {
            const Result result = Run(args);
            QCOMPARE(result.exitCode, 0);
            QCOMPARE(result.out, QString::fromLatin1(expected));
            CKRVDvxFile record;
            QCOMPARE(record.Read(m_folder + QStringLiteral("/Alpha.dvx")), 0);
            QCOMPARE(record.disabled, result.out == QLatin1String("disabled\n") ? 1 : 0);
            // Each rewrite must keep the cloaked password intact.
            QCOMPARE(CKRVCloack().UncloakTrimmed(record.password, true), kPassword);
        }
    }

    // --for locks with an end, whether the database was locked or not; a
    // lock already held keeps its start. A plain toggle afterwards unlocks
    // and forgets the end.
    void toggleForLocksWithAnEnd_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("duration");
        QTest::addColumn<qint64>("seconds");
        // clang-format off
        QTest::newRow("enabled, seconds") << "beta"  << "90s" << qint64(90);
        // The unit letter is accepted in upper case.
        QTest::newRow("enabled, hours")   << "beta"  << "2H"  << qint64(2 * 3600);
        QTest::newRow("locked, a day")    << "Alpha" << "1d"  << qint64(24 * 3600);
        // clang-format on
    }
    void toggleForLocksWithAnEnd()
    {
        QFETCH(QString, name);
        QFETCH(QString, duration);
        QFETCH(qint64, seconds);
        const QString path = m_folder + QLatin1Char('/') + name + QStringLiteral(".dvx");
        // A fixed past start time in milliseconds, planted on Alpha so the test can check that a
        // lock already held keeps its start.
        constexpr qint64 kEarlier = 1'700'000'000'000;
        if (name == QLatin1String("Alpha")) {
            CKRVDvxFile held;
            QCOMPARE(held.Read(path), 0);
            held.lockedSinceUtcMs = kEarlier;
            QCOMPARE(held.Write(path), 0);
        }
        // The stored end must fall between before and after, each shifted by the duration, since
        // the binary takes the current time somewhere in that window.
        const QDateTime before = QDateTime::currentDateTimeUtc();
        const Result result = Run({QStringLiteral("toggle"), name, QStringLiteral("--for"), duration,
                                   QStringLiteral("--folder"), m_folder});
        const QDateTime after = QDateTime::currentDateTimeUtc();
        QCOMPARE(result.exitCode, 0);
        const QRegularExpressionMatch printed =
            QRegularExpression(QStringLiteral("^disabled until (\\S+)\n$")).match(result.out);
        QVERIFY2(printed.hasMatch(), qPrintable(result.out));

        CKRVDvxFile record;
        QCOMPARE(record.Read(path), 0);
        QCOMPARE(record.disabled, 1);
        // The printed end, parsed as an ISO time with milliseconds, must equal the stored end to
        // the millisecond.
        QCOMPARE(QDateTime::fromString(printed.captured(1), Qt::ISODateWithMs).toMSecsSinceEpoch(),
                 record.lockUntilUtcMs);
        QVERIFY(record.lockUntilUtcMs >= before.addSecs(seconds).toMSecsSinceEpoch());
        QVERIFY(record.lockUntilUtcMs <= after.addSecs(seconds).toMSecsSinceEpoch());
        if (name == QLatin1String("Alpha"))
            QCOMPARE(record.lockedSinceUtcMs, kEarlier);
        else
            QCOMPARE(record.lockedSinceUtcMs, record.lockUntilUtcMs - seconds * 1000);
        QCOMPARE(CKRVCloack().UncloakTrimmed(record.password, true), kPassword);
        const Result shown = Run({QStringLiteral("show"), name, QStringLiteral("--folder"), m_folder});
        // show prints the lock start and end right after "disabled: 1", in the same ISO format as
        // toggle.
        QVERIFY2(shown.out.contains(QStringLiteral("\ndisabled: 1\nlockedSince: %1\nlockedUntil: %2\n")
                                        .arg(QDateTime::fromMSecsSinceEpoch(record.lockedSinceUtcMs, Qt::UTC)
                                                 .toString(Qt::ISODateWithMs),
                                             printed.captured(1))),
                 qPrintable(shown.out));

        // A plain toggle on a timed lock enables the database and sets both lock times back to 0.
        const Result unlocked = Run({QStringLiteral("toggle"), name, QStringLiteral("--folder"), m_folder});
        QCOMPARE(unlocked.out, QStringLiteral("enabled\n"));
        QCOMPARE(record.Read(path), 0);
        QCOMPARE(record.disabled, 0);
        QCOMPARE(record.lockUntilUtcMs, 0);
        QCOMPARE(record.lockedSinceUtcMs, 0);
    }
};

DORVEX_TEST_MAIN(TestCtlStore)
#include "test_ctlstore.moc"
