/*
 * Runs dorvexctl history, show, report and list as separate processes over a check history that
 * the test writes directly through CKRVHistoryStore, then compares their text and JSON output.
 * init removes the history file and its SQLite -wal and -shm companions, makes a new folder with
 * ORCL and BAD, and resets the settings, so no test sees another's rows. Check dates each record a
 * number of minutes before now, so windows such as --since 2h or --days 1 are tested against fixed
 * offsets. The monitor tests start the headless monitor with the simulated OCI library, read its
 * stdout until enough checks have run, and stop it with SIGTERM, expecting exit status 0; the
 * metrics tests read its HTTP exposition through CtlProcess::Get.
 */
#include "core/history/CKRVHistoryStore.h"
#include "core/storage/CKRVSettings.h"
#include "ctl/CtlProcess.h"
#include "support/DorvexTest.h"
#include "support/ProbeFixture.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTcpServer>
#include <QUrlQuery>

#include <csignal>

using ProbeFixture::Record;

namespace {

using CtlProcess::Get;
using CtlProcess::kBinary;
// Minutes are turned into milliseconds with this, both for record times and for the window
// arithmetic.
constexpr qint64 kMinuteMs = 60000;

// Unlike CtlProcess::Result, out stays as bytes here, because it is mostly passed to the JSON
// parser.
struct Result {
    int exitCode = -1;
    QByteArray out;
    QString err;
};

// Runs dorvexctl with the inherited environment and no event loop; a crash gives -1, and a run
// still going after 30 s has its output read as it stands.
Result Run(const QStringList &args)
{
    QProcess process;
    process.start(kBinary, args);
    process.waitForFinished(30000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), QString::fromUtf8(process.readAllStandardError())};
}

// Dates the record minutesAgo before now, e.g. 180 gives three hours back. The key comes from the
// description alone, so tests that need a key for a folder replace fileName with KeyFor.
CheckRecord Check(const QString &description, qint64 minutesAgo, bool ok, int elapsedMs, int errorCode = 0,
                  const QString &message = QString())
{
    CheckRecord r;
    r.fileName = CKRVHistoryStore::FileNameFor(description);
    r.description = description;
    r.utcMs = QDateTime::currentMSecsSinceEpoch() - minutesAgo * kMinuteMs;
    r.elapsedMs = elapsedMs;
    r.ok = ok;
    r.errorCode = errorCode;
    r.message = message;
    return r;
}

// Listening on port 0 lets the system pick a free port; the server closes on return, so the port
// is only reported, not held.
int FreePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// On bad input it warns with the parser's message and the raw text, then returns an empty array,
// so the size comparisons that follow fail with that context in the log.
QJsonArray ParseArray(const QByteArray &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        qWarning() << "not a JSON array:" << error.errorString() << text;
    return document.array();
}

} // namespace

class TestCtlHistory : public QObject {
    Q_OBJECT

    QString m_folder;
    // The default history path, which dorvexctl also reads, since Run passes no path to it.
    QString m_historyPath;

    QProcessEnvironment Environment()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DORVEX_OCI_LIBRARY"), QStringLiteral(DORVEX_OCISIM_PATH));
        return env;
    }

    // Opens the shared history file and appends all records in one call; a failure shows the
    // store's own error.
    void WriteHistory(const QList<CheckRecord> &records)
    {
        CKRVHistoryStore store(m_historyPath);
        QVERIFY2(store.Open(), qPrintable(store.LastError()));
        QVERIFY2(store.Append(records), qPrintable(store.LastError()));
    }

    // Starts the headless monitor; waitFor: a log line text to wait for.
    void StartMonitor(QProcess &process, const QStringList &extra = {})
    {
        // DORVEX_OCI_LIBRARY points the monitor at DORVEX_OCISIM_PATH, so its checks run against
        // the scenario set in initTestCase.
        process.setProcessEnvironment(Environment());
        process.start(kBinary,
                      QStringList{QStringLiteral("monitor"), QStringLiteral("--folder"), m_folder} + extra);
        QVERIFY(process.waitForStarted());
    }

    // The monitor must end within 10 s of SIGTERM and exit 0.
    static void StopMonitor(QProcess &process)
    {
        ::kill(pid_t(process.processId()), SIGTERM);
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitCode(), 0);
    }

private slots:
    void initTestCase()
    {
        // The scenario knows ORCL with user scott and password tiger; BAD later gets the password
        // lion, so its checks fail with 1017.
        ProbeFixture::UseScenario(QStringLiteral("[ORCL]\nuser = scott\npassword = tiger\ndelay = 5\n"
                                                 "terminal = UNKNOWN\nprogram = oracle@dbhost (PMON)\n"));
        m_historyPath = CKRVHistoryStore::DefaultPath();
    }

    void init()
    {
        // The -wal and -shm files go too, so that rows from an earlier test cannot come back from
        // a leftover journal.
        QFile::remove(m_historyPath);
        QFile::remove(m_historyPath + QStringLiteral("-wal"));
        QFile::remove(m_historyPath + QStringLiteral("-shm"));
        m_folder = DorvexTest::MakeFolder(QStringLiteral("dvx"));
        // Every test starts with no folder location and no metrics address, and with 90 days of
        // history kept; reportBeyondTheKeptDays lowers that to 3.
        CKRVSettings::WriteText(CKRVSettings::dvxfileLocation, QString());
        CKRVSettings::WriteText(CKRVSettings::metricsListen, QString());
        CKRVSettings::WriteInt(CKRVSettings::timeSlider, 1);
        CKRVSettings::WriteInt(CKRVSettings::historyDays, 90);
        // ORCL and BAD both name the ORCL connect entry; only BAD's password differs.
        ProbeFixture::Store(m_folder, Record(QStringLiteral("ORCL"), QStringLiteral("ORCL"), 0));
        Record bad(QStringLiteral("BAD"), QStringLiteral("ORCL"), 0);
        bad.password = QStringLiteral("lion");
        ProbeFixture::Store(m_folder, bad);
    }

    void historyJson_data()
    {
        QTest::addColumn<QStringList>("since");
        QTest::addColumn<QList<int>>("elapsed"); // of the rows printed, in order
        // clang-format off
        QTest::newRow("default 24h") << QStringList()                << QList<int>{30, 0, 10};
        QTest::newRow("7d")          << QStringList{"--since", "7d"} << QList<int>{40, 30, 0, 10};
        QTest::newRow("2h")          << QStringList{"--since", "2h"} << QList<int>{0, 10};
        // clang-format on
    }

    void historyJson()
    {
        QFETCH(QStringList, since);
        QFETCH(QList<int>, elapsed);
        // The failure was inside a maintenance window.
        CheckRecord planned = Check("PROD", 100, false, 0, 12541, "ORA-12541: TNS:no listener \"quoted\"\n");
        planned.planned = true;
        WriteHistory({Check("PROD", 3 * 24 * 60, true, 40), Check("PROD", 180, true, 30), planned,
                      Check("OTHER", 90, true, 99), Check("PROD", 60, true, 10)});
        const Result r = Run(QStringList{"history", "PROD", "--json"} + since);
        QCOMPARE(r.exitCode, 0);
        const QJsonArray rows = ParseArray(r.out);
        QCOMPARE(rows.size(), elapsed.size());
        QDateTime previous;
        for (int i = 0; i < rows.size(); ++i) {
            const QJsonObject row = rows.at(i).toObject();
            QStringList keys = row.keys();
            keys.sort();
            QCOMPARE(keys, (QStringList{"elapsedMs", "errorCode", "message", "ok", "planned", "time"}));
            QCOMPARE(row.value("elapsedMs").toInt(-1), elapsed.at(i));
            const QDateTime time = QDateTime::fromString(row.value("time").toString(), Qt::ISODateWithMs);
            QVERIFY2(time.isValid() && time.timeSpec() == Qt::UTC, qPrintable(row.value("time").toString()));
            // Rows come oldest first, with strictly increasing times.
            QVERIFY(!previous.isValid() || previous < time);
            previous = time;
            QCOMPARE(row.value("ok").isBool(), true);
            // Only the planned failure was written with elapsed 0, so that value marks it; its
            // quote and newline must come through JSON unchanged.
            const bool failed = elapsed.at(i) == 0;
            QCOMPARE(row.value("ok").toBool(), !failed);
            QCOMPARE(row.value("errorCode").toInt(-1), failed ? 12541 : 0);
            QCOMPARE(row.value("planned").toBool(), failed);
            if (failed)
                QCOMPARE(row.value("message").toString(),
                         QStringLiteral("ORA-12541: TNS:no listener \"quoted\"\n"));
        }
    }

    // The text form keeps one check to one line, whatever its message holds.
    // show --json says what answered a database's last successful check,
    // as the monitor's history keeps it; a database never seen has none.
    void showSaysWhatAnsweredLast()
    {
        const QString path = m_folder + QStringLiteral("/ORCL.dvx");
        CheckRecord seen = Check("ORCL", 5, true, 12);
        // show finds the history by the key of the file path, not of the description. The expected
        // lastSeen has no dbName key, and its container is empty.
        seen.fileName = CKRVHistoryStore::KeyFor(path);
        seen.seen.instance = QStringLiteral("sales1");
        seen.seen.host = QStringLiteral("dbhost1");
        seen.seen.dbName = QStringLiteral("SALES");
        seen.seen.role = QStringLiteral("PRIMARY");
        seen.seen.openMode = QStringLiteral("READ WRITE");
        seen.seen.release = QStringLiteral("19.3");
        WriteHistory({seen});

        const Result r = Run({"show", path, "--json"});
        QCOMPARE(r.exitCode, 0);
        const QJsonObject lastSeen = QJsonDocument::fromJson(r.out).object().value("lastSeen").toObject();
        QCOMPARE(lastSeen, (QJsonObject{{"instance", "sales1"},
                                        {"host", "dbhost1"},
                                        {"container", ""},
                                        {"role", "PRIMARY"},
                                        {"openMode", "READ WRITE"},
                                        {"release", "19.3"}}));
        const Result bad = Run({"show", m_folder + QStringLiteral("/BAD.dvx"), "--json"});
        // BAD has no history, so there is no lastSeen key at all.
        QVERIFY(!QJsonDocument::fromJson(bad.out).object().contains("lastSeen"));
    }

    void historyText()
    {
        WriteHistory({Check("PROD", 100, false, 7, 12541, "ORA-12541:\nTNS:no listener"),
                      Check("PROD", 60, true, 10)});
        const Result r = Run({"history", "PROD"});
        QCOMPARE(r.exitCode, 0);
        const QStringList lines = QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        const QStringList first = lines.at(0).split('\t');
        QCOMPARE(first.size(), 5);
        QVERIFY(first.at(0).endsWith('Z'));
        // The newline inside the message becomes a space, so the check stays on one line of five
        // tab-separated fields: UTC time ending in Z, result, elapsed ms, error code, message.
        QCOMPARE(first.mid(1), (QStringList{"failed", "7", "12541", "ORA-12541: TNS:no listener"}));
        QCOMPARE(lines.at(1).split('\t').at(1), QStringLiteral("ok"));
    }

    void reportJson()
    {
        // A failure inside a maintenance window belongs to no outage and
        // does not count against the uptime.
        CheckRecord planned = Check("ALPHA", 100, false, 0, 12541);
        planned.planned = true;
        planned.failures = 0;
        // With --days 1 the two-day-old failure drops out, leaving 4 checks. The planned one is
        // counted apart, and it does not count against uptime: 3 of 4 gives 75. mean and p95 come
        // from the two successes only: (100 + 300) / 2 = 200, and 300.
        QList<CheckRecord> records{Check("ALPHA", 2 * 24 * 60, false, 0, 1017),
                                   Check("ALPHA", 120, true, 100), planned,
                                   Check("ALPHA", 90, false, 0, 12541), Check("ALPHA", 60, true, 300)};
        for (int i = 1; i <= 20; ++i)
            records.append(Check("BETA", 200 - i, true, i));
        WriteHistory(records);

        const Result r = Run({"report", "--days", "1", "--json"});
        QCOMPARE(r.exitCode, 0);
        const QJsonArray rows = ParseArray(r.out);
        // ALPHA's row comes before BETA's.
        QCOMPARE(rows.size(), 2);
        const QJsonObject alpha = rows.at(0).toObject();
        QStringList keys = alpha.keys();
        keys.sort();
        QCOMPARE(keys, (QStringList{"checks", "description", "failures", "folder", "meanMs", "outages",
                                    "p95Ms", "plannedFailures", "uptimePercent"}));
        QCOMPARE(alpha.value("description").toString(), QStringLiteral("ALPHA"));
        QCOMPARE(alpha.value("checks").toInt(), 4);
        QCOMPARE(alpha.value("failures").toInt(), 1);
        QCOMPARE(alpha.value("plannedFailures").toInt(), 1);
        QCOMPARE(alpha.value("uptimePercent").toDouble(), 75.0);
        QCOMPARE(alpha.value("meanMs").toDouble(), 200.0);
        QCOMPARE(alpha.value("p95Ms").toDouble(), 300.0);
        // The outage that began two days ago ended inside the window: it counts.
        QCOMPARE(alpha.value("outages").toInt(), 2);
        const QJsonObject beta = rows.at(1).toObject();
        QCOMPARE(beta.value("checks").toInt(), 20);
        QCOMPARE(beta.value("uptimePercent").toDouble(), 100.0);
        QCOMPARE(beta.value("meanMs").toDouble(), 10.5);
        QCOMPARE(beta.value("p95Ms").toDouble(), 19.0);
        QCOMPARE(beta.value("outages").toInt(), 0);

        // With no --days the window reaches back past two days, so the old 1017 failure adds one
        // check and one failure.
        const Result week = Run({"report", "--json"});
        const QJsonObject alphaWeek = ParseArray(week.out).at(0).toObject();
        QCOMPARE(alphaWeek.value("checks").toInt(), 5);
        QCOMPARE(alphaWeek.value("failures").toInt(), 2);
        QCOMPARE(alphaWeek.value("plannedFailures").toInt(), 1);
    }

    // Two folders with a database of one name keep two histories: history
    // takes the folder named, and asks for one when it cannot tell; report
    // has a line for each, with its folder.
    void twoFoldersOneName()
    {
        // The folders are only used in history keys; they need not exist on disk.
        const QString dc1 = QStringLiteral("/srv/dc1");
        const QString dc2 = QStringLiteral("/srv/dc2");
        QList<CheckRecord> records;
        for (const QString &folder : {dc1, dc2}) {
            // dc1 gets two checks of 1 ms, dc2 three of 2 ms, so each row below shows which folder
            // it came from.
            for (int i = 1; i <= (folder == dc1 ? 2 : 3); ++i) {
                CheckRecord r = Check("SHARED", 10 * i, true, folder == dc1 ? 1 : 2);
                r.fileName = CKRVHistoryStore::KeyFor(folder, QStringLiteral("SHARED.dvx"));
                records.append(r);
            }
        }
        WriteHistory(records);

        // With two folders for one name, history exits 1 and lists both, so a folder can be
        // picked.
        const Result unnamed = Run({"history", "SHARED"});
        QCOMPARE(unnamed.exitCode, 1);
        QVERIFY2(unnamed.err.contains("several folders") && unnamed.err.contains(dc1) &&
                     unnamed.err.contains(dc2),
                 qPrintable(unnamed.err));
        const QJsonArray second = ParseArray(Run({"history", "SHARED", "--json", "--folder", dc2}).out);
        QCOMPARE(second.size(), 3);
        QCOMPARE(second.at(0).toObject().value("elapsedMs").toInt(), 2);

        const QJsonArray rows = ParseArray(Run({"report", "--json"}).out);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0).toObject().value("folder").toString(), dc1);
        QCOMPARE(rows.at(0).toObject().value("checks").toInt(), 2);
        QCOMPARE(rows.at(1).toObject().value("folder").toString(), dc2);
        QCOMPARE(rows.at(1).toObject().value("checks").toInt(), 3);
        const Result text = Run({"report", "--folder", dc2});
        const QStringList lines = QString::fromUtf8(text.out).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        // The header names the columns and reads as a comment.
        QCOMPARE(lines.at(0).split('\t'), (QStringList{"# description", "checks", "failures", "planned",
                                                       "uptime%", "mean ms", "p95 ms", "outages", "folder"}));
        // In the text form, uptime has two decimals, mean one, and p95 none.
        QCOMPARE(lines.at(1).split('\t'),
                 (QStringList{"SHARED", "3", "0", "0", "100.00", "2.0", "2", "0", dc2}));
    }

    // list tells what the monitor last found, read from the history: the
    // window's checks, not the STATUS_UNCHECKED of a list just read.
    void listShowsTheLastKnownState()
    {
        // The key ties a record to a file in m_folder, which is how list finds a database's
        // history.
        auto inFolder = [this](CheckRecord r, const QString &file) {
            r.fileName = CKRVHistoryStore::KeyFor(m_folder, file);
            return r;
        };
        WriteHistory(
            {inFolder(Check("ORCL", 30, false, 0, 12541, "ORA-12541: TNS:no listener"), "ORCL.dvx"),
             inFolder(Check("ORCL", 1, true, 42), "ORCL.dvx"),
             inFolder(Check("BAD", 1, false, 0, 1017, "ORA-01017: invalid username/password"), "BAD.dvx")});
        // NEW is stored with no history, so list can only report it unchecked.
        ProbeFixture::Store(m_folder, Record(QStringLiteral("NEW"), QStringLiteral("ORCL"), 0));

        const QJsonArray rows = ParseArray(Run({"list", "--json", "--folder", m_folder}).out);
        QHash<QString, QJsonObject> byName;
        for (const QJsonValue &row : rows)
            byName.insert(row.toObject().value("description").toString(), row.toObject());
        QCOMPARE(byName.size(), 3);
        // ORCL's newest check, one minute back, succeeded, so it shows as up despite the earlier
        // failure.
        QCOMPARE(byName["ORCL"].value("status").toString(), QStringLiteral("STATUS_UP"));
        QVERIFY(byName["ORCL"].value("lastChecked").toString().endsWith('Z'));
        QCOMPARE(byName["BAD"].value("status").toString(), QStringLiteral("STATUS_DOWN"));
        QCOMPARE(byName["BAD"].value("message").toString(),
                 QStringLiteral("ORA-01017: invalid username/password"));
        QCOMPARE(byName["NEW"].value("status").toString(), QStringLiteral("STATUS_UNCHECKED"));
        QCOMPARE(byName["NEW"].value("lastChecked").toString(), QString());

        const QStringList lines =
            QString::fromUtf8(Run({"list", "--folder", m_folder}).out).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.filter(QRegularExpression("^ORCL\tSTATUS_UP\t")).size(), 1);
    }

    void reportBeyondTheKeptDays_data()
    {
        QTest::addColumn<int>("days");
        QTest::addColumn<bool>("noted");
        // clang-format off
        QTest::newRow("within historyDays") << 2  << false;
        QTest::newRow("past historyDays")   << 10 << true;
        // clang-format on
    }

    // The report counts only the checks still kept, however far back it is
    // asked to go, and says when that is further than they are kept.
    void reportBeyondTheKeptDays()
    {
        QFETCH(int, days);
        QFETCH(bool, noted);
        CKRVSettings::WriteInt(CKRVSettings::historyDays, 3);
        QList<CheckRecord> records;
        // One check every six hours, from k = 39 (about 9.8 days back) to k = 0 (one hour back);
        // each k with k % 4 == 1 fails, and elapsed is 10 + k.
        for (int k = 39; k >= 0; --k)
            records.append(Check("PROD", 60 + k * 6 * 60, k % 4 != 1, 10 + k));
        WriteHistory(records);
        qint64 kept = 0;
        {
            CKRVHistoryStore store(m_historyPath);
            QVERIFY(store.Open());
            // Pruning to 3 days gives the same rows dorvexctl will read; kept counts those that
            // are also inside the asked window, which the report must match.
            QVERIFY(store.Prune(QDateTime::currentMSecsSinceEpoch(), 3));
            for (const CheckRecord &c : store.Checks(QStringLiteral("PROD.dvx"), 0))
                kept += c.utcMs >= QDateTime::currentMSecsSinceEpoch() - days * 24 * 60 * kMinuteMs ? 1 : 0;
        }
        // The prune must have dropped some of the 40, or the test would prove nothing.
        QVERIFY(kept < 40);
        const Result r = Run({"report", "--json", "--days", QString::number(days)});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(ParseArray(r.out).at(0).toObject().value("checks").toInt(), kept);
        // The note appears only when --days reaches past the 3 days kept.
        QCOMPARE(r.err.contains(QStringLiteral("only the last 3 days of checks are kept")), noted);
    }

    void readErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("error");
        // clang-format off
        QTest::newRow("no history yet")     << QStringList{"report"}                           << "no history has been kept yet";
        QTest::newRow("days not a number")  << QStringList{"report", "--days", "x"}            << "--days takes";
        QTest::newRow("days zero")          << QStringList{"report", "--days", "0"}            << "--days takes";
        // --since needs a unit; h and d are taken, as historyJson shows, but not m.
        QTest::newRow("since without unit") << QStringList{"history", "PROD", "--since", "24"} << "--since takes";
        QTest::newRow("since in minutes")   << QStringList{"history", "PROD", "--since=90m"}   << "--since takes";
        // clang-format on
    }

    void readErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, error);
        const Result r = Run(args);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(error), qPrintable(r.err));
        // An error leaves stdout empty.
        QVERIFY(r.out.isEmpty());
    }

    void monitorKeepsHistory_data()
    {
        QTest::addColumn<bool>("damaged");
        // clang-format off
        QTest::newRow("fresh file")   << false;
        QTest::newRow("damaged file") << true;
        // clang-format on
    }

    // The monitor's checks land in the history, and a history file that
    // cannot be used costs one line while the checks go on.
    void monitorKeepsHistory()
    {
        QFETCH(bool, damaged);
        // 4096 bytes of 'z' make a file SQLite cannot open as a database, so the monitor has to
        // carry on without history.
        if (damaged) {
            QDir().mkpath(QFileInfo(m_historyPath).absolutePath());
            QFile file(m_historyPath);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(4096, 'z'));
        }
        QProcess process;
        StartMonitor(process);
        QByteArray out;
        const QByteArray fine = "[ORCL] Database ORCL is running fine";
        // QTRY re-evaluates the comma expression each time it polls, adding new stdout to out
        // until three successful checks have shown.
        QTRY_VERIFY_WITH_TIMEOUT((out += process.readAllStandardOutput(), out.count(fine) >= 3), 30000);
        StopMonitor(process);
        out += process.readAllStandardOutput();
        // A damaged file is reported once, not once for each check.
        QCOMPARE(out.count("The check history cannot be written"), damaged ? 1 : 0);

        const Result history = Run({"history", "ORCL", "--json"});
        if (damaged) {
            // No history could be written, so history fails.
            QCOMPARE(history.exitCode, 1);
            return;
        }
        const QJsonArray rows = ParseArray(history.out);
        QVERIFY(rows.size() >= 3);
        for (const QJsonValue &row : rows)
            QCOMPARE(row.toObject().value("ok").toBool(), true);
        const QJsonArray bad = ParseArray(Run({"history", "BAD", "--json"}).out);
        QVERIFY(!bad.isEmpty());
        // BAD's wrong password makes its checks fail with 1017.
        QCOMPARE(bad.at(0).toObject().value("errorCode").toInt(), 1017);
    }

    // Another program holds the history locked: the monitor still stops
    // within its two seconds, and says how many checks it could not keep.
    void monitorStopsWithTheHistoryLocked()
    {
        QProcess process;
        StartMonitor(process);
        QByteArray out;
        const QByteArray fine = "[ORCL] Database ORCL is running fine";
        QTRY_VERIFY_WITH_TIMEOUT((out += process.readAllStandardOutput(), out.count(fine) >= 2), 30000);
        {
            // A separate named connection holds BEGIN EXCLUSIVE on the history file, so none of
            // the monitor's writes can land while it lasts.
            QSqlDatabase locker =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locker"));
            locker.setDatabaseName(m_historyPath);
            QVERIFY(locker.open());
            QSqlQuery lock(locker);
            QVERIFY(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));
            // A few more checks wait for the file.
            QTRY_VERIFY_WITH_TIMEOUT((out += process.readAllStandardOutput(), out.count(fine) >= 5), 30000);

            QElapsedTimer stopping;
            stopping.start();
            ::kill(pid_t(process.processId()), SIGTERM);
            QVERIFY(process.waitForFinished(20000));
            // SQLite alone would wait five seconds for the lock, and again
            // for every batch.
            QVERIFY2(stopping.elapsed() < 4000, qPrintable(QString::number(stopping.elapsed())));
            QCOMPARE(process.exitCode(), 0);
            // The lock is released and the QSqlDatabase leaves scope before removeDatabase, as Qt
            // requires for a connection that is removed.
            QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("locker"));
        out += process.readAllStandardOutput();
        // The monitor must report how many checks were lost, singular or plural.
        static const QRegularExpression lost(QStringLiteral("\\d+ checks? not kept in the history: "));
        QVERIFY2(QString::fromUtf8(out).contains(lost), out.constData());
    }

    void metricsAddressRefused_data()
    {
        QTest::addColumn<QString>("address");
        // clang-format off
        QTest::newRow("port out of range")       << "127.0.0.1:70000";
        QTest::newRow("host name")               << "localhost:9464";
        QTest::newRow("second port smuggled in") << "127.0.0.1:9464,0.0.0.0:9465";
        QTest::newRow("no port")                 << "127.0.0.1";
        QTest::newRow("IPv6 without brackets")   << "::1:9464";
        // clang-format on
    }

    void metricsAddressRefused()
    {
        QFETCH(QString, address);
        QProcess process;
        StartMonitor(process, {"--metrics-listen", address});
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitCode(), 1);
        QVERIFY2(process.readAllStandardError().contains("is not ADDRESS:PORT"), qPrintable(address));
    }

    // The exposition is what Prometheus's own checker accepts, and a real
    // Prometheus server scrapes it.
    void prometheusScrapes()
    {
        const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
        const QString prometheus = QStandardPaths::findExecutable(QStringLiteral("prometheus"));
        if (promtool.isEmpty() || prometheus.isEmpty())
            QSKIP("prometheus and promtool are not installed (scripts/install-deps.sh installs them)");

        QProcess monitor;
        // With port 0 the system picks the port, and the monitor announces it on stderr; the match
        // captures that port.
        StartMonitor(monitor, {"--metrics-listen", "127.0.0.1:0"});
        QString err;
        static const QRegularExpression announced(
            QStringLiteral("metrics on http://127\\.0\\.0\\.1:(\\d+)/metrics"));
        QRegularExpressionMatch m;
        QTRY_VERIFY_WITH_TIMEOUT((err += QString::fromUtf8(monitor.readAllStandardError()),
                                  m = announced.match(err), m.hasMatch()),
                                 10000);
        const QUrl metricsUrl(QStringLiteral("http://127.0.0.1:%1/metrics").arg(m.captured(1)));

        QByteArray text;
        // The page is polled until both databases have been checked: BAD down, ORCL up.
        QTRY_VERIFY_WITH_TIMEOUT(
            (text = Get(metricsUrl), text.contains("dorvex_up{connect=\"ORCL\",database=\"BAD\"} 0") &&
                                         text.contains("dorvex_up{connect=\"ORCL\",database=\"ORCL\"} 1")),
            30000);
        QVERIFY2(text.contains("dorvex_monitored_databases 2"), text.constData());
        QVERIFY(text.contains("dorvex_checks_total{connect=\"ORCL\",database=\"ORCL\",result=\"ok\"}"));
        // BAD's failures carry reason="account".
        QVERIFY(text.contains(
            "dorvex_checks_total{connect=\"ORCL\",database=\"BAD\",reason=\"account\",result=\"failed\"}"));
        QVERIFY(text.contains("dorvex_logon_duration_seconds{connect=\"ORCL\",database=\"ORCL\"}"));
        QVERIFY(text.contains("dorvex_last_check_timestamp_seconds{connect=\"ORCL\",database=\"ORCL\"}"));

        QProcess check;
        // promtool check metrics reads the exposition from stdin; closing the write channel gives
        // it end of input.
        check.start(promtool, {QStringLiteral("check"), QStringLiteral("metrics")});
        QVERIFY(check.waitForStarted());
        check.write(text);
        check.closeWriteChannel();
        QVERIFY(check.waitForFinished(30000));
        QVERIFY2(check.exitCode() == 0, check.readAllStandardError().constData());

        const QString home = DorvexTest::MakeFolder(QStringLiteral("prometheus"));
        QFile config(home + QStringLiteral("/prometheus.yml"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        // The scrape interval of one second keeps the wait for the first sample short.
        config.write(QStringLiteral("global:\n  scrape_interval: 1s\nscrape_configs:\n  - job_name: dorvex\n"
                                    "    static_configs:\n      - targets: ['127.0.0.1:%1']\n")
                         .arg(m.captured(1))
                         .toUtf8());
        config.close();
        const int webPort = FreePort();
        QProcess server;
        server.setWorkingDirectory(home);
        server.setProcessChannelMode(QProcess::MergedChannels);
        server.start(prometheus, {QStringLiteral("--config.file=") + config.fileName(),
                                  QStringLiteral("--storage.tsdb.path=") + home + QStringLiteral("/data"),
                                  QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(webPort)});
        QVERIFY(server.waitForStarted());
        QUrl query(QStringLiteral("http://127.0.0.1:%1/api/v1/query").arg(webPort));
        // Prometheus's HTTP API is queried for dorvex_up; polling for up to 60 s covers its
        // start-up and its first scrape.
        query.setQuery(QUrlQuery{{QStringLiteral("query"), QStringLiteral("dorvex_up{database=\"ORCL\"}")}});
        QByteArray answer;
        QTRY_VERIFY_WITH_TIMEOUT((answer = Get(query), answer.contains("\"connect\":\"ORCL\"")), 60000);
        const QJsonObject data = QJsonDocument::fromJson(answer).object().value("data").toObject();
        // The value is a [timestamp, "1"] pair, with the sample as a string.
        QCOMPARE(data.value("result").toArray().at(0).toObject().value("value").toArray().at(1).toString(),
                 "1");

        // Prometheus is stopped before the monitor, which must still exit 0.
        server.terminate();
        QVERIFY(server.waitForFinished(20000));
        StopMonitor(monitor);
    }
};

DORVEX_TEST_MAIN(TestCtlHistory)
#include "test_ctlhistory.moc"
