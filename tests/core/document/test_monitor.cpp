// The document as both front ends use it: the operations on stored
// databases, one file to one row, and the folder watched while it monitors.
#include "core/document/CDorvexDoc.h"
#include "core/mail/CKRVMailHandling.h"
#include "core/monitor/CKRVScheduler.h"
#include "core/storage/CKRVDvxArray.h"
#include "core/storage/CKRVDvxFile.h"
#include "core/storage/CKRVLogger.h"
#include "support/DorvexTest.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTimeZone>

namespace {

const QString kCtl = QStringLiteral(DORVEX_BINARY_DIR "/src/dorvexctl");

void WriteRecord(const QString &path, const QString &dbName, int disabled = 0,
                 const QStringList &recipients = {})
{
    CKRVDvxFile record;
    for (const QString &address : recipients)
        record.recipients.append({address, address, 0});
    record.formatLevel = 2;
    record.dbName = dbName;
    record.userName = QStringLiteral("scott");
    record.interval = 5;
    record.disabled = disabled;
    QCOMPARE(record.Write(path), 0);
}

CKRVDvxFile ReadRecord(const QString &path)
{
    CKRVDvxFile record;
    if (record.Read(path) != 0)
        qWarning("cannot read %s", qPrintable(path));
    return record;
}

QStringList Descriptions(CDorvexDoc &doc)
{
    QStringList names;
    for (int i = 0; i < doc.MonitorList().GetCount(); ++i)
        names << doc.MonitorList().At(i).description;
    names.sort();
    return names;
}

// dorvexctl on the same folder, as a script of the DBA's would run it.
int Ctl(const QStringList &args, const QByteArray &input = QByteArray())
{
    QProcess process;
    process.start(kCtl, args);
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(20000))
        return -1;
    if (process.exitCode() != 0)
        qWarning("dorvexctl %s: %s", qPrintable(args.join(' ')), process.readAllStandardError().constData());
    return process.exitCode();
}

} // namespace

class TestMonitor : public QObject {
    Q_OBJECT
    QString m_folder;

    QString Path(const QString &name) const
    {
        return m_folder + QLatin1Char('/') + name + QStringLiteral(".dvx");
    }

private slots:
    void init()
    {
        m_folder = DorvexTest::UseRecordFolder(QStringLiteral("dvx"));
        WriteRecord(Path(QStringLiteral("Alpha")), QStringLiteral("ALPHA"));
        WriteRecord(Path(QStringLiteral("Beta")), QStringLiteral("BETA"), 0,
                    {QStringLiteral("dba@example.com")});
    }

    // What a stale row may and may not do once another program removed or
    // replaced its file. In every case, no two rows end up on one file and
    // no file of another database is written or removed.
    void staleRow_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("problem");    // what the error says; empty: none
        QTest::addColumn<QStringList>("listed"); // the rows afterwards
        QTest::addColumn<QString>("alphaHolds"); // dbName in Alpha.dvx afterwards; empty: no file
        // clang-format off
        // Alpha.dvx was removed; its row is still listed.
        QTest::newRow("rename onto a stale row's name") << "rename Beta Alpha" << "already exists"          << QStringList{"Alpha", "Beta"} << "";
        QTest::newRow("rename the stale row")           << "rename Alpha Gamma" << "gone"                   << QStringList{"Alpha", "Beta"} << "";
        // Alpha.dvx was replaced by another database of the same name.
        QTest::newRow("delete a replaced file's row")   << "delete Alpha"      << "only the row Alpha"      << QStringList{"Beta"}          << "OTHER";
        QTest::newRow("toggle a replaced file's row")   << "toggle Alpha"      << "not ALPHA"               << QStringList{"Alpha", "Beta"} << "OTHER";
        QTest::newRow("add the replaced file again")    << "add Alpha"         << ""                        << QStringList{"Alpha", "Beta"} << "OTHER";
        // clang-format on
    }
    void staleRow()
    {
        QFETCH(QString, operation);
        QFETCH(QString, problem);
        QFETCH(QStringList, listed);
        QFETCH(QString, alphaHolds);
        CDorvexDoc doc;
        doc.LoadFolder(m_folder, false);
        QVERIFY(QFile::remove(Path(QStringLiteral("Alpha"))));
        if (!alphaHolds.isEmpty())
            WriteRecord(Path(QStringLiteral("Alpha")), alphaHolds);

        const QStringList words = operation.split(QLatin1Char(' '));
        QString error;
        if (words[0] == QLatin1String("rename"))
            error = doc.Rename(words[1], words[2]);
        else if (words[0] == QLatin1String("delete"))
            error = doc.Delete(words[1]);
        else if (words[0] == QLatin1String("toggle"))
            error = doc.ToggleDisabled(words[1]);
        else
            error = doc.AddFromFile(Path(words[1]));
        QVERIFY2(problem.isEmpty() ? error.isEmpty() : error.contains(problem), qPrintable(error));

        QCOMPARE(Descriptions(doc), listed);
        QSet<QString> files;
        for (int i = 0; i < doc.MonitorList().GetCount(); ++i) {
            const QString path = doc.MonitorList().At(i).filePath;
            QVERIFY2(!files.contains(path), qPrintable(path + " is bound to two rows"));
            files.insert(path);
        }
        QCOMPARE(QFile::exists(Path(QStringLiteral("Alpha"))), !alphaHolds.isEmpty());
        if (!alphaHolds.isEmpty()) {
            const CKRVDvxFile alpha = ReadRecord(Path(QStringLiteral("Alpha")));
            QCOMPARE(alpha.dbName, alphaHolds);
            QCOMPARE(alpha.disabled, 0);
        }
        QCOMPARE(ReadRecord(Path(QStringLiteral("Beta"))).dbName, QStringLiteral("BETA"));
    }

    // The operations that succeed change file, list and signal together.
    void operations()
    {
        CDorvexDoc doc;
        doc.LoadFolder(m_folder, false);
        QSignalSpy changed(&doc, &CDorvexDoc::entryChanged);
        QSignalSpy removed(&doc, &CDorvexDoc::entryRemoved);
        QSignalSpy added(&doc, &CDorvexDoc::entryAdded);

        QCOMPARE(doc.Rename(QStringLiteral("Beta"), QStringLiteral("Gamma")), QString());
        QVERIFY(!QFile::exists(Path(QStringLiteral("Beta"))));
        QCOMPARE(ReadRecord(Path(QStringLiteral("Gamma"))).dbName, QStringLiteral("BETA"));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed[0][0].toString(), QStringLiteral("Beta"));
        QCOMPARE(doc.MonitorList().PathOf(QStringLiteral("Gamma")), Path(QStringLiteral("Gamma")));

        // A lock by hand keeps what the last check found; the unlock has
        // it checked at once.
        const auto gamma = [&doc] { return doc.MonitorList().At(doc.MonitorList().FindIndex("Gamma")); };
        tagDVXARRAY checked = gamma();
        checked.status = STATUS_DOWN;
        checked.lastChecked = QStringLiteral("10:00:00 14/12/2026");
        checked.lastCheckedUtcMs = 1'765'706'400'000;
        checked.message = QStringLiteral("ORA-12541: TNS:no listener");
        doc.MonitorList().SetByDescription(QStringLiteral("Gamma"), checked);
        bool disabled = false;
        QCOMPARE(doc.ToggleDisabled(QStringLiteral("Gamma"), &disabled), QString());
        QVERIFY(disabled);
        QCOMPARE(ReadRecord(Path(QStringLiteral("Gamma"))).disabled, 1);
        QCOMPARE(gamma().status, int(STATUS_DISABLED));
        QCOMPARE(gamma().lastChecked, checked.lastChecked);
        QCOMPARE(gamma().message, checked.message);
        QCOMPARE(doc.ToggleDisabled(QStringLiteral("Gamma"), &disabled), QString());
        QVERIFY(!disabled);
        QCOMPARE(gamma().status, int(STATUS_UNCHECKED));
        QVERIFY(gamma().lastChecked.isEmpty());
        QCOMPARE(doc.ToggleDisabled(QStringLiteral("Gamma"), &disabled), QString());

        QCOMPARE(doc.Delete(QStringLiteral("Gamma")), QString());
        QVERIFY(!QFile::exists(Path(QStringLiteral("Gamma"))));
        QCOMPARE(removed.size(), 1);

        WriteRecord(Path(QStringLiteral("Delta")), QStringLiteral("DELTA"));
        QCOMPARE(doc.AddFromFile(Path(QStringLiteral("Delta"))), QString());
        QCOMPARE(doc.AddFromFile(Path(QStringLiteral("Delta"))), QString());
        QCOMPARE(added.size(), 1);
        QCOMPARE(Descriptions(doc), (QStringList{"Alpha", "Delta"}));
    }

    // A lock with an end belongs to the database: it follows a rename, and a
    // reload (a restart) reads it back; a lock taken again keeps its start,
    // and an unlock by hand ends it for good.
    void lockEndFollowsRenameAndReload()
    {
        CDorvexDoc doc;
        doc.LoadFolder(m_folder, false);
        const QDateTime start(QDate(2026, 12, 14), QTime(9, 0), QTimeZone::utc());
        QDateTime now = start;
        doc.Scheduler().SetClock([&now] { return now; });
        const qint64 until = start.addSecs(3600).toMSecsSinceEpoch();
        const auto entry = [&doc](const QString &name) {
            return doc.MonitorList().At(doc.MonitorList().FindIndex(name));
        };

        QVERIFY(doc.DisableUntil(QStringLiteral("Beta"), start.toMSecsSinceEpoch()).contains("passed"));
        QVERIFY(entry(QStringLiteral("Beta")).status != STATUS_DISABLED);
        QCOMPARE(ReadRecord(Path(QStringLiteral("Beta"))).disabled, 0);
        QCOMPARE(doc.DisableUntil(QStringLiteral("Beta"), until), QString());
        QCOMPARE(entry(QStringLiteral("Beta")).status, int(STATUS_DISABLED));
        QCOMPARE(doc.Rename(QStringLiteral("Beta"), QStringLiteral("Gamma")), QString());
        CKRVDvxFile gamma = ReadRecord(Path(QStringLiteral("Gamma")));
        QCOMPARE(gamma.disabled, 1);
        QCOMPARE(gamma.lockUntilUtcMs, until);
        QCOMPARE(gamma.lockedSinceUtcMs, start.toMSecsSinceEpoch());
        QCOMPARE(gamma.recipients.size(), 1);

        CDorvexDoc restarted;
        restarted.LoadFolder(m_folder, false);
        const tagDVXARRAY reloaded =
            restarted.MonitorList().At(restarted.MonitorList().FindIndex(QStringLiteral("Gamma")));
        QCOMPARE(reloaded.status, int(STATUS_DISABLED));
        QCOMPARE(reloaded.lockUntilUtcMs, until);
        QCOMPARE(reloaded.lockedSinceUtcMs, start.toMSecsSinceEpoch());

        // For good now: the start stays the first lock's.
        now = start.addSecs(600);
        QCOMPARE(doc.DisableUntil(QStringLiteral("Gamma"), 0), QString());
        QCOMPARE(entry(QStringLiteral("Gamma")).lockUntilUtcMs, 0);
        QCOMPARE(ReadRecord(Path(QStringLiteral("Gamma"))).lockedSinceUtcMs, start.toMSecsSinceEpoch());
        QCOMPARE(doc.DisableUntil(QStringLiteral("Gamma"), until), QString());
        bool disabled = true;
        QCOMPARE(doc.ToggleDisabled(QStringLiteral("Gamma"), &disabled), QString());
        QVERIFY(!disabled);
        QCOMPARE(entry(QStringLiteral("Gamma")).lockUntilUtcMs, 0);
        gamma = ReadRecord(Path(QStringLiteral("Gamma")));
        QCOMPARE(gamma.disabled, 0);
        QCOMPARE(gamma.lockUntilUtcMs, 0);
        // Past the old end nothing comes back.
        now = start.addSecs(7200);
        doc.RunChecks();
        QCOMPARE(ReadRecord(Path(QStringLiteral("Gamma"))).disabled, 0);
        doc.Stop(QDeadlineTimer(1500));
    }

    // A running monitor takes up a lock with an end that dorvexctl set, and
    // undoes it at its end, in its file too.
    void lockFromTheCommandLineEndsInTheMonitor()
    {
        CDorvexDoc doc;
        doc.Open(m_folder, false);
        doc.CheckTimer()->stop();
        QDateTime now = QDateTime::currentDateTime();
        doc.Scheduler().SetClock([&now] { return now; });
        QStringList log;
        connect(&CKRVLogger::Instance(), &CKRVLogger::lineLogged, &doc,
                [&log](const QDateTime &, const QString &text, int) { log << text; });

        QCOMPARE(Ctl({QStringLiteral("toggle"), QStringLiteral("Alpha"), QStringLiteral("--for"),
                      QStringLiteral("2h")}),
                 0);
        const auto alpha = [&doc] {
            return doc.MonitorList().At(doc.MonitorList().FindIndex(QStringLiteral("Alpha")));
        };
        QTRY_COMPARE_WITH_TIMEOUT(alpha().status, int(STATUS_DISABLED), 5000);
        const qint64 until = ReadRecord(Path(QStringLiteral("Alpha"))).lockUntilUtcMs;
        QCOMPARE(alpha().lockUntilUtcMs, until);

        doc.RunChecks();
        QCOMPARE(alpha().status, int(STATUS_DISABLED));
        now = QDateTime::fromMSecsSinceEpoch(until);
        doc.RunChecks();
        QVERIFY(alpha().status != STATUS_DISABLED);
        QCOMPARE(ReadRecord(Path(QStringLiteral("Alpha"))).disabled, 0);
        const QString line = QStringLiteral("[Alpha] The lock ended at %1; monitoring again")
                                 .arg(now.toLocalTime().toString(QStringLiteral("HH:mm")));
        QVERIFY2(log.contains(line), qPrintable(log.join('\n')));
        // Its own write coming back through the watch is no news.
        doc.RescanFolder();
        QVERIFY(!log.contains(QStringLiteral("[Alpha] Enabled by another program")));
        doc.Stop(QDeadlineTimer(1500));
    }

    // Another program's changes reach a running monitor: a file added, one
    // disabled by dorvexctl, one removed; the list follows within seconds
    // and a file rewritten with what the list already has is no news.
    void folderWatch()
    {
        CDorvexDoc doc;
        doc.Open(m_folder, false);
        doc.CheckTimer()->stop();
        QSignalSpy changed(&doc, &CDorvexDoc::entryChanged);

        QCOMPARE(Ctl({QStringLiteral("add"), QStringLiteral("Gamma"), QStringLiteral("--database"),
                      QStringLiteral("GAMMA"), QStringLiteral("--user"), QStringLiteral("scott")},
                     "tiger\n"),
                 0);
        QCOMPARE(Ctl({QStringLiteral("toggle"), QStringLiteral("Beta")}), 0);
        QVERIFY(QFile::remove(Path(QStringLiteral("Alpha"))));

        QTRY_COMPARE_WITH_TIMEOUT(Descriptions(doc), (QStringList{"Beta", "Gamma"}), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(
            doc.MonitorList().At(doc.MonitorList().FindIndex(QStringLiteral("Beta"))).status,
            int(STATUS_DISABLED), 5000);
        const qsizetype seen = changed.size();

        // The same content written again (as the monitor's own host or lock
        // write would): the entry keeps its state and no change is announced.
        WriteRecord(Path(QStringLiteral("Gamma")), QStringLiteral("GAMMA"));
        CKRVDvxFile gamma = ReadRecord(Path(QStringLiteral("Gamma")));
        gamma.password = doc.MonitorList().At(doc.MonitorList().FindIndex(QStringLiteral("Gamma"))).password;
        gamma.interval = doc.MonitorList().At(doc.MonitorList().FindIndex(QStringLiteral("Gamma"))).interval;
        QCOMPARE(gamma.Write(Path(QStringLiteral("Gamma"))), 0);
        doc.RescanFolder();
        QCOMPARE(changed.size(), seen);
        doc.Stop(QDeadlineTimer(1500));
    }

    // A folder that goes away (an unmounted share) is trouble, not every
    // database deleted, and a failure mail meanwhile still finds the
    // recipients read before; when the folder is back the trouble clears.
    void folderGone()
    {
        CDorvexDoc doc;
        doc.Open(m_folder, false);
        doc.CheckTimer()->stop();
        QSignalSpy trouble(&doc, &CDorvexDoc::troubleChanged);
        const QString aside = m_folder + QStringLiteral("-aside");
        QDir().rmdir(aside);
        QVERIFY(QDir().rename(m_folder, aside));
        doc.RescanFolder();
        QCOMPARE(trouble.size(), 1);
        QVERIFY2(doc.Trouble().contains(QStringLiteral("gone")), qPrintable(doc.Trouble()));
        QCOMPARE(Descriptions(doc), (QStringList{"Alpha", "Beta"}));
        CKRVNotificationMail mail;
        QVERIFY(CKRVMailHandling::Compose(Path(QStringLiteral("Beta")), QStringLiteral("down"), mail));
        QCOMPARE(mail.recipients, QStringList{QStringLiteral("dba@example.com")});
        QCOMPARE(mail.dbName, QStringLiteral("BETA"));

        QVERIFY(QDir().rename(aside, m_folder));
        doc.RescanFolder();
        QCOMPARE(trouble.size(), 2);
        QCOMPARE(doc.Trouble(), QString());
        QCOMPARE(Descriptions(doc), (QStringList{"Alpha", "Beta"}));
        doc.Stop(QDeadlineTimer(1500));
    }
};

DORVEX_TEST_MAIN(TestMonitor)
#include "test_monitor.moc"
