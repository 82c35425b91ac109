// Checks run in probe helper processes: what a hung, crashing or exiting
// client does to the monitor (nothing, beyond the one database), cancelled
// checks wherever they wait, a helper that cannot start, and the frames the
// two sides exchange.
#include "core/monitor/CKRVScheduler.h"
#include "core/probe/CKRVProbePool.h"
#include "core/probe/CKRVProbeProtocol.h"
#include "core/storage/CKRVDvxArray.h"
#include "core/storage/CKRVLogger.h"
#include "core/storage/CKRVSettings.h"
#include "support/DorvexTest.h"
#include "support/ProbeFixture.h"

#include <QSignalSpy>
#include <QTimeZone>
#include <QtEndian>

#include <algorithm>

using ProbeFixture::Record;

class TestProbeHelpers : public QObject {
    Q_OBJECT
private:
    QString m_folder;
    QStringList m_log;
    QDateTime m_now;
    std::unique_ptr<CKRVDvxArray> m_list;
    std::unique_ptr<CKRVScheduler> m_scheduler;

    void Store(const Record &r) { ProbeFixture::Store(m_folder, r); }
    void Load() { m_list->LoadFolder(m_folder, false); }

    tagDVXARRAY Entry(const QString &description)
    {
        tagDVXARRAY entry;
        m_list->GetByDescription(description, entry);
        return entry;
    }

    void NewScheduler()
    {
        m_scheduler = std::make_unique<CKRVScheduler>(*m_list);
        m_scheduler->SetClock([this] { return m_now; });
    }

    // One scheduler run, then every check it started, handled.
    void RunRound(int timeoutMs)
    {
        QSignalSpy handled(m_scheduler.get(), &CKRVScheduler::resultHandled);
        m_scheduler->Run();
        const int started = m_scheduler->InFlight();
        QTRY_COMPARE_WITH_TIMEOUT(handled.count(), started, timeoutMs);
    }

    int Logged(const QString &line) const { return int(m_log.count(line)); }

private slots:
    void initTestCase()
    {
        ProbeFixture::UseSimulator();
        // Every helper process counts into one file this test reads.
        qputenv("DORVEX_OCISIM_SHARED",
                (DorvexTest::Home().path() + QStringLiteral("/ocisim.shared")).toLocal8Bit());
        connect(&CKRVLogger::Instance(), &CKRVLogger::lineLogged, this,
                [this](const QDateTime &, const QString &text, int) { m_log << text; });
    }

    void init()
    {
        m_folder = DorvexTest::UseRecordFolder(QStringLiteral("dvx"));
        CKRVSettings::WriteInt(CKRVSettings::showMessages, 0);
        CKRVSettings::WriteInt(CKRVSettings::parallelChecks, 2);
        CKRVSettings::WriteInt(CKRVSettings::probeTimeout, 1);
        m_now = QDateTime(QDate(2026, 12, 13), QTime(10, 0), QTimeZone::utc());
        m_list = std::make_unique<CKRVDvxArray>();
        m_log.clear();
        ProbeFixture::SimReset();
    }

    void cleanup()
    {
        m_scheduler.reset();
        m_list.reset();
    }

    void frames_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<int>("messages");
        QTest::addColumn<bool>("broken");

        const QByteArray one =
            CKRVProbeProtocol::Frame(QJsonObject{{QStringLiteral("type"), QStringLiteral("x")}});
        QByteArray huge(4, '\0');
        qToBigEndian(quint32(CKRVProbeProtocol::kMaxFrameBytes + 1), huge.data());
        QByteArray notJson(4, '\0');
        qToBigEndian(quint32(5), notJson.data());
        notJson += "hello";
        QByteArray array(4, '\0');
        qToBigEndian(quint32(2), array.data());
        array += "[]";
        // clang-format off
        QTest::newRow("one frame")                   << one                    << 1 << false;
        QTest::newRow("two frames in one piece")     << one + one              << 2 << false;
        QTest::newRow("half a frame")                << one.left(7)            << 0 << false;
        QTest::newRow("half a length")               << one.left(2)            << 0 << false;
        QTest::newRow("length over the bound")       << huge + QByteArray(16, 'x') << 0 << true;
        QTest::newRow("not JSON")                    << notJson                << 0 << true;
        QTest::newRow("JSON, but not an object")     << array                  << 0 << true;
        QTest::newRow("a good frame, then a broken") << one + notJson          << 1 << true;
        // clang-format on
    }

    // Whatever the peer sends, the reader hands out whole messages or says
    // the conversation is broken; it never waits for a length it refused.
    void frames()
    {
        QFETCH(QByteArray, stream);
        QFETCH(int, messages);
        QFETCH(bool, broken);
        CKRVProbeProtocol::Reader reader;
        // Byte by byte, as a pipe may deliver it.
        int got = 0;
        bool sawBroken = false;
        for (char byte : std::as_const(stream)) {
            reader.Append(QByteArray(1, byte));
            QJsonObject message;
            QString error;
            CKRVProbeProtocol::Reader::Status status;
            while ((status = reader.Next(&message, &error)) == CKRVProbeProtocol::Reader::Message)
                ++got;
            if (status == CKRVProbeProtocol::Reader::Broken) {
                sawBroken = true;
                QVERIFY(!error.isEmpty());
                QCOMPARE(reader.Buffered(), qsizetype(0));
                break;
            }
        }
        QCOMPARE(got, messages);
        QCOMPARE(sawBroken, broken);
    }

    void requestsAreCheckedField_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("accepted");
        // clang-format off
        QTest::newRow("complete")        << R"({"type":"check","id":3,"timeout":60,"connect":"ORCL"})"  << true;
        QTest::newRow("another type")    << R"({"type":"result","id":3,"timeout":60})"                 << false;
        QTest::newRow("no id")           << R"({"type":"check","timeout":60})"                          << false;
        QTest::newRow("timeout as text") << R"({"type":"check","id":3,"timeout":"60"})"                 << false;
        QTest::newRow("timeout too big") << R"({"type":"check","id":3,"timeout":1e12})"                 << false;
        // clang-format on
    }

    void requestsAreCheckedField()
    {
        QFETCH(QString, json);
        QFETCH(bool, accepted);
        CKRVProbeProtocol::Request request;
        QString error;
        QCOMPARE(
            CKRVProbeProtocol::FromJson(QJsonDocument::fromJson(json.toUtf8()).object(), &request, &error),
            accepted);
        QCOMPARE(error.isEmpty(), accepted);
    }

    // More databases hang for ever than there are helpers, round after
    // round: each hung check costs its helper the bound and no more, the
    // healthy databases are checked every round, a database that goes down
    // meanwhile is reported, and no database ever has two log-ons at once.
    void hungBeyondHelpersOverRounds()
    {
        const QString healthyScenario = QStringLiteral("[H1]\nhang = forever\nhangAt = attach\n"
                                                       "[H2]\nhang = forever\nhangAt = attach\n"
                                                       "[H3]\nhang = forever\nhangAt = attach\n"
                                                       "[*]\ndelay = 20\n");
        ProbeFixture::UseScenario(healthyScenario);
        for (const char *name : {"H1", "H2", "H3"})
            Store({QString::fromLatin1(name), QString::fromLatin1(name), 5, 0, QStringLiteral("dbhost")});
        const QStringList healthy{QStringLiteral("OK1"), QStringLiteral("OK2"), QStringLiteral("OK3")};
        for (const QString &name : healthy)
            Store({name, name, 5, 0, QStringLiteral("dbhost")});
        Load();
        NewScheduler();
        QSignalSpy trouble(m_scheduler.get(), &CKRVScheduler::troubleChanged);
        QSignalSpy replaced(m_scheduler.get(), &CKRVScheduler::helperReplaced);

        const QString noAnswer = QStringLiteral("no answer from the Oracle client within 6 s");
        for (int round = 1; round <= 3; ++round) {
            if (round == 3) {
                // A healthy database goes down while the others still hang.
                ProbeFixture::UseScenario(healthyScenario + QStringLiteral("[OK2]\nerror = 12541\n"));
            }
            RunRound(40000);
            for (const char *name : {"H1", "H2", "H3"}) {
                QCOMPARE(Entry(QString::fromLatin1(name)).status, int(STATUS_DOWN));
                QCOMPARE(Entry(QString::fromLatin1(name)).message, noAnswer);
            }
            for (const QString &name : healthy) {
                const bool down = round == 3 && name == QLatin1String("OK2");
                QCOMPARE(Entry(name).status, down ? int(STATUS_DOWN) : int(STATUS_UP));
            }
            m_now = m_now.addSecs(5 * 60);
        }
        QVERIFY(Entry(QStringLiteral("OK2")).message.startsWith(QStringLiteral("ORA-12541")));
        QCOMPARE(Logged(QStringLiteral("[H1] Database H1 reports (timeout) %1!").arg(noAnswer)), 3);
        QCOMPARE(replaced.count(), 9);
        QVERIFY(std::all_of(replaced.cbegin(), replaced.cend(),
                            [](const QList<QVariant> &args) { return args.at(0).toString() == "timeout"; }));
        for (const char *name : {"H1", "H2", "H3", "OK1"})
            QCOMPARE(ProbeFixture::SimMaxConcurrentOf(QString::fromLatin1(name)), 1);
        QVERIFY(m_scheduler->Pool().Helpers() <= 2);
        // Both helpers killed at once within one probeTimeout: the monitor
        // says it is in trouble.
        QVERIFY(!trouble.isEmpty());
        QVERIFY(trouble.constFirst().at(0).toString().contains(QStringLiteral("were killed or died")));
    }

    // parallelChecks lowered while checks run: the helpers beyond the new
    // number leave after their check, and the checks still queued find the
    // one that stays. Two log-ons end together, so the first helper is still
    // on its way out when the second one's reply arrives.
    void fewerHelpersWhileChecking()
    {
        ProbeFixture::UseScenario(QStringLiteral("[*]\ndelay = 300\n"));
        const QStringList names{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"),
                                QStringLiteral("D")};
        for (const QString &name : names)
            Store({name, name, 5, 0, QStringLiteral("dbhost")});
        Load();
        NewScheduler();
        QSignalSpy handled(m_scheduler.get(), &CKRVScheduler::resultHandled);
        m_scheduler->Run();
        QTRY_COMPARE_WITH_TIMEOUT(m_scheduler->Pool().Running(), 2, 10000);
        CKRVSettings::WriteInt(CKRVSettings::parallelChecks, 1);
        m_scheduler->Run(); // takes the new number; nothing new is due
        QTRY_COMPARE_WITH_TIMEOUT(handled.count(), names.size(), 10000);
        for (const QString &name : names)
            QCOMPARE(Entry(name).status, int(STATUS_UP));
        QTRY_COMPARE(m_scheduler->Pool().Helpers(), 1);
    }

    void crashOrExitInsideTheClient_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("why");
        QTest::addColumn<QString>("reason");
        // clang-format off
        QTest::newRow("segmentation fault")   << "crash = segv"                    << "signal 11"     << "crash";
        QTest::newRow("abort while attaching") << "crash = abort\ncrashAt = attach" << "signal 6"      << "crash";
        QTest::newRow("exit inside the client") << "exit = 3"                       << "exit status 3" << "exit";
        // clang-format on
    }

    // A client that crashes or exits during one log-on fails that check,
    // with what happened, and the monitor goes on with a fresh helper: the
    // next round checks everything again, crashing database included.
    void crashOrExitInsideTheClient()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, why);
        QFETCH(QString, reason);
        ProbeFixture::UseScenario(QStringLiteral("[BOOM]\n%1\n[*]\ndelay = 20\n").arg(scenario));
        Store({QStringLiteral("BOOM"), QStringLiteral("BOOM"), 5, 0, QStringLiteral("dbhost")});
        for (const char *name : {"A", "B", "C"})
            Store({QString::fromLatin1(name), QString::fromLatin1(name), 5, 0, QStringLiteral("dbhost")});
        Load();
        NewScheduler();
        QSignalSpy alerts(m_scheduler.get(), &CKRVScheduler::alertRaised);
        QSignalSpy replaced(m_scheduler.get(), &CKRVScheduler::helperReplaced);

        const QString text = QStringLiteral("the Oracle client ended unexpectedly (%1)").arg(why);
        for (int round = 1; round <= 2; ++round) {
            RunRound(20000);
            QCOMPARE(Entry(QStringLiteral("BOOM")).status, int(STATUS_DOWN));
            QCOMPARE(Entry(QStringLiteral("BOOM")).message, text);
            for (const char *name : {"A", "B", "C"})
                QCOMPARE(Entry(QString::fromLatin1(name)).status, int(STATUS_UP));
            m_now = m_now.addSecs(5 * 60);
        }
        QCOMPARE(Logged(QStringLiteral("[BOOM] Database BOOM reports (client): %1").arg(text)), 2);
        // Down in both rounds: one alert, when it went down.
        QCOMPARE(alerts.count(), 1);
        QCOMPARE(replaced.count(), 2);
        QCOMPARE(replaced.constFirst().at(0).toString(), reason);
    }

    void cancelledWhereverItWaits_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("whileRunning");
        // clang-format off
        QTest::newRow("disabled while waiting") << "disabled" << false;
        QTest::newRow("deleted while waiting")  << "deleted"  << false;
        QTest::newRow("disabled while running") << "disabled" << true;
        QTest::newRow("deleted while running")  << "deleted"  << true;
        // clang-format on
    }

    // One helper; SLOW runs for 30 s, NEXT waits behind it. A database
    // disabled or deleted meanwhile is not logged on to any more: waiting,
    // it never reaches a helper; running, its helper is killed at once and
    // the next check goes ahead without waiting for the log-on.
    void cancelledWhereverItWaits()
    {
        QFETCH(QString, change);
        QFETCH(bool, whileRunning);
        CKRVSettings::WriteInt(CKRVSettings::parallelChecks, 1);
        CKRVSettings::WriteInt(CKRVSettings::probeTimeout, 60);
        ProbeFixture::UseScenario(QStringLiteral("[SLOW]\ndelay = 30000\n[*]\ndelay = 20\n"));
        Store({QStringLiteral("A_SLOW"), QStringLiteral("SLOW"), 5, 0, QStringLiteral("dbhost")});
        Store({QStringLiteral("B_NEXT"), QStringLiteral("NEXT"), 5, 0, QStringLiteral("dbhost")});
        Load();
        NewScheduler();
        QSignalSpy handled(m_scheduler.get(), &CKRVScheduler::resultHandled);
        m_scheduler->Run();
        QTRY_COMPARE(m_scheduler->Pool().Running(), 1);

        const QString target = whileRunning ? QStringLiteral("A_SLOW") : QStringLiteral("B_NEXT");
        const int slot = Entry(target).probeId;
        if (change == QLatin1String("disabled")) {
            tagDVXARRAY entry = Entry(target);
            entry.status = STATUS_DISABLED;
            m_list->SetByDescription(target, entry);
        } else {
            m_list->RemoveByDescription(target);
        }
        m_scheduler->CancelStale();
        QVERIFY(!m_scheduler->IsSlotRunning(slot));
        QVERIFY(!m_scheduler->Pool().Has(slot));
        QCOMPARE(handled.count(), 1);
        QCOMPARE(handled.constFirst().at(1).toBool(), false);

        if (whileRunning) {
            // The next database is checked now, not after SLOW's 30 s.
            QTRY_COMPARE_WITH_TIMEOUT(Entry(QStringLiteral("B_NEXT")).status, int(STATUS_UP), 10000);
        } else {
            QCOMPARE(m_scheduler->Pool().Waiting(), 0);
            QCOMPARE(ProbeFixture::SimMaxConcurrentOf(QStringLiteral("NEXT")), 0);
        }
        // Sent, but perhaps killed before its helper began the log-on.
        QVERIFY(ProbeFixture::SimMaxConcurrentOf(QStringLiteral("SLOW")) <= 1);
    }

    // Properties OK, or another tool's change, reloads an entry while its
    // check runs: the check keeps its slot, no second log-on starts, and its
    // result is taken over.
    void refreshKeepsTheRunningCheck()
    {
        ProbeFixture::UseScenario(QStringLiteral("[SLOW]\ndelay = 700\n"));
        Store({QStringLiteral("A"), QStringLiteral("SLOW"), 5, 0, QStringLiteral("dbhost")});
        Load();
        NewScheduler();
        m_scheduler->Run();
        const int slot = Entry(QStringLiteral("A")).probeId;
        QTRY_COMPARE(m_scheduler->Pool().Running(), 1);

        tagDVXARRAY refreshed;
        m_list->LoadRefresh(QStringLiteral("A"), refreshed);
        QCOMPARE(refreshed.probeId, slot);
        QCOMPARE(refreshed.status, int(STATUS_PROBING));
        m_now = m_now.addSecs(3600);
        m_scheduler->Run();
        QCOMPARE(m_scheduler->InFlight(), 1);

        QTRY_VERIFY_WITH_TIMEOUT(Entry(QStringLiteral("A")).status != STATUS_PROBING, 10000);
        QCOMPARE(Entry(QStringLiteral("A")).message, QString());
        QCOMPARE(Entry(QStringLiteral("A")).status, int(STATUS_UP));
        QCOMPARE(ProbeFixture::SimCounter("dorvex_ocisim_logon_count"), 1);
    }

    // A helper that cannot start puts every database in the monitor-wide
    // "not checked" state with the reason, and is tried again with a
    // back-off, not in a tight loop, with one log line.
    void helperThatCannotStart()
    {
        const QByteArray saved = qgetenv("DORVEX_PROBE_HELPER");
        qputenv("DORVEX_PROBE_HELPER", "/nonexistent/dorvex-probe");
        Store({QStringLiteral("A"), QStringLiteral("ORCL")});
        Load();
        NewScheduler();
        qputenv("DORVEX_PROBE_HELPER", saved);
        m_scheduler->Pool().SetBackoffBaseMs(20);
        QSignalSpy replaced(m_scheduler.get(), &CKRVScheduler::helperReplaced);
        QSignalSpy alerts(m_scheduler.get(), &CKRVScheduler::alertRaised);

        RunRound(5000);
        QCOMPARE(Entry(QStringLiteral("A")).status, int(STATUS_UNCHECKED));
        QVERIFY2(Entry(QStringLiteral("A")).message.contains(QStringLiteral("/nonexistent/dorvex-probe")),
                 qPrintable(Entry(QStringLiteral("A")).message));
        // A second of back-off from 20 ms: a handful of tries, not thousands.
        QTest::qWait(1000);
        QVERIFY2(replaced.count() >= 2 && replaced.count() <= 10, QByteArray::number(replaced.count()));
        m_scheduler->Run();
        QCOMPARE(Entry(QStringLiteral("A")).status, int(STATUS_UNCHECKED));
        const auto backoffLines = std::count_if(m_log.cbegin(), m_log.cend(), [](const QString &line) {
            return line.endsWith(QStringLiteral("it is started again with a back-off"));
        });
        QCOMPARE(backoffLines, 1);
        QCOMPARE(alerts.count(), 0);
    }
};

DORVEX_TEST_MAIN(TestProbeHelpers)
#include "test_probehelpers.moc"
