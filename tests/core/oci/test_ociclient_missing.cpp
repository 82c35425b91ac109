#include "core/monitor/CKRVScheduler.h"
#include "core/oci/CKRVOciClient.h"
#include "core/probe/CKRVProbePool.h"
#include "core/storage/CKRVDvxArray.h"
#include "core/storage/CKRVDvxFile.h"
#include "core/storage/CKRVLogger.h"
#include "support/DorvexTest.h"

#include <QSignalSpy>
#include <QThread>
#include <QTimeZone>

#include <atomic>
#include <vector>

// A machine without a usable Oracle client. CTest runs this once per way of
// getting there (see CMakeLists.txt): the message starts with OCITEST_PREFIX
// (default: the not-found text) and carries the cause OCITEST_EXPECT, or is
// exactly the prefix when no cause is expected.
class TestOciClientMissing : public QObject {
    Q_OBJECT

private slots:
    void everyLogonFailsClearly()
    {
        const QString expected = qEnvironmentVariable("OCITEST_EXPECT");
        const QString prefix = qEnvironmentVariableIsSet("OCITEST_PREFIX")
                                   ? qEnvironmentVariable("OCITEST_PREFIX")
                                   : QLatin1String(CKRVOciClient::kClientMissingText);
        CKRVOciClient &client = CKRVOciClient::Instance();
        QVERIFY(!client.Initialise());
        QVERIFY(!client.IsAvailable());
        QVERIFY(client.LibraryPath().isEmpty());

        for (int attempt = 0; attempt < 2; ++attempt) {
            CKRVOciError err;
            QVERIFY(!client.Logon("scott", "tiger", "ORCL", 5, &err));
            QVERIFY(err.clientMissing);
            QVERIFY(err.code != 0);
            QCOMPARE(err.text, client.LoadError());
            if (expected.isEmpty()) {
                QCOMPARE(err.text, prefix);
            } else {
                QVERIFY2(err.text.startsWith(prefix + " ("), qPrintable(err.text));
                QVERIFY2(err.text.contains(expected), qPrintable(err.text));
            }
        }
    }

    void threadsAllGetTheSameAnswer()
    {
        std::atomic<int> missing{0};
        std::vector<std::unique_ptr<QThread>> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back(QThread::create([&] {
                CKRVOciError err;
                if (!CKRVOciClient::Instance().Logon("scott", "tiger", "ORCL", 5, &err) && err.clientMissing)
                    ++missing;
            }));
            threads.back()->start();
        }
        for (auto &thread : threads)
            QVERIFY(thread->wait(10000));
        QCOMPARE(missing.load(), 4);
    }

    // The machine's problem, not the databases': the rows stay unchecked
    // with the reason, no alert, and one notice an hour for the whole list.
    void monitorSaysItOnceAnHour()
    {
        const QString folder = DorvexTest::UseRecordFolder(QStringLiteral("dvx"));
        for (const char *name : {"Sales", "Stock"}) {
            CKRVDvxFile record;
            record.description = QString::fromLatin1(name);
            record.dbName = record.description;
            record.userName = QStringLiteral("scott");
            record.interval = 1;
            QCOMPARE(record.Write(folder + QLatin1Char('/') + record.description + QStringLiteral(".dvx")),
                     0);
        }
        CKRVDvxArray list;
        list.LoadFolder(folder, false);
        CKRVScheduler scheduler(list);
        QDateTime now(QDate(2026, 12, 13), QTime(10, 0), QTimeZone::utc());
        scheduler.SetClock([&now] { return now; });
        QSignalSpy alerts(&scheduler, &CKRVScheduler::alertRaised);
        QSignalSpy logged(&CKRVLogger::Instance(), &CKRVLogger::lineLogged);
        const QString notice =
            QStringLiteral("No database is checked: ") + CKRVOciClient::Instance().LoadError();

        // The helpers find no client at the first run: its checks come back
        // unchecked, and the notice is said at once.
        scheduler.Run();
        QTRY_VERIFY(!scheduler.Pool().Problem().isEmpty());
        QTRY_COMPARE(scheduler.InFlight(), 0);
        QCOMPARE(scheduler.Pool().Problem(), CKRVOciClient::Instance().LoadError());
        for (int minutes : {10, 59, 60, 61}) {
            now = QDateTime(QDate(2026, 12, 13), QTime(10, 0), QTimeZone::utc()).addSecs(minutes * 60);
            scheduler.Run();
        }

        QStringList lines;
        for (const QList<QVariant> &line : std::as_const(logged))
            lines << line.at(1).toString();
        QCOMPARE(lines, (QStringList{notice, notice})); // at 10:00 and at 11:00
        QCOMPARE(alerts.count(), 0);
        QCOMPARE(scheduler.InFlight(), 0);
        for (const char *name : {"Sales", "Stock"}) {
            tagDVXARRAY entry;
            list.GetByDescription(QString::fromLatin1(name), entry);
            QCOMPARE(entry.status, int(STATUS_UNCHECKED));
            QCOMPARE(entry.message, CKRVOciClient::Instance().LoadError());
            QVERIFY(entry.lastChecked.isEmpty());
        }
    }
};

DORVEX_TEST_MAIN(TestOciClientMissing)
#include "test_ociclient_missing.moc"
