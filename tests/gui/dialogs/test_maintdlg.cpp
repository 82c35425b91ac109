// The maintenance dialogs on real widgets: a new window for the selected
// database, its host or the folder, stored in a folder of the test's own;
// the fields it refuses; and the list of windows with New, Remove and End.

#include "DialogDriver.h"
#include "core/folder/CKRVFolderConfig.h"
#include "core/folder/CKRVFolderSettings.h"
#include "gui/dialogs/CKRVMaintDlg.h"
#include "support/DorvexTest.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QTreeWidget>

using DialogDriver::Child;

namespace {

// Reads the folder's settings from disk on each call, so every check sees what the dialog actually
// wrote rather than anything it holds in memory. The result of Load is not checked: if it fails,
// the list of a default-constructed CKRVFolderSettings is returned.
QList<CKRVMaintWindow> Stored(const QString &folder)
{
    CKRVFolderSettings settings;
    CKRVFolderSettings::Load(folder, settings);
    return settings.maintenance;
}

// Builds a window whose start and end are offsets in seconds from one shared UTC instant, so its
// length is exactly untilSecs minus fromSecs; for example (-600, 3000) began ten minutes ago and
// ends in fifty, so it is in force now. The repeat is left at its default, which the list test
// treats as one-off, and the author is a fixed text that the list test expects in its author
// column.
CKRVMaintWindow OnceFromNow(qint64 fromSecs, qint64 untilSecs)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    CKRVMaintWindow window;
    window.id = CKRVMaintWindow::NewId();
    window.from = now.addSecs(fromSecs);
    window.until = now.addSecs(untilSecs);
    window.author = QStringLiteral("oracle@dbhost09");
    return window;
}

} // namespace

// Every test works in a folder of its own, made fresh by init, so windows stored by one row or
// test never show up in another.
class TestMaintDlg : public QObject {
    Q_OBJECT

    QString m_folder;

private slots:
    // QtTest calls init before each test and before each data row, so each row of newWindow starts
    // with an empty folder and can expect exactly one stored window.
    void init() { m_folder = DorvexTest::MakeFolder(QStringLiteral("dvx")); }

    // The dialog opened on database PROD of host dbhost09, filled in as a
    // user would: what OK stores, or what it refuses (nothing stored then).
    // amount and unit: the count and unit (0 minutes, 1 hours, 2 days) of
    // the time from now or of a weekly or monthly window.
    void newWindow_data()
    {
        // scope names the radio to click, when is an index into whenCombo, until is a wall-clock
        // time in "yyyy-MM-dd HH:mm", days is a comma list of day labels, an empty refusal means
        // OK must be accepted, and stored is a JSON object whose keys must all appear with equal
        // values in the stored window.
        QTest::addColumn<QString>("scope");
        QTest::addColumn<int>("when");
        QTest::addColumn<int>("amount");
        QTest::addColumn<int>("unit");
        QTest::addColumn<QString>("until");
        QTest::addColumn<QString>("days");
        QTest::addColumn<int>("monthDay");
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("stored");
        // The dialog's enum values serve directly as indices of whenCombo, so these rows rely on
        // the combo listing its choices in that order.
        const int forTime = CKRVMaintDlg::ForDuration;
        const int until = CKRVMaintDlg::UntilTime;
        const int weekly = CKRVMaintDlg::Weekly;
        const int monthly = CKRVMaintDlg::Monthly;
        // clang-format off
        QTest::newRow("database for 90 minutes") << "database" << forTime << 90 << 0 << "" << "" << 0 << "" << "" << R"j({"scope":"databases","databases":["PROD"],"repeat":"once"})j";
        // 18:00 wall-clock in Europe/Berlin, which is UTC+1 on that date, is stored as 17:00 UTC.
        QTest::newRow("host until a time")       << "host"     << until   << 0  << 0 << "2031-03-01 18:00" << "" << 0 << "Europe/Berlin" << "" << R"j({"scope":"host","host":"dbhost09","until":"2031-03-01T17:00:00Z"})j";
        // Two hours (amount 2, unit 1) are stored as 7200 seconds, and "at" is 02:00 because the
        // test sets that time for every weekly row.
        QTest::newRow("folder every weekend")    << "all"      << weekly  << 2  << 1 << "" << "Sat,Sun" << 0 << "Europe/Berlin" << "" << R"j({"scope":"all","repeat":"weekly","days":"Sat,Sun","at":"02:00","durationSeconds":7200,"zone":"Europe/Berlin"})j";
        // Day 31 is accepted even though some months are shorter; 90 minutes become 5400 seconds.
        QTest::newRow("month's last day")        << "database" << monthly << 90 << 0 << "" << "" << 31 << "UTC" << "" << R"j({"repeat":"monthly","monthDay":31,"durationSeconds":5400,"zone":"UTC"})j";
        // An empty days text splits into one empty label that matches no check box, so no day is
        // ticked and OK is refused.
        QTest::newRow("no day of the week")      << "all"      << weekly  << 1  << 1 << "" << "" << 0 << "UTC" << "Choose one or more days of the week." << "";
        QTest::newRow("a time passed")           << "all"      << until   << 0  << 0 << "2020-01-01 00:00" << "" << 0 << "UTC" << "2020-01-01 00:00 has passed already." << "";
        QTest::newRow("unknown zone")            << "all"      << until   << 0  << 0 << "2031-03-01 18:00" << "" << 0 << "Mars/Olympus" << "Unknown time zone 'Mars/Olympus'" << "";
        // Eight days (unit 2) is one day over the weekly limit that the refusal names.
        QTest::newRow("a week and a day")        << "all"      << weekly  << 8  << 2 << "" << "Mon" << 0 << "UTC" << "A weekly window lasts at most 7 days." << "";
        // clang-format on
    }
    void newWindow()
    {
        QFETCH(QString, scope);
        QFETCH(int, when);
        QFETCH(int, amount);
        QFETCH(int, unit);
        QFETCH(QString, until);
        QFETCH(QString, days);
        QFETCH(int, monthDay);
        QFETCH(QString, zone);
        QFETCH(QString, refusal);
        QFETCH(QString, stored);

        // Each row builds its own dialog on the folder that init made for it, with PROD as the
        // selected database and dbhost09 as its host, so the scope radios have a database and a
        // host to offer.
        CKRVMaintDlg dialog(m_folder, QStringLiteral("PROD"), QStringLiteral("dbhost09"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The selected database is the default.
        QVERIFY(Child<QRadioButton>(&dialog, "scopeDatabaseRadio")->isChecked());
        // Maps the scope column to a radio's object name; any value other than "database" or
        // "host" selects the whole folder.
        const QString radio = scope == "database" ? "scopeDatabaseRadio"
                              : scope == "host"   ? "scopeHostRadio"
                                                  : "scopeAllRadio";
        // The click lands at (5, 5), on the radio's indicator, so it toggles the radio the way a
        // user's click would.
        QTest::mouseClick(Child<QRadioButton>(&dialog, radio.toLatin1().constData()), Qt::LeftButton,
                          Qt::KeyboardModifiers(), QPoint(5, 5));
        Child<QComboBox>(&dialog, "whenCombo")->setCurrentIndex(when);
        auto *zoneCombo = Child<QComboBox>(&dialog, "zoneCombo");
        // The zone combo is enabled only for modes other than a duration from now.
        QCOMPARE(zoneCombo->isEnabled(), when != CKRVMaintDlg::ForDuration);
        if (!zone.isEmpty()) {
            // The zone is typed into the combo's line edit, and the compare shows the combo keeps
            // even an unknown name such as Mars/Olympus, so that row is refused only when OK is
            // pressed.
            DialogDriver::Type(zoneCombo->lineEdit(), zone);
            QCOMPARE(zoneCombo->currentText(), zone);
        }
        if (when == CKRVMaintDlg::ForDuration) {
            Child<QSpinBox>(&dialog, "forSpin")->setValue(amount);
            Child<QComboBox>(&dialog, "forUnitCombo")->setCurrentIndex(unit);
        } else if (when == CKRVMaintDlg::UntilTime) {
            // fromString with no zone gives a local QDateTime; the expected UTC instant in the
            // host row follows from these wall-clock fields together with the zone typed above.
            Child<QDateTimeEdit>(&dialog, "untilEdit")
                ->setDateTime(QDateTime::fromString(until, QStringLiteral("yyyy-MM-dd HH:mm")));
        } else {
            // The seven day boxes are found by name, and each one whose label appears in the comma
            // list is ticked; for example "Sat,Sun" ticks just the two with those labels.
            for (int day = 1; day <= 7; ++day) {
                auto *check = Child<QCheckBox>(&dialog, qPrintable(QStringLiteral("dayCheck%1").arg(day)));
                if (days.split(',').contains(check->text()))
                    QTest::mouseClick(check, Qt::LeftButton, Qt::KeyboardModifiers(), QPoint(5, 5));
            }
            // Only the monthly row gives a day of the month, so weekly rows leave the spin box as
            // it is.
            if (monthDay > 0)
                Child<QSpinBox>(&dialog, "monthDaySpin")->setValue(monthDay);
            Child<QSpinBox>(&dialog, "durationSpin")->setValue(amount);
            Child<QComboBox>(&dialog, "durationUnitCombo")->setCurrentIndex(unit);
            // 23:00 for the monthly row and 02:00 for weekly rows; the weekly expectation
            // "at":"02:00" depends on the second value.
            Child<QTimeEdit>(&dialog, "atEdit")->setTime(monthDay > 0 ? QTime(23, 0) : QTime(2, 0));
        }
        // A comment is typed in every row, so the accepted rows can check that it reaches the
        // stored window.
        DialogDriver::Type(Child<QLineEdit>(&dialog, "commentEdit"), QStringLiteral("quarterly patch"));

        // The second argument is true exactly when the row expects a refusal, and the returned
        // text is matched against it.
        const QString message = DialogDriver::PressOk(dialog, !refusal.isEmpty());
        if (!refusal.isEmpty()) {
            QVERIFY2(message.contains(refusal), qPrintable(message));
            // A refused OK keeps the dialog open and must leave the folder's file without any
            // window.
            QVERIFY(dialog.isVisible());
            QCOMPARE(Stored(m_folder).size(), 0);
            return;
        }
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        const QList<CKRVMaintWindow> windows = Stored(m_folder);
        QCOMPARE(windows.size(), 1);
        const CKRVMaintWindow &window = windows.constFirst();
        // The stored window carries the id the dialog created, not a fresh one made on saving.
        QCOMPARE(window.id, dialog.Window().id);
        QCOMPARE(window.comment, QStringLiteral("quarterly patch"));
        // The author comes from CKRVMaintText::Author, not from anything typed into the dialog.
        QCOMPARE(window.author, CKRVMaintText::Author());
        const QJsonObject json = window.ToJson();
        // Only the keys named in the row are compared, so other keys that ToJson writes never fail
        // a row; on a mismatch the whole stored JSON is printed in compact form.
        const QJsonObject expected = QJsonDocument::fromJson(stored.toUtf8()).object();
        // A malformed expectation would parse to an empty object and let the loop below pass
        // without checking anything, so that case fails here.
        QVERIFY(!expected.isEmpty());
        for (auto it = expected.begin(); it != expected.end(); ++it)
            QVERIFY2(json.value(it.key()) == it.value(),
                     qPrintable(QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact))));
        if (when == CKRVMaintDlg::ForDuration) {
            // A window for a duration starts at the moment OK is pressed, so its length is exactly
            // the minutes times 60 and it is already in force.
            QCOMPARE(window.from.secsTo(window.until), qint64(amount) * 60);
            QVERIFY(window.ActiveAt(QDateTime::currentDateTimeUtc()));
        }
    }

    // Without a selected database the window is for the whole folder, and
    // the database and host choices are not offered.
    void withoutSelectionCoversTheFolder()
    {
        // With no database and no host, only the whole-folder scope remains.
        CKRVMaintDlg dialog(m_folder, QString(), QString());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(!Child<QRadioButton>(&dialog, "scopeDatabaseRadio")->isVisible());
        QVERIFY(!Child<QRadioButton>(&dialog, "scopeHostRadio")->isVisible());
        QVERIFY(Child<QRadioButton>(&dialog, "scopeAllRadio")->isChecked());
        DialogDriver::PressOk(dialog, false);
        const QList<CKRVMaintWindow> windows = Stored(m_folder);
        QCOMPARE(windows.size(), 1);
        // The dialog's defaults alone must give an acceptable window, since nothing is filled in
        // before OK.
        QCOMPARE(windows.constFirst().scope, CKRVMaintWindow::Scope::All);
        // An hour from now by default.
        QCOMPARE(windows.constFirst().from.secsTo(windows.constFirst().until), 3600);
    }

    // A folder whose settings cannot be written: the window is not taken
    // for stored, and the dialog stays open with the reason.
    void storeFailureIsShown()
    {
        // The settings file stays blocked for the whole test, so storing at OK fails.
        DialogDriver::BlockedSettingsFile blocked(CKRVFolderConfig::PathFor(m_folder));
        // A database is given without a host, which is enough for the dialog to open and try to
        // store.
        CKRVMaintDlg dialog(m_folder, QStringLiteral("PROD"), QString());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QString message = DialogDriver::PressOk(dialog, true);
        QVERIFY2(message.startsWith(QLatin1String("The maintenance window could not be stored: ")),
                 qPrintable(message));
        // The dialog does not close after the failed store, so the user can try again.
        QVERIFY(dialog.isVisible());
    }

    // The list: a row per window with what it covers, when, and whether it
    // is in force; End only for a one-off window in force; Remove and New
    // change the folder's file and the rows follow.
    void listRemovesEndsAndAdds()
    {
        // Started ten minutes ago and lasting an hour in total, so it is in force and shows "yes".
        CKRVMaintWindow active = OnceFromNow(-600, 3000);
        active.scope = CKRVMaintWindow::Scope::Databases;
        active.databases = {QStringLiteral("PROD")};
        active.comment = QStringLiteral("kernel patch");
        // Starts in a day and lasts 3600 seconds, so its row shows "no".
        CKRVMaintWindow later = OnceFromNow(86400, 90000);
        // Start and end are the same instant; the weekly fields that follow decide the schedule
        // text.
        CKRVMaintWindow weekly = OnceFromNow(0, 0);
        weekly.repeat = CKRVMaintWindow::Repeat::Weekly;
        weekly.days = CKRVMaintText::ParseDays(QStringLiteral("Sun"));
        weekly.at = QTime(3, 0);
        // 1800 seconds appear in the schedule column as "30m".
        weekly.durationSecs = 1800;
        weekly.zone = "UTC";
        // The rows below are expected in the order these windows are added: active, later, weekly.
        for (const CKRVMaintWindow &window : {active, later, weekly})
            QVERIFY(CKRVFolderSettings::AddMaintWindow(m_folder, window));

        CKRVMaintListDlg dialog(m_folder, QStringLiteral("PROD"), QStringLiteral("dbhost09"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *list = Child<QTreeWidget>(&dialog, "maintenanceList");
        auto *remove = Child<QPushButton>(&dialog, "removeButton");
        auto *end = Child<QPushButton>(&dialog, "endButton");
        QCOMPARE(list->topLevelItemCount(), 3);
        // Collects every column of one row, from 0 up to ColCount, so whole rows can be compared
        // at once.
        const auto row = [list](int index) {
            QStringList texts;
            for (int column = 0; column < CKRVMaintListDlg::ColCount; ++column)
                texts << list->topLevelItem(index)->text(column);
            return texts;
        };
        // Start and end are shown in local time to the minute, which is why the expected texts are
        // built the same way.
        const QString start = active.from.toLocalTime().toString("yyyy-MM-dd HH:mm");
        const QString stop = active.until.toLocalTime().toString("yyyy-MM-dd HH:mm");
        // The column order is id, scope, schedule, start, end, comment, author and in-force.
        QCOMPARE(row(0), (QStringList{active.id, "database PROD", active.ScheduleText(), start, stop,
                                      "kernel patch", "oracle@dbhost09", "yes"}));
        QCOMPARE(row(1).at(CKRVMaintListDlg::ColActive), QStringLiteral("no"));
        QCOMPARE(row(2).at(CKRVMaintListDlg::ColSchedule), QStringLiteral("Sun at 03:00 for 30m (UTC)"));
        // With nothing selected, neither Remove nor End can be used.
        QVERIFY(!remove->isEnabled() && !end->isEnabled());

        // End is for a one-off window in force only.
        list->topLevelItem(2)->setSelected(true);
        // A weekly window can be removed but not ended.
        QVERIFY(remove->isEnabled() && !end->isEnabled());
        list->clearSelection();
        list->topLevelItem(1)->setSelected(true);
        // A one-off window that is not yet in force cannot be ended either.
        QVERIFY(!end->isEnabled());
        list->clearSelection();
        list->topLevelItem(0)->setSelected(true);
        QVERIFY(end->isEnabled());
        QTest::mouseClick(end, Qt::LeftButton);
        // End writes a change to the file, and after the reload the stored window is no longer in
        // force at the present moment.
        QCOMPARE(row(0).at(CKRVMaintListDlg::ColActive), QStringLiteral("no"));
        QVERIFY(!Stored(m_folder).constFirst().ActiveAt(QDateTime::currentDateTimeUtc()));

        // The selection outlives the reload; Remove takes the selected one.
        QVERIFY(list->topLevelItem(0)->isSelected());
        list->clearSelection();
        // Row 1 is the window set for tomorrow; after Remove the weekly window moves to second
        // place in the file.
        list->topLevelItem(1)->setSelected(true);
        QTest::mouseClick(remove, Qt::LeftButton);
        QCOMPARE(list->topLevelItemCount(), 2);
        QCOMPARE(Stored(m_folder).size(), 2);
        QCOMPARE(Stored(m_folder).at(1).id, weekly.id);

        // New opens the dialog for the same database.
        DialogDriver::WhenModal<CKRVMaintDlg>([](CKRVMaintDlg *added) {
            // The new dialog opens for the database the list was opened on, with that database's
            // scope preselected.
            QVERIFY(Child<QRadioButton>(added, "scopeDatabaseRadio")->isChecked());
            // Pressing OK at once accepts the defaults, an hour from now.
            Child<QPushButton>(added, "okButton")->click();
        });
        // The handler above is registered before this click because the click blocks in the new
        // dialog's own event loop.
        QTest::mouseClick(Child<QPushButton>(&dialog, "newButton"), Qt::LeftButton);
        // The added window comes last and is in force at once, because the default starts now.
        QCOMPARE(list->topLevelItemCount(), 3);
        QCOMPARE(row(2).at(CKRVMaintListDlg::ColScope), QStringLiteral("database PROD"));
        QCOMPARE(row(2).at(CKRVMaintListDlg::ColActive), QStringLiteral("yes"));

        // A window another program removed meanwhile: Remove says so.
        QVERIFY(CKRVFolderSettings::RemoveMaintWindow(m_folder, weekly.id));
        list->clearSelection();
        list->topLevelItem(1)->setSelected(true);
        QTest::mouseClick(remove, Qt::LeftButton);
        auto *error = Child<QLabel>(&dialog, "maintenanceErrorLabel");
        // The failure appears in the dialog's error label rather than in a message box.
        QVERIFY(error->isVisible());
        QVERIFY2(error->text().contains(QLatin1String("there is no maintenance window")),
                 qPrintable(error->text()));
        // The list reloads from the file anyway: the weekly row is gone, leaving the ended window
        // and the new one.
        QCOMPARE(list->topLevelItemCount(), 2);
    }
};

// Expands to the test program's main function for this class.
DORVEX_TEST_GUI_MAIN(TestMaintDlg)
#include "test_maintdlg.moc"
