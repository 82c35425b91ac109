// The network tools command of the main window: caption and preset from the
// selected database, through the action the menu, context menu and tray share.
#include "core/document/CDorvexDoc.h"
#include "gui/app/CMainFrame.h"
#include "gui/view/CDorvexView.h"
#include "gui/view/CKRVMonitorModel.h"
#include "support/DorvexTest.h"
#include "support/ProbeFixture.h"
#include "support/WindowFixture.h"

#include <QAction>
#include <QLineEdit>
#include <QTabWidget>

class TestNetworkToolsCommand : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void preset_data();
    void preset();
};

void TestNetworkToolsCommand::initTestCase()
{
    // Checks go to the client simulator, not to a real database.
    ProbeFixture::UseSimulator();
    // The folder the main window lists; the one record is stored there before any window exists.
    const QString folder = WindowFixture::FreshFolder();
    // Disabled, so that no check runs while the window is open.
    ProbeFixture::Store(folder, ProbeFixture::Record("Sales", "SALESDB", 5, 1, "dbhost1"));
}

void TestNetworkToolsCommand::preset_data()
{
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("service");
    // clang-format off
    QTest::newRow("database row") << "Sales"   << "dbhost1" << "SALESDB";
    QTest::newRow("add-new row")  << "Add new" << ""        << "";
    // clang-format on
}

void TestNetworkToolsCommand::preset()
{
    QFETCH(QString, selected);
    QFETCH(QString, host);
    QFETCH(QString, service);
    CDorvexDoc document;
    CMainFrame frame(&document);
    // Runs the view's first update only if the frame has not done so already, so it never runs
    // twice.
    if (!frame.View()->IsInitialised())
        frame.View()->OnInitialUpdate();
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    // FindRow matches the label; "Add new" is a row of its own with no database behind it.
    const int row = frame.View()->Model()->FindRow(selected);
    QVERIFY(row >= 0);
    frame.View()->SelectRow(row);

    QString caption, shownHost, shownService;
    int page = -1;
    // Called with the dialog once it is modal: reads what it shows, then rejects it so that
    // trigger() returns.
    WindowFixture::ModalAnswerer answerer([&](QDialog *dialog) {
        caption = dialog->windowTitle();
        shownHost = dialog->findChild<QLineEdit *>(QStringLiteral("hostNameEdit"))->text();
        shownService = dialog->findChild<QLineEdit *>(QStringLiteral("targetNameEdit"))->text();
        page = dialog->findChild<QTabWidget *>(QStringLiteral("toolsTabWidget"))->currentIndex();
        dialog->reject();
    });
    // The menu, context menu and tray share this one action, so triggering it stands for all
    // three.
    frame.findChild<QAction *>(QStringLiteral("networkToolsAction"))->trigger();
    QCOMPARE(answerer.dialogs, 1);
    QCOMPARE(caption, QStringLiteral("Network tools"));
    // The window always opens on its first page, Tnsping.
    QCOMPARE(page, 0);
    QCOMPARE(shownHost, host);
    // With "Add new" selected both fields stay empty.
    QCOMPARE(shownService, service);
}

DORVEX_TEST_GUI_MAIN(TestNetworkToolsCommand)
#include "test_networktoolscommand.moc"
