// The wizards as the main window runs them: the first-start wizard, and the
// monitor list taking over what a wizard wrote.

#include "WizardTestSupport.h"
#include "support/DorvexTest.h"

#include "core/document/CDorvexDoc.h"
#include "core/storage/CKRVCloack.h"
#include "core/storage/CKRVDvxArray.h"
#include "core/storage/CKRVSettings.h"
#include "gui/app/CMainFrame.h"
#include "gui/view/CDorvexView.h"
#include "gui/wizards/CKRVBulkWizard.h"
#include "gui/wizards/CKRVCheckList.h"
#include "gui/wizards/CKRVTnsWizard.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>

#include <memory>

using namespace WizardTest;

// Runs the wizards from the main window's commands against a document and frame built per test,
// and checks what the monitor list and settings hold afterwards.
class TestWizardCommands : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void firstStartWizardOnce_data();
    void firstStartWizardOnce();
    void tnsWizardAddsToList();
    void bulkWizardRefreshesEntries();

private:
    void Open();
    tagDVXARRAY Entry(const QString &description);

    QString m_folder;
    std::unique_ptr<CDorvexDoc> m_doc;
    // Frame is created with a raw pointer to the document, so cleanup resets the frame first.
    std::unique_ptr<CMainFrame> m_frame;
};

void TestWizardCommands::init()
{
    // Every test starts from empty settings and one record, alpha, so the list counts below start
    // at 1.
    CKRVSettings::Open()->clear();
    m_folder = DorvexTest::UseRecordFolder(QStringLiteral("dvx"));
    CKRVDvxFile record;
    record.dbName = QStringLiteral("A");
    record.userName = QStringLiteral("old");
    record.password = CKRVCloack().Cloak(QStringLiteral("oldpw"));
    record.interval = 5;
    QCOMPARE(record.Write(QStringLiteral("alpha")), 0);
}

void TestWizardCommands::cleanup()
{
    m_frame.reset();
    m_doc.reset();
}

void TestWizardCommands::Open()
{
    m_doc = std::make_unique<CDorvexDoc>();
    m_frame = std::make_unique<CMainFrame>(m_doc.get());
    m_frame->View()->OnInitialUpdate();
    // Stopped so no periodic checks run against the records while a wizard is open.
    m_frame->View()->CheckTimer()->stop();
    m_frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_frame.get()));
}

tagDVXARRAY TestWizardCommands::Entry(const QString &description)
{
    tagDVXARRAY entry;
    m_doc->MonitorList().GetByDescription(description, entry);
    return entry;
}

void TestWizardCommands::firstStartWizardOnce_data()
{
    QTest::addColumn<int>("storedPolicy"); // -1: none stored, a new installation
    QTest::addColumn<QString>("answer");   // the button of the mail question; empty: none asked
    QTest::addColumn<int>("policy");
    // clang-format off
    QTest::newRow("new, once per outage")    << -1 << "perOutageButton"  << 1;
    QTest::newRow("new, every failed check") << -1 << "everyCheckButton" << 0;
    // A policy is already stored, so no question is asked and policy 0 stays.
    QTest::newRow("existing policy kept")    << 0  << ""                 << 0;
    // clang-format on
}

void TestWizardCommands::firstStartWizardOnce()
{
    QFETCH(int, storedPolicy);
    QFETCH(QString, answer);
    QFETCH(int, policy);
    // firstTime 0 marks the first start as still to run.
    CKRVSettings::WriteInt(CKRVSettings::firstTime, 0);
    if (storedPolicy >= 0)
        CKRVSettings::WriteInt(CKRVSettings::mailPolicy, storedPolicy);
    // Reset to 0, but after the answer it must equal the chosen policy, so the answer sets both
    // values.
    CKRVSettings::WriteInt(CKRVSettings::mailOnRecovery, 0);
    Open();
    int asked = 0;
    int shown = 0;
    // Queues one handler that counts and rejects the next import wizard.
    const auto cancelNext = [&shown] {
        OnNextDialog<CKRVTnsWizard>([&shown](CKRVTnsWizard *wizard) {
            ++shown;
            wizard->reject();
        });
    };
    if (!answer.isEmpty())
        OnNextDialog<QMessageBox>([&asked, answer](QMessageBox *box) {
            ++asked;
            box->findChild<QAbstractButton *>(answer)->click();
        });
    cancelNext();
    // Blocks while the question box and the wizard run; the queued handlers close them from the
    // event loop.
    m_frame->RunFirstStart();
    QCOMPARE(asked, answer.isEmpty() ? 0 : 1);
    QCOMPARE(shown, 1);
    QCOMPARE(CKRVSettings::ReadInt(CKRVSettings::firstTime), 1);
    QCOMPARE(CKRVSettings::ReadInt(CKRVSettings::mailPolicy), policy);
    QCOMPARE(CKRVSettings::ReadInt(CKRVSettings::mailOnRecovery), policy);
    // firstTime is now 1, so a second call must not open the wizard; the short wait gives a stray
    // one time to show.
    m_frame->RunFirstStart();
    QTest::qWait(50);
    QCOMPARE(shown, 1);
}

void TestWizardCommands::tnsWizardAddsToList()
{
    Open();
    const QString tns = DorvexTest::MakeFolder(QStringLiteral("tns")) + QStringLiteral("/tnsnames.ora");
    QFile file(tns);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("hr = (description = (address = (host = dbsrv04)) (connect_data = (sid = hr)))\n");
    file.close();

    // Calls next() directly instead of pressing buttons, so the page checks still run and the
    // first page is the welcome page.
    OnNextDialog<CKRVTnsWizard>([tns](CKRVTnsWizard *wizard) {
        wizard->next();
        wizard->findChild<QLineEdit *>(QStringLiteral("tnsPathEdit"))->setText(tns);
        wizard->next();
        wizard->EntryList()->SetChecked(0, true);
        wizard->next();
        wizard->findChild<QLineEdit *>(QStringLiteral("userNameEdit"))->setText(QStringLiteral("scott"));
        wizard->findChild<QLineEdit *>(QStringLiteral("passwordEdit"))->setText(QStringLiteral("tiger"));
        wizard->next();
        wizard->accept();
    });
    m_frame->Action(CMainFrame::CmdTnsnamesWizard)->trigger();
    QVERIFY(m_doc->MonitorList().Contains(QStringLiteral("hr")));
    QCOMPARE(Entry(QStringLiteral("hr")).dbName, QStringLiteral("hr"));
    // Two entries: alpha from init and the imported hr.
    QCOMPARE(m_doc->MonitorList().GetCount(), 2);
}

void TestWizardCommands::bulkWizardRefreshesEntries()
{
    Open();
    // alpha starts enabled, so the disabled status below can only come from the wizard.
    QVERIFY(Entry(QStringLiteral("alpha")).status != STATUS_DISABLED);
    OnNextDialog<CKRVBulkWizard>([](CKRVBulkWizard *wizard) {
        wizard->next();
        wizard->EntryList()->SetChecked(0, true);
        wizard->next();
        wizard->findChild<QLineEdit *>(QStringLiteral("userNameEdit"))->setText(QStringLiteral("new"));
        wizard->findChild<QLineEdit *>(QStringLiteral("passwordEdit"))->setText(QStringLiteral("newpw"));
        wizard->next();
        // Lock monitoring makes the updated record disabled.
        wizard->findChild<QCheckBox *>(QStringLiteral("lockMonitoringCheck"))->setChecked(true);
        wizard->accept();
    });
    m_frame->Action(CMainFrame::CmdBulkUpdateWizard)->trigger();
    // The running list takes the new values at once, not at the next start.
    const tagDVXARRAY entry = Entry(QStringLiteral("alpha"));
    QCOMPARE(entry.userName, QStringLiteral("new"));
    QCOMPARE(entry.password, CKRVCloack().Cloak(QStringLiteral("newpw")));
    QCOMPARE(entry.status, int(STATUS_DISABLED));
    // The bulk update changes alpha in place and adds no entry.
    QCOMPARE(m_doc->MonitorList().GetCount(), 1);
}

DORVEX_TEST_GUI_MAIN(TestWizardCommands)
#include "TestWizardCommands.moc"
