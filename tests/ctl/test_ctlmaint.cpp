// dorvexctl maint, run as a separate process against a folder of its own
// holding the databases PROD and HR.

#include "core/folder/CKRVFolderConfig.h"
#include "core/folder/CKRVFolderSettings.h"
#include "core/maint/CKRVMaintWindow.h"
#include "core/storage/CKRVCloack.h"
#include "core/storage/CKRVDvxFile.h"
#include "ctl/CtlProcess.h"
#include "support/DorvexTest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

using CtlProcess::Result;

// Every call is prefixed with "maint --folder <folder>", so the caller's arguments begin at the
// subcommand, e.g. {"list", "--json"}.
Result Run(const QString &folder, const QStringList &args)
{
    return CtlProcess::Run(QStringList{QStringLiteral("maint"), QStringLiteral("--folder"), folder} + args);
}

// If stdout is not a JSON array, for instance after a refused call, fromJson gives a null document
// and array() an empty one, so size checks then see 0.
QJsonArray ListJson(const QString &folder)
{
    const Result result = Run(folder, {"list", "--json"});
    return QJsonDocument::fromJson(result.out.toUtf8()).array();
}

// An instant seconds from now, ISO 8601 in UTC.
QString Iso(qint64 seconds)
{
    // A negative argument gives a past instant, e.g. Iso(-120) is two minutes ago; ISODate renders
    // a UTC time with a trailing Z.
    return QDateTime::currentDateTimeUtc().addSecs(seconds).toString(Qt::ISODate);
}

// The id that add printed, alone on its line.
QString AddedId(const Result &result)
{
    // Anchored at both ends: stdout must be exactly eight lowercase hex digits and one newline.
    // Any other output yields an empty string, which every caller tests with isEmpty.
    static const QRegularExpression id(QStringLiteral("^[0-9a-f]{8}\n$"));
    return id.match(result.out).hasMatch() ? result.out.trimmed() : QString();
}

} // namespace

// QtTest calls init before each test function and each data row, so every row of add works in its
// own folder.
class TestCtlMaint : public QObject {
    Q_OBJECT

    QString m_folder;

private slots:
    void init()
    {
        // add expects exactly one window after a success, so each row needs a folder holding no
        // windows from an earlier row.
        m_folder = DorvexTest::MakeFolder(QStringLiteral("dvx"));
        // The rows pass the file base names PROD and HR to --database, while dbName is given a
        // different value (PRODDB, HRDB).
        for (const char *name : {"PROD", "HR"}) {
            CKRVDvxFile record;
            record.dbName = QString::fromLatin1(name) + QStringLiteral("DB");
            record.userName = QStringLiteral("scott");
            // The password is stored cloaked through CKRVCloack, not as plain text.
            record.password = CKRVCloack().Cloak(QStringLiteral("tiger"));
            record.interval = 5;
            // Write must return 0, or the record the maint calls look up is missing.
            QCOMPARE(record.Write(m_folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".dvx")),
                     0);
        }
    }

    // One call of maint add: its exit status, a piece of its error, and for
    // a window it made, fields its --json listing holds and the length of a
    // one-off window (-1: not checked).
    void add_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("fields");
        // seconds is -1 where no one-off length is checked: on failures and on weekly or monthly
        // schedules.
        QTest::addColumn<int>("seconds");
        // clang-format off
        QTest::newRow("database for 2h")         << QStringList{"--database", "PROD", "--for", "2h"}                           << 0 << "" << R"j({"scope":"databases","databases":["PROD"],"repeat":"once","active":true})j" << 7200;
        // Databases keep the order they were given, and scopeText joins them with ", ".
        QTest::newRow("databases after one")     << QStringList{"--database", "PROD", "HR", "--for", "45m"}                    << 0 << "" << R"j({"databases":["PROD","HR"],"scopeText":"databases PROD, HR"})j" << 2700;
        // Duplicates are dropped and the first occurrences keep their order: HR, PROD, HR gives
        // HR, PROD.
        QTest::newRow("database repeated")       << QStringList{"--database", "HR", "--database", "PROD", "--database", "HR", "--for", "90s"} << 0 << "" << R"j({"databases":["HR","PROD"]})j" << 90;
        // 08:00+01:00 becomes 07:00Z, and 07:00Z to 10:00Z is 3 h = 10800 s; lying in 2030, the
        // window is not active and nextStart equals from.
        QTest::newRow("host, times with offsets") << QStringList{"--host", "dbhost09", "--from", "2030-01-05T08:00+01:00", "--until", "2030-01-05T10:00Z"} << 0 << "" << R"j({"scope":"host","host":"dbhost09","from":"2030-01-05T07:00:00Z","until":"2030-01-05T10:00:00Z","nextStart":"2030-01-05T07:00:00Z","active":false})j" << 10800;
        // Berlin is on summer time (UTC+2) in July, so 02:00 local is 00:00Z and 04:30 is 02:30Z,
        // 2.5 h = 9000 s; --until also accepts a space instead of T.
        QTest::newRow("local times in the zone") << QStringList{"--all", "--from", "2030-07-01T02:00", "--until", "2030-07-01 04:30", "--zone", "Europe/Berlin", "--comment", "SAN firmware"} << 0 << "" << R"j({"scope":"all","from":"2030-07-01T00:00:00Z","until":"2030-07-01T02:30:00Z","comment":"SAN firmware"})j" << 9000;
        // Day names are accepted in any case and stored as Sat,Sun.
        QTest::newRow("weekly, days in any case") << QStringList{"--all", "--weekly", "sat,SUN", "--at", "02:00", "--duration", "2h", "--zone", "Europe/Berlin"} << 0 << "" << R"j({"repeat":"weekly","days":"Sat,Sun","schedule":"Sat,Sun at 02:00 for 2h (Europe/Berlin)"})j" << -1;
        // Day 31 is accepted as a monthly day; 90m is stored as 5400 seconds.
        QTest::newRow("monthly")                 << QStringList{"--database", "PROD", "--monthly", "31", "--at", "23:00", "--duration", "90m", "--zone", "UTC"} << 0 << "" << R"j({"repeat":"monthly","monthDay":31,"durationSeconds":5400,"zone":"UTC"})j" << -1;
        QTest::newRow("no scope")                << QStringList{"--for", "1h"}                                                   << 1 << "exactly one of --database, --host and --all" << "" << -1;
        QTest::newRow("two scopes")              << QStringList{"--all", "--host", "dbhost09", "--for", "1h"}                  << 1 << "exactly one of --database, --host and --all" << "" << -1;
        QTest::newRow("unknown database")        << QStringList{"--database", "PROD", "NOPE", "--for", "1h"}                   << 1 << "no database 'NOPE'" << "" << -1;
        QTest::newRow("stray argument")          << QStringList{"--all", "PROD", "--for", "1h"}                                << 1 << "unexpected argument 'PROD'" << "" << -1;
        QTest::newRow("no time")                 << QStringList{"--all"}                                                         << 1 << "exactly one of --for, --from with --until, --weekly and --monthly" << "" << -1;
        QTest::newRow("two times")               << QStringList{"--all", "--for", "1h", "--monthly", "1", "--at", "02:00", "--duration", "1h"} << 1 << "exactly one of --for" << "" << -1;
        QTest::newRow("bad duration")            << QStringList{"--all", "--for", "2 hours"}                                    << 1 << "'2 hours' is not a duration" << "" << -1;
        QTest::newRow("from alone")              << QStringList{"--all", "--from", "2030-01-01T00:00"}                          << 1 << "--from and --until go together" << "" << -1;
        QTest::newRow("not a time")              << QStringList{"--all", "--from", "tomorrow", "--until", "2030-01-01T00:00"}   << 1 << "--from: 'tomorrow' is not an ISO 8601 time" << "" << -1;
        // On 2030-03-31, the last Sunday in March, Berlin clocks jump from 02:00 to 03:00, so
        // 02:30 local does not exist.
        QTest::newRow("skipped by the clock")    << QStringList{"--all", "--from", "2030-03-31T02:30", "--until", "2030-03-31T05:00", "--zone", "Europe/Berlin"} << 1 << "--from: 2030-03-31T02:30 does not happen in Europe/Berlin" << "" << -1;
        QTest::newRow("ends before it starts")   << QStringList{"--all", "--from", "2030-01-02T00:00Z", "--until", "2030-01-01T00:00Z"} << 1 << "The window ends before it starts." << "" << -1;
        // Both ends lie in the past, so the window is refused rather than stored.
        QTest::newRow("over already")            << QStringList{"--all", "--from", "2020-01-01T00:00Z", "--until", "2020-01-02T00:00Z"} << 1 << "the window would be over already" << "" << -1;
        QTest::newRow("unknown day")             << QStringList{"--all", "--weekly", "Sat,Sam", "--at", "02:00", "--duration", "1h"} << 1 << "'Sat,Sam' is not a list of days" << "" << -1;
        QTest::newRow("day 32")                  << QStringList{"--all", "--monthly", "32", "--at", "02:00", "--duration", "1h"} << 1 << "'32' is not a day of the month" << "" << -1;
        QTest::newRow("schedule without --at")   << QStringList{"--all", "--weekly", "Sat", "--duration", "1h"}               << 1 << "--weekly needs --at and --duration" << "" << -1;
        QTest::newRow("bad start time")          << QStringList{"--all", "--weekly", "Sat", "--at", "25:00", "--duration", "1h"} << 1 << "'25:00' is not a time of day" << "" << -1;
        QTest::newRow("--at with --for")         << QStringList{"--all", "--for", "1h", "--at", "02:00"}                       << 1 << "--at and --duration go with --weekly or --monthly" << "" << -1;
        QTest::newRow("unknown zone")            << QStringList{"--all", "--for", "1h", "--zone", "Mars/Olympus"}              << 1 << "unknown time zone 'Mars/Olympus'" << "" << -1;
        // 8d is more than the 7-day limit for a weekly window.
        QTest::newRow("weekly longer than a week") << QStringList{"--all", "--weekly", "Sat", "--at", "02:00", "--duration", "8d"} << 1 << "A weekly window lasts at most 7 days." << "" << -1;
        // clang-format on
    }
    void add()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, error);
        QFETCH(QString, fields);
        QFETCH(int, seconds);
        // The rows hold only the options, so "add" is put in front here.
        const Result result = Run(m_folder, QStringList{"add"} + args);
        QCOMPARE(result.exitCode, exitCode);
        // Success rows pass an empty error, and contains("") is always true, so only failure rows
        // test stderr.
        QVERIFY2(result.err.contains(error), qPrintable(result.err));
        const QJsonArray listed = ListJson(m_folder);
        // A refused add must print nothing on stdout and store nothing, hence the empty listing.
        if (exitCode != 0) {
            QCOMPARE(result.out, QString());
            QCOMPARE(listed.size(), 0);
            return;
        }
        const QString id = AddedId(result);
        QVERIFY2(!id.isEmpty(), qPrintable(result.out));
        QCOMPARE(listed.size(), 1);
        const QJsonObject window = listed.at(0).toObject();
        // The id printed by add must be the one stored, so it can be passed to remove and end
        // later.
        QCOMPARE(window.value("id").toString(), id);
        QCOMPARE(window.value("author").toString(), CKRVMaintText::Author());
        // The created timestamp must be in UTC, written with a trailing Z.
        QVERIFY(window.value("created").toString().endsWith(QLatin1Char('Z')));
        const QJsonObject expected = QJsonDocument::fromJson(fields.toUtf8()).object();
        QVERIFY(!expected.isEmpty());
        // Only the keys named in the fields column are compared, and QJsonValue equality needs
        // exact types, so monthDay must be the number 31, not a string.
        for (auto it = expected.begin(); it != expected.end(); ++it)
            QVERIFY2(window.value(it.key()) == it.value(),
                     qPrintable(it.key() + QStringLiteral(": ") +
                                QString::fromUtf8(QJsonDocument(window).toJson(QJsonDocument::Compact))));
        // For --for rows, from is the moment of the add, so until minus from equals the duration,
        // e.g. 2h gives 7200.
        if (seconds >= 0) {
            const QDateTime from = QDateTime::fromString(window.value("from").toString(), Qt::ISODate);
            const QDateTime until = QDateTime::fromString(window.value("until").toString(), Qt::ISODate);
            QCOMPARE(from.secsTo(until), seconds);
        }
    }

    // The text listing: one tab-separated line a window, with its current
    // or next occurrence in local time.
    void listText()
    {
        // The comment holds a tab, to show that the text listing does not split on it.
        const QString once = AddedId(
            Run(m_folder, {"add", "--database", "PROD", "--for", "1h", "--comment", "kernel\tpatch"}));
        const QString weekly = AddedId(Run(m_folder, {"add", "--host", "dbhost09", "--weekly", "Sun", "--at",
                                                      "03:00", "--duration", "30m"}));
        QVERIFY(!once.isEmpty() && !weekly.isEmpty());
        CKRVFolderSettings settings;
        // The settings are read straight from the folder so that the weekly window's next
        // occurrence is computed apart from dorvexctl; index 1 is the weekly window because
        // windows keep the order they were added.
        QVERIFY(CKRVFolderSettings::Load(m_folder, settings));
        QCOMPARE(settings.maintenance.size(), 2);
        // Next returns an optional occurrence with start and end; empty would mean no occurrence
        // after now.
        const auto next = settings.maintenance.at(1).Next(QDateTime::currentDateTimeUtc());
        QVERIFY(next.has_value());

        const Result result = Run(m_folder, {"list"});
        QCOMPARE(result.exitCode, 0);
        // SkipEmptyParts drops the empty piece after the final newline, so two windows give two
        // lines.
        const QStringList lines = result.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        const QStringList first = lines.at(0).split(QLatin1Char('\t'));
        // The eight columns are id, scope, schedule, start, end, comment, author and state; the
        // one-off's schedule column ends in " UTC".
        QCOMPARE(first.size(), 8);
        QCOMPARE(first.at(0), once);
        QCOMPARE(first.at(1), QStringLiteral("database PROD"));
        QVERIFY2(first.at(2).endsWith(QLatin1String(" UTC")), qPrintable(first.at(2)));
        QCOMPARE(first.at(5), QStringLiteral("kernel patch")); // a tab in a comment never breaks a column
        QCOMPARE(first.at(6), CKRVMaintText::Author());
        QCOMPARE(first.at(7), QStringLiteral("active"));
        const QStringList second = lines.at(1).split(QLatin1Char('\t'));
        QCOMPARE(second.mid(0, 2), (QStringList{weekly, QStringLiteral("host dbhost09")}));
        QVERIFY2(second.at(2).startsWith(QLatin1String("Sun at 03:00 for 30m (")), qPrintable(second.at(2)));
        // Start and end must match Next() rendered at UTC offset 0.
        QCOMPARE(second.at(3), next->start.toOffsetFromUtc(0).toString(Qt::ISODate));
        QCOMPARE(second.at(4), next->end.toOffsetFromUtc(0).toString(Qt::ISODate));
        // A window without a comment shows "-".
        QCOMPARE(second.at(5), QStringLiteral("-"));
        // The expected state is "active" only if the occurrence has begun, taking the same
        // instant's view as the listing.
        QCOMPARE(second.at(7), next->start <= QDateTime::currentDateTimeUtc() ? QStringLiteral("active")
                                                                              : QStringLiteral("-"));
    }

    // now runs from two minutes ago to two hours ahead, later lies wholly in 2031, and weekly is a
    // schedule; only now can be ended.
    void removeAndEnd()
    {
        // Begun a while ago, so that ending it now leaves it plainly over.
        const QString now =
            AddedId(Run(m_folder, {"add", "--all", "--from", Iso(-120), "--until", Iso(7200)}));
        const QString later = AddedId(
            Run(m_folder, {"add", "--all", "--from", "2031-01-01T00:00Z", "--until", "2031-01-01T01:00Z"}));
        const QString weekly =
            AddedId(Run(m_folder, {"add", "--all", "--weekly", "Mon", "--at", "01:00", "--duration", "1h"}));
        QVERIFY(!now.isEmpty() && !later.isEmpty() && !weekly.isEmpty());

        // clang-format off
        const QList<QPair<QStringList, QString>> refused{
            {{"end", weekly},                 "is not a one-off window in force now"},
            {{"end", later},                  "is not a one-off window in force now"},
            {{"end", "0000beef"},             "there is no maintenance window 0000beef"},
            {{"remove", "0000beef"},          "there is no maintenance window 0000beef"},
            {{"remove", now, "--comment", "x"}, "--comment goes with add"},
            {{"end", now, "--json"},          "--json goes with list"},
            {{"remove"},                      "expected add, list, remove ID or end ID"},
            {{"pause", now},                  "expected add, list, remove ID or end ID"},
        };
        // clang-format on
        for (const auto &[args, message] : refused) {
            // Each refused call must exit with 1 and name its reason on stderr.
            const Result result = Run(m_folder, args);
            QCOMPARE(result.exitCode, 1);
            QVERIFY2(result.err.contains(message), qPrintable(result.err));
        }
        // None of the refused calls may have changed anything, so all three windows are still
        // listed.
        QCOMPARE(ListJson(m_folder).size(), 3);

        // One second of slack on each side lets until, written in whole seconds, fall inside the
        // range.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        QCOMPARE(Run(m_folder, {"end", now}).exitCode, 0);
        // The ended window stays first in the listing; only its until, active and nextStart
        // change.
        const QJsonObject ended = ListJson(m_folder).at(0).toObject();
        QCOMPARE(ended.value("id").toString(), now);
        QCOMPARE(ended.value("active").toBool(), false);
        // Once over, a one-off window has no next start, so nextStart is JSON null.
        QCOMPARE(ended.value("nextStart"), QJsonValue(QJsonValue::Null));
        const QDateTime until = QDateTime::fromString(ended.value("until").toString(), Qt::ISODate);
        QVERIFY(until >= before && until <= QDateTime::currentDateTimeUtc().addSecs(1));
        // Ended, it cannot end twice; it stays listed until removed.
        QCOMPARE(Run(m_folder, {"end", now}).exitCode, 1);

        // remove accepts both a future window and one already ended.
        QCOMPARE(Run(m_folder, {"remove", later}).exitCode, 0);
        QCOMPARE(Run(m_folder, {"remove", now}).exitCode, 0);
        const QJsonArray left = ListJson(m_folder);
        QCOMPARE(left.size(), 1);
        QCOMPARE(left.at(0).toObject().value("id").toString(), weekly);
    }

    // A window this version cannot read stays in the file, listed or not,
    // while the others are changed around it.
    void unreadableWindowKept()
    {
        // A maintenance entry with the scope "cluster", which none of the add rows use, is written
        // straight into the folder configuration, bypassing dorvexctl.
        CKRVFolderConfig config(m_folder);
        QVERIFY(config.Load());
        config.Root().insert(QStringLiteral("maintenance"),
                             QJsonArray{QJsonObject{{"id", "future01"}, {"scope", "cluster"}}});
        QVERIFY(config.Save());
        // add must still succeed with that entry in the array.
        const QString id = AddedId(Run(m_folder, {"add", "--all", "--for", "1h"}));
        QVERIFY(!id.isEmpty());
        const Result list = Run(m_folder, {"list"});
        QCOMPARE(list.exitCode, 0);
        // A single newline means only the readable window is listed; the unknown entry is left out
        // of the text.
        QCOMPARE(list.out.count(QLatin1Char('\n')), 1);
        QCOMPARE(Run(m_folder, {"remove", id}).exitCode, 0);
        // Reloading reads the file as remove rewrote it: the unknown entry alone remains.
        QVERIFY(config.Load());
        const QJsonArray stored = config.Root().value(QStringLiteral("maintenance")).toArray();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.at(0).toObject().value("id").toString(), QStringLiteral("future01"));
    }
};

DORVEX_TEST_MAIN(TestCtlMaint)
#include "test_ctlmaint.moc"
