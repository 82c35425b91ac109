/*
 * Drives the import wizard through its welcome, file, entries, defaults and finish pages with real
 * button presses, then checks what each page shows, the .dvx records written and the names sent by
 * recordsWritten. init runs before every slot and gives it a fresh record folder, routed there
 * through the option handler override. It also writes a fresh four-entry tnsnames.ora and clears
 * TNS_ADMIN and ORACLE_HOME, so the default-file lookup sees only what a test sets. Modal boxes
 * and dialogs are answered by polling helpers, which must be armed before the press that raises
 * them.
 */
#include "WizardTestSupport.h"
#include "support/DorvexTest.h"

#include "core/storage/CKRVCloack.h"
#include "core/storage/CKRVOptionHandler.h"
#include "core/storage/CKRVSettings.h"
#include "gui/dialogs/CKRVDbMailDescr.h"
#include "gui/wizards/CKRVCheckList.h"
#include "gui/wizards/CKRVTnsWizard.h"
#include "gui/wizards/CKRVTnsWizardPage2.h"
#include "gui/wizards/CKRVTnsWizardPage5.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>

#include <sys/stat.h>

using namespace WizardTest;

namespace {

// Four entries in a fixed order: SALES_PROD by service name, ORCL by SID, EVIL whose service name
// holds path separators, and HR with no port; the row numbers and counts asserted below depend on
// exactly this order.
const char kTnsnames[] =
    "SALES_PROD = (DESCRIPTION = (ADDRESS = (HOST = dbsrv01)(PORT = 1521)) (CONNECT_DATA = (SERVICE_NAME = "
    "sales)))\n"
    "ORCL = (DESCRIPTION = (ADDRESS = (HOST = dbsrv02)(PORT = 1521)) (CONNECT_DATA = (SID = orcl)))\n"
    "EVIL = (DESCRIPTION = (ADDRESS = (HOST = dbsrv03)) (CONNECT_DATA = (SERVICE_NAME = ../../evil)))\n"
    "HR = (DESCRIPTION = (ADDRESS = (HOST = dbsrv04)) (CONNECT_DATA = (SID = hr)))\n";

// Returns folder/name even when the file could not be opened, so a failed write only shows up
// later as a missing file or an empty list.
QString WriteFile(const QString &folder, const QString &name, const QByteArray &content)
{
    const QString path = folder + QLatin1Char('/') + name;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
    return path;
}

} // namespace

class TestTnsWizard : public QObject {
    Q_OBJECT
private slots:
    // QTest calls init before each slot, so no test sees records, settings files or tnsnames
    // copies left by another.
    void init();
    void finishWritesTickedEntries();
    void pageChecks();
    void backAndNextKeepTicksUntilFileChanges();
    void unreadableFileGivesEmptyList_data();
    void unreadableFileGivesEmptyList();
    void everyAliasCountsAsMonitored();
    void finishWithNothingTicked();
    void defaultFileFromClientEnvironment();
    void walletForEveryImportedEntry();

private:
    // Walks to the entries page with path typed on the file page.
    void WalkToEntries(CKRVTnsWizard &wizard, const QString &path);
    // The wizard must already be on the defaults page, because both edits are looked up on the
    // current page and used without a check.
    void FillDefaults(CKRVTnsWizard &wizard, const QString &user, const QString &password);

    QString m_folder; // .dvx files
    // m_tnsPath is init's copy of kTnsnames; other files a test writes into m_tnsFolder sit beside
    // it.
    QString m_tnsFolder;
    QString m_tnsPath;
};

void TestTnsWizard::init()
{
    m_folder = DorvexTest::MakeFolder(QStringLiteral("dvx"));
    // ReadRecord and the wizard's own writes then both use this freshly emptied folder.
    CKRVOptionHandler::SetFileLocationOverride(m_folder);
    m_tnsFolder = DorvexTest::MakeFolder(QStringLiteral("tns"));
    m_tnsPath = WriteFile(m_tnsFolder, QStringLiteral("tnsnames.ora"), kTnsnames);
    // Without this, DefaultTnsnamesPath could pick up the machine's own client setup instead of
    // what defaultFileFromClientEnvironment sets.
    qunsetenv("TNS_ADMIN");
    qunsetenv("ORACLE_HOME");
}

void TestTnsWizard::WalkToEntries(CKRVTnsWizard &wizard, const QString &path)
{
    wizard.show();
    QCOMPARE(wizard.currentId(), int(CKRVTnsWizard::WelcomePage));
    Snap(wizard, QStringLiteral("tns1"));
    Press(wizard, QWizard::NextButton);
    auto *edit = wizard.findChild<QLineEdit *>(QStringLiteral("tnsPathEdit"));
    QVERIFY(edit);
    edit->setText(path);
    Snap(wizard, QStringLiteral("tns2"));
    Press(wizard, QWizard::NextButton);
    // Next on the file page loads the typed file, so from here EntryList holds its entries.
    QCOMPARE(wizard.currentId(), int(CKRVTnsWizard::EntriesPage));
}

void TestTnsWizard::FillDefaults(CKRVTnsWizard &wizard, const QString &user, const QString &password)
{
    QWizardPage *page = wizard.currentPage();
    page->findChild<QLineEdit *>(QStringLiteral("userNameEdit"))->setText(user);
    page->findChild<QLineEdit *>(QStringLiteral("passwordEdit"))->setText(password);
}

void TestTnsWizard::finishWritesTickedEntries()
{
    // An existing database on the ORCL alias, stored under the name the
    // entry would get.
    CKRVDvxFile existing;
    existing.dbName = QStringLiteral("ORCL");
    existing.userName = QStringLiteral("old");
    existing.interval = 5;
    // Record file orcl is now taken, so a ticked ORCL entry has to be written under another name
    // (orcl1 below), and this record must stay as it is.
    QCOMPARE(existing.Write(QStringLiteral("orcl")), 0);
    // Mail host and sender are set beforehand; with them present, finishing with a recipient is
    // expected to raise no box, which box.Text() checks below.
    CKRVSettings::WriteText(CKRVSettings::mailHostName, QStringLiteral("smtp.example.com"));
    CKRVSettings::WriteText(CKRVSettings::mailFromEmail, QStringLiteral("dorvex@example.com"));

    CKRVTnsWizard wizard;
    // Attached before the walk so the single emission on Finish is counted.
    QSignalSpy written(&wizard, &CKRVTnsWizard::recordsWritten);
    WalkToEntries(wizard, m_tnsPath);

    CKRVCheckList *list = wizard.EntryList();
    // Columns as asserted: 0 is the record name (service name or SID, lower-cased), 1 the alias
    // lower-cased, 2 the host, and 3 the record already monitoring that database, so row 1 shows
    // orcl from the record above.
    QCOMPARE(list->RowCount(), 4);
    QCOMPARE(list->Text(0, 0), QStringLiteral("sales"));
    QCOMPARE(list->Text(0, 1), QStringLiteral("sales_prod"));
    QCOMPARE(list->Text(0, 2), QStringLiteral("dbsrv01"));
    QCOMPARE(list->Text(1, 3), QStringLiteral("orcl"));
    QVERIFY(list->CheckedRows().isEmpty());
    // Select All leaves the monitored entry alone; ticking it by hand adds it.
    QTest::mouseClick(wizard.findChild<QPushButton *>(QStringLiteral("selectAllButton")), Qt::LeftButton);
    QCOMPARE(list->CheckedRows(), (QList<int>{0, 2, 3}));
    // Row 1 is ORCL; ticking it by hand imports a second record for a database that is already
    // monitored.
    list->SetChecked(1, true);
    Snap(wizard, QStringLiteral("tns3"));
    Press(wizard, QWizard::NextButton);

    // Forty characters are typed, but only the first 32 are kept and cloaked, as the sales
    // password check below shows.
    FillDefaults(wizard, QStringLiteral("scott"), QStringLiteral("0123456789012345678901234567890123456789"));
    wizard.currentPage()->findChild<QSpinBox *>(QStringLiteral("intervalSpin"))->setValue(7);
    // Armed before the click because the recipient dialog is modal; the handler waits until the
    // dialog is the active modal widget, fills in the address and accepts it.
    OnNextDialog<CKRVDbMailDescr>([](CKRVDbMailDescr *dialog) {
        dialog->findChild<QLineEdit *>(QStringLiteral("mailAddressEdit"))
            ->setText(QStringLiteral("dba@example.com"));
        dialog->accept();
    });
    QTest::mouseClick(wizard.currentPage()->findChild<QToolButton *>(QStringLiteral("addRecipientButton")),
                      Qt::LeftButton);
    QCOMPARE(wizard.currentPage()->findChild<QListWidget *>(QStringLiteral("recipientList"))->count(), 1);
    Snap(wizard, QStringLiteral("tns4"));
    Press(wizard, QWizard::NextButton);

    QCOMPARE(wizard.currentId(), int(CKRVTnsWizard::FinishPage));
    // One "name [alias]" line per ticked row, each ended by CRLF; EVIL appears under the name the
    // list showed, not its raw service name.
    QCOMPARE(wizard.FinishPageWidget()->Summary(),
             QStringLiteral("sales [sales_prod]\r\norcl [orcl]\r\n___.._evil [evil]\r\nhr [hr]\r\n"));
    // Makes the written records disabled, so sales.disabled is 1 below.
    wizard.findChild<QCheckBox *>(QStringLiteral("lockMonitoringCheck"))->setChecked(true);
    Snap(wizard, QStringLiteral("tns5"));
    // Created before Finish; if no box shows, Text() stays empty, which is what is expected here.
    BoxAnswer box;
    Press(wizard, QWizard::FinishButton);
    QTRY_VERIFY(!wizard.isVisible());
    QCOMPARE(box.Text(), QString());

    // A service name that would be a path is stored inside the folder,
    // under the name the list showed.
    QCOMPARE(written.count(), 1);
    // ORCL is written as orcl1 because orcl already exists; the other three names equal column 0
    // of the list.
    QCOMPARE(written.first().first().toStringList(),
             (QStringList{QStringLiteral("sales"), QStringLiteral("orcl1"), QStringLiteral("___.._evil"),
                          QStringLiteral("hr")}));
    QDir folder(m_folder);
    QCOMPARE(
        folder.entryList({QStringLiteral("*.dvx")}, QDir::Files, QDir::Name),
        (QStringList{QStringLiteral("___.._evil.dvx"), QStringLiteral("hr.dvx"), QStringLiteral("orcl.dvx"),
                     QStringLiteral("orcl1.dvx"), QStringLiteral("sales.dvx")}));
    QCOMPARE(ReadRecord(QStringLiteral("___.._evil")).dbName, QStringLiteral("evil"));
    // The raw service name, taken as a path relative to the folder, must not have produced a file
    // outside it.
    QVERIFY(!QFile::exists(m_folder + QStringLiteral("/../../evil.dvx")));

    const CKRVDvxFile sales = ReadRecord(QStringLiteral("sales"));
    QCOMPARE(sales.dbName, QStringLiteral("sales_prod"));
    QCOMPARE(sales.serverName, QStringLiteral("dbsrv01"));
    QCOMPARE(sales.userName, QStringLiteral("scott"));
    // The 40 typed characters come back as the cloak of their first 32.
    QCOMPARE(sales.password, CKRVCloack().Cloak(QStringLiteral("01234567890123456789012345678901")));
    QCOMPARE(sales.interval, 7);
    QCOMPARE(sales.disabled, 1);
    QCOMPARE(Addresses(sales), QStringList{QStringLiteral("dba@example.com")});
    QCOMPARE(sales.recipients.first().description, QStringLiteral("dba@example.com"));
    // The existing record keeps its user, and the new orcl1 carries ORCL's host dbsrv02.
    QCOMPARE(ReadRecord(QStringLiteral("orcl")).userName, QStringLiteral("old"));
    QCOMPARE(ReadRecord(QStringLiteral("orcl1")).serverName, QStringLiteral("dbsrv02"));
}

// "Use the Oracle wallet" needs neither user name nor password, and every
// imported entry logs on as "/" with no password stored.
void TestTnsWizard::walletForEveryImportedEntry()
{
    CKRVTnsWizard wizard;
    WalkToEntries(wizard, m_tnsPath);
    wizard.EntryList()->SetChecked(0, true);
    Press(wizard, QWizard::NextButton);
    QCOMPARE(wizard.currentId(), int(CKRVTnsWizard::DefaultsPage));
    // click() toggles the box and sends its signals, which setChecked alone would not do for a
    // clicked handler; the password edit is disabled as a result.
    wizard.currentPage()->findChild<QCheckBox *>(QStringLiteral("walletCheck"))->click();
    QVERIFY(!wizard.currentPage()->findChild<QLineEdit *>(QStringLiteral("passwordEdit"))->isEnabled());
    // Next passes with user and password both empty because the wallet is ticked.
    Press(wizard, QWizard::NextButton);
    QCOMPARE(wizard.currentId(), int(CKRVTnsWizard::FinishPage));
    BoxAnswer box;
    Press(wizard, QWizard::FinishButton);
    QTRY_VERIFY(!wizard.isVisible());
    const CKRVDvxFile sales = ReadRecord(QStringLiteral("sales"));
    QCOMPARE(sales.userName, QStringLiteral("/"));
    QCOMPARE(sales.password, QString());
}

void TestTnsWizard::pageChecks()
{
    CKRVTnsWizard wizard;
    wizard.show();
    wizard.activateWindow();
    // The window must be active for the focus checks below to say which field got the focus back.
    QVERIFY(QTest::qWaitForWindowActive(&wizard));
    Press(wizard, QWizard::NextButton);
    auto *pathEdit = wizard.findChild<QLineEdit *>(QStringLiteral("tnsPathEdit"));
    // A path of only spaces is refused with a box, and the wizard stays on the file page.
    pathEdit->setText(QStringLiteral("  "));
    {
        BoxAnswer box;
        Press(wizard, QWizard::NextButton);
        QTRY_COMPARE(box.Text(), QStringLiteral("Please choose a valid tnsnames.ora to continue"));
        QCOMPARE(wizard.currentId(), int(CKRVTnsWizard::FilePage));
    }
    pathEdit->setText(m_tnsPath);
    Press(wizard, QWizard::NextButton);
    Press(wizard, QWizard::NextButton); // nothing ticked is allowed
    QCOMPARE(wizard.currentId(), int(CKRVTnsWizard::DefaultsPage));

    // Checked in this order, one message at a time; the page stays.
    QWizardPage *page = wizard.currentPage();
    auto *spin = page->findChild<QSpinBox *>(QStringLiteral("intervalSpin"));
    // The interval starts at 15; clearing the spin box's text leaves no valid value, so the
    // interval is the first check to fail.
    QCOMPARE(spin->value(), 15);
    spin->findChild<QLineEdit *>()->clear();
    // Listed in the order the page checks its fields; each message is expected alone, on its own
    // press of Next.
    const struct {
        const char *message;
        const char *focus;
    } steps[] = {
        {"Please enter an integer between 1 and 60.", nullptr},
        {"Please provide a default username", "userNameEdit"},
        {"Please provide a default password for the username", "passwordEdit"},
    };
    for (const auto &step : steps) {
        BoxAnswer box;
        Press(wizard, QWizard::NextButton);
        QTRY_COMPARE(box.Text(), QString::fromLatin1(step.message));
        QCOMPARE(wizard.currentId(), int(CKRVTnsWizard::DefaultsPage));
        // The window's focus widget: the box took the activation away.
        if (step.focus)
            QCOMPARE(wizard.focusWidget()->objectName(), QString::fromLatin1(step.focus));
        // Each pass repairs only the field just reported. First the interval is set to 60, the top
        // of its range. Then "scott" with an empty password satisfies the user check but still
        // fails the password check.
        if (QByteArray(step.message).startsWith("Please enter"))
            spin->setValue(60);
        else
            FillDefaults(wizard, QStringLiteral("scott"), QString());
    }
}

void TestTnsWizard::backAndNextKeepTicksUntilFileChanges()
{
    // A one-entry file, so a reload is obvious from the row count.
    const QString other =
        WriteFile(m_tnsFolder, QStringLiteral("other.ora"),
                  "x = (description = (address = (host = hx)) (connect_data = (sid = sx)))\n");
    CKRVTnsWizard wizard;
    WalkToEntries(wizard, m_tnsPath);
    CKRVCheckList *list = wizard.EntryList();
    // Ticks row 2, the EVIL entry.
    list->SetChecked(2, true);

    Press(wizard, QWizard::BackButton);
    Press(wizard, QWizard::NextButton);
    QCOMPARE(list->RowCount(), 4);
    // Back then Next with the path unchanged keeps both the rows and the tick.
    QCOMPARE(list->CheckedRows(), QList<int>{2});

    Press(wizard, QWizard::BackButton);
    wizard.findChild<QLineEdit *>(QStringLiteral("tnsPathEdit"))->setText(other);
    Press(wizard, QWizard::NextButton);
    // The same list widget is refilled from the other file, so the list pointer stays valid while
    // the old ticks are gone.
    QCOMPARE(list->RowCount(), 1);
    QCOMPARE(list->Text(0, 1), QStringLiteral("x"));
    QVERIFY(list->CheckedRows().isEmpty());
}

void TestTnsWizard::unreadableFileGivesEmptyList_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("message");
    // A path in an existing folder that names no file.
    const QString missing = m_tnsFolder + QStringLiteral("/missing.ora");
    // clang-format off
    QTest::newRow("missing") << missing << missing + QStringLiteral(" was not found.");
    // clang-format on
    // Opening a FIFO would wait for a writer for ever.
    const QString fifo = DorvexTest::MakeFolder(QStringLiteral("fifo")) + QStringLiteral("/tnsnames.ora");
    // Owner-only FIFO; if it cannot be made, the data function fails instead of producing a row.
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    // clang-format off
    QTest::newRow("FIFO") << fifo << fifo + QStringLiteral(" is not a regular file.");
    // clang-format on
}

void TestTnsWizard::unreadableFileGivesEmptyList()
{
    QFETCH(QString, path);
    QFETCH(QString, message);
    CKRVTnsWizard wizard;
    wizard.show();
    Press(wizard, QWizard::NextButton);
    wizard.findChild<QLineEdit *>(QStringLiteral("tnsPathEdit"))->setText(path);
    BoxAnswer box;
    Press(wizard, QWizard::NextButton);
    QTRY_COMPARE(box.Text(), message);
    // After the box the wizard still moves on, now to an empty entries page.
    QCOMPARE(wizard.currentId(), int(CKRVTnsWizard::EntriesPage));
    QCOMPARE(wizard.EntryList()->RowCount(), 0);
    // A busy cursor set while reading must have been restored on the error path too.
    QVERIFY(!QApplication::overrideCursor());
}

// A database stored under the second alias of a list is the same database.
void TestTnsWizard::everyAliasCountsAsMonitored()
{
    CKRVDvxFile existing;
    existing.dbName = QStringLiteral("Sales");
    existing.interval = 5;
    // Stored as "stored sales" with dbName "Sales", while the file's second alias is SALES; the
    // match below holds in spite of the case difference.
    QCOMPARE(existing.Write(QStringLiteral("stored sales")), 0);
    const QString path =
        WriteFile(m_tnsFolder, QStringLiteral("aliases.ora"),
                  "SALES.WORLD,\n  SALES\n  = (DESCRIPTION = (ADDRESS = (HOST = dbsrv01)) "
                  "(CONNECT_DATA = (SERVICE_NAME = sales)))\n"
                  "HR = (DESCRIPTION = (ADDRESS = (HOST = dbsrv04)) (CONNECT_DATA = (SID = hr)))\n");
    CKRVTnsWizard wizard;
    WalkToEntries(wizard, path);
    CKRVCheckList *list = wizard.EntryList();
    QCOMPARE(list->RowCount(), 2);
    // Column 1 shows the first alias, lower-cased.
    QCOMPARE(list->Text(0, 1), QStringLiteral("sales.world"));
    QCOMPARE(list->Text(0, 3), QStringLiteral("stored sales"));
    QCOMPARE(list->Text(1, 3), QString());
    QTest::mouseClick(wizard.findChild<QPushButton *>(QStringLiteral("selectAllButton")), Qt::LeftButton);
    // Select All skips row 0 because it is already monitored, and ticks only HR.
    QCOMPARE(list->CheckedRows(), QList<int>{1});
}

void TestTnsWizard::finishWithNothingTicked()
{
    CKRVTnsWizard wizard;
    QSignalSpy written(&wizard, &CKRVTnsWizard::recordsWritten);
    WalkToEntries(wizard, m_tnsPath);
    // Leaves the entries page with nothing ticked, which is allowed.
    Press(wizard, QWizard::NextButton);
    FillDefaults(wizard, QStringLiteral("scott"), QStringLiteral("tiger"));
    Press(wizard, QWizard::NextButton);
    QCOMPARE(wizard.FinishPageWidget()->Summary(), QString());
    Press(wizard, QWizard::FinishButton);
    // Finish still emits recordsWritten once, with an empty list, and writes no file.
    QCOMPARE(written.count(), 1);
    QVERIFY(written.first().first().toStringList().isEmpty());
    QVERIFY(QDir(m_folder).entryList({QStringLiteral("*.dvx")}, QDir::Files).isEmpty());
}

void TestTnsWizard::defaultFileFromClientEnvironment()
{
    const QString home = DorvexTest::MakeFolder(QStringLiteral("oracle-home"));
    QDir().mkpath(home + QStringLiteral("/network/admin"));
    // The file sits under ORACLE_HOME/network/admin.
    const QString homeFile = WriteFile(home, QStringLiteral("network/admin/tnsnames.ora"), kTnsnames);
    qputenv("ORACLE_HOME", home.toLocal8Bit());
    // A TNS_ADMIN folder that does not exist makes the lookup fall back to the ORACLE_HOME file.
    qputenv("TNS_ADMIN", (m_tnsFolder + QStringLiteral("/nowhere")).toLocal8Bit());
    QCOMPARE(CKRVTnsWizardPage2::DefaultTnsnamesPath(), QDir::toNativeSeparators(homeFile));
    // Once TNS_ADMIN holds a tnsnames.ora, that file wins over the ORACLE_HOME one.
    qputenv("TNS_ADMIN", m_tnsFolder.toLocal8Bit());
    QCOMPARE(CKRVTnsWizardPage2::DefaultTnsnamesPath(), QDir::toNativeSeparators(m_tnsPath));

    CKRVTnsWizard wizard;
    wizard.show();
    Press(wizard, QWizard::NextButton);
    // The file page starts with the default path already filled in, using native separators.
    QCOMPARE(wizard.findChild<QLineEdit *>(QStringLiteral("tnsPathEdit"))->text(),
             QDir::toNativeSeparators(m_tnsPath));
}

DORVEX_TEST_GUI_MAIN(TestTnsWizard)
#include "TestTnsWizard.moc"
