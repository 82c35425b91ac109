/*
 * Drives the database properties sheet (CKRVDbOptions) through its widgets the way a user would,
 * and checks what ends up in the record folder after OK or Cancel. Each test follows the same
 * steps. It seeds .dvx records with WriteFixture, then opens a sheet either empty (a new database)
 * or after LoadDatabase. It types and clicks through DialogDriver, presses OK with PressOk, and
 * reads the result back with ReadBack or lists the folder with DvxFiles. Before every test, init
 * clears the shared settings and points the record folder at the one DorvexTest::UseRecordFolder
 * returns. Data-driven tests pair each _data method with the slot of the same name through QTest
 * columns.
 */
#include "DialogDriver.h"
#include "core/folder/CKRVFolderSettings.h"
#include "core/storage/CKRVCloack.h"
#include "core/storage/CKRVDvxFile.h"
#include "core/storage/CKRVSettings.h"
#include "gui/dialogs/CKRVDbMail.h"
#include "gui/dialogs/CKRVDbOptions.h"
#include "gui/dialogs/CKRVDbProperties.h"
#include "gui/dialogs/CKRVIntervalSpin.h"
#include "support/DorvexTest.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>

namespace {

using DialogDriver::Child;
using DialogDriver::PressOk;
using DialogDriver::Type;

// Not what Cloak() produces (lower case, odd length): a re-cloak would show.
const char *const kStoredPassword = "a1af06805826988ecb9ff7cb1da3a71";

// Default field values for a seeded record, which tests override one at a time. Other tests depend
// on these defaults: editAndCopyChooseTheFile expects user "system", server "dbhost01" and
// interval text "5", and it reads back dbName "ORCL" even from a file named ORCL1.
struct Fixture {
    QString dbName = QStringLiteral("ORCL");
    QString userName = QStringLiteral("system");
    QString serverName = QStringLiteral("dbhost01");
    int interval = 5;
    // 0 is the not-disabled state; the sheet's disabled check box and CKRVDvxFile::ToggleDisabled
    // both turn it into 1.
    int disabled = 0;
    // Each address becomes one recipient entry in WriteFixture; an entry holding several addresses
    // separated by "; " stays a single recipient.
    QStringList recipients;
};

// The file is placed by CKRVDvxFile::PathFor(description), so the description, not dbName, decides
// the file name. A failed QCOMPARE here marks the test failed but returns only from this helper,
// so the calling test keeps running.
void WriteFixture(const QString &description, const Fixture &f = Fixture())
{
    CKRVDvxFile record;
    record.dbName = f.dbName;
    record.userName = f.userName;
    record.serverName = f.serverName;
    // The constant goes in as already-stored text, not through CKRVCloack. Tests can then check
    // byte for byte whether OK rewrote the password.
    record.password = QLatin1String(kStoredPassword);
    record.interval = f.interval;
    record.disabled = f.disabled;
    for (const QString &address : f.recipients)
        record.recipients.append({address, QStringLiteral("descr of ") + address, 1});
    QCOMPARE(record.Write(CKRVDvxFile::PathFor(description)), 0);
}

// Reads the record whose file belongs to description. On a failed Read it only warns and returns
// the record as Read left it, so the mismatch shows up in the caller's field comparisons.
CKRVDvxFile ReadBack(const QString &description)
{
    CKRVDvxFile record;
    if (record.Read(CKRVDvxFile::PathFor(description)) != 0)
        qWarning("could not read back %s", qPrintable(description));
    return record;
}

// Returns bare file names matching *.dvx, sorted by name, so comparisons with lists such as
// {"ORCL.dvx"} do not depend on directory order. Tests count these names to tell whether OK
// created a new file or rewrote an existing one.
QStringList DvxFiles(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.dvx")}, QDir::Files, QDir::Name);
}

} // namespace

class TestDbProperties : public QObject {
    Q_OBJECT

private:
    // Record folder path set in init for each test; used to list .dvx files and to save and load
    // the folder settings in labelsField.
    QString m_folder;

private slots:
    void init()
    {
        // Without this, settings written by one test (such as the mail host in
        // recipientsEditedOnTheirTab) would still be there in the next.
        CKRVSettings::Open()->clear();
        m_folder = DorvexTest::UseRecordFolder(QStringLiteral("dvx"));
    }

    // Each row gives the descriptions already on disk, the name typed into the database name
    // field, and the description the sheet must choose. For example, typing ORCL with ORCL and
    // ORCL1 taken tries ORCL1 and then ORCL2. With only ORCL1 taken, plain ORCL is free and is
    // used unnumbered.
    void addNumbersTakenNames_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("typedName");
        QTest::addColumn<QString>("expectedDescription");

        // clang-format off
        QTest::newRow("empty folder")                << QStringList()                      << "ORCL"                                    << "ORCL";
        QTest::newRow("name and first number taken") << QStringList{"ORCL", "ORCL1"}       << "ORCL"                                    << "ORCL2";
        QTest::newRow("only a numbered name taken")  << QStringList{"ORCL1"}               << "ORCL"                                    << "ORCL";
        // A connect identifier that is no usable file name gets a
        // description made from it; the identifier itself is stored whole.
        QTest::newRow("easy connect")                << QStringList()                      << "dbhost09:1521/hrpdb"                     << "dbhost09_1521_hrpdb";
        // The number is appended after the characters are replaced: dbhost09:1521/hrpdb maps to
        // dbhost09_1521_hrpdb, which is taken, so the result is dbhost09_1521_hrpdb1.
        QTest::newRow("easy connect, name taken")    << QStringList{"dbhost09_1521_hrpdb"} << "dbhost09:1521/hrpdb"                     << "dbhost09_1521_hrpdb1";
        // Dots inside the host name survive here, while the rows below expect a ".dvx" ending and
        // a name made only of dots to have those dots turned into underscores.
        QTest::newRow("long easy connect")           << QStringList()                      << "dbhost01.corp.example.com:1521/ORCLPDB1" << "dbhost01.corp.example.com_1521_ORCLPDB1";
        QTest::newRow("dvx ending")                  << QStringList()                      << "ORCL.dvx"                                << "ORCL_dvx";
        QTest::newRow("backslash")                   << QStringList()                      << "a\\b"                                    << "a_b";
        QTest::newRow("dots only")                   << QStringList()                      << ".."                                      << "__";
        // clang-format on
    }

    // Seeds the existing files and fills every first-page field of an empty sheet, whose title
    // marks it as a new database. It ticks disabled and presses OK. The checks: exactly one file
    // was added, it carries the expected description, and it holds the typed name whole, a
    // password that uncloaks to the typed one, interval 15, disabled 1 and no recipients.
    void addNumbersTakenNames()
    {
        QFETCH(QStringList, existing);
        QFETCH(QString, typedName);
        QFETCH(QString, expectedDescription);
        for (const QString &description : existing)
            WriteFixture(description);

        CKRVDbOptions sheet(QStringLiteral("Database properties"));
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        QCOMPARE(sheet.windowTitle(), QStringLiteral("Database properties for new database"));
        Type(Child<QLineEdit>(&sheet, "dbNameEdit"), typedName);
        Type(Child<QLineEdit>(&sheet, "serverNameEdit"), QStringLiteral("srv"));
        Type(Child<QLineEdit>(&sheet, "userNameEdit"), QStringLiteral("scott"));
        Type(Child<QLineEdit>(&sheet, "passwordEdit"), QStringLiteral("tiger"));
        Type(Child<CKRVIntervalSpin>(&sheet, "intervalSpin"), QStringLiteral("15"));
        auto *disabled = Child<QCheckBox>(&sheet, "disabledCheck");
        // The click lands 6 pixels from the left edge at half height, not at the widget's centre.
        QTest::mouseClick(disabled, Qt::LeftButton, {}, QPoint(6, disabled->height() / 2));
        // An empty return means OK went through with no message. Calls that pass true are the ones
        // expecting a refusal text, and they get that text back.
        QCOMPARE(PressOk(sheet, false), QString());

        QCOMPARE(sheet.result(), int(QDialog::Accepted));
        QCOMPARE(sheet.PropertiesPage()->GetDescription(), expectedDescription);
        // Exactly one more file means no existing record was overwritten under the new
        // description.
        QCOMPARE(DvxFiles(m_folder).size(), existing.size() + 1);
        const CKRVDvxFile record = ReadBack(expectedDescription);
        QCOMPARE(record.dbName, typedName);
        QCOMPARE(record.serverName, QStringLiteral("srv"));
        QCOMPARE(record.userName, QStringLiteral("scott"));
        // The password is stored cloaked; uncloaking the stored text must give back what was
        // typed.
        QCOMPARE(CKRVCloack().UncloakTrimmed(record.password, true), QStringLiteral("tiger"));
        QCOMPARE(record.interval, 15);
        QCOMPARE(record.disabled, 1);
        QVERIFY(record.recipients.isEmpty());
    }

    // Worked rows follow. Copying ORCL1 without a rename builds on the source description ORCL1,
    // which is taken, so the result is ORCL11 rather than ORCL2. A copy renamed to TEST uses TEST,
    // or TEST1 when TEST exists. An edit keeps writing to ORCL1 even when renamed onto the taken
    // TEST.
    void editAndCopyChooseTheFile_data()
    {
        QTest::addColumn<bool>("copyMode");
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("newDbName"); // empty: left as loaded
        QTest::addColumn<QString>("expectedDescription");

        // clang-format off
        QTest::newRow("copy keeps name: number appended to the description") << true  << QStringList{"ORCL1"}         << "ORCL1" << ""     << "ORCL11";
        QTest::newRow("copy renamed")                                        << true  << QStringList{"ORCL"}          << "ORCL"  << "TEST" << "TEST";
        QTest::newRow("copy renamed onto a taken name")                      << true  << QStringList{"ORCL", "TEST"}  << "ORCL"  << "TEST" << "TEST1";
        QTest::newRow("edit renamed keeps its file")                         << false << QStringList{"ORCL1", "TEST"} << "ORCL1" << "TEST" << "ORCL1";
        // clang-format on
    }

    // Captures the source file's bytes, then loads the source in edit or copy mode and checks that
    // the fields show the fixture values. It optionally renames the database and presses OK. Then
    // it checks the chosen description, the stored name, the file count and, for copies, that the
    // source file is unchanged.
    void editAndCopyChooseTheFile()
    {
        QFETCH(bool, copyMode);
        QFETCH(QStringList, existing);
        QFETCH(QString, source);
        QFETCH(QString, newDbName);
        QFETCH(QString, expectedDescription);
        for (const QString &description : existing)
            WriteFixture(description);
        // The bytes are read before the sheet opens so the copy case can prove afterwards that the
        // original file was not rewritten.
        QFile sourceFile(CKRVDvxFile::PathFor(source));
        QVERIFY(sourceFile.open(QIODevice::ReadOnly));
        const QByteArray sourceBytes = sourceFile.readAll();
        sourceFile.close();

        CKRVDbOptions sheet(QStringLiteral("Database properties"));
        // LoadDatabase returns 0 on success. Its second argument selects copy mode, and the window
        // title then names the source description.
        QCOMPARE(sheet.PropertiesPage()->LoadDatabase(source, copyMode), 0);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        QCOMPARE(sheet.windowTitle(), QStringLiteral("Database properties for ") + source);
        QCOMPARE(Child<QLineEdit>(&sheet, "userNameEdit")->text(), QStringLiteral("system"));
        QCOMPARE(Child<QLineEdit>(&sheet, "serverNameEdit")->text(), QStringLiteral("dbhost01"));
        QCOMPARE(Child<CKRVIntervalSpin>(&sheet, "intervalSpin")->text(), QStringLiteral("5"));
        if (!newDbName.isEmpty())
            Type(Child<QLineEdit>(&sheet, "dbNameEdit"), newDbName);
        QCOMPARE(PressOk(sheet, false), QString());

        QCOMPARE(sheet.PropertiesPage()->GetDescription(), expectedDescription);
        // The fixture's dbName is ORCL whatever the description, so an unrenamed load reads back
        // ORCL even from the file ORCL1.
        const QString expectedName = newDbName.isEmpty() ? QStringLiteral("ORCL") : newDbName;
        QCOMPARE(ReadBack(expectedDescription).dbName, expectedName);
        // An edit writes into the file it loaded, so the count stays the same; only a copy adds
        // one file.
        QCOMPARE(DvxFiles(m_folder).size(), existing.size() + (copyMode ? 1 : 0));
        if (copyMode) {
            QVERIFY(sourceFile.open(QIODevice::ReadOnly));
            QCOMPARE(sourceFile.readAll(), sourceBytes);
        }
    }

    // Worked rows follow. Leaving the field of a loaded record untouched keeps the stored text as
    // it was. A typed 40-character password is stored as its first 32 characters. A new database
    // stores whatever was typed.
    void passwordRules_data()
    {
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<QString>("typed");         // empty: field left untouched
        QTest::addColumn<QString>("expectedPlain"); // empty: stored text kept byte for byte

        // clang-format off
        QTest::newRow("edit, untouched")               << true  << ""                                         << "";
        QTest::newRow("edit, changed")                 << true  << "newsecret"                                << "newsecret";
        QTest::newRow("edit, 40 characters cut to 32") << true  << "abcdefghijklmnopqrstuvwxyz0123456789ABCD" << "abcdefghijklmnopqrstuvwxyz012345";
        QTest::newRow("new, typed")                    << false << "s3cret"                                   << "s3cret";
        // clang-format on
    }

    // Opens a loaded or a new sheet and checks that the password field starts empty, masked, and
    // with a placeholder only when a password is stored. It then optionally types a password,
    // presses OK and inspects the password saved in the ORCL record.
    void passwordRules()
    {
        QFETCH(bool, loaded);
        QFETCH(QString, typed);
        QFETCH(QString, expectedPlain);
        CKRVDbOptions sheet(QStringLiteral("Database properties"));
        if (loaded) {
            WriteFixture(QStringLiteral("ORCL"));
            // The return of LoadDatabase is not checked in this test.
            sheet.PropertiesPage()->LoadDatabase(QStringLiteral("ORCL"), false);
        }
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        auto *password = Child<QLineEdit>(&sheet, "passwordEdit");
        // The stored (cloaked) text never sits in the field, so it can be
        // neither shown nor copied out; a placeholder says one is stored.
        QVERIFY(password->text().isEmpty());
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        QCOMPARE(password->placeholderText().isEmpty(), !loaded);
        if (!loaded) {
            // A new sheet needs a database name and user name before OK is accepted. Typing ORCL
            // into the empty folder gives the description ORCL that ReadBack uses below.
            Type(Child<QLineEdit>(&sheet, "dbNameEdit"), QStringLiteral("ORCL"));
            Type(Child<QLineEdit>(&sheet, "userNameEdit"), QStringLiteral("scott"));
        }
        if (!typed.isEmpty())
            Type(password, typed);
        QCOMPARE(PressOk(sheet, false), QString());

        const QString stored = ReadBack(QStringLiteral("ORCL")).password;
        // When nothing was typed, the raw stored text must still equal the constant.
        // kStoredPassword is chosen so that any re-cloaking would change it.
        if (expectedPlain.isEmpty())
            QCOMPARE(stored, QLatin1String(kStoredPassword));
        else
            QCOMPARE(CKRVCloack().UncloakTrimmed(stored, true), expectedPlain);
    }

    // "Use the Oracle wallet" hides user name and password and stores "/"
    // with no password; a stored wallet database opens with it ticked, and
    // unticking it asks for a user name and password again.
    void walletHidesThePassword()
    {
        CKRVDbOptions sheet(QStringLiteral("Database properties"));
        WriteFixture(QStringLiteral("ORCL"));
        sheet.PropertiesPage()->LoadDatabase(QStringLiteral("ORCL"), false);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        auto *wallet = Child<QCheckBox>(&sheet, "walletCheck");
        auto *password = Child<QLineEdit>(&sheet, "passwordEdit");
        QVERIFY(!wallet->isChecked());
        QVERIFY(password->isVisible());
        // click() toggles the box and emits its signals at once, so the visibility checks that
        // follow see the new state.
        wallet->click();
        QVERIFY(!password->isVisible());
        QVERIFY(!Child<QLineEdit>(&sheet, "userNameEdit")->isVisible());
        QCOMPARE(PressOk(sheet, false), QString());
        const CKRVDvxFile stored = ReadBack(QStringLiteral("ORCL"));
        // A wallet save stores "/" as the user name and an empty password. slowLogonMs stays -1,
        // the value the slow log-on spin shows as "as in the options".
        QCOMPARE(stored.userName, QStringLiteral("/"));
        QCOMPARE(stored.password, QString());
        QCOMPARE(stored.slowLogonMs, -1);

        // A second sheet reopens the same file, which proves the wallet tick is derived from the
        // stored record and not kept in memory.
        CKRVDbOptions again(QStringLiteral("Database properties"));
        again.PropertiesPage()->LoadDatabase(QStringLiteral("ORCL"), false);
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        QVERIFY(Child<QCheckBox>(&again, "walletCheck")->isChecked());
        QVERIFY(!Child<QLineEdit>(&again, "passwordEdit")->isVisible());
        Child<QCheckBox>(&again, "walletCheck")->click();
        // After unticking, the stored "/" does not come back as a usable user name, so OK is
        // refused with the user name message, which comes before the password check.
        QCOMPARE(PressOk(again, true), QStringLiteral("Please provide a username."));
    }

    // The database's own bound of a slow log-on is stored with it; "as in the
    // options" stores none.
    void slowLogonBoundIsStored()
    {
        CKRVDbOptions sheet(QStringLiteral("Database properties"));
        WriteFixture(QStringLiteral("ORCL"));
        sheet.PropertiesPage()->LoadDatabase(QStringLiteral("ORCL"), false);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        auto *spin = Child<QSpinBox>(&sheet, "slowLogonSpin");
        // -1 is the spin's special value, displayed as "as in the options" rather than as a
        // number.
        QCOMPARE(spin->value(), -1);
        QCOMPARE(spin->text(), QStringLiteral("as in the options"));
        spin->setValue(2500);
        QCOMPARE(PressOk(sheet, false), QString());
        // The spin value is stored unchanged as milliseconds in the record.
        QCOMPARE(ReadBack(QStringLiteral("ORCL")).slowLogonMs, 2500);
    }

    // Together, the rows fix the order of checks. The interval comes first (even with every name
    // empty, 99 gives the range message), then database name, user name and password. An interval
    // outside 0 to 60 and an empty interval give different messages.
    void refusedInput_data()
    {
        QTest::addColumn<QString>("dbName");
        QTest::addColumn<QString>("userName");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("interval");
        QTest::addColumn<QString>("expectedMessage");
        QTest::addColumn<QString>("expectedFocus");

        // clang-format off
        QTest::newRow("all empty: database name first")    << ""     << ""      << ""      << "5"  << "Please provide a database name."           << "dbNameEdit";
        QTest::newRow("user name before password")         << "ORCL" << ""      << ""      << "5"  << "Please provide a username."                << "userNameEdit";
        QTest::newRow("password")                          << "ORCL" << "scott" << ""      << "5"  << "Please provide a password."                << "passwordEdit";
        QTest::newRow("interval 61")                       << "ORCL" << "scott" << "tiger" << "61" << "Please enter an integer between 0 and 60." << "intervalSpin";
        QTest::newRow("interval checked before the names") << ""     << ""      << ""      << "99" << "Please enter an integer between 0 and 60." << "intervalSpin";
        QTest::newRow("interval empty")                    << "ORCL" << "scott" << "tiger" << ""   << "Please enter an integer."                  << "intervalSpin";
        // clang-format on
    }

    // Fills the fields from the row, switches to the recipients page and presses OK, expecting a
    // refusal. The checks: the sheet stays open, is back on the first page, has focus on the
    // offending widget and has written no file.
    void refusedInput()
    {
        QFETCH(QString, dbName);
        QFETCH(QString, userName);
        QFETCH(QString, password);
        QFETCH(QString, interval);
        QFETCH(QString, expectedMessage);
        QFETCH(QString, expectedFocus);

        CKRVDbOptions sheet(QStringLiteral("Database properties"));
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        Type(Child<QLineEdit>(&sheet, "dbNameEdit"), dbName);
        Type(Child<QLineEdit>(&sheet, "userNameEdit"), userName);
        Type(Child<QLineEdit>(&sheet, "passwordEdit"), password);
        Type(Child<CKRVIntervalSpin>(&sheet, "intervalSpin"), interval);
        // Refusals are reported on the first page even when OK is pressed
        // on the recipients page.
        Child<QTabWidget>(&sheet, "pagesTab")->setCurrentIndex(1);

        // contains() is used because the shown message may hold more text than the expected
        // sentence.
        const QString message = PressOk(sheet, true);
        QVERIFY2(message.contains(expectedMessage), qPrintable(message));
        QVERIFY(sheet.isVisible());
        QCOMPARE(Child<QTabWidget>(&sheet, "pagesTab")->currentIndex(), 0);
        QWidget *focus = sheet.focusWidget();
        // The focus widget can be an unnamed inner child, such as the spin's own line edit, so the
        // walk climbs to the nearest ancestor with an object name.
        while (focus && focus->objectName().isEmpty())
            focus = focus->parentWidget();
        QVERIFY(focus);
        QCOMPARE(focus->objectName(), expectedFocus);
        QVERIFY(DvxFiles(m_folder).isEmpty());
        // What the user typed is still there.
        QCOMPARE(Child<QLineEdit>(&sheet, "dbNameEdit")->text(), dbName);
    }

    void okKeepsWhatChangedInTheFileMeanwhile_data()
    {
        QTest::addColumn<bool>("editInterval");
        // clang-format off
        QTest::newRow("nothing edited")  << false;
        QTest::newRow("interval edited") << true;
        // clang-format on
    }

    // Simulates another writer changing the file while the sheet is open: it locks the database
    // and sets a server name. OK must keep those file-side changes, the long name and the stored
    // password. Only an interval the user actually edited (30) replaces the loaded value (5).
    void okKeepsWhatChangedInTheFileMeanwhile()
    {
        QFETCH(bool, editInterval);
        Fixture f;
        // The server name is cleared so that "found-host" written later is a visible change, not
        // the fixture's default.
        f.serverName.clear();
        // Longer than the old 32-character field: it must come back whole.
        f.dbName = QStringLiteral("dbhost01.corp.example.com:1521/ORCLPDB1");
        WriteFixture(QStringLiteral("ORCL"), f);
        const QString path = CKRVDvxFile::PathFor(QStringLiteral("ORCL"));

        CKRVDbOptions sheet(QStringLiteral("Database properties"));
        // Here LoadDatabase gets a full path from PathFor, where other tests pass a bare
        // description.
        QCOMPARE(sheet.PropertiesPage()->LoadDatabase(path, false), 0);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        QCOMPARE(Child<QLineEdit>(&sheet, "dbNameEdit")->text(), f.dbName);

        // While the sheet is open, a check locks the database (wrong
        // password) and finds its host.
        QVERIFY(CKRVDvxFile::ToggleDisabled(path));
        CKRVDvxFile meanwhile;
        QCOMPARE(meanwhile.Read(path), 0);
        meanwhile.serverName = QStringLiteral("found-host");
        QCOMPARE(meanwhile.Write(path), 0);

        if (editInterval)
            Type(Child<CKRVIntervalSpin>(&sheet, "intervalSpin"), QStringLiteral("30"));
        QCOMPARE(PressOk(sheet, false), QString());

        const CKRVDvxFile back = ReadBack(QStringLiteral("ORCL"));
        QCOMPARE(back.disabled, 1);
        QCOMPARE(back.serverName, QStringLiteral("found-host"));
        QCOMPARE(back.dbName, f.dbName);
        QCOMPARE(back.interval, editInterval ? 30 : 5);
        QCOMPARE(back.password, QLatin1String(kStoredPassword));
    }

    // A pasted connect descriptor is stored whole, or refused with a message
    // when it is too long: never cut.
    void connectIdentifierStoredWholeOrRefused_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("stored");
        // clang-format off
        QTest::newRow("descriptor of 657 characters") << 657                                   << true;
        QTest::newRow("the longest stored")           << CKRVDbProperties::kMaxDbNameLength     << true;
        QTest::newRow("one character more")           << CKRVDbProperties::kMaxDbNameLength + 1 << false;
        QTest::newRow("more than the field holds")    << 40000                                 << false;
        // clang-format on
    }

    // Builds a descriptor of exactly the row's length, pastes it into the database name field,
    // fills the user name and password, and presses OK. Within kMaxDbNameLength the whole text
    // must be stored in a single new file; above it, the sheet must refuse with the limit in its
    // message and write nothing.
    void connectIdentifierStoredWholeOrRefused()
    {
        QFETCH(int, length);
        QFETCH(bool, stored);
        QString descriptor =
            QStringLiteral("(DESCRIPTION=(ADDRESS_LIST=(ADDRESS=(PROTOCOL=TCP)(HOST=h)(PORT=1521)))"
                           "(CONNECT_DATA=(SERVICE_NAME=");
        // The padding is length minus the prefix size minus 3, so that adding ")))" lands exactly
        // on length; every row's length is larger than the prefix plus 3.
        descriptor += QString(length - descriptor.size() - 3, QLatin1Char('s')) + QStringLiteral(")))");
        QCOMPARE(descriptor.size(), length);

        CKRVDbOptions sheet(QStringLiteral("Database properties"));
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        auto *dbName = Child<QLineEdit>(&sheet, "dbNameEdit");
        // The text goes through the clipboard and paste(), so the field's own paste handling
        // applies to it.
        QGuiApplication::clipboard()->setText(descriptor);
        dbName->setFocus();
        dbName->paste();
        Type(Child<QLineEdit>(&sheet, "userNameEdit"), QStringLiteral("scott"));
        Type(Child<QLineEdit>(&sheet, "passwordEdit"), QStringLiteral("tiger"));
        // A message is expected only for the rows that are too long to store.
        const QString message = PressOk(sheet, !stored);
        if (stored) {
            QCOMPARE(message, QString());
            QCOMPARE(DvxFiles(m_folder).size(), 1);
            QCOMPARE(ReadBack(sheet.PropertiesPage()->GetDescription()).dbName, descriptor);
            return;
        }
        // The refusal must name the limit, built with the same constant the rows use.
        QVERIFY2(message.contains(
                     QStringLiteral("at most %1 can be stored").arg(CKRVDbProperties::kMaxDbNameLength)),
                 qPrintable(message));
        QVERIFY(sheet.isVisible());
        QVERIFY(DvxFiles(m_folder).isEmpty());
        // The field may hold only a prefix of the pasted text, but whatever it holds must be the
        // descriptor's start, never other characters.
        QVERIFY(descriptor.startsWith(dbName->text()));
    }

    // 0 means "due at every scheduler tick": the sheet shows that, and OK
    // without a change keeps it.
    void intervalZeroShownAsEveryTick()
    {
        WriteFixture(QStringLiteral("ORCL"));
        {
            CKRVDbOptions sheet(QStringLiteral("Database properties"));
            sheet.PropertiesPage()->LoadDatabase(QStringLiteral("ORCL"), false);
            sheet.show();
            // Typing 0 is accepted, since 0 lies within the 0 to 60 range checked in refusedInput.
            Type(Child<CKRVIntervalSpin>(&sheet, "intervalSpin"), QStringLiteral("0"));
            QCOMPARE(PressOk(sheet, false), QString());
        }
        QCOMPARE(ReadBack(QStringLiteral("ORCL")).interval, 0);

        {
            CKRVDbOptions sheet(QStringLiteral("Database properties"));
            sheet.PropertiesPage()->LoadDatabase(QStringLiteral("ORCL"), false);
            sheet.show();
            // A stored 0 is shown as the special text "every tick"; OK without an edit must not
            // read that text back as something other than 0.
            QCOMPARE(Child<CKRVIntervalSpin>(&sheet, "intervalSpin")->text(), QStringLiteral("every tick"));
            QCOMPARE(PressOk(sheet, false), QString());
        }
        QCOMPARE(ReadBack(QStringLiteral("ORCL")).interval, 0);

        // A bare spin outside any sheet: stepping up from 0 gives 1.
        CKRVIntervalSpin spin;
        spin.SetValue(0);
        spin.stepBy(1);
        QCOMPARE(spin.text(), QStringLiteral("1"));
    }

    // Stepping up from 60 wraps to 1, and stepping down from 1 wraps to 60, so stepping never
    // lands on 0. Typing "1a2-" keeps only the digits, giving "12".
    void intervalSpinWrapsAndTakesDigitsOnly()
    {
        CKRVIntervalSpin spin;
        spin.show();
        spin.SetValue(60);
        spin.stepBy(1);
        QCOMPARE(spin.text(), QStringLiteral("1"));
        spin.stepBy(-1);
        QCOMPARE(spin.text(), QStringLiteral("60"));
        Type(&spin, QStringLiteral("1a2-"));
        QCOMPARE(spin.text(), QStringLiteral("12"));
    }

    // The Labels field shows the folder's labels of the database, refuses a
    // reserved or malformed name, and stores what OK takes in the folder.
    void labelsField()
    {
        WriteFixture(QStringLiteral("ORCL"));
        CKRVFolderSettings settings;
        // Seeds folder settings that give the ORCL description one label, so the sheet must read
        // labels from the folder rather than from the record.
        settings.labels.insert(QStringLiteral("ORCL"), {{QStringLiteral("team"), QStringLiteral("dba")}});
        QVERIFY(settings.Save(m_folder));

        CKRVDbOptions sheet(QStringLiteral("Database properties"));
        sheet.PropertiesPage()->LoadDatabase(QStringLiteral("ORCL"), false);
        sheet.show();
        auto *labels = Child<QLineEdit>(&sheet, "labelsEdit");
        // Labels are shown as KEY=VALUE pairs, joined when there is more than one.
        QCOMPARE(labels->text(), QStringLiteral("team=dba"));
        // Each refusal keeps the sheet open with the typed text, so the next Type call corrects
        // the same field.
        Type(labels, QStringLiteral("team=dba-emea, host=db1"));
        QVERIFY(PressOk(sheet, true).contains(QLatin1String("'host' is reserved")));
        QVERIFY(sheet.isVisible());
        Type(labels, QStringLiteral("team=dba-emea, env"));
        QVERIFY(PressOk(sheet, true).contains(QLatin1String("'env' is not KEY=VALUE")));
        Type(labels, QStringLiteral("team=dba-emea, env=prod"));
        QCOMPARE(PressOk(sheet, false), QString());

        CKRVFolderSettings stored;
        QVERIFY(CKRVFolderSettings::Load(m_folder, stored));
        // The expected map holds the two parsed pairs, with spaces after commas dropped. Equality
        // with the loaded value shows OK saved the labels under the ORCL description.
        const CKRVFolderSettings::Labels expected{{QStringLiteral("env"), QStringLiteral("prod")},
                                                  {QStringLiteral("team"), QStringLiteral("dba-emea")}};
        QCOMPARE(stored.labels.value(QStringLiteral("ORCL")), expected);
    }

    // OK without ever showing the recipients tab must still write the loaded recipients. Each
    // keeps its address whole, even one holding two addresses, while the description is reset to
    // the address and the type to 0.
    void recipientsKeptWhenTabNeverOpened()
    {
        Fixture f;
        f.recipients = QStringList{"dba@example.com", "ops@example.com; oncall@example.com"};
        WriteFixture(QStringLiteral("ORCL"), f);

        CKRVDbOptions sheet(QStringLiteral("Database properties"));
        sheet.PropertiesPage()->LoadDatabase(QStringLiteral("ORCL"), false);
        sheet.show();
        QCOMPARE(PressOk(sheet, false), QString());

        const CKRVDvxFile record = ReadBack(QStringLiteral("ORCL"));
        QCOMPARE(record.recipients.size(), 2);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(record.recipients[i].address, f.recipients[i]);
            QCOMPARE(record.recipients[i].description, f.recipients[i]);
            QCOMPARE(record.recipients[i].type, 0);
        }
    }

    void recipientsEditedOnTheirTab()
    {
        // Written after init cleared the settings, so this test alone runs with a mail host and
        // sender set.
        CKRVSettings::WriteText(CKRVSettings::mailHostName, QStringLiteral("smtp.example.com"));
        CKRVSettings::WriteText(CKRVSettings::mailFromEmail, QStringLiteral("monitor@example.com"));
        Fixture f;
        f.recipients = QStringList{"first@example.com", "second@example.com"};
        WriteFixture(QStringLiteral("ORCL"), f);

        CKRVDbOptions sheet(QStringLiteral("Database properties"));
        sheet.PropertiesPage()->LoadDatabase(QStringLiteral("ORCL"), false);
        sheet.show();
        Child<QTabWidget>(&sheet, "pagesTab")->setCurrentIndex(1);
        auto *list = Child<QListWidget>(&sheet, "recipientList");
        QCOMPARE(list->count(), 2);
        // No row is selected when the tab opens, so the test picks the row to remove itself.
        QVERIFY(list->selectedItems().isEmpty());

        list->setCurrentRow(0);
        QTest::mouseClick(Child<QToolButton>(&sheet, "removeRecipientButton"), Qt::LeftButton);
        // The handler is registered before the click because that click opens a modal dialog that
        // blocks until it closes. The handler types the new address and presses the dialog's OK.
        DialogDriver::WhenModal<QDialog>([](QDialog *dialog) {
            QTest::keyClicks(Child<QLineEdit>(dialog, "mailAddressEdit"),
                             QStringLiteral("third@example.com"));
            QTest::mouseClick(Child<QPushButton>(dialog, "okButton"), Qt::LeftButton);
        });
        QTest::mouseClick(Child<QToolButton>(&sheet, "addRecipientButton"), Qt::LeftButton);
        // One row was removed and one added, so the count is still 2, and the new entry becomes
        // the current row at index 1.
        QCOMPARE(list->count(), 2);
        QCOMPARE(list->currentRow(), 1);
        QCOMPARE(PressOk(sheet, false), QString());

        const CKRVDvxFile record = ReadBack(QStringLiteral("ORCL"));
        QCOMPARE(record.recipients.size(), 2);
        // The remaining second entry moves to the front, and the added one follows with its
        // address as its description.
        QCOMPARE(record.recipients[0].address, QStringLiteral("second@example.com"));
        QCOMPARE(record.recipients[1].address, QStringLiteral("third@example.com"));
        QCOMPARE(record.recipients[1].description, QStringLiteral("third@example.com"));
    }

    // Runs the same steps on a loaded and on a new sheet. Escape in the password field must reject
    // the dialog and hide it. Afterwards only ORCL.dvx may exist, with its bytes unchanged; the
    // typed OTHER must create no file.
    void cancelWritesNothing()
    {
        WriteFixture(QStringLiteral("ORCL"));
        QFile file(CKRVDvxFile::PathFor(QStringLiteral("ORCL")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();

        for (bool loaded : {true, false}) {
            CKRVDbOptions sheet(QStringLiteral("Database properties"));
            if (loaded)
                sheet.PropertiesPage()->LoadDatabase(QStringLiteral("ORCL"), false);
            sheet.show();
            QVERIFY(QTest::qWaitForWindowExposed(&sheet));
            Type(Child<QLineEdit>(&sheet, "dbNameEdit"), QStringLiteral("OTHER"));
            Type(Child<QLineEdit>(&sheet, "userNameEdit"), QStringLiteral("u"));
            Type(Child<QLineEdit>(&sheet, "passwordEdit"), QStringLiteral("p"));
            QTest::keyClick(Child<QLineEdit>(&sheet, "passwordEdit"), Qt::Key_Escape);
            QCOMPARE(sheet.result(), int(QDialog::Rejected));
            QVERIFY(!sheet.isVisible());
        }
        QCOMPARE(DvxFiles(m_folder), QStringList{QStringLiteral("ORCL.dvx")});
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    }

    void keyboard()
    {
        CKRVDbOptions sheet(QStringLiteral("Database properties"));
        sheet.show();
        QVERIFY(QTest::qWaitForWindowActive(&sheet));
        // The database name field must have focus as soon as the sheet is active.
        QCOMPARE(QApplication::focusWidget(), Child<QLineEdit>(&sheet, "dbNameEdit"));

        // The expected Tab order through the first page, starting after the database name field.
        const char *order[] = {"serverNameEdit", "userNameEdit",  "passwordEdit", "walletCheck",
                               "intervalSpin",   "slowLogonSpin", "disabledCheck"};
        for (const char *name : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget *focus = QApplication::focusWidget();
            while (focus && focus->objectName().isEmpty())
                focus = focus->parentWidget();
            QVERIFY(focus);
            QCOMPARE(focus->objectName(), QLatin1String(name));
        }

        Type(Child<QLineEdit>(&sheet, "dbNameEdit"), QStringLiteral("ORCL"));
        Type(Child<QLineEdit>(&sheet, "userNameEdit"), QStringLiteral("scott"));
        Type(Child<QLineEdit>(&sheet, "passwordEdit"), QStringLiteral("tiger"));
        // Return in the password field triggers the dialog's default button, so the sheet is
        // accepted without a click on OK.
        QTest::keyClick(Child<QLineEdit>(&sheet, "passwordEdit"), Qt::Key_Return);
        QCOMPARE(sheet.result(), int(QDialog::Accepted));
        // The typed name ORCL gives the single file ORCL.dvx in the empty folder.
        QCOMPARE(DvxFiles(m_folder), QStringList{QStringLiteral("ORCL.dvx")});
    }
};

DORVEX_TEST_GUI_MAIN(TestDbProperties)
#include "test_dbproperties.moc"
