// The folder's own settings: channels, labels and maintenance windows round
// the file, keys of another version kept, secrets cloaked and the file
// owner-only, a change by another program seen, and the rules for label
// names and URLs.

#include "core/folder/CKRVFolderConfig.h"
#include "core/folder/CKRVFolderSettings.h"
#include "support/DorvexTest.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

// Each slot passes DorvexTest::MakeFolder its own name, so no test reads a settings file that
// another one wrote.
class TestFolderSettings : public QObject {
    Q_OBJECT

    static QByteArray FileText(const QString &folder)
    {
        QFile file(CKRVFolderConfig::PathFor(folder));
        // An unopenable file gives an empty array, so a later contains() check fails instead of
        // the test stopping on an error.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void roundTripKeepsUnknownKeysAndHidesSecrets()
    {
        const QString folder = DorvexTest::MakeFolder(QStringLiteral("roundtrip"));
        // A later version's key, already in the file.
        QDir().mkpath(folder + QStringLiteral("/.dorvex"));
        QFile seed(CKRVFolderConfig::PathFor(folder));
        QVERIFY(seed.open(QIODevice::WriteOnly));
        // The key is written before Save runs, so Save has to merge into what is already on disk;
        // the contains("maintenance") check on the saved text proves the entry was carried
        // through.
        seed.write(R"({"maintenance": [{"database": "PROD", "from": "22:00"}]})");
        seed.close();

        CKRVFolderSettings settings;
        CKRVFolderSettings::Channel am;
        am.name = QStringLiteral("am");
        am.type = CKRVFolderSettings::Channel::Alertmanager;
        // Two URLs show that a channel's list comes back whole and in the same order.
        am.urls = {QStringLiteral("http://am1:9093"), QStringLiteral("http://am2:9093")};
        CKRVFolderSettings::Channel slack;
        slack.name = QStringLiteral("slack");
        slack.format = QStringLiteral("slack");
        slack.urls = {QStringLiteral("https://hooks.slack.com/services/T000/B000/tokentokentoken")};
        // Load returns this secret and the Slack URL unchanged, yet neither string appears in the
        // raw file, so Save stores them in a form that Load undoes.
        slack.secret = QStringLiteral("a-secret-longer-than-thirty-two-characters!");
        settings.channels << am << slack;
        settings.labels.insert(QStringLiteral("PROD"),
                               {{QStringLiteral("env"), QStringLiteral("prod")},
                                {QStringLiteral("team"), QStringLiteral("dba-emea")}});
        QString error;
        QVERIFY2(settings.Save(folder, &error), qPrintable(error));

        CKRVFolderSettings read;
        QVERIFY(CKRVFolderSettings::Load(folder, read));
        QCOMPARE(read.channels.size(), 2);
        QCOMPARE(read.channels.at(0).type, CKRVFolderSettings::Channel::Alertmanager);
        QCOMPARE(read.channels.at(0).urls, am.urls);
        QCOMPARE(read.channels.at(1).format, QStringLiteral("slack"));
        QCOMPARE(read.channels.at(1).urls, slack.urls);
        QCOMPARE(read.channels.at(1).secret, slack.secret);
        QCOMPARE(read.labels.value(QStringLiteral("PROD")), settings.labels.value(QStringLiteral("PROD")));

        // The checks run on the raw bytes, not on what Load returns, because Load would hide
        // whether the secrets were written in plain text.
        const QByteArray text = FileText(folder);
        QVERIFY(text.contains("maintenance"));
        QVERIFY(!text.contains("tokentokentoken"));
        QVERIFY(!text.contains("a-secret"));
        // The mask 0x0077 covers the group and other read, write and execute bits, so the file
        // passes only if none of them is set and only its owner bits remain.
        QCOMPARE(QFileInfo(CKRVFolderConfig::PathFor(folder)).permissions() & 0x0077,
                 QFileDevice::Permissions());
        // The .dorvex directory must be owner-only as well, not just the file inside it.
        QCOMPARE(QFileInfo(folder + QStringLiteral("/.dorvex")).permissions() & 0x0077,
                 QFileDevice::Permissions());
        // A listing shows where the Slack URL goes, not its token.
        QCOMPARE(read.channels.at(1).ShownUrls(), QStringList{QStringLiteral("https://hooks.slack.com/…")});
    }

    // Windows are added, ended and removed one at a time; a window this
    // version cannot read stays in the file through every change, and the
    // channels saved meanwhile do not touch them.
    void maintenanceWindowsChangeOneAtATime()
    {
        const QString folder = DorvexTest::MakeFolder(QStringLiteral("maint"));
        QDir().mkpath(folder + QStringLiteral("/.dorvex"));
        QFile seed(CKRVFolderConfig::PathFor(folder));
        QVERIFY(seed.open(QIODevice::WriteOnly));
        seed.write(R"({"maintenance": [{"id": "future", "repeat": "yearly"}]})");
        seed.close();

        // The file keeps whole seconds.
        const QDateTime now = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
        CKRVMaintWindow once;
        once.id = QStringLiteral("once");
        once.scope = CKRVMaintWindow::Scope::Databases;
        once.databases = {QStringLiteral("PROD")};
        // The window began a minute ago and runs for another hour, so it is running when it is
        // ended at now further down.
        once.from = now.addSecs(-60);
        once.until = now.addSecs(3600);
        CKRVMaintWindow weekly;
        weekly.id = QStringLiteral("weekly");
        weekly.repeat = CKRVMaintWindow::Repeat::Weekly;
        weekly.days = CKRVMaintText::ParseDays(QStringLiteral("Sat,Sun"));
        weekly.at = QTime(2, 0);
        // Saturday and Sunday from 02:00, lasting 7200 s, so each window ends at 04:00 in
        // Europe/Berlin time.
        weekly.durationSecs = 7200;
        weekly.zone = "Europe/Berlin";
        QString error;
        QVERIFY2(CKRVFolderSettings::AddMaintWindow(folder, once, &error), qPrintable(error));
        QVERIFY2(CKRVFolderSettings::AddMaintWindow(folder, weekly, &error), qPrintable(error));
        // A second add with an id that is already stored is refused, and the error says so.
        QVERIFY(!CKRVFolderSettings::AddMaintWindow(folder, weekly, &error));
        QVERIFY2(error.contains(QLatin1String("exists already")), qPrintable(error));
        CKRVMaintWindow broken = weekly;
        broken.id = QStringLiteral("broken");
        // A weekly window with no days set is refused as well.
        broken.days = 0;
        QVERIFY(!CKRVFolderSettings::AddMaintWindow(folder, broken, &error));

        CKRVFolderSettings settings;
        QVERIFY(CKRVFolderSettings::Load(folder, settings));
        QCOMPARE(settings.maintenance.size(), 2);
        settings.labels.insert(QStringLiteral("PROD"), {{QStringLiteral("env"), QStringLiteral("prod")}});
        // A whole-settings Save between window changes; the checks at the end show it kept both
        // the windows and the unreadable entry.
        QVERIFY(settings.Save(folder, &error));

        // Ending is refused for the repeating window and for an id that is not stored; only the
        // one-off window "once" can be ended.
        QVERIFY(!CKRVFolderSettings::EndMaintWindow(folder, QStringLiteral("weekly"), now, &error));
        QVERIFY(!CKRVFolderSettings::EndMaintWindow(folder, QStringLiteral("nosuch"), now, &error));
        QVERIFY2(CKRVFolderSettings::EndMaintWindow(folder, QStringLiteral("once"), now, &error),
                 qPrintable(error));
        QVERIFY(CKRVFolderSettings::Load(folder, settings));
        // An exact match is possible only because now was cut to whole seconds before the windows
        // were made.
        QCOMPARE(settings.maintenance.at(0).until, now);
        // One second after the new end, the window no longer counts as active.
        QVERIFY(!settings.maintenance.at(0).ActiveAt(now.addSecs(1)));

        QVERIFY(CKRVFolderSettings::RemoveMaintWindow(folder, QStringLiteral("weekly"), &error));
        // The window is already gone, so a second removal fails.
        QVERIFY(!CKRVFolderSettings::RemoveMaintWindow(folder, QStringLiteral("weekly"), &error));
        QVERIFY(CKRVFolderSettings::Load(folder, settings));
        // One window is left, "once"; the entry this version cannot read is not in the list, but
        // the raw text still holds it.
        QCOMPARE(settings.maintenance.size(), 1);
        QVERIFY(FileText(folder).contains("yearly"));
        QCOMPARE(settings.labels.value(QStringLiteral("PROD")).value(QStringLiteral("env")),
                 QStringLiteral("prod"));
    }

    void unreadableFileIsNeverOverwritten()
    {
        const QString folder = DorvexTest::MakeFolder(QStringLiteral("broken"));
        QDir().mkpath(folder + QStringLiteral("/.dorvex"));
        QFile seed(CKRVFolderConfig::PathFor(folder));
        QVERIFY(seed.open(QIODevice::WriteOnly));
        // The file is not valid JSON, so it cannot be parsed at all.
        seed.write("{ not json");
        seed.close();
        CKRVFolderSettings settings;
        QString error;
        // Load fails, and its error names folder.json so the user knows which file to repair.
        QVERIFY(!CKRVFolderSettings::Load(folder, settings, &error));
        QVERIFY(error.contains(QLatin1String("folder.json")));
        // Save refuses to write over a file it could not read, and the bytes are checked to be the
        // same as before.
        QVERIFY(!settings.Save(folder, &error));
        QCOMPARE(FileText(folder), QByteArray("{ not json"));
    }

    void anotherProgramsChangeIsSeen()
    {
        const QString folder = DorvexTest::MakeFolder(QStringLiteral("changed"));
        // With no file saved yet, Current gives settings with no channels.
        QVERIFY(CKRVFolderSettings::Current(folder).channels.isEmpty());
        CKRVFolderSettings settings;
        CKRVFolderSettings::Channel hook;
        hook.name = QStringLiteral("hook");
        hook.urls = {QStringLiteral("http://127.0.0.1:1/")};
        settings.channels << hook;
        QVERIFY(settings.Save(folder));
        // The save goes through a separate object, so Current has to notice the file changed; it
        // is polled for up to 10 s.
        QTRY_COMPARE_WITH_TIMEOUT(CKRVFolderSettings::Current(folder).channels.size(), 1, 10000);
    }

    // A window ended within the second it began (a script that adds one
    // and ends it at once) still reads back, over, rather than vanishing
    // from the list while it stays in the file.
    void windowEndedAtOnceStaysReadable()
    {
        const QString folder = DorvexTest::MakeFolder(QStringLiteral("endedatonce"));
        // This time keeps its milliseconds, unlike the whole-second time in the window test above.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        CKRVMaintWindow window;
        window.id = QStringLiteral("abc12345");
        window.from = now;
        window.until = now.addSecs(3600);
        QVERIFY(CKRVFolderSettings::AddMaintWindow(folder, window));
        QString error;
        // The window ends 1 ms after it began, inside the same second, which the file's
        // whole-second times can barely hold.
        QVERIFY2(CKRVFolderSettings::EndMaintWindow(folder, window.id, now.addMSecs(1), &error),
                 qPrintable(error));
        CKRVFolderSettings settings;
        QVERIFY(CKRVFolderSettings::Load(folder, settings));
        // The window is still listed after reloading, and it is not active two seconds later.
        QCOMPARE(settings.maintenance.size(), 1);
        QVERIFY(!settings.maintenance.constFirst().ActiveAt(now.addSecs(2)));
    }

    void labelNames_data()
    {
        QTest::addColumn<QString>("name");
        // A check passes if the message contains this piece, so the message itself can say more.
        QTest::addColumn<QString>("problem"); // a piece of it; empty: accepted
        // clang-format off
        QTest::newRow("plain")            << "team"      << "";
        // A single leading underscore is allowed, but a digit, a dash or an empty name is not.
        QTest::newRow("underscore first") << "_env2"     << "";
        QTest::newRow("digit first")      << "2env"      << "is not one of letters";
        QTest::newRow("dash")             << "on-call"   << "is not one of letters";
        QTest::newRow("empty")            << ""          << "is not one of letters";
        QTest::newRow("database")         << "database"  << "reserved";
        QTest::newRow("host")             << "host"      << "reserved";
        QTest::newRow("alertname")        << "alertname" << "reserved";
        QTest::newRow("role")             << "role"      << "reserved";
        QTest::newRow("reason")           << "reason"    << "reserved";
        // "__name__" is refused as reserved, not for its characters.
        QTest::newRow("double underscore") << "__name__" << "reserved";
        // clang-format on
    }
    void labelNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, problem);
        // An empty result means the name is accepted.
        const QString seen = CKRVFolderSettings::LabelNameProblem(name);
        if (problem.isEmpty())
            QVERIFY2(seen.isEmpty(), qPrintable(seen));
        else
            QVERIFY2(seen.contains(problem), qPrintable(seen));
    }

    void urls_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("accepted");
        // clang-format off
        QTest::newRow("http")      << "http://am1:9093"                     << true;
        QTest::newRow("https")     << "https://hooks.example.org/x?token=1" << true;
        QTest::newRow("ftp")       << "ftp://files.example.org/"            << false;
        QTest::newRow("file")      << "file:///etc/passwd"                  << false;
        QTest::newRow("no host")   << "http:///path"                        << false;
        QTest::newRow("not a URL") << "am1:9093"                            << false;
        // clang-format on
    }
    void urls()
    {
        QFETCH(QString, url);
        QFETCH(bool, accepted);
        // UrlProblem gives an empty string exactly when the URL is accepted.
        QCOMPARE(CKRVFolderSettings::UrlProblem(url).isEmpty(), accepted);
    }
};

DORVEX_TEST_MAIN(TestFolderSettings)
#include "test_folder_settings.moc"
