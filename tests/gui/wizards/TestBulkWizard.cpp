/*
 * Tests the bulk wizard, which applies one set of values to several ticked monitoring records in
 * one pass. Before each test, init writes three records and a junk file into a scratch folder.
 * Each test then walks the wizard from the entry list to the values page and on to the finish
 * page. It checks the records on disk byte for byte or field by field, and checks the
 * recordsChanged signal. Records that were not ticked must stay byte-identical.
 */
#include "WizardTestSupport.h"
#include "support/DorvexTest.h"

#include "core/storage/CKRVCloack.h"
#include "core/storage/CKRVOptionHandler.h"
#include "core/storage/CKRVSettings.h"
#include "gui/dialogs/CKRVDbMailDescr.h"
#include "gui/wizards/CKRVBulkWizard.h"
#include "gui/wizards/CKRVBulkWizardPage4.h"
#include "gui/wizards/CKRVCheckList.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QSpinBox>
#include <QToolButton>

using namespace WizardTest;

namespace {

// Builds a record whose password is stored cloaked, whose server name is the database name plus
// "-host", and whose recipientCount matches its recipients list, so listing and summary checks can
// predict every column.
CKRVDvxFile MakeRecord(const QString &db, const QString &user, const QString &password, int interval,
                       int disabled, const QStringList &addresses)
{
    CKRVDvxFile record;
    record.dbName = db;
    record.userName = user;
    record.password = CKRVCloack().Cloak(password);
    record.interval = interval;
    record.disabled = disabled;
    record.serverName = db + QStringLiteral("-host");
    for (const QString &a : addresses)
        record.recipients.append({a, a, 0});
    record.recipientCount = record.recipients.size();
    return record;
}

// Reads a whole file for byte comparisons; a file that cannot be opened yields an empty array.
QByteArray Bytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestBulkWizard : public QObject {
    Q_OBJECT
private slots:
    void init();
    void finishApplies_data();
    void finishApplies();
    void defaultsRewriteUnchanged();
    void vanishedFileIsSkipped();
    void intervalRange();

private:
    // Walks to the values page with the given rows ticked.
    void WalkToValues(CKRVBulkWizard &wizard, const QList<int> &ticked);

    // Scratch folder that the option handler is pointed at, so records are written to and read
    // from it rather than the normal location.
    QString m_folder;
};

// Runs before every test function, so each one starts from the same three records.
void TestBulkWizard::init()
{
    m_folder = DorvexTest::MakeFolder(QStringLiteral("dvx"));
    CKRVOptionHandler::SetFileLocationOverride(m_folder);
    // Listed in byte order of the path: alpha, beta, gamma.
    QCOMPARE(MakeRecord("A", "ua", "pa", 5, 0, {"x@a", "y@a"}).Write(QStringLiteral("alpha")), 0);
    QCOMPARE(MakeRecord("B", "ub", "pb", 7, 1, {}).Write(QStringLiteral("beta")), 0);
    QCOMPARE(MakeRecord("G", "ug", "pg", 9, 0, {"z@g"}).Write(QStringLiteral("gamma")), 0);
    // Has the record extension but does not parse, which is why WalkToValues expects three rows
    // rather than four.
    QFile junk(m_folder + QStringLiteral("/junk.dvx"));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("not a database\n");
}

// Also checks that row 0 is alpha with database A on A-host before ticking, so later row indexes
// 0, 1 and 2 mean alpha, beta and gamma.
void TestBulkWizard::WalkToValues(CKRVBulkWizard &wizard, const QList<int> &ticked)
{
    wizard.show();
    Snap(wizard, QStringLiteral("bulk1"));
    Press(wizard, QWizard::NextButton);
    CKRVCheckList *list = wizard.EntryList();
    QCOMPARE(list->RowCount(), 3); // the unreadable file is not offered
    QCOMPARE(list->Text(0, 0), QStringLiteral("alpha"));
    QCOMPARE(list->Text(0, 1), QStringLiteral("A"));
    QCOMPARE(list->Text(0, 2), QStringLiteral("A-host"));
    for (int row : ticked)
        list->SetChecked(row, true);
    Snap(wizard, QStringLiteral("bulk2"));
    Press(wizard, QWizard::NextButton);
    QCOMPARE(wizard.currentId(), int(CKRVBulkWizard::ValuesPage));
}

void TestBulkWizard::finishApplies_data()
{
    // Empty user or password means keep the stored value. In the "everything" row the 40-character
    // password comes back as its first 32 characters, and replacing recipients leaves only the new
    // address.
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("changeInterval");
    QTest::addColumn<bool>("lock");
    QTest::addColumn<bool>("replace");
    QTest::addColumn<QString>("address");       // the one recipient added on the values page
    QTest::addColumn<QString>("alphaExpected"); // user|password|interval|disabled|recipients
    QTest::addColumn<QString>("betaExpected");

    // clang-format off
    QTest::newRow("everything")                     << "scott" << "0123456789012345678901234567890123456789" << true  << true  << true  << "new@x" << "scott|01234567890123456789012345678901|30|1|new@x" << "scott|01234567890123456789012345678901|30|1|new@x";
    // Without lock, beta's existing disabled flag of 1 is left at 1, and both intervals stay at 5
    // and 7 because Change interval is off.
    QTest::newRow("recipients appended, rest kept") << ""      << ""                                         << false << false << false << "new@x" << "ua|pa|5|0|x@a,y@a,new@x"                           << "ub|pb|7|1|new@x";
    // Lock sets alpha's disabled flag from 0 to 1, while beta, already 1, stays 1.
    QTest::newRow("lock never unlocks")             << ""      << "tiger"                                    << false << true  << false << "new@x" << "ua|tiger|5|1|x@a,y@a,new@x"                        << "ub|tiger|7|1|new@x";
    // As after an earlier run: an address a record has is not added again.
    QTest::newRow("address already there")          << ""      << ""                                         << false << false << false << "X@A"   << "ua|pa|5|0|x@a,y@a"                                 << "ub|pb|7|1|X@A";
    // clang-format on
}

void TestBulkWizard::finishApplies()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, changeInterval);
    QFETCH(bool, lock);
    QFETCH(bool, replace);
    QFETCH(QString, address);
    QFETCH(QString, alphaExpected);
    QFETCH(QString, betaExpected);
    // Mail host and sender are set before the wizard is built in this test only.
    CKRVSettings::WriteText(CKRVSettings::mailHostName, QStringLiteral("smtp.example.com"));
    CKRVSettings::WriteText(CKRVSettings::mailFromEmail, QStringLiteral("dorvex@example.com"));
    // Gamma is never ticked here, so its file must match these bytes after Finish.
    const QByteArray gammaBefore = Bytes(m_folder + QStringLiteral("/gamma.dvx"));

    CKRVBulkWizard wizard;
    // Attached before the walk so any emission during the whole run is counted.
    QSignalSpy changed(&wizard, &CKRVBulkWizard::recordsChanged);
    WalkToValues(wizard, {0, 1});
    QWizardPage *page = wizard.currentPage();
    // The interval spin box starts at 1, not at any ticked record's interval.
    QCOMPARE(page->findChild<QSpinBox *>(QStringLiteral("intervalSpin"))->value(), 1);
    page->findChild<QLineEdit *>(QStringLiteral("userNameEdit"))->setText(user);
    page->findChild<QLineEdit *>(QStringLiteral("passwordEdit"))->setText(password);
    page->findChild<QSpinBox *>(QStringLiteral("intervalSpin"))->setValue(30);
    // Armed before the click because the recipient dialog opens during it; the handler fills in
    // the address and accepts.
    OnNextDialog<CKRVDbMailDescr>([address](CKRVDbMailDescr *dialog) {
        dialog->findChild<QLineEdit *>(QStringLiteral("mailAddressEdit"))->setText(address);
        dialog->accept();
    });
    QTest::mouseClick(page->findChild<QToolButton *>(QStringLiteral("addRecipientButton")), Qt::LeftButton);
    Snap(wizard, QStringLiteral("bulk3"));
    Press(wizard, QWizard::NextButton);

    // One "name [database]" line per ticked record, each ending in CRLF, in list order.
    QCOMPARE(wizard.FinishPageWidget()->Summary(), QStringLiteral("alpha [A]\r\nbeta [B]\r\n"));
    wizard.findChild<QCheckBox *>(QStringLiteral("changeIntervalCheck"))->setChecked(changeInterval);
    wizard.findChild<QCheckBox *>(QStringLiteral("lockMonitoringCheck"))->setChecked(lock);
    wizard.findChild<QCheckBox *>(QStringLiteral("replaceRecipientsCheck"))->setChecked(replace);
    Snap(wizard, QStringLiteral("bulk4"));
    Press(wizard, QWizard::FinishButton);

    // Finish emits once for the whole batch, carrying the names of the records written.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first().toStringList(),
             (QStringList{QStringLiteral("alpha"), QStringLiteral("beta")}));
    // Builds user|password|interval|disabled|recipients in the same form as the expected columns,
    // uncloaking the stored password.
    const auto describe = [](const QString &name) {
        const CKRVDvxFile r = ReadRecord(name);
        return QStringList{r.userName, CKRVCloack().UncloakTrimmed(r.password, true),
                           QString::number(r.interval), QString::number(r.disabled),
                           Addresses(r).join(QLatin1Char(','))}
            .join(QLatin1Char('|'));
    };
    QCOMPARE(describe(QStringLiteral("alpha")), alphaExpected);
    QCOMPARE(describe(QStringLiteral("beta")), betaExpected);
    // Fields the values page does not offer keep their original values.
    const CKRVDvxFile alpha = ReadRecord(QStringLiteral("alpha"));
    QCOMPARE(alpha.dbName, QStringLiteral("A"));
    QCOMPARE(alpha.serverName, QStringLiteral("A-host"));
    QCOMPARE(Bytes(m_folder + QStringLiteral("/gamma.dvx")), gammaBefore);
}

// Ticks only alpha and changes nothing that applies, so alpha's bytes must come through Finish
// unchanged.
void TestBulkWizard::defaultsRewriteUnchanged()
{
    const QByteArray alphaBefore = Bytes(m_folder + QStringLiteral("/alpha.dvx"));
    CKRVBulkWizard wizard;
    WalkToValues(wizard, {0});
    // An edited interval is not applied without "Change interval".
    wizard.currentPage()->findChild<QSpinBox *>(QStringLiteral("intervalSpin"))->setValue(42);
    Press(wizard, QWizard::NextButton);
    Press(wizard, QWizard::FinishButton);
    QCOMPARE(Bytes(m_folder + QStringLiteral("/alpha.dvx")), alphaBefore);
}

void TestBulkWizard::vanishedFileIsSkipped()
{
    CKRVBulkWizard wizard;
    QSignalSpy changed(&wizard, &CKRVBulkWizard::recordsChanged);
    WalkToValues(wizard, {0, 1, 2});
    wizard.currentPage()
        ->findChild<QLineEdit *>(QStringLiteral("userNameEdit"))
        ->setText(QStringLiteral("new"));
    Press(wizard, QWizard::NextButton);
    // Beta is deleted after it was listed and ticked, but before Finish.
    QVERIFY(QFile::remove(m_folder + QStringLiteral("/beta.dvx")));
    // Created before Finish so it can capture and answer the message box raised while applying.
    BoxAnswer box;
    Press(wizard, QWizard::FinishButton);
    QTRY_VERIFY(box.Text().contains(QStringLiteral("beta")));
    // The vanished record is reported by name and is not written back.
    QVERIFY(!QFile::exists(m_folder + QStringLiteral("/beta.dvx")));
    // Beta is missing from the signal, while gamma after it is still updated with the new user and
    // its database name intact.
    QCOMPARE(changed.first().first().toStringList(),
             (QStringList{QStringLiteral("alpha"), QStringLiteral("gamma")}));
    QCOMPARE(ReadRecord(QStringLiteral("gamma")).dbName, QStringLiteral("G"));
    QCOMPARE(ReadRecord(QStringLiteral("gamma")).userName, QStringLiteral("new"));
}

void TestBulkWizard::intervalRange()
{
    CKRVBulkWizard wizard;
    WalkToValues(wizard, {});
    // Clears the spin box's own text field, leaving no number to accept.
    wizard.currentPage()
        ->findChild<QSpinBox *>(QStringLiteral("intervalSpin"))
        ->findChild<QLineEdit *>()
        ->clear();
    BoxAnswer box;
    Press(wizard, QWizard::NextButton);
    QTRY_COMPARE(box.Text(), QStringLiteral("Please enter an integer between 1 and 60."));
    // The failed check keeps the wizard on the values page.
    QCOMPARE(wizard.currentId(), int(CKRVBulkWizard::ValuesPage));
}

DORVEX_TEST_GUI_MAIN(TestBulkWizard)
#include "TestBulkWizard.moc"
