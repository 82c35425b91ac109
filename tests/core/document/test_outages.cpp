// Outages across a restart, a reload of the list, and a disable: the
// document, its scheduler and its history on the Oracle client simulator,
// with a clock the test moves on. No mail server is set up, so every mail
// the alert sends is one "First setup the mail options" line.

#include "core/document/CDorvexDoc.h"
#include "core/history/CKRVHistory.h"
#include "core/history/CKRVHistoryStore.h"
#include "core/mail/CKRVMailQueue.h"
#include "core/metrics/CKRVMetrics.h"
#include "core/monitor/CKRVScheduler.h"
#include "core/storage/CKRVDvxArray.h"
#include "core/storage/CKRVDvxFile.h"
#include "core/storage/CKRVLogger.h"
#include "core/storage/CKRVSettings.h"
#include "support/DorvexTest.h"
#include "support/ProbeFixture.h"

#include <QFile>
#include <QMutex>
#include <QSignalSpy>

namespace {
constexpr qint64 kMinuteMs = 60000;
const QString kMailLine = QStringLiteral(
    "[ORCL] First setup the mail options before sending is possible. Goto view/mail options menu");
const QString kFailureLine =
    QStringLiteral("[ORCL] Database ORCL reports (listener) ORA-12541: TNS:no listener!");
} // namespace

class TestOutages : public QObject {
    Q_OBJECT

    QString m_folder;
    QString m_key; // the history's key of ORCL in m_folder
    QString m_up;
    QString m_down;
    QString m_refused;
    QDateTime m_now;
    QMutex m_mutex;
    QStringList m_lines;

    QStringList TakeLines()
    {
        QMutexLocker lock(&m_mutex);
        QStringList lines;
        lines.swap(m_lines);
        return lines;
    }

    std::unique_ptr<CDorvexDoc> MakeDocument()
    {
        auto doc = std::make_unique<CDorvexDoc>();
        doc->Scheduler().SetClock([this] { return m_now; });
        return doc;
    }

    // One scheduler run with the simulator answering as scenario, until its
    // result is taken over and its mails are sent; returns the lines logged.
    QStringList Check(CDorvexDoc &doc, const QString &scenario)
    {
        ProbeFixture::SwitchScenario(scenario);
        TakeLines();
        QSignalSpy handled(&doc.Scheduler(), &CKRVScheduler::resultHandled);
        doc.Scheduler().Run();
        if (!QTest::qWaitFor([&] { return handled.count() == 1; }, 10000))
            qFatal("the check did not finish");
        if (!QTest::qWaitFor([] { return CKRVMailQueue::Instance().Pending() == 0; }, 10000))
            qFatal("the mail did not go");
        return TakeLines();
    }

    static tagDVXARRAY Entry(CDorvexDoc &doc)
    {
        tagDVXARRAY entry;
        doc.MonitorList().GetByDescription(QStringLiteral("ORCL"), entry);
        return entry;
    }

    // The history as another program reads it, once the pending checks are in.
    static std::unique_ptr<CKRVHistoryStore> ReadHistory(CDorvexDoc &doc)
    {
        doc.History().Flush();
        auto store = std::make_unique<CKRVHistoryStore>(CKRVHistoryStore::DefaultPath());
        if (!store->Open(true))
            qWarning() << store->LastError();
        return store;
    }

    static void StoreRecord(const QString &folder, int disabled = 0)
    {
        ProbeFixture::Record orcl(QStringLiteral("ORCL"), QStringLiteral("ORCL"), 5, disabled,
                                  QStringLiteral("dbhost01"));
        orcl.recipients = QStringList{QStringLiteral("dba@example.org")};
        ProbeFixture::Store(folder, orcl);
    }

    // The database is disabled or enabled again the way named, as the window,
    // the command line or another program does it.
    void Toggle(CDorvexDoc &doc, const QString &way, bool disable)
    {
        CKRVDvxArray &list = doc.MonitorList();
        const QString path = list.PathOf(QStringLiteral("ORCL"));
        if (way == QLatin1String("locked automatically") && disable) {
            CKRVSettings::WriteInt(CKRVSettings::lockOnInvalidPw, 1);
            m_now = m_now.addSecs(60);
            Check(doc, m_refused);
            CKRVSettings::WriteInt(CKRVSettings::lockOnInvalidPw, 0);
            return;
        }
        QCOMPARE(CKRVDvxFile::ToggleDisabled(path), disable);
        if (way == QLatin1String("Lock/Unlock")) {
            // As the view's command does.
            tagDVXARRAY entry = Entry(doc);
            entry.lastChecked.clear();
            entry.lastCheckedUtcMs = 0;
            entry.status = disable ? STATUS_DISABLED : STATUS_UNCHECKED;
            list.SetByDescription(entry.description, entry);
        } else if (way == QLatin1String("folder reloaded")) {
            doc.LoadFolder(m_folder, false);
        } else {
            // The property sheet, the bulk wizard, or the automatic lock
            // taken off in the sheet: the file is read again.
            tagDVXARRAY entry;
            list.LoadRefresh(QStringLiteral("ORCL"), entry);
        }
    }

private slots:
    void initTestCase()
    {
        ProbeFixture::UseSimulator();
        m_up = ProbeFixture::UseScenario(QStringLiteral("[ORCL]\n"));
        m_down = ProbeFixture::UseScenario(QStringLiteral("[ORCL]\nerror = 12541\n"));
        m_refused = ProbeFixture::UseScenario(QStringLiteral("[ORCL]\nerror = 1017\n"));
        connect(
            &CKRVLogger::Instance(), &CKRVLogger::lineLogged, this,
            [this](const QDateTime &, const QString &text, int) {
                QMutexLocker lock(&m_mutex);
                m_lines.append(text);
            },
            Qt::DirectConnection);
    }

    void init()
    {
        m_folder = DorvexTest::UseRecordFolder(QStringLiteral("dvx"));
        m_key = CKRVHistoryStore::KeyFor(m_folder, QStringLiteral("ORCL.dvx"));
        StoreRecord(m_folder);
        const QString history = CKRVHistoryStore::DefaultPath();
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(history + QLatin1String(suffix));
        CKRVSettings::WriteInt(CKRVSettings::historyDays, 90);
        CKRVSettings::WriteInt(CKRVSettings::lockOnInvalidPw, 0);
        CKRVSettings::WriteInt(CKRVSettings::mailPolicy, 1);
        CKRVSettings::WriteInt(CKRVSettings::mailRepeatMinutes, 30);
        CKRVSettings::WriteInt(CKRVSettings::mailOnRecovery, 1);
        m_now = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch());
    }

    void restart_data()
    {
        QTest::addColumn<bool>("listFirst"); // the list loads before the history's file is read
        QTest::addColumn<int>("confirmFailures");
        QTest::addColumn<int>("storedFailures");   // 5 minutes apart, the first 20 minutes ago
        QTest::addColumn<int>("mailedMinutesAgo"); // -1: never
        QTest::addColumn<int>("repeatMinutes");
        QTest::addColumn<bool>("up");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("note"); // of the failure line
        QTest::addColumn<int>("recoveries");
        QTest::addColumn<int>("mails");

        // clang-format off
        QTest::newRow("up again: one recovery") << true << 1 << 2 << 15 << 30 << true << int(STATUS_UP) << QString() << 1 << 1;
        QTest::newRow("up again, the history read before the list") << false << 1 << 2 << 15 << 30 << true << int(STATUS_UP) << QString() << 1 << 1;
        QTest::newRow("still down within the repeat: no mail") << true << 1 << 2 << 15 << 30 << false << int(STATUS_DOWN) << QString() << 0 << 0;
        QTest::newRow("still down after the repeat: mailed again") << true << 1 << 2 << 15 << 10 << false << int(STATUS_DOWN) << QString() << 0 << 1;
        QTest::newRow("unconfirmed: the count goes on") << true << 2 << 1 << -1 << 30 << false << int(STATUS_UNCONFIRMED) << " (failure 2 of 3)" << 0 << 0;
        QTest::newRow("unconfirmed, up again: no recovery") << true << 2 << 2 << -1 << 30 << true << int(STATUS_UP) << QString() << 0 << 0;
        // clang-format on
    }

    // A monitor stopped in the middle of an outage left it open in the
    // history; the next one goes on with it.
    void restart()
    {
        QFETCH(bool, listFirst);
        QFETCH(int, confirmFailures);
        QFETCH(int, storedFailures);
        QFETCH(int, mailedMinutesAgo);
        QFETCH(int, repeatMinutes);
        QFETCH(bool, up);
        QFETCH(int, status);
        QFETCH(QString, note);
        QFETCH(int, recoveries);
        QFETCH(int, mails);
        CKRVSettings::WriteInt(CKRVSettings::confirmFailures, confirmFailures);
        CKRVSettings::WriteInt(CKRVSettings::mailRepeatMinutes, repeatMinutes);
        const qint64 nowMs = m_now.toMSecsSinceEpoch();
        const qint64 sinceMs = nowMs - 20 * kMinuteMs;
        {
            QList<CheckRecord> checks;
            for (int i = 1; i <= storedFailures; ++i) {
                CheckRecord r;
                r.fileName = m_key;
                r.description = QStringLiteral("ORCL");
                r.utcMs = sinceMs + (i - 1) * 5 * kMinuteMs;
                r.errorCode = 12541;
                r.failures = i;
                r.confirmed = i > confirmFailures;
                r.lastMailUtcMs = r.confirmed ? nowMs - mailedMinutesAgo * kMinuteMs : 0;
                checks.append(r);
            }
            CKRVHistoryStore store(CKRVHistoryStore::DefaultPath());
            QVERIFY2(store.Open() && store.Append(checks), qPrintable(store.LastError()));
        }

        auto doc = MakeDocument();
        QSignalSpy outagesLoaded(&doc->History(), &CKRVHistory::outagesLoaded);
        if (listFirst)
            doc->LoadFolder(m_folder, false);
        QVERIFY(outagesLoaded.wait(10000));
        if (!listFirst)
            doc->LoadFolder(m_folder, false);
        QCOMPARE(Entry(*doc).outage.sinceUtcMs, sinceMs);
        QCOMPARE(Entry(*doc).outage.failures, storedFailures);
        QCOMPARE(doc->History().Figures(m_key).downSinceMs, sinceMs);

        const QStringList lines = Check(*doc, up ? m_up : m_down);
        QCOMPARE(Entry(*doc).status, status);
        QCOMPARE(lines.filter(QStringLiteral("is up again")),
                 recoveries ? QStringList{QStringLiteral("[ORCL] Database ORCL is up again after 20 min 0 s")}
                            : QStringList());
        QCOMPARE(lines.count(kMailLine), mails);
        if (!up)
            QCOMPARE(lines.filter(QStringLiteral("[ORCL] Database ORCL reports")),
                     QStringList{kFailureLine + note});

        // The history goes on with the same outage.
        const auto store = ReadHistory(*doc);
        const QList<OutageRecord> outages = store->Outages(m_key, 0);
        QCOMPARE(outages.size(), 1);
        QCOMPARE(outages.at(0).startMs, sinceMs);
        QCOMPARE(outages.at(0).endMs, up ? nowMs : 0);
        QCOMPARE(store->OpenOutageDetails().value(m_key).failures, up ? 0 : storedFailures + 1);
    }

    // A reload of the list in the middle of an outage goes on with it too.
    void reload()
    {
        CKRVSettings::WriteInt(CKRVSettings::confirmFailures, 1);
        auto doc = MakeDocument();
        doc->LoadFolder(m_folder, false);
        QStringList lines;
        for (const bool up : {false, false, false, true}) {
            doc->LoadFolder(m_folder, false);
            lines += Check(*doc, up ? m_up : m_down);
            m_now = m_now.addSecs(5 * 60);
        }
        // The confirmation's mail and the recovery's.
        QCOMPARE(lines.count(kMailLine), 2);
        QCOMPARE(lines.filter(QStringLiteral("is up again")),
                 QStringList{QStringLiteral("[ORCL] Database ORCL is up again after 15 min 0 s")});
        const auto store = ReadHistory(*doc);
        const QList<OutageRecord> outages = store->Outages(m_key, 0);
        QCOMPARE(outages.size(), 1);
        QCOMPARE(outages.at(0).endMs - outages.at(0).startMs, 15 * kMinuteMs);
    }

    void disableEndsTheOutage_data()
    {
        QTest::addColumn<QString>("way");
        // clang-format off
        QTest::newRow("Lock/Unlock") << "Lock/Unlock";
        QTest::newRow("property sheet") << "property sheet";
        QTest::newRow("folder reloaded") << "folder reloaded";
        QTest::newRow("locked automatically") << "locked automatically";
        // clang-format on
    }

    // However a database is disabled, its outage ends without a recovery,
    // in the history too, and its series leave the metrics (an alert on it
    // resolves); enabled again, its first failure is the first of a new run.
    void disableEndsTheOutage()
    {
        QFETCH(QString, way);
        CKRVSettings::WriteInt(CKRVSettings::confirmFailures, 2);
        auto doc = MakeDocument();
        QString error;
        QVERIFY2(doc->StartMetrics(QStringLiteral("127.0.0.1:0"), &error), qPrintable(error));
        const auto metrics = [&doc] { return QString::fromUtf8(doc->Metrics()->Text()); };
        doc->LoadFolder(m_folder, false);
        Check(*doc, m_down);
        m_now = m_now.addSecs(60);
        QCOMPARE(Check(*doc, m_down).filter(QStringLiteral("reports")),
                 QStringList{kFailureLine + QStringLiteral(" (failure 2 of 3)")});
        QVERIFY2(metrics().contains(QStringLiteral("dorvex_up{connect=\"ORCL\",database=\"ORCL\"} 0")),
                 qPrintable(metrics()));

        Toggle(*doc, way, true);
        QCOMPARE(Entry(*doc).status, int(STATUS_DISABLED));
        QTRY_VERIFY2(!metrics().contains(QStringLiteral("database=\"ORCL\"")), qPrintable(metrics()));
        // Still in the folder, and counted as such.
        QTRY_VERIFY2(metrics().contains(QStringLiteral("dorvex_monitored_databases 1")),
                     qPrintable(metrics()));
        QCOMPARE(Entry(*doc).outage.failures, 0);
        QCOMPARE(doc->History().Figures(m_key).downSinceMs, qint64(0));
        {
            const auto store = ReadHistory(*doc);
            QVERIFY(store->OpenOutages().isEmpty());
            QCOMPARE(store->Outages(m_key, 0).size(), 1);
        }
        // Nothing is restored for it by a restart either.
        {
            auto restarted = MakeDocument();
            QSignalSpy outagesLoaded(&restarted->History(), &CKRVHistory::outagesLoaded);
            QVERIFY(outagesLoaded.wait(10000));
            QCOMPARE(restarted->History().Outage(m_key).sinceUtcMs, qint64(0));
        }

        m_now = m_now.addSecs(10 * 60);
        Toggle(*doc, way == QLatin1String("locked automatically") ? QStringLiteral("property sheet") : way,
               false);
        const QStringList lines = Check(*doc, m_down);
        QCOMPARE(lines.filter(QStringLiteral("reports")),
                 QStringList{kFailureLine + QStringLiteral(" (failure 1 of 3)")});
        QVERIFY(lines.filter(QStringLiteral("is up again")).isEmpty());
        QCOMPARE(Entry(*doc).outage.sinceUtcMs, m_now.toMSecsSinceEpoch());
        QCOMPARE(Entry(*doc).status, int(STATUS_UNCONFIRMED));
        QVERIFY2(metrics().contains(QStringLiteral("dorvex_checks_total{connect=\"ORCL\",database=\"ORCL\","
                                                   "reason=\"listener\",result=\"failed\"} 1")),
                 qPrintable(metrics()));
    }
};

DORVEX_TEST_MAIN(TestOutages)
#include "test_outages.moc"
