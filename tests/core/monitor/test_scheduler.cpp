/*
 * End-to-end tests of CKRVScheduler against the simulated Oracle client. Each test writes record
 * files into a fresh folder, loads them into a CKRVDvxArray, and builds a scheduler over that list
 * whose clock returns m_now, so time moves only when a test advances it. Run starts checks in
 * helper processes. RunAndSettle waits for one resultHandled signal per running slot, and the
 * tests then compare entries, stored files, log lines caught from CKRVLogger and the simulator's
 * shared counters. The due, unconfirmedIsRetriedSooner and checkedAcrossAutumnChange tests
 * exercise the scheduling rule across Berlin daylight-saving changes.
 */
#include "core/folder/CKRVFolderSettings.h"
#include "core/mail/CKRVMailQueue.h"
#include "core/mail/CKRVSmtpConnection.h"
#include "core/monitor/CKRVScheduler.h"
#include "core/probe/CKRVProbePool.h"
#include "core/storage/CKRVDvxArray.h"
#include "core/storage/CKRVDvxFile.h"
#include "core/storage/CKRVLogger.h"
#include "core/storage/CKRVSettings.h"
#include "support/DorvexTest.h"
#include "support/ProbeFixture.h"

#include <QMutex>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTimeZone>

#include <ctime>

using ProbeFixture::Record;

class TestScheduler : public QObject {
    Q_OBJECT
private:
    // The record folder of the current test, set in init. maintenanceWindowFollowsTheClock
    // switches it to another folder.
    QString m_folder;
    // Log lines arrive through a direct connection on whichever thread logs, so m_log is only
    // touched under this mutex.
    QMutex m_logMutex;
    QList<QPair<int, QString>> m_log;
    // The time the scheduler sees through SetClock. It is kept in UTC and moved by Advance or set
    // directly.
    QDateTime m_now;

    std::unique_ptr<CKRVDvxArray> m_list;
    std::unique_ptr<CKRVScheduler> m_scheduler;

    // Writes a record file into the current folder through the fixture.
    void Store(const Record &r) { ProbeFixture::Store(m_folder, r); }

    // Returns a copy taken under the lock, so callers can iterate while more lines arrive.
    QList<QPair<int, QString>> Log()
    {
        QMutexLocker lock(&m_logMutex);
        return m_log;
    }
    // Index of the first line equal to text, or -1. Tests compare these indexes to check the order
    // in which lines were logged.
    int LogIndex(const QString &text)
    {
        const auto log = Log();
        for (int i = 0; i < log.size(); ++i) {
            if (log.at(i).second == text)
                return i;
        }
        return -1;
    }

    void Load() { m_list->LoadFolder(m_folder, false); }

    // Returns a copy of the list entry, so later changes to the list don't show in it.
    tagDVXARRAY Entry(const QString &description)
    {
        tagDVXARRAY entry;
        m_list->GetByDescription(description, entry);
        return entry;
    }

    // Reads the record back from its file, to tell what was written to disk apart from what the
    // list holds.
    static CKRVDvxFile Stored(const QString &description)
    {
        CKRVDvxFile record;
        record.Read(CKRVDvxFile::PathFor(description));
        return record;
    }

    // One scheduler run, then every result it started, handled.
    void RunAndSettle()
    {
        // The spy is created before Run so that no result handled during Run is missed.
        QSignalSpy handled(m_scheduler.get(), &CKRVScheduler::resultHandled);
        m_scheduler->Run();
        // Slots still running right after Run are exactly the results to wait for. For example, 2
        // running slots mean waiting for 2 resultHandled signals, up to 10 s.
        int running = 0;
        for (int i = 0; i < m_scheduler->SlotCount(); ++i)
            running += m_scheduler->IsSlotRunning(i) ? 1 : 0;
        QTRY_COMPARE_WITH_TIMEOUT(handled.count(), running, 10000);
    }

    void Advance(int seconds) { m_now = m_now.addSecs(seconds); }

    // What the window does to an entry while its check is under way:
    // "disabled", "deleted", "refreshed" (from its file, with a new
    // password), "reloaded" (the whole folder) or "renamed" (to "Renamed").
    // Returns the entry's description afterwards.
    QString ChangeEntry(const QString &change, Record stored)
    {
        // stored is taken by value, so setting its password in the "refreshed" case leaves the
        // caller's record as it was.
        const QString description = stored.description;
        tagDVXARRAY entry = Entry(description);
        // Disabling changes the list entry only. The record file is left as it is.
        if (change == QLatin1String("disabled")) {
            entry.status = STATUS_DISABLED;
            m_list->SetByDescription(description, entry);
        } else if (change == QLatin1String("deleted")) {
            m_list->RemoveByDescription(description);
        } else if (change == QLatin1String("refreshed")) {
            // The file is rewritten with a new password and then read back into the entry through
            // LoadRefresh.
            stored.password = QStringLiteral("new secret");
            QFile::remove(CKRVDvxFile::PathFor(description));
            Store(stored);
            tagDVXARRAY fresh;
            m_list->LoadRefresh(description, fresh);
        } else if (change == QLatin1String("reloaded")) {
            Load();
        } else {
            // As the view renames: the file moves and the entry follows it.
            const QString renamedPath = m_folder + QStringLiteral("/Renamed.dvx");
            // qFatal ends the whole test run if the file cannot be moved, since the rename below
            // would then point at no file.
            if (!QFile::rename(m_list->PathOf(description), renamedPath))
                qFatal("cannot rename the record");
            m_list->Rename(description, QStringLiteral("Renamed"), renamedPath, entry);
            return QStringLiteral("Renamed");
        }
        return description;
    }

private slots:
    void initTestCase()
    {
        // A zone with daylight-saving changes, whatever the machine's.
        qputenv("TZ", "Europe/Berlin");
        tzset();
        ProbeFixture::UseSimulator();
        // The log-ons run in helper processes, which all count into this file.
        qputenv("DORVEX_OCISIM_SHARED",
                (DorvexTest::Home().path() + QStringLiteral("/ocisim.shared")).toLocal8Bit());
        // Every logged line is recorded with its kind. The direct connection runs the lambda on
        // the logging thread, hence the lock.
        connect(
            &CKRVLogger::Instance(), &CKRVLogger::lineLogged, this,
            [this](const QDateTime &, const QString &text, int kind) {
                QMutexLocker lock(&m_logMutex);
                m_log.append({kind, text});
            },
            Qt::DirectConnection);
    }

    void init()
    {
        // Each test gets a fresh record folder and the same settings: no automatic lock, success
        // lines logged, four parallel checks, slow log-on warnings off.
        m_folder = DorvexTest::UseRecordFolder(QStringLiteral("dvx"));
        CKRVSettings::WriteInt(CKRVSettings::lockOnInvalidPw, 0);
        CKRVSettings::WriteInt(CKRVSettings::showMessages, 0);
        CKRVSettings::WriteInt(CKRVSettings::parallelChecks, 4);
        CKRVSettings::WriteInt(CKRVSettings::slowLogonMs, 0);
        // ORCL answers with its own settings, including the terminal and program the host
        // detection reads. Every other database falls under [*] with a 20 ms delay.
        ProbeFixture::UseScenario(QStringLiteral("[ORCL]\nuser = scott\npassword = tiger\n"
                                                 "terminal = UNKNOWN\nprogram = oracle@dbhost (PMON)\n"
                                                 "[*]\nuser = scott\npassword = tiger\ndelay = 20\n"));
        // 10:00 UTC on 13 December is 11:00 in Berlin in winter, which is the lastChecked text
        // expected in wrongPassword.
        m_now = QDateTime(QDate(2026, 12, 13), QTime(10, 0), QTimeZone::utc());
        m_list = std::make_unique<CKRVDvxArray>();
        m_scheduler = std::make_unique<CKRVScheduler>(*m_list);
        m_scheduler->SetClock([this] { return m_now; });
        QMutexLocker lock(&m_logMutex);
        m_log.clear();
    }

    void cleanup()
    {
        // The scheduler is destroyed before the list it was built over.
        m_scheduler.reset();
        m_list.reset();
    }

    void wrongPassword_data()
    {
        QTest::addColumn<int>("lockOnInvalidPw");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("storedDisabled");
        // clang-format off
        QTest::newRow("kept monitored") << 0 << int(STATUS_DOWN)     << 0;
        QTest::newRow("locked")         << 1 << int(STATUS_DISABLED) << 1;
        // clang-format on
    }

    void wrongPassword()
    {
        QFETCH(int, lockOnInvalidPw);
        QFETCH(int, status);
        QFETCH(int, storedDisabled);
        CKRVSettings::WriteInt(CKRVSettings::lockOnInvalidPw, lockOnInvalidPw);
        // The brace form of Record takes the description first, then the database name.
        Record bad{QStringLiteral("BAD"), QStringLiteral("ORCL")};
        bad.password = QStringLiteral("wrong");
        bad.serverName = QStringLiteral("dbhost");
        bad.recipients = {QStringLiteral("dba@example.com")};
        Store(bad);
        Load();
        QSignalSpy alerts(m_scheduler.get(), &CKRVScheduler::alertRaised);

        RunAndSettle();

        const QString error = QStringLiteral("ORA-01017: invalid username/password; logon denied");
        const tagDVXARRAY entry = Entry(QStringLiteral("BAD"));
        QCOMPARE(entry.status, status);
        QCOMPARE(entry.message, error);
        // lastChecked is local wall-clock text: 10:00 UTC shows as 11:00:00 in Berlin.
        QCOMPARE(entry.lastChecked, QStringLiteral("11:00:00 13/12/2026")); // Berlin
        QVERIFY(entry.elapsedMs >= 0);
        // Exactly one alert is raised for the refused log-on, in both rows.
        QCOMPARE(alerts.count(), 1);
        QCOMPARE(Stored(QStringLiteral("BAD")).disabled, storedDisabled);

        // The error line, then the automatic lock's notice, and only then the
        // failure mail (here it only finds no mail server).
        const QString mailNotice = QStringLiteral(
            "[BAD] First setup the mail options before sending is possible. Goto view/mail options menu");
        // The mail attempt comes after the check is handled, so the test waits for its line before
        // comparing positions.
        QTRY_VERIFY(LogIndex(mailNotice) >= 0);
        const int mailLine = LogIndex(mailNotice);
        const int errorLine =
            LogIndex(QStringLiteral("[BAD] Database ORCL reports (account) %1!").arg(error));
        const int notice = LogIndex(
            QStringLiteral("Description BAD automatically locked because of invalid username/password"));
        QVERIFY(errorLine >= 0);
        // With no lock notice, notice is -1 and qMax reduces to the error line, so the mail must
        // still come after the error line.
        QVERIFY(mailLine > qMax(errorLine, notice));
        QCOMPARE(Log().at(errorLine).first, int(LOG_ERROR));
        if (lockOnInvalidPw) {
            QVERIFY(notice > errorLine);
            QCOMPARE(Log().at(notice).first, int(LOG_NOTICE));
        } else {
            QCOMPARE(notice, -1);
        }

        // A locked database is not checked again.
        ProbeFixture::SimReset();
        Advance(3600);
        RunAndSettle();
        QCOMPARE(ProbeFixture::SimCounter("dorvex_ocisim_logon_count"), lockOnInvalidPw ? 0 : 1);
    }

    void firstSuccessStoresHost()
    {
        // ORCL is stored without a host. Named is stored with the host "known".
        Store({QStringLiteral("ORCL"), QStringLiteral("ORCL")});
        Store({QStringLiteral("Named"), QStringLiteral("ORCL"), 5, 0, QStringLiteral("known")});
        Load();

        RunAndSettle();

        QCOMPARE(Entry(QStringLiteral("ORCL")).status, int(STATUS_UP));
        // On the first success the detected host, "dbhost" under this scenario, is written to both
        // the entry and its file.
        QCOMPARE(Entry(QStringLiteral("ORCL")).serverName, QStringLiteral("dbhost"));
        QCOMPARE(Stored(QStringLiteral("ORCL")).serverName, QStringLiteral("dbhost"));
        // A host that is already stored is kept rather than replaced by the detected one.
        QCOMPARE(Entry(QStringLiteral("Named")).serverName, QStringLiteral("known"));
        QCOMPARE(Stored(QStringLiteral("Named")).serverName, QStringLiteral("known"));
        QVERIFY(LogIndex(QStringLiteral("[ORCL] Database ORCL is running fine")) >= 0);

        // Once the host is known the detection no longer runs: a moved
        // database keeps the host found first.
        ProbeFixture::UseScenario(QStringLiteral("[ORCL]\nterminal = ELSEWHERE\n"));
        Advance(5 * 60);
        RunAndSettle();
        QCOMPARE(Entry(QStringLiteral("ORCL")).status, int(STATUS_UP));
        QCOMPARE(Entry(QStringLiteral("ORCL")).serverName, QStringLiteral("dbhost"));
    }

    // What answered, as the helper reads it from the simulator, compared
    // between two checks: one notice (and one databaseChanged) for each
    // change, none where the server says less.
    void changesBetweenChecks_data()
    {
        // first and second are scenario lines appended to head for the two checks. kind is the
        // alert name expected in databaseChanged.
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("kind"); // empty: no notice
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("warning");
        // clang-format off
        QTest::newRow("switchover")            << "role = PHYSICAL STANDBY\nopenmode = MOUNTED" << "role = PRIMARY"                     << "OracleDatabaseRoleChanged"  << "changed its role from PHYSICAL STANDBY to PRIMARY" << "";
        QTest::newRow("PDB left mounted")      << "container = PDB1"                           << "container = PDB1\nopenmode = MOUNTED" << "OracleDatabaseNotReadWrite" << "is a primary open MOUNTED, not READ WRITE"          << "primary open MOUNTED, not READ WRITE";
        QTest::newRow("instance moved")        << "instance = sales1"                          << "instance = sales2"                  << "OracleInstanceChanged"      << "is now served by instance sales2 (was sales1)"      << "";
        QTest::newRow("old server, no CON_NAME") << "userenvmissing = CON_NAME\nrelease = 11.2" << "userenvmissing = CON_NAME\nrelease = 11.2" << ""                     << ""                                                   << "";
        QTest::newRow("no access to v$database") << "openmodeerror = 942"                      << "openmodeerror = 942"                << ""                           << ""                                                   << "";
        // A 1500 ms delay exceeds the 1000 ms bound set below. Only the start of the notice and
        // warning is fixed, because the measured time varies.
        QTest::newRow("slow log-on starts")    << "delay = 20"                                 << "delay = 1500"                       << "OracleSlowLogon"            << "logs on slowly: "                                   << "slow log-on: ";
        // clang-format on
    }

    void changesBetweenChecks()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, kind);
        QFETCH(QString, notice);
        QFETCH(QString, warning);
        CKRVSettings::WriteInt(CKRVSettings::slowLogonMs, 1000);
        const QString head = QStringLiteral("[ORCL]\nuser = scott\npassword = tiger\nterminal = dbhost\n");
        ProbeFixture::UseScenario(head + first + QLatin1Char('\n'));
        Store({QStringLiteral("ORCL"), QStringLiteral("ORCL")});
        Load();
        QSignalSpy changed(m_scheduler.get(), &CKRVScheduler::databaseChanged);
        RunAndSettle();
        // The first check has nothing to compare with, so no change is signalled. It must still
        // have stored what answered.
        QCOMPARE(changed.count(), 0);
        QCOMPARE(Entry(QStringLiteral("ORCL")).lastSeen.instance.isEmpty(), false);

        ProbeFixture::UseScenario(head + second + QLatin1Char('\n'));
        Advance(5 * 60);
        RunAndSettle();
        const tagDVXARRAY entry = Entry(QStringLiteral("ORCL"));
        QCOMPARE(entry.status, int(STATUS_UP));
        // An empty expected warning demands an empty one. Otherwise only the prefix has to match.
        QVERIFY2(warning.isEmpty() ? entry.warning.isEmpty() : entry.warning.startsWith(warning),
                 qPrintable(entry.warning));
        QStringList notices;
        // Only lines at notice level are collected. Success lines use another level.
        for (const auto &[level, text] : Log()) {
            if (level == LOG_NOTICE)
                notices.append(text);
        }
        if (kind.isEmpty()) {
            QCOMPARE(changed.count(), 0);
            QCOMPARE(notices, QStringList());
            return;
        }
        QCOMPARE(changed.count(), 1);
        // The signal carries the alert name as its second argument and the same text as the logged
        // notice as its third.
        QCOMPARE(changed.first().at(1).toString(), kind);
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices.first().startsWith(QStringLiteral("[ORCL] Database ORCL ") + notice),
                 qPrintable(notices.first()));
        QCOMPARE(changed.first().at(2).toString(), notices.first());
    }

    void failedDetectionStillUp()
    {
        // The scenario makes the host-detection query fail. The log-on still counts as a success,
        // and no host is stored.
        ProbeFixture::UseScenario(QStringLiteral("[ORCL]\nqueryError = 942\n"));
        CKRVSettings::WriteInt(CKRVSettings::showMessages, 1);
        Store({QStringLiteral("ORCL"), QStringLiteral("ORCL")});
        Load();

        RunAndSettle();

        QCOMPARE(Entry(QStringLiteral("ORCL")).status, int(STATUS_UP));
        QCOMPARE(Entry(QStringLiteral("ORCL")).serverName, QString());
        QCOMPARE(Stored(QStringLiteral("ORCL")).serverName, QString());
        // With showMessages set, a failed detection writes nothing to the log: no success line and
        // no error line.
        QVERIFY(Log().isEmpty()); // showMessages: no success line
    }

    void parallelLogons_data()
    {
        QTest::addColumn<int>("parallelChecks");
        QTest::addColumn<int>("atOnce");
        // clang-format off
        QTest::newRow("one at a time")               << 1  << 1;
        QTest::newRow("default")                     << 4  << 4;
        // With sixteen workers but only eight databases, at most eight log-ons can overlap.
        QTest::newRow("more workers than databases") << 16 << 8;
        // clang-format on
    }

    // At most parallelChecks log-ons at once, never two for one database.
    void parallelLogons()
    {
        QFETCH(int, parallelChecks);
        QFETCH(int, atOnce);
        CKRVSettings::WriteInt(CKRVSettings::parallelChecks, parallelChecks);
        // A 100 ms delay keeps the log-ons long enough to overlap when workers allow it.
        ProbeFixture::UseScenario(QStringLiteral("[*]\ndelay = 100\n"));
        QStringList names;
        // Databases A to H are stored under the names DB_A to DB_H.
        for (char c = 'A'; c <= 'H'; ++c) {
            names << QString(QLatin1Char(c));
            Store({names.last(), QStringLiteral("DB_") + names.last()});
        }
        Load();
        ProbeFixture::SimReset();

        RunAndSettle();

        // One slot per monitored database, all eight of them, each logged on to once.
        QCOMPARE(m_scheduler->SlotCount(), 8);
        QCOMPARE(ProbeFixture::SimCounter("dorvex_ocisim_logon_count"), 8);
        // Helpers start one by one, so fewer may overlap than could; never more.
        const int maxConcurrent = ProbeFixture::SimCounter("dorvex_ocisim_max_concurrent");
        // The simulator's peak must not exceed atOnce. With a single worker it must be exactly 1.
        QVERIFY2(maxConcurrent <= atOnce && (atOnce > 1 || maxConcurrent == 1),
                 QByteArray::number(maxConcurrent));
        QVERIFY(m_scheduler->Pool().Helpers() <= parallelChecks);
        for (const QString &name : std::as_const(names)) {
            QCOMPARE(Entry(name).status, int(STATUS_UP));
            // 95 rather than 100 leaves room for timer granularity in the measured 100 ms delay.
            QVERIFY(Entry(name).elapsedMs >= 95); // the log-on's own time
            // No database ever had two log-ons running at the same time.
            QCOMPARE(ProbeFixture::SimMaxConcurrentOf(QStringLiteral("DB_") + name), 1);
        }
        // One at a time, they start in list order.
        if (parallelChecks == 1) {
            QStringList order;
            for (const auto &line : Log())
                order << line.second.section(QLatin1Char(']'), 0, 0).mid(1);
            QCOMPARE(order, names);
        }
    }

    void runningCheckNotStartedTwice()
    {
        // The record's interval is 1 minute. A 300 ms delay keeps its log-on running across the
        // second Run.
        ProbeFixture::UseScenario(QStringLiteral("[*]\ndelay = 300\n"));
        Store({QStringLiteral("Slow"), QStringLiteral("SLOW"), 1});
        Load();
        ProbeFixture::SimReset();
        QSignalSpy handled(m_scheduler.get(), &CKRVScheduler::resultHandled);

        m_scheduler->Run();
        QCOMPARE(Entry(QStringLiteral("Slow")).status, int(STATUS_PROBING));
        // Ten minutes later the entry would be due, but its check is still under way, so this Run
        // starts nothing new.
        Advance(600);
        m_scheduler->Run();
        QTRY_COMPARE(handled.count(), 1);
        QCOMPARE(ProbeFixture::SimCounter("dorvex_ocisim_logon_count"), 1);
        QCOMPARE(m_scheduler->SlotCount(), 1);

        // Due again interval minutes after the result, in the same slot.
        Advance(59);
        m_scheduler->Run();
        QVERIFY(!m_scheduler->IsSlotRunning(0));
        Advance(1);
        m_scheduler->Run();
        QVERIFY(m_scheduler->IsSlotRunning(0));
        QTRY_COMPARE(handled.count(), 2);
        QCOMPARE(m_scheduler->SlotCount(), 1);
    }

    void onlyMonitoredEntriesScheduled()
    {
        // Stored with fourth fields 1, 2 and 3. The test expects 1 to stay disabled and 2 and 3 to
        // be checked and come up.
        Store({QStringLiteral("Off"), QStringLiteral("ORCL"), 5, 1});
        Store({QStringLiteral("WasProbing"), QStringLiteral("ORCL"), 5, 2});
        Store({QStringLiteral("Held"), QStringLiteral("ORCL"), 5, 3});
        Load();
        // An entry appended from an empty record and marked STATUS_NEW_ROW must not be scheduled,
        // so it stays last with that status.
        CKRVDvxFile addNewRecord;
        tagDVXARRAY addNewRow;
        m_list->AppendFromFile(addNewRecord, addNewRow);
        addNewRow.status = STATUS_NEW_ROW;
        m_list->SetByDescription(addNewRow.description, addNewRow);

        RunAndSettle();

        QCOMPARE(Entry(QStringLiteral("Off")).status, int(STATUS_DISABLED));
        QCOMPARE(Entry(QStringLiteral("WasProbing")).status, int(STATUS_UP));
        QCOMPARE(Entry(QStringLiteral("Held")).status, int(STATUS_UP));
        QCOMPARE(m_list->At(m_list->GetCount() - 1).status, int(STATUS_NEW_ROW));
        // Only WasProbing and Held got slots.
        QCOMPARE(m_scheduler->SlotCount(), 2);
    }

    void staleResult_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("applied");
        // clang-format off
        QTest::newRow("disabled")  << "disabled"  << false;
        QTest::newRow("deleted")   << "deleted"   << false;
        // An edit or a reload lets the running check's result apply. Disabling or deleting
        // discards it.
        QTest::newRow("refreshed") << "refreshed" << true;
        QTest::newRow("reloaded")  << "reloaded"  << true;
        QTest::newRow("renamed")   << "renamed"   << true;
        // clang-format on
    }

    // The list changes while the check runs; its result is still queued. An
    // edit or a reload of an enabled database keeps the check under way (no
    // second log-on starts for it), so its result counts.
    void staleResult()
    {
        QFETCH(QString, change);
        QFETCH(bool, applied);
        Store({QStringLiteral("DB"), QStringLiteral("ORCL"), 5, 0, QStringLiteral("dbhost")});
        Load();
        QSignalSpy handled(m_scheduler.get(), &CKRVScheduler::resultHandled);
        QSignalSpy changed(m_scheduler.get(), &CKRVScheduler::entryChanged);
        // A 500 ms delay keeps the check in flight while ChangeEntry acts on the list.
        ProbeFixture::UseScenario(QStringLiteral("[*]\nuser = scott\npassword = tiger\ndelay = 500\n"));
        m_scheduler->Run();
        QVERIFY(changed.count() >= 1);
        // Waiting until a helper runs the check means the change below always happens during the
        // log-on, not before it.
        QTRY_COMPARE(m_scheduler->Pool().Running(), 1);
        // Once more when it left the queue for a helper, if it had to wait.
        const int started = changed.count();

        const QString description = ChangeEntry(
            change, {QStringLiteral("DB"), QStringLiteral("ORCL"), 5, 0, QStringLiteral("dbhost")});
        tagDVXARRAY entry;

        QTRY_COMPARE(handled.count(), 1);
        // The second argument of resultHandled says whether the result was applied to the list.
        QCOMPARE(handled.at(0).at(1).toBool(), applied);
        QVERIFY(!m_scheduler->IsSlotRunning(0));
        entry = tagDVXARRAY();
        m_list->GetByDescription(description, entry);
        if (applied) {
            QCOMPARE(entry.status, int(STATUS_UP));
            QCOMPARE(changed.count(), started + 1);
            // The last entryChanged names the entry as it is called now, for example "Renamed"
            // after a rename.
            QCOMPARE(changed.constLast().at(0).toString(), description);
        } else {
            // A discarded result leaves no check time behind and signals no further change.
            QVERIFY(entry.status != STATUS_UP);
            QVERIFY(entry.lastChecked.isEmpty());
            QCOMPARE(changed.count(), started);
        }
    }

    void cancelledWhileWaiting_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("loggedOn");
        // clang-format off
        QTest::newRow("disabled")                   << "disabled"  << false;
        QTest::newRow("deleted")                    << "deleted"   << false;
        QTest::newRow("new password from its file") << "refreshed" << true;
        QTest::newRow("folder reloaded")            << "reloaded"  << true;
        QTest::newRow("renamed")                    << "renamed"   << true;
        // clang-format on
    }

    // One log-on at a time: Waiter waits behind Busy, and is changed
    // meanwhile. Disabled or deleted, it is not logged on to; edited,
    // reloaded or renamed, it is, with what the entry holds by then.
    void cancelledWhileWaiting()
    {
        QFETCH(QString, change);
        QFETCH(bool, loggedOn);
        // One helper, and Busy's one-second delay, keep Waiter queued for the whole change.
        CKRVSettings::WriteInt(CKRVSettings::parallelChecks, 1);
        ProbeFixture::UseScenario(QStringLiteral("[BUSY]\ndelay = 1000\n[WAITER]\n"));
        Store({QStringLiteral("Busy"), QStringLiteral("BUSY"), 5, 0, QStringLiteral("dbhost")});
        Store({QStringLiteral("Waiter"), QStringLiteral("WAITER"), 5, 0, QStringLiteral("dbhost")});
        Load();
        ProbeFixture::SimReset();
        QSignalSpy handled(m_scheduler.get(), &CKRVScheduler::resultHandled);
        m_scheduler->Run();
        QTRY_COMPARE(m_scheduler->Pool().Running(), 1);
        QCOMPARE(m_scheduler->Waiting(), 1);
        // Waiter already holds its slot while it waits in the queue.
        const int waiterSlot = Entry(QStringLiteral("Waiter")).probeId;

        const QString description = ChangeEntry(
            change, {QStringLiteral("Waiter"), QStringLiteral("WAITER"), 5, 0, QStringLiteral("dbhost")});

        // Both results are handled, including Waiter's when its log-on was dropped, so nothing
        // stays waiting or in flight.
        QTRY_COMPARE(handled.count(), 2);
        QCOMPARE(m_scheduler->Waiting(), 0);
        QCOMPARE(m_scheduler->InFlight(), 0);
        QVERIFY(!m_scheduler->IsSlotRunning(waiterSlot));
        // WAITER is logged on to only when the change keeps it monitored: two log-ons in total,
        // otherwise Busy's alone.
        QCOMPARE(ProbeFixture::SimMaxConcurrentOf(QStringLiteral("WAITER")), loggedOn ? 1 : 0);
        QCOMPARE(ProbeFixture::SimCounter("dorvex_ocisim_logon_count"), loggedOn ? 2 : 1);
        for (const QList<QVariant> &signal : std::as_const(handled)) {
            if (signal.at(0).toInt() == waiterSlot)
                QCOMPARE(signal.at(1).toBool(), loggedOn);
        }
        if (loggedOn)
            QCOMPARE(Entry(description).status, int(STATUS_UP));
    }

    void automaticLockNeverUnlocks_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("storedDisabled");
        QTest::addColumn<QString>("line");
        const QString locked =
            QStringLiteral("Description BAD automatically locked because of invalid username/password");
        // clang-format off
        QTest::newRow("nothing")                   << "nothing" << int(STATUS_DISABLED) << 1  << locked;
        QTest::newRow("locked by another monitor") << "file"    << int(STATUS_DISABLED) << 1  << locked;
        QTest::newRow("locked by hand here")       << "list"    << int(STATUS_DISABLED) << 1  << QString();
        // A damaged file cannot be compared, so -1 skips the stored check. The entry stays down
        // and the lock failure is logged.
        QTest::newRow("file damaged")              << "damaged" << int(STATUS_DOWN)     << -1 << QStringLiteral("Description BAD could not be locked automatically: ");
        // Another program put another database under the name: its account
        // is not the one that refused the password.
        QTest::newRow("file replaced")             << "replaced" << int(STATUS_DOWN)    << 0  << QStringLiteral("Description BAD could not be locked automatically: ");
        // clang-format on
    }

    // The wrong password's check is in flight when the lock comes from
    // elsewhere: the automatic lock must not take it off again.
    void automaticLockNeverUnlocks()
    {
        QFETCH(QString, meanwhile);
        QFETCH(int, status);
        QFETCH(int, storedDisabled);
        QFETCH(QString, line);
        // The automatic lock is on, and the scenario makes SLOWBAD's log-on fail after 300 ms. The
        // "nothing" row expects this to lock it.
        CKRVSettings::WriteInt(CKRVSettings::lockOnInvalidPw, 1);
        ProbeFixture::UseScenario(QStringLiteral("[SLOWBAD]\ndelay = 300\nerror = 1017\n"));
        Store({QStringLiteral("BAD"), QStringLiteral("SLOWBAD"), 5, 0, QStringLiteral("dbhost")});
        Load();
        QSignalSpy handled(m_scheduler.get(), &CKRVScheduler::resultHandled);
        QSignalSpy fileErrors(m_scheduler.get(), &CKRVScheduler::fileError);
        m_scheduler->Run();

        const QString path = CKRVDvxFile::PathFor(QStringLiteral("BAD"));
        // The file is disabled while the check runs. In the "list" row the entry is disabled too,
        // and then no automatic-lock line is expected.
        if (meanwhile == QLatin1String("file") || meanwhile == QLatin1String("list"))
            QVERIFY(CKRVDvxFile::ToggleDisabled(QStringLiteral("BAD")));
        if (meanwhile == QLatin1String("list")) {
            tagDVXARRAY entry = Entry(QStringLiteral("BAD"));
            entry.status = STATUS_DISABLED;
            m_list->SetByDescription(entry.description, entry);
        }
        if (meanwhile == QLatin1String("replaced")) {
            QVERIFY(QFile::remove(path));
            // The file under the same description now names the database OTHER.
            Store({QStringLiteral("BAD"), QStringLiteral("OTHER"), 5, 0, QStringLiteral("dbhost")});
        }
        if (meanwhile == QLatin1String("damaged")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // The record's content is replaced by a single line.
            file.write("KRV*dorvex*1*0*99\n");
        }

        QTRY_COMPARE(handled.count(), 1);
        QCOMPARE(Entry(QStringLiteral("BAD")).status, status);
        if (storedDisabled >= 0)
            QCOMPARE(Stored(QStringLiteral("BAD")).disabled, storedDisabled);
        // Only the damaged and replaced files raise fileError, once each.
        QCOMPARE(fileErrors.count(),
                 meanwhile == QLatin1String("damaged") || meanwhile == QLatin1String("replaced") ? 1 : 0);
        bool found = false;
        for (const auto &logged : Log())
            found = found || (!line.isEmpty() && logged.second.startsWith(line));
        QCOMPARE(found, !line.isEmpty());
    }

    // A mail server that takes the connection and never says a word holds
    // no check up: results are in, and the next round runs, while the mail
    // still waits for its greeting.
    void silentMailServer()
    {
        QTcpServer silent; // listens, never accepts: the kernel completes the connect
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        // Longer than a round takes, helpers starting on a loaded machine
        // included: the mail is still waiting when the round is over.
        CKRVSmtpConnection::SetDefaultReplyTimeout(10000);
        // Mail goes to the silent local server, so the failure mail of BAD hangs waiting for its
        // greeting.
        CKRVSettings::WriteText(CKRVSettings::mailHostName, QStringLiteral("127.0.0.1"));
        CKRVSettings::WriteInt(CKRVSettings::mailPort, silent.serverPort());
        CKRVSettings::WriteText(CKRVSettings::mailFromEmail, QStringLiteral("dorvex@example.com"));
        // A single helper makes the four checks run one after another.
        CKRVSettings::WriteInt(CKRVSettings::parallelChecks, 1);
        Record bad{QStringLiteral("BAD"), QStringLiteral("ORCL"), 5, 0, QStringLiteral("dbhost")};
        bad.password = QStringLiteral("wrong");
        bad.recipients = {QStringLiteral("dba@example.com")};
        Store(bad);
        for (const char *name : {"C1", "C2", "C3"})
            Store({QString::fromLatin1(name), QString::fromLatin1(name), 5, 0, QStringLiteral("dbhost")});
        Load();
        CKRVMailQueue &mails = CKRVMailQueue::Instance();

        RunAndSettle();
        QCOMPARE(Entry(QStringLiteral("BAD")).status, int(STATUS_DOWN));
        for (const char *name : {"C1", "C2", "C3"})
            QCOMPARE(Entry(QString::fromLatin1(name)).status, int(STATUS_UP));
        // BAD's failure mail is queued but not yet sent.
        QCOMPARE(mails.Pending(), 1);

        ProbeFixture::SimReset();
        Advance(5 * 60);
        RunAndSettle();
        // Five minutes later all four databases, with a 5-minute interval, are checked again while
        // the mail still waits.
        QCOMPARE(ProbeFixture::SimCounter("dorvex_ocisim_logon_count"), 4);
        QVERIFY(mails.Pending() >= 1);

        // The test waits up to 40 s for the pending mail to give up on the silent server.
        QTRY_COMPARE_WITH_TIMEOUT(mails.Pending(), 0, 40000);
        const QString errorLine = QStringLiteral(
            "[BAD] Database ORCL reports (account) ORA-01017: invalid username/password; logon denied!");
        int firstMailFailure = -1;
        const auto log = Log();
        for (int i = 0; i < log.size() && firstMailFailure == -1; ++i) {
            if (log.at(i).second.startsWith(
                    QStringLiteral("[BAD] Couldn't connect to mailserver 127.0.0.1!, Error:110")))
                firstMailFailure = i;
        }
        // The mail's first connection failure must be logged after BAD's error line.
        QVERIFY(firstMailFailure > LogIndex(errorLine));
        QVERIFY(LogIndex(errorLine) >= 0);
        // The timeout and the mail host are settings shared with later tests, so they are set back
        // here.
        CKRVSmtpConnection::SetDefaultReplyTimeout(60000);
        CKRVSettings::WriteText(CKRVSettings::mailHostName, QString());
    }

    // Three log-ons hang beside twenty healthy databases: the healthy ones
    // are all checked while the hung ones still wait for the client.
    void hungBesideHealthy()
    {
        // HANG databases hang 5000 ms when attaching. All others answer after 20 ms.
        // parallelChecks is 4 from init.
        ProbeFixture::UseScenario(QStringLiteral("[HANG]\nhang = 5000\nhangAt = attach\n[*]\ndelay = 20\n"));
        QStringList healthy;
        for (int i = 0; i < 3; ++i)
            Store({QStringLiteral("A_hung%1").arg(i), QStringLiteral("HANG")});
        for (int i = 0; i < 20; ++i) {
            healthy << QStringLiteral("B_ok%1").arg(i, 2, 10, QLatin1Char('0'));
            Store({healthy.last(), healthy.last()});
        }
        Load();
        m_scheduler->Run();

        // All twenty healthy entries must be up within 4 s, before the 5 s hangs end.
        QTRY_VERIFY_WITH_TIMEOUT(
            std::all_of(healthy.cbegin(), healthy.cend(),
                        [this](const QString &name) { return Entry(name).status == STATUS_UP; }),
            4000);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(Entry(QStringLiteral("A_hung%1").arg(i)).status, int(STATUS_PROBING));
        // All three hung log-ons were in progress at the same time.
        QCOMPARE(ProbeFixture::SimMaxConcurrentOf(QStringLiteral("HANG")), 3);
    }

    // One helper, probeTimeout 1 s: a log-on that does not return fails at
    // 1 + 5 s, its helper is killed and a fresh one goes on with the next
    // database at once; nothing waits for a stuck log-on.
    void givesUpOnAHungLogon()
    {
        CKRVSettings::WriteInt(CKRVSettings::parallelChecks, 1);
        CKRVSettings::WriteInt(CKRVSettings::probeTimeout, 1);
        ProbeFixture::UseScenario(QStringLiteral("[HANG]\nhang = forever\nhangAt = attach\n[OK]\n"));
        for (const char *name : {"H1", "H2"})
            Store({QString::fromLatin1(name), QStringLiteral("HANG"), 5, 0, QStringLiteral("dbhost")});
        Store({QStringLiteral("Z"), QStringLiteral("OK"), 5, 0, QStringLiteral("dbhost")});
        Load();
        ProbeFixture::SimReset();
        QSignalSpy alerts(m_scheduler.get(), &CKRVScheduler::alertRaised);
        m_scheduler->Run();

        const QString noAnswer = QStringLiteral("no answer from the Oracle client within 6 s");
        // 10 s covers the 6 s limit plus starting a fresh helper.
        QTRY_COMPARE_WITH_TIMEOUT(Entry(QStringLiteral("H1")).status, int(STATUS_DOWN), 10000);
        QCOMPARE(Entry(QStringLiteral("H1")).message, noAnswer);
        // elapsedMs is exactly 6000, the 1 + 5 s limit, not a measured time.
        QCOMPARE(Entry(QStringLiteral("H1")).elapsedMs, 6000);
        QVERIFY(LogIndex(QStringLiteral("[H1] Database HANG reports (timeout) %1!").arg(noAnswer)) >= 0);
        QCOMPARE(alerts.count(), 1);
        // H2 waited behind H1 and is still probing when H1 fails. Then it hangs and fails the same
        // way.
        QCOMPARE(Entry(QStringLiteral("H2")).status, int(STATUS_PROBING));
        QTRY_COMPARE_WITH_TIMEOUT(Entry(QStringLiteral("H2")).status, int(STATUS_DOWN), 10000);
        // Z comes up within 3 s after H2 fails.
        QTRY_COMPARE_WITH_TIMEOUT(Entry(QStringLiteral("Z")).status, int(STATUS_UP), 3000);
        // The killed log-ons left nothing behind: never two at once.
        QCOMPARE(ProbeFixture::SimCounter("dorvex_ocisim_max_concurrent"), 1);
        // Killing a hung helper replaces it, so the pool still has one helper.
        QCOMPARE(m_scheduler->Pool().Helpers(), 1);
        for (const auto &line : Log()) {
            // No line may show another error text or say that checks wait.
            QVERIFY2(!line.second.contains(QStringLiteral("ORA-12170")), qPrintable(line.second));
            QVERIFY2(!line.second.contains(QStringLiteral("further checks wait")), qPrintable(line.second));
        }
        // probeTimeout is a shared setting and is set back for later tests.
        CKRVSettings::WriteInt(CKRVSettings::probeTimeout, 60);
    }

    // The folder's windows, asked at every run on the scheduler's clock: a
    // host's databases go into the window when it begins, once, and out of
    // it when it ends, when a database checked a minute before is checked
    // again at once.
    void maintenanceWindowFollowsTheClock()
    {
        // A folder no earlier test told alerts of: its settings are looked
        // at once a second at most, and would still be those without windows.
        m_folder = DorvexTest::UseRecordFolder(QStringLiteral("dvx-maintenance"));
        // The host is stored as "DBHOST" while the window names "dbhost". The test expects ORCL in
        // the window, so the host match ignores case.
        Store({QStringLiteral("ORCL"), QStringLiteral("ORCL"), 5, 0, QStringLiteral("DBHOST")});
        Store({QStringLiteral("Other"), QStringLiteral("ORCL"), 5, 0, QStringLiteral("elsewhere")});
        CKRVMaintWindow window;
        window.id = QStringLiteral("w1");
        window.scope = CKRVMaintWindow::Scope::Host;
        window.host = QStringLiteral("dbhost");
        window.comment = QStringLiteral("patching");
        // The window runs from 10:10 to 11:10 UTC. 11:10 UTC is the 12:10 Berlin time in the begin
        // notice.
        window.from = m_now.addSecs(10 * 60);
        window.until = m_now.addSecs(70 * 60);
        QString error;
        QVERIFY2(CKRVFolderSettings::AddMaintWindow(m_folder, window, &error), qPrintable(error));
        // The scheduler reads the maintenance windows of this folder.
        m_scheduler->SetFolder(m_folder);
        Load();
        QSignalSpy changed(m_scheduler.get(), &CKRVScheduler::maintenanceChanged);

        // At 10:00 the window has not begun, so nothing changes.
        RunAndSettle();
        QVERIFY(!Entry(QStringLiteral("ORCL")).InMaintenance());
        QCOMPARE(changed.count(), 0);

        // At 10:10 ORCL enters the window with its end, id and comment. Other, on another host,
        // stays out.
        Advance(10 * 60);
        RunAndSettle();
        const tagDVXARRAY in = Entry(QStringLiteral("ORCL"));
        QCOMPARE(in.maintUntilUtcMs, window.until.toMSecsSinceEpoch());
        QCOMPARE(in.maintId, QStringLiteral("w1"));
        QCOMPARE(in.maintComment, QStringLiteral("patching"));
        QVERIFY(!Entry(QStringLiteral("Other")).InMaintenance());
        QCOMPARE(changed.count(), 1);
        const QString begins = QStringLiteral(
            "[ORCL] Maintenance window w1 begins: patching (until 2026-12-13 12:10)"); // Berlin
        QVERIFY(LogIndex(begins) >= 0);
        QCOMPARE(Log().at(LogIndex(begins)).first, int(LOG_NOTICE));
        // This run's check was taken over, and the window stayed.
        QCOMPARE(in.lastCheckedUtcMs, m_now.toMSecsSinceEpoch());

        // An edit of its file reads the record again, not the window.
        tagDVXARRAY fresh;
        // Refreshing ORCL from its file and running at 11:09 signals no new change and writes no
        // second begin notice.
        m_list->LoadRefresh(QStringLiteral("ORCL"), fresh);
        Advance(59 * 60);
        RunAndSettle();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(Log().count({int(LOG_NOTICE), begins}), 1);
        // Nor does a reload of the whole folder: the window is no news.
        Load();
        RunAndSettle();
        QVERIFY(Entry(QStringLiteral("ORCL")).InMaintenance());
        QCOMPARE(Log().count({int(LOG_NOTICE), begins}), 1);
        QCOMPARE(changed.count(), 2); // the reloaded row gets its window back

        ProbeFixture::SimReset();
        // 61 s later it is 11:10:01, past the window's end. ORCL leaves the window and is logged
        // on to once at once, although its interval is 5 minutes.
        Advance(61);
        RunAndSettle();
        QVERIFY(!Entry(QStringLiteral("ORCL")).InMaintenance());
        QVERIFY(Entry(QStringLiteral("ORCL")).maintId.isEmpty());
        QCOMPARE(changed.count(), 3);
        QVERIFY(LogIndex(QStringLiteral("[ORCL] Maintenance window w1 ends")) >= 0);
        QCOMPARE(ProbeFixture::SimCounter("dorvex_ocisim_logon_count"), 1);
        QCOMPARE(Entry(QStringLiteral("ORCL")).lastCheckedUtcMs, m_now.toMSecsSinceEpoch());
    }

    void due_data()
    {
        QTest::addColumn<QString>("lastChecked");
        QTest::addColumn<QDateTime>("lastInstant"); // invalid: only the text is known
        QTest::addColumn<int>("interval");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<bool>("due");

        const QTimeZone utc = QTimeZone::utc();
        // 09:00 UTC is 10:00 in Berlin, matching the lastChecked texts of these rows.
        const QDateTime ten(QDate(2026, 12, 13), QTime(9, 0), utc); // 10:00 in Berlin
        // clang-format off
        QTest::newRow("never checked")                                << QString()             << QDateTime()                                       << 5 << ten                                               << true;
        // 299 s is one second short of a 5-minute interval.
        QTest::newRow("just before the interval")                     << "10:00:00 13/12/2026" << ten                                               << 5 << ten.addSecs(299)                                  << false;
        QTest::newRow("interval reached")                             << "10:00:00 13/12/2026" << ten                                               << 5 << ten.addSecs(300)                                  << true;
        // now is only 299.5 s after the stored instant, which lies 700 ms into its second, yet the
        // entry is due. The sub-second part does not delay the check.
        QTest::newRow("interval reached, checked late in its second") << "10:00:00 13/12/2026" << ten.addMSecs(700)                                 << 5 << ten.addMSecs(300'200)                             << true;
        // An interval of 0 makes an entry due at every run.
        QTest::newRow("interval 0")                                   << "10:00:00 13/12/2026" << ten                                               << 0 << ten                                               << true;
        // A clock set an hour before the last check makes the entry due rather than waiting.
        QTest::newRow("clock set back")                               << "10:00:00 13/12/2026" << ten                                               << 5 << ten.addSecs(-3600)                                << true;
        // Without an instant, the text is read as Berlin local time. 240 s after 10:00 is not due,
        // 300 s is.
        QTest::newRow("text only, not yet")                           << "10:00:00 13/12/2026" << QDateTime()                                       << 5 << ten.addSecs(240)                                  << false;
        QTest::newRow("text only, due")                               << "10:00:00 13/12/2026" << QDateTime()                                       << 5 << ten.addSecs(300)                                  << true;
        // Autumn: 02:50 summer time, then 20 minutes later it is 02:10 winter
        // time. The wall clock says -40 minutes; the instant says 20.
        QTest::newRow("local time repeats")                           << "02:50:00 25/10/2026" << QDateTime(QDate(2026, 10, 25), QTime(0, 50), utc) << 5 << QDateTime(QDate(2026, 10, 25), QTime(1, 10), utc) << true;
        // 01:58 CET is 00:58 UTC, and 01:02 UTC is 03:02 CEST. The wall clock says 64 minutes, the
        // instant says 4, so the entry is not due.
        QTest::newRow("spring gap")                                   << "01:58:00 29/03/2026" << QDateTime(QDate(2026, 3, 29), QTime(0, 58), utc)  << 5 << QDateTime(QDate(2026, 3, 29), QTime(1, 2), utc)   << false;
        // clang-format on
    }

    void due()
    {
        QFETCH(QString, lastChecked);
        QFETCH(QDateTime, lastInstant);
        QFETCH(int, interval);
        QFETCH(QDateTime, now);
        QFETCH(bool, due);
        // The rows depend on Berlin time, so this confirms that the TZ set in initTestCase took
        // effect.
        QCOMPARE(QTimeZone::systemTimeZoneId(), QByteArray("Europe/Berlin"));
        tagDVXARRAY entry;
        entry.lastChecked = lastChecked;
        // 0 stands for an unknown instant, so only the text is available.
        entry.lastCheckedUtcMs = lastInstant.isValid() ? lastInstant.toMSecsSinceEpoch() : 0;
        entry.interval = interval;
        QCOMPARE(CKRVScheduler::IsDue(entry, now), due);
    }

    // While unconfirmed a database is re-checked after retrySeconds, sooner
    // than its interval; an interval of 0 stays "every tick".
    void unconfirmedIsRetriedSooner_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("ageSeconds");
        QTest::addColumn<bool>("due");
        // clang-format off
        QTest::newRow("unconfirmed, retry not reached") << int(STATUS_UNCONFIRMED) << 5 << 29 << false;
        QTest::newRow("unconfirmed, retry reached")     << int(STATUS_UNCONFIRMED) << 5 << 30 << true;
        QTest::newRow("unconfirmed, interval sooner")   << int(STATUS_UNCONFIRMED) << 0 << 0  << true;
        // Only unconfirmed entries use the shorter retry. A down entry still waits its 5 minutes.
        QTest::newRow("down waits for its interval")    << int(STATUS_DOWN)        << 5 << 30 << false;
        // clang-format on
    }
    void unconfirmedIsRetriedSooner()
    {
        QFETCH(int, status);
        QFETCH(int, interval);
        QFETCH(int, ageSeconds);
        QFETCH(bool, due);
        // Built in local time, so lastChecked and lastCheckedUtcMs describe the same moment.
        const QDateTime last(QDate(2026, 3, 2), QTime(22, 0, 0));
        tagDVXARRAY entry;
        entry.status = status;
        entry.interval = interval;
        entry.lastChecked = QStringLiteral("22:00:00 02/03/2026");
        entry.lastCheckedUtcMs = last.toMSecsSinceEpoch();
        QCOMPARE(CKRVScheduler::IsDue(entry, last.addSecs(ageSeconds), 30), due);
    }

    // The text of a check taken over in the repeated hour, and the instant
    // beside it, make the next check come on time.
    void checkedAcrossAutumnChange()
    {
        Store({QStringLiteral("ORCL"), QStringLiteral("ORCL"), 5, 0, QStringLiteral("dbhost")});
        Load();
        // 00:58 UTC on 25 October is 02:58 summer time in Berlin, the lastChecked text expected
        // below.
        m_now = QDateTime(QDate(2026, 10, 25), QTime(0, 58), QTimeZone::utc());
        RunAndSettle();
        QCOMPARE(Entry(QStringLiteral("ORCL")).lastChecked, QStringLiteral("02:58:00 25/10/2026"));

        ProbeFixture::SimReset();
        // Five minutes later is 01:03 UTC, which is 02:03 winter time. The text went back 55
        // minutes, yet exactly one log-on runs, because the stored instant shows 5 minutes passed.
        m_now = m_now.addSecs(5 * 60);
        RunAndSettle();
        QCOMPARE(ProbeFixture::SimCounter("dorvex_ocisim_logon_count"), 1);
        QCOMPARE(Entry(QStringLiteral("ORCL")).lastChecked, QStringLiteral("02:03:00 25/10/2026"));
    }
};

DORVEX_TEST_MAIN(TestScheduler)
#include "test_scheduler.moc"
