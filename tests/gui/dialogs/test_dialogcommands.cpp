/*
 * Drives the commands of the monitor view and the main frame from start to finish. Each test arms
 * a DialogDriver::WhenModal handler for the dialog that a command should open, then triggers the
 * command's action. Afterwards it checks what the handler recorded, along with the model,
 * document, settings and record files. init gives every test a cleared settings store, a record
 * folder holding the single database ORCL1, and askBeforeDelete set to 1. Handlers must be armed
 * before the trigger, because the dialog runs modally inside it. Values the handlers capture sit
 * in shared pointers so the test can read them after trigger returns.
 */
#include "DialogDriver.h"
#include "core/document/CDorvexDoc.h"
#include "core/storage/CKRVColumnManager.h"
#include "core/storage/CKRVDvxArray.h"
#include "core/storage/CKRVDvxFile.h"
#include "core/storage/CKRVSettings.h"
#include "gui/app/CMainFrame.h"
#include "gui/dialogs/CKRVDbOptions.h"
#include "gui/dialogs/CKRVMailOptions.h"
#include "gui/dialogs/CKRVOptionsDlg.h"
#include "gui/view/CDorvexView.h"
#include "gui/view/CKRVColumnLayoutMgr.h"
#include "gui/view/CKRVMonitorModel.h"
#include "support/DorvexTest.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>

namespace {

using DialogDriver::Child;
using DialogDriver::PressOk;
using DialogDriver::Type;

void WriteDatabase(const QString &folder, const QString &description, const QString &server)
{
    // Fills a record and writes it under the name description plus ".dvx". The description, not
    // dbName, is what the view shows as the label: ORCL1 is listed although dbName is ORCL.
    CKRVDvxFile record;
    record.dbName = QStringLiteral("ORCL");
    record.userName = QStringLiteral("system");
    record.password = QStringLiteral("00");
    record.serverName = server;
    record.interval = 5;
    record.Write(folder + QLatin1Char('/') + description + QStringLiteral(".dvx"));
}

// Row 0 is the "Add new" entry, which Enter turns into Add further down, so labels start at row 1.
// With only ORCL1 stored, RowCount is 2 and the result is {"ORCL1"}.
QStringList Labels(const CKRVMonitorModel &model)
{
    QStringList labels;
    for (int row = 1; row < model.RowCount(); ++row)
        labels << model.Label(row);
    return labels;
}

// Answers the next property sheet: records its title, lets edit change it,
// then presses OK (or Cancel).
std::shared_ptr<QString> AnswerSheet(std::function<void(CKRVDbOptions *)> edit, bool ok = true)
{
    // The title sits in a shared pointer because the handler runs later, when the sheet opens
    // modally inside the caller's trigger or key press. The caller reads it only after that
    // returns.
    auto title = std::make_shared<QString>();
    DialogDriver::WhenModal<CKRVDbOptions>([=](CKRVDbOptions *sheet) {
        *title = sheet->windowTitle();
        if (edit)
            edit(sheet);
        QTest::mouseClick(Child<QPushButton>(sheet, ok ? "okButton" : "cancelButton"), Qt::LeftButton);
    });
    return title;
}

} // namespace

class TestDialogCommands : public QObject {
    Q_OBJECT

private:
    // Folder from DorvexTest::UseRecordFolder, where init writes ORCL1.dvx before every test.
    QString m_folder;

private slots:
    void init()
    {
        // Cleared first so no setting from an earlier test reaches this one.
        CKRVSettings::Open()->clear();
        m_folder = DorvexTest::UseRecordFolder(QStringLiteral("dvx"));
        CKRVSettings::WriteInt(CKRVSettings::askBeforeDelete, 1);
        WriteDatabase(m_folder, QStringLiteral("ORCL1"), QStringLiteral("host1"));
    }

    void viewCommandsOpenTheSheet()
    {
        CDorvexDoc document;
        CDorvexView view(&document);
        view.OnInitialUpdate();
        // Stopped right after OnInitialUpdate so the timer cannot fire while the test's modal
        // dialogs run.
        view.CheckTimer()->stop();
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        CKRVMonitorModel &model = *view.Model();
        QCOMPARE(Labels(model), QStringList{QStringLiteral("ORCL1")});

        // Add: a new database becomes the last row.
        // Only a stored database has a history to show.
        auto historyTab = std::make_shared<bool>(true);
        // historyTab starts true, so the check after Add proves that the handler ran and found no
        // historyPage.
        std::shared_ptr<QString> title = AnswerSheet([historyTab](CKRVDbOptions *sheet) {
            *historyTab = sheet->findChild<QWidget *>("historyPage") != nullptr;
            Type(Child<QLineEdit>(sheet, "dbNameEdit"), QStringLiteral("TEST"));
            Type(Child<QLineEdit>(sheet, "userNameEdit"), QStringLiteral("scott"));
            Type(Child<QLineEdit>(sheet, "passwordEdit"), QStringLiteral("tiger"));
        });
        view.Action(CDorvexView::CmdAdd)->trigger();
        QCOMPARE(*title, QStringLiteral("Database properties for new database"));
        QVERIFY(!*historyTab);
        // TEST is appended after ORCL1, and the document's monitor list holds it as well.
        QCOMPARE(Labels(model), (QStringList{"ORCL1", "TEST"}));
        QVERIFY(document.MonitorList().Contains(QStringLiteral("TEST")));

        // Enter on "Add new" is Add; cancelled, it changes nothing.
        view.SelectRow(0);
        // Assigning title arms a fresh handler. Cancel keeps RowCount at 3: Add new, ORCL1 and
        // TEST.
        title = AnswerSheet(nullptr, false);
        QTest::keyClick(Child<QWidget>(&view, "monitorIconView"), Qt::Key_Return);
        QCOMPARE(*title, QStringLiteral("Database properties for new database"));
        QCOMPARE(model.RowCount(), 3);

        // Properties of a database: the entry is reread after OK.
        view.SelectRow(1);
        // For a stored database the sheet has a historyPage. The server name typed here must be
        // written back and then be visible in the monitor list entry read from the document.
        title = AnswerSheet([historyTab](CKRVDbOptions *sheet) {
            *historyTab = sheet->findChild<QWidget *>("historyPage") != nullptr;
            Type(Child<QLineEdit>(sheet, "serverNameEdit"), QStringLiteral("host9"));
        });
        view.Action(CDorvexView::CmdProperties)->trigger();
        QCOMPARE(*title, QStringLiteral("Database properties for ORCL1"));
        QVERIFY(*historyTab);
        tagDVXARRAY entry;
        document.MonitorList().GetByDescription(QStringLiteral("ORCL1"), entry);
        QCOMPARE(entry.serverName, QStringLiteral("host9"));
        QCOMPARE(model.RowCount(), 3);

        // Copy Database, then Paste the same source again.
        view.SelectRow(1);
        // Copy Database opens the sheet on the source ORCL1, and after OK the Paste action must be
        // enabled.
        title = AnswerSheet(nullptr);
        view.Action(CDorvexView::CmdCopyDatabase)->trigger();
        QCOMPARE(*title, QStringLiteral("Database properties for ORCL1"));
        QVERIFY(view.Action(CDorvexView::CmdPaste)->isEnabled());
        AnswerSheet(nullptr);
        view.Action(CDorvexView::CmdPaste)->trigger();
        // With both sheets confirmed, two rows follow TEST: ORCL11 and ORCL12. The record for
        // ORCL12 exists on disk.
        QCOMPARE(Labels(model), (QStringList{"ORCL1", "TEST", "ORCL11", "ORCL12"}));
        QVERIFY(QFileInfo::exists(m_folder + QStringLiteral("/ORCL12.dvx")));

        // A cancelled Paste adds nothing.
        AnswerSheet(nullptr, false);
        view.Action(CDorvexView::CmdPaste)->trigger();
        // Still 5 rows: Add new plus the four labels above.
        QCOMPARE(model.RowCount(), 5);
    }

    void recordDamagedSinceTheLoadIsNotOpened()
    {
        CDorvexDoc document;
        CDorvexView view(&document);
        view.OnInitialUpdate();
        view.CheckTimer()->stop();
        // Overwrites ORCL1.dvx with a short 19-byte record after the view has loaded it. Both
        // commands must then show a message naming the file instead of opening a sheet.
        QFile damaged(m_folder + QStringLiteral("/ORCL1.dvx"));
        QVERIFY(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write("KRV*dorvex*1*0*21\n\x05");
        damaged.close();

        view.SelectRow(view.Model()->FindRow(QStringLiteral("ORCL1")));
        for (CDorvexView::Command command : {CDorvexView::CmdProperties, CDorvexView::CmdCopyDatabase}) {
            // A fresh message-box answer is armed on each pass, because each command shows its own
            // box.
            std::shared_ptr<QString> message = DialogDriver::AnswerMessageBox();
            view.Action(command)->trigger();
            QVERIFY2(message->contains(QStringLiteral("ORCL1.dvx")), qPrintable(*message));
        }
        // The file still holds exactly the 19 bytes written above, and no other file appeared. So
        // neither command rewrote the record or created a copy.
        QCOMPARE(QFileInfo(damaged).size(), qint64(19));
        QCOMPARE(QDir(m_folder).entryList(QDir::Files), QStringList{QStringLiteral("ORCL1.dvx")});
    }

    void optionsReloadOnlyForANewFolder()
    {
        const QString other = DorvexTest::MakeFolder(QStringLiteral("other"));
        WriteDatabase(other, QStringLiteral("PROD"), QStringLiteral("host2"));
        CDorvexDoc document;
        CMainFrame frame(&document);
        frame.View()->OnInitialUpdate();
        frame.View()->CheckTimer()->stop();
        // Two spies because a reload could show up as removed rows or as a full model reset. The
        // first OK only changes the popup option, so it must cause neither.
        QSignalSpy resets(frame.View()->Model(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy resetsAll(frame.View()->Model(), &QAbstractItemModel::modelReset);

        DialogDriver::WhenModal<CKRVOptionsDlg>([](CKRVOptionsDlg *dialog) {
            QCheckBox *popup = Child<QCheckBox>(dialog, "showPopupCheck");
            QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(6, popup->height() / 2));
            QTest::mouseClick(Child<QPushButton>(dialog, "okButton"), Qt::LeftButton);
        });
        frame.Action(CMainFrame::CmdOptions)->trigger();
        // The click is stored as showPopup 1, and the database list stays exactly as it was.
        QCOMPARE(CKRVSettings::ReadInt(CKRVSettings::showPopup), 1);
        QCOMPARE(resets.count() + resetsAll.count(), 0);
        QCOMPARE(Labels(*frame.View()->Model()), QStringList{QStringLiteral("ORCL1")});

        // A new folder does reload the list: it then holds PROD from that folder in place of
        // ORCL1.
        DialogDriver::WhenModal<CKRVOptionsDlg>([other](CKRVOptionsDlg *dialog) {
            Type(Child<QLineEdit>(dialog, "folderEdit"), other);
            QTest::mouseClick(Child<QPushButton>(dialog, "okButton"), Qt::LeftButton);
        });
        frame.Action(CMainFrame::CmdOptions)->trigger();
        QCOMPARE(Labels(*frame.View()->Model()), QStringList{QStringLiteral("PROD")});
    }

    void newClientLibraryOffersARestart_data()
    {
        QTest::addColumn<QString>("library"); // typed in Options
        QTest::addColumn<QString>("button");  // of the restart question; empty: none asked
        QTest::addColumn<int>("restarts");
        // clang-format off
        QTest::newRow("restart now")       << "/opt/oracle/libclntsh.so" << "restartNowButton"   << 1;
        QTest::newRow("later")             << "/opt/oracle/libclntsh.so" << "restartLaterButton" << 0;
        QTest::newRow("library unchanged") << "/opt/old/libclntsh.so"    << ""                   << 0;
        // clang-format on
    }
    void newClientLibraryOffersARestart()
    {
        QFETCH(QString, library);
        QFETCH(QString, button);
        QFETCH(int, restarts);
        // Preset so that the "library unchanged" row types exactly the stored value.
        CKRVSettings::WriteText(CKRVSettings::ociLibrary, QStringLiteral("/opt/old/libclntsh.so"));
        CDorvexDoc document;
        CMainFrame frame(&document);
        QSignalSpy restart(&frame, &CMainFrame::restartRequested);
        auto question = std::make_shared<QString>();
        DialogDriver::WhenModal<CKRVOptionsDlg>([library, button, question](CKRVOptionsDlg *dialog) {
            Type(Child<QLineEdit>(dialog, "ociLibraryEdit"), library);
            // The restart question opens while OK is processed, so its handler is armed inside the
            // options handler before the OK click. With no handler armed, question stays empty and
            // the expected value is an empty string.
            if (!button.isEmpty())
                DialogDriver::WhenModal<QMessageBox>([button, question](QMessageBox *box) {
                    *question = box->text();
                    Child<QPushButton>(box, button.toLatin1().constData())->click();
                });
            QTest::mouseClick(Child<QPushButton>(dialog, "okButton"), Qt::LeftButton);
        });
        frame.Action(CMainFrame::CmdOptions)->trigger();
        // In every row the typed library is stored, whether or not a restart follows.
        QCOMPARE(CKRVSettings::ReadText(CKRVSettings::ociLibrary), library);
        QCOMPARE(*question, button.isEmpty() ? QString()
                                             : QStringLiteral("The new Oracle client library is used once "
                                                              "dorvex has been restarted."));
        QCOMPARE(restart.count(), restarts);
    }

    void columnLayoutRebuildsTheView()
    {
        CDorvexDoc document;
        CMainFrame frame(&document);
        frame.View()->OnInitialUpdate();
        frame.View()->CheckTimer()->stop();
        DialogDriver::WhenModal<CKRVColumnLayoutMgr>([](CKRVColumnLayoutMgr *dialog) {
            auto *list = Child<QListWidget>(dialog, "fieldList");
            // The edits apply to the current row of fieldList: the label is typed while the
            // database field is current, and the visible check is clicked after switching to the
            // username field.
            list->setCurrentRow(COLUMN_DATABASE);
            Type(Child<QLineEdit>(dialog, "labelEdit"), QStringLiteral("TNS alias"));
            list->setCurrentRow(COLUMN_USERNAME);
            QCheckBox *visible = Child<QCheckBox>(dialog, "visibleCheck");
            QTest::mouseClick(visible, Qt::LeftButton, {}, QPoint(6, visible->height() / 2));
            QTest::mouseClick(Child<QPushButton>(dialog, "okButton"), Qt::LeftButton);
        });
        frame.Action(CMainFrame::CmdColumnManager)->trigger();

        // After OK the username column is gone, the database column's header shows the new label
        // at its current position, and the rebuilt model has 7 columns.
        QVERIFY(!document.ColumnManager().HasColumn(COLUMN_USERNAME));
        const CKRVMonitorModel &model = *frame.View()->Model();
        const int position = document.ColumnManager().GetColumnPosition(COLUMN_DATABASE);
        QCOMPARE(model.headerData(position, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QStringLiteral("TNS alias"));
        QCOMPARE(model.columnCount(), 7);
    }

    void mailOptionsFromTheFrame()
    {
        CDorvexDoc document;
        CMainFrame frame(&document);
        DialogDriver::WhenModal<CKRVMailOptions>([](CKRVMailOptions *dialog) {
            Type(Child<QLineEdit>(dialog, "hostNameEdit"), QStringLiteral("smtp.example.com"));
            // The example from address is only a hint: a real one is needed.
            Type(Child<QLineEdit>(dialog, "fromAddressEdit"), QStringLiteral("dorvex@example.com"));
            QTest::mouseClick(Child<QPushButton>(dialog, "okButton"), Qt::LeftButton);
        });
        frame.Action(CMainFrame::CmdMailOptions)->trigger();
        // Only the host is checked. The from address is typed as well because OK refuses an empty
        // one, as the refusals in the mail options tests show.
        QCOMPARE(CKRVSettings::ReadText(CKRVSettings::mailHostName), QStringLiteral("smtp.example.com"));
    }
};

DORVEX_TEST_GUI_MAIN(TestDialogCommands)
#include "test_dialogcommands.moc"
