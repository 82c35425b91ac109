/*
 * Drives the options dialog on real widgets against the program's settings store, which init
 * empties before each test so that unset keys show their defaults. Each test sets stored values,
 * opens a fresh CKRVOptionsDlg, acts on its widgets found by object name, presses OK or Cancel,
 * and reads the store back to see what was written. Modal children such as message boxes, file
 * dialogs and the channel dialog are answered by handlers registered with DialogDriver::WhenModal
 * or AnswerMessageBox before the click that opens them, because that click blocks until they
 * close. The folder checks, the browse buttons, the spin-box bounds, the alert settings and the
 * notification channels are each covered, with the channels landing in the folder's configuration
 * file only on OK.
 */
#include "DialogDriver.h"
#include "core/channels/HttpReceiver.h"
#include "core/folder/CKRVFolderConfig.h"
#include "core/folder/CKRVFolderSettings.h"
#include "core/storage/CKRVOptionHandler.h"
#include "core/storage/CKRVSettings.h"
#include "gui/dialogs/CKRVChannelDlg.h"
#include "gui/dialogs/CKRVOptionsDlg.h"
#include "support/DorvexTest.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>

namespace {

using DialogDriver::Child;
using DialogDriver::PressOk;
using DialogDriver::Type;

// On the box itself: the middle of a wide check box is past its label.
void Toggle(QCheckBox *check)
{
    // x = 6 keeps the click on the indicator, and half the height centres it vertically.
    QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(6, check->height() / 2));
}

// kChecks and kCheckKeys run in parallel: the box at index i shows the key at index i, and
// showsStoredValues relies on index 1 being showPopup.
const char *const kChecks[] = {"showTrayCheck",   "showPopupCheck",    "lockOnInvalidPwCheck",
                               "indicateOkCheck", "showMessagesCheck", "logToFileCheck"};
const CKRVSettings::IntKey kCheckKeys[] = {CKRVSettings::showTray,        CKRVSettings::showPopup,
                                           CKRVSettings::lockOnInvalidPw, CKRVSettings::indicateOk,
                                           CKRVSettings::showMessages,    CKRVSettings::logToFile};

// Builds the folder as the dialog shows it: native separators plus a trailing separator, e.g.
// "/tmp/x" becomes "/tmp/x/" on Unix.
QString Sep(const QString &folder)
{
    return QDir::toNativeSeparators(folder) + QDir::separator();
}

} // namespace

class TestOptionsDlg : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls this before each test and each data row, so no value written by one test leaks
    // into the next.
    void init() { CKRVSettings::Open()->clear(); }

    void showsStoredValues()
    {
        const QString folder = DorvexTest::MakeFolder(QStringLiteral("stored"));
        for (const CKRVSettings::IntKey &key : kCheckKeys)
            CKRVSettings::WriteInt(key, 1);
        // Overrides the 1 just written for showPopup, so index 1 is the only box expected
        // unchecked.
        CKRVSettings::WriteInt(CKRVSettings::showPopup, 0);
        CKRVSettings::WriteText(CKRVSettings::fileName, QStringLiteral("/var/log/dorvex.log"));
        CKRVSettings::WriteText(CKRVSettings::dvxfileLocation, folder);

        CKRVOptionsDlg dialog;
        dialog.show();
        for (int i = 0; i < 6; ++i)
            QCOMPARE(Child<QCheckBox>(&dialog, kChecks[i])->isChecked(), i != 1);
        QCOMPARE(Child<QLineEdit>(&dialog, "fileNameEdit")->text(), QStringLiteral("/var/log/dorvex.log"));
        // The folder as the rest of the program reads it: with its separator.
        QCOMPARE(Child<QLineEdit>(&dialog, "folderEdit")->text(), Sep(folder));
        // The tool tips are rich text that begins with the option's name in bold.
        QVERIFY(Child<QCheckBox>(&dialog, "showTrayCheck")
                    ->toolTip()
                    .contains(QStringLiteral("<b>Show tray icon</b>")));
        // The first box has the focus when the dialog opens.
        QCOMPARE(dialog.focusWidget(), Child<QCheckBox>(&dialog, "showTrayCheck"));
    }

    void logFileControlsFollowTheCheckBox()
    {
        // Only the file name is stored; logToFile stays unset and reads as off, so the name's
        // controls start disabled.
        CKRVSettings::WriteText(CKRVSettings::fileName, QStringLiteral("/tmp/a.log"));
        CKRVOptionsDlg dialog;
        dialog.show();
        auto *check = Child<QCheckBox>(&dialog, "logToFileCheck");
        auto *edit = Child<QLineEdit>(&dialog, "fileNameEdit");
        auto *browse = Child<QPushButton>(&dialog, "fileBrowseButton");
        QVERIFY(!edit->isEnabled() && !browse->isEnabled());
        Toggle(check);
        QVERIFY(edit->isEnabled() && browse->isEnabled());
        Toggle(check);
        QVERIFY(!edit->isEnabled() && !browse->isEnabled());
        // Disabled, yet written.
        QTest::mouseClick(Child<QPushButton>(&dialog, "okButton"), Qt::LeftButton);
        QCOMPARE(CKRVSettings::ReadInt(CKRVSettings::logToFile), 0);
        QCOMPARE(CKRVSettings::ReadText(CKRVSettings::fileName), QStringLiteral("/tmp/a.log"));
    }

    void okWritesAllCancelNone()
    {
        const QString folder = DorvexTest::MakeFolder(QStringLiteral("typed"));
        // The Cancel pass runs first, so the OK pass starts from an empty store as well.
        for (bool ok : {false, true}) {
            CKRVOptionsDlg dialog;
            dialog.show();
            for (const char *name : kChecks)
                Toggle(Child<QCheckBox>(&dialog, name));
            Type(Child<QLineEdit>(&dialog, "fileNameEdit"), QStringLiteral("/tmp/dorvex.log"));
            Type(Child<QLineEdit>(&dialog, "folderEdit"), folder);
            QTest::mouseClick(Child<QPushButton>(&dialog, ok ? "okButton" : "cancelButton"), Qt::LeftButton);
            // Cancel must write nothing at all, not even unchanged values, so the store has no
            // keys.
            if (!ok)
                QCOMPARE(CKRVSettings::Open()->allKeys(), QStringList());
        }
        for (const CKRVSettings::IntKey &key : kCheckKeys)
            QCOMPARE(CKRVSettings::ReadInt(key), 1);
        QCOMPARE(CKRVSettings::ReadText(CKRVSettings::fileName), QStringLiteral("/tmp/dorvex.log"));
        // Written as typed; the separator is added when it is read.
        QCOMPARE(CKRVSettings::ReadText(CKRVSettings::dvxfileLocation), folder);
        // GetFileLocation appends '/' to the stored folder, so the rest of the program gets a path
        // ending in a separator.
        QCOMPARE(CKRVOptionHandler().GetFileLocation(), folder + QLatin1Char('/'));
    }

    void unwritableSettingsKeepTheDialogOpen()
    {
        // With the settings file blocked, OK cannot save; the dialog reports this in a message box
        // and stays open.
        const DialogDriver::BlockedSettingsFile blocked(CKRVSettings::Open()->fileName());
        CKRVOptionsDlg dialog;
        dialog.show();
        Toggle(Child<QCheckBox>(&dialog, "showTrayCheck"));
        const QString message = PressOk(dialog, true);
        QVERIFY2(message.contains(QStringLiteral("could not be saved")), qPrintable(message));
        QVERIFY(dialog.isVisible());
    }

    // A folder that is not there would make every Add and Paste fail later.
    void missingFolderIsCreatedOnRequest_data()
    {
        QTest::addColumn<QString>("typed");    // below the test's folder
        QTest::addColumn<bool>("createIt");    // the answer to the question
        QTest::addColumn<QString>("question"); // empty: none asked
        QTest::addColumn<QString>("refusal");  // empty: none shown
        QTest::addColumn<bool>("written");
        // clang-format off
        QTest::newRow("created")         << "new/dvx"      << true  << "The folder %1 does not exist.\nDo you want to create it?" << ""                                 << true;
        // Answering No keeps the dialog open and writes nothing.
        QTest::newRow("not wanted")      << "new/dvx"      << false << "The folder %1 does not exist.\nDo you want to create it?" << ""                                 << false;
        // Nothing can be created below file.txt, so the Yes answer is followed by a second box
        // with the refusal.
        QTest::newRow("below a file")    << "file.txt/dvx" << true  << "The folder %1 does not exist.\nDo you want to create it?" << "The folder %1 cannot be created." << false;
        // An existing file is refused at once, without asking first.
        QTest::newRow("a file")          << "file.txt"     << true  << ""                                                         << "%1 is not a folder."              << false;
        // The test's own folder exists, so no box appears and the value is written.
        QTest::newRow("existing folder") << ""             << true  << ""                                                         << ""                                 << true;
        // clang-format on
    }

    void missingFolderIsCreatedOnRequest()
    {
        QFETCH(QString, typed);
        QFETCH(bool, createIt);
        QFETCH(QString, question);
        QFETCH(QString, refusal);
        QFETCH(bool, written);
        const QString base = DorvexTest::MakeFolder(QStringLiteral("options-folder"));
        // file.txt is made in every row so that the two rows naming it find a file, not a folder.
        QFile file(base + QStringLiteral("/file.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const QString folder = typed.isEmpty() ? base : base + QLatin1Char('/') + typed;

        CKRVOptionsDlg dialog;
        dialog.show();
        Type(Child<QLineEdit>(&dialog, "folderEdit"), folder);
        // The strings are shared pointers so that the handlers, which capture copies, write where
        // the checks below read after the click returns.
        auto asked = std::make_shared<QString>();
        auto refused = std::make_shared<QString>();
        if (!question.isEmpty()) {
            DialogDriver::WhenModal<QMessageBox>([=](QMessageBox *box) {
                *asked = box->text();
                // The refusal box opens only after the question is answered, so its handler must
                // be registered before the Yes or No button is clicked.
                if (!refusal.isEmpty())
                    DialogDriver::WhenModal<QMessageBox>([refused](QMessageBox *next) {
                        *refused = next->text();
                        next->accept();
                    });
                box->button(createIt ? QMessageBox::Yes : QMessageBox::No)->click();
            });
        } else if (!refusal.isEmpty()) {
            // With no question expected, the only box is the refusal, captured directly.
            refused = DialogDriver::AnswerMessageBox();
        }
        QTest::mouseClick(Child<QPushButton>(&dialog, "okButton"), Qt::LeftButton);

        // The patterns hold %1 for the folder; an empty pattern stays empty after arg, so rows
        // that expect no box compare against an empty capture.
        QCOMPARE(*asked, question.arg(folder));
        QCOMPARE(*refused, refusal.arg(folder));
        // Nothing written means the dialog stays open, no folder exists, the store holds no
        // location and the focus is back in the folder field.
        QCOMPARE(dialog.isVisible(), !written);
        QCOMPARE(QFileInfo(folder).isDir(), written);
        QCOMPARE(CKRVSettings::ReadText(CKRVSettings::dvxfileLocation), written ? folder : QString());
        if (!written)
            QCOMPARE(dialog.focusWidget(), Child<QLineEdit>(&dialog, "folderEdit"));
    }

    void browseButtons_data()
    {
        QTest::addColumn<QByteArray>("button");
        QTest::addColumn<QByteArray>("edit");
        QTest::addColumn<bool>("choose");

        // clang-format off
        QTest::newRow("folder chosen")                                 << QByteArray("folderBrowseButton") << QByteArray("folderEdit")   << true;
        QTest::newRow("folder browser cancelled keeps the typed text") << QByteArray("folderBrowseButton") << QByteArray("folderEdit")   << false;
        QTest::newRow("log file chosen")                               << QByteArray("fileBrowseButton")   << QByteArray("fileNameEdit") << true;
        QTest::newRow("log file browser cancelled")                    << QByteArray("fileBrowseButton")   << QByteArray("fileNameEdit") << false;
        // clang-format on
    }

    void browseButtons()
    {
        QFETCH(QByteArray, button);
        QFETCH(QByteArray, edit);
        QFETCH(bool, choose);
        const QString folder = DorvexTest::MakeFolder(QStringLiteral("browse"));
        // Folder browsing and log-file browsing share these rows; the button's name decides which
        // kind of choice is made.
        const bool forFolder = button == "folderBrowseButton";
        // The log file is picked without an extension, and the expected text below adds ".log" to
        // it, e.g. browse/monitor becomes browse/monitor.log.
        const QString chosen = forFolder ? folder : folder + QStringLiteral("/monitor");
        // Enables log-to-file so that the log file's browse button can be clicked.
        CKRVSettings::WriteInt(CKRVSettings::logToFile, 1);

        CKRVOptionsDlg dialog;
        dialog.show();
        // The hand-typed text must survive a cancelled browser.
        Type(Child<QLineEdit>(&dialog, edit.constData()), QStringLiteral("typed by hand"));
        // A change elsewhere in the dialog must also survive the browser being opened.
        Toggle(Child<QCheckBox>(&dialog, "showPopupCheck"));
        auto title = std::make_shared<QString>();
        DialogDriver::WhenModal<QFileDialog>([=](QFileDialog *files) {
            *title = files->windowTitle();
            if (!choose) {
                files->reject();
                return;
            }
            if (forFolder)
                files->setDirectory(chosen);
            else
                files->selectFile(chosen);
            // QDialog's accept is public and virtual, so calling it through QDialog still runs the
            // file dialog's own override.
            static_cast<QDialog *>(files)->accept();
        });
        QTest::mouseClick(Child<QPushButton>(&dialog, button.constData()), Qt::LeftButton);

        QCOMPARE(*title, forFolder ? QStringLiteral("Choose a location for the .dvx files")
                                   : QStringLiteral("Save log as"));
        // A chosen path is shown with native separators.
        const QString expected = !choose     ? QStringLiteral("typed by hand")
                                 : forFolder ? QDir::toNativeSeparators(chosen)
                                             : QDir::toNativeSeparators(chosen + QStringLiteral(".log"));
        QCOMPARE(Child<QLineEdit>(&dialog, edit.constData())->text(), expected);
        QVERIFY(Child<QCheckBox>(&dialog, "showPopupCheck")->isChecked());
    }

    void parallelLogons_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("written");

        // clang-format off
        QTest::newRow("default")                                 << QVariant()    << 4  << QString()            << 4;
        QTest::newRow("stored value, then typed")                << QVariant(16)  << 16 << QStringLiteral("32") << 32;
        // A stored 0 is shown as 1, so OK writes 1 back.
        QTest::newRow("0 stored by hand reads as one at a time") << QVariant(0)   << 1  << QString()            << 1;
        // A stored 500 is clamped to the maximum of 64.
        QTest::newRow("beyond the bound")                        << QVariant(500) << 64 << QString()            << 64;
        // Typing "99" with a maximum of 64 keeps only the first 9, since the second digit would
        // make a value above the bound.
        QTest::newRow("typed beyond the bound")                  << QVariant()    << 4  << QStringLiteral("99") << 9;
        // clang-format on
    }

    void parallelLogons()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, shown);
        QFETCH(QString, typed);
        QFETCH(int, written);
        // A row without a stored value leaves the key unset, which tests the default.
        if (stored.isValid())
            CKRVSettings::WriteInt(CKRVSettings::parallelChecks, stored.toInt());

        CKRVOptionsDlg dialog;
        dialog.show();
        auto *spin = Child<QSpinBox>(&dialog, "parallelChecksSpin");
        QCOMPARE(spin->value(), shown);
        QVERIFY(spin->toolTip().contains(QStringLiteral("<b>Parallel log-ons</b>")));
        if (!typed.isEmpty()) {
            spin->setFocus();
            // Selecting everything first makes the typed digits replace the shown value instead of
            // being appended to it.
            spin->selectAll();
            QTest::keyClicks(spin, typed);
        }
        QTest::mouseClick(Child<QPushButton>(&dialog, "okButton"), Qt::LeftButton);
        QCOMPARE(CKRVSettings::ReadInt(CKRVSettings::parallelChecks), written);
    }

    void clientLibraryField()
    {
        const QString folder = DorvexTest::MakeFolder(QStringLiteral("instantclient"));
        const QString library = folder + QStringLiteral("/libclntsh.so");
        // Only an empty file is needed for the dialog to accept it as the chosen library.
        QFile(library).open(QIODevice::WriteOnly);
        CKRVSettings::WriteText(CKRVSettings::ociLibrary, folder);

        CKRVOptionsDlg dialog;
        dialog.show();
        auto *edit = Child<QLineEdit>(&dialog, "ociLibraryEdit");
        // A stored folder is shown with native separators.
        QCOMPARE(edit->text(), QDir::toNativeSeparators(folder));
        DialogDriver::WhenModal<QFileDialog>([=](QFileDialog *files) {
            files->selectFile(library);
            static_cast<QDialog *>(files)->accept();
        });
        QTest::mouseClick(Child<QPushButton>(&dialog, "ociLibraryBrowseButton"), Qt::LeftButton);
        QCOMPARE(edit->text(), QDir::toNativeSeparators(library));
        QTest::mouseClick(Child<QPushButton>(&dialog, "okButton"), Qt::LeftButton);
        // The store keeps the path as chosen, not in native form.
        QCOMPARE(CKRVSettings::ReadText(CKRVSettings::ociLibrary), library);

        // Emptied: the client is searched for again.
        CKRVOptionsDlg again;
        again.show();
        Child<QLineEdit>(&again, "ociLibraryEdit")->clear();
        QTest::mouseClick(Child<QPushButton>(&again, "okButton"), Qt::LeftButton);
        // An emptied field writes an empty text rather than keeping the earlier library.
        QCOMPARE(CKRVSettings::ReadText(CKRVSettings::ociLibrary), QString());
    }

    // The Alerts group: defaults that keep a mail per failed check, stored
    // values clamped to their ranges (the digest's time too), the repeat live
    // only with one mail per outage, and OK writing what the user chose.
    void alertsGroup()
    {
        {
            CKRVOptionsDlg dialog;
            dialog.show();
            // The first block shows the defaults of an empty store: no confirming retries, a
            // 30-second retry interval that is disabled, mail policy 0 with its repeat disabled,
            // mail on recovery on, and the digest showing "off".
            QCOMPARE(Child<QSpinBox>(&dialog, "confirmFailuresSpin")->value(), 0);
            QCOMPARE(Child<QSpinBox>(&dialog, "retrySecondsSpin")->value(), 30);
            QVERIFY(!Child<QSpinBox>(&dialog, "retrySecondsSpin")->isEnabled());
            QCOMPARE(Child<QComboBox>(&dialog, "mailPolicyCombo")->currentIndex(), 0);
            QVERIFY(!Child<QSpinBox>(&dialog, "mailRepeatSpin")->isEnabled());
            QVERIFY(Child<QCheckBox>(&dialog, "mailOnRecoveryCheck")->isChecked());
            QCOMPARE(Child<QSpinBox>(&dialog, "mailDigestSpin")->text(), QStringLiteral("off"));
        }

        // Out-of-range values written by hand, to see each one clamped when shown.
        CKRVSettings::WriteInt(CKRVSettings::confirmFailures, 99);
        CKRVSettings::WriteInt(CKRVSettings::retrySeconds, 1);
        CKRVSettings::WriteInt(CKRVSettings::mailRepeatMinutes, 5000);
        CKRVSettings::WriteInt(CKRVSettings::mailDigestSeconds, 9999);
        CKRVOptionsDlg dialog;
        dialog.show();
        auto *confirm = Child<QSpinBox>(&dialog, "confirmFailuresSpin");
        // The clamps: 99 becomes 10, 1 becomes 5, 5000 becomes 1440 and 9999 becomes 600.
        QCOMPARE(confirm->value(), 10);
        QCOMPARE(Child<QSpinBox>(&dialog, "retrySecondsSpin")->value(), 5);
        QCOMPARE(Child<QSpinBox>(&dialog, "mailRepeatSpin")->value(), 1440);
        auto *digest = Child<QSpinBox>(&dialog, "mailDigestSpin");
        QCOMPARE(digest->value(), 600);
        digest->setFocus();
        digest->selectAll();
        // Typing 90 replaces the clamped 600, and 90 is what OK writes.
        QTest::keyClicks(digest, QStringLiteral("90"));

        confirm->setFocus();
        confirm->selectAll();
        QTest::keyClicks(confirm, QStringLiteral("2"));
        auto *policy = Child<QComboBox>(&dialog, "mailPolicyCombo");
        policy->setFocus();
        // Down moves the policy to index 1, the only one under which the repeat spin box is
        // enabled.
        QTest::keyClick(policy, Qt::Key_Down);
        auto *repeat = Child<QSpinBox>(&dialog, "mailRepeatSpin");
        QVERIFY(repeat->isEnabled());
        repeat->setFocus();
        repeat->selectAll();
        QTest::keyClicks(repeat, QStringLiteral("60"));
        // Turns off mail on recovery, which was on, so 0 is written.
        Toggle(Child<QCheckBox>(&dialog, "mailOnRecoveryCheck"));
        QTest::mouseClick(Child<QPushButton>(&dialog, "okButton"), Qt::LeftButton);

        QCOMPARE(CKRVSettings::ReadInt(CKRVSettings::confirmFailures), 2);
        // The retry interval was never touched, yet OK writes back its clamped 5 rather than the
        // stored 1.
        QCOMPARE(CKRVSettings::ReadInt(CKRVSettings::retrySeconds), 5);
        QCOMPARE(CKRVSettings::ReadInt(CKRVSettings::mailPolicy), 1);
        QCOMPARE(CKRVSettings::ReadInt(CKRVSettings::mailRepeatMinutes), 60);
        QCOMPARE(CKRVSettings::ReadInt(CKRVSettings::mailOnRecovery), 0);
        QCOMPARE(CKRVSettings::ReadInt(CKRVSettings::mailDigestSeconds), 90);
    }

    // The Notifications page: a channel added, refused while its URL is not
    // http, tested against a receiver, and stored in the folder at OK only.
    void notificationsPage()
    {
        HttpReceiver receiver;
        // A local HTTP receiver gives the channel test somewhere to send its request.
        QVERIFY(receiver.Start());
        const QString folder = DorvexTest::MakeFolder(QStringLiteral("notifications"));
        // The dialog stores channels in the configuration of this folder.
        CKRVSettings::WriteText(CKRVSettings::dvxfileLocation, folder);
        CKRVOptionsDlg dialog;
        dialog.show();
        // Index 1 is the Notifications page.
        Child<QTabWidget>(&dialog, "optionsTabs")->setCurrentIndex(1);
        auto *list = Child<QTreeWidget>(&dialog, "channelList");
        QCOMPARE(list->topLevelItemCount(), 0);
        // Test is disabled while there is no channel to test.
        QVERIFY(!Child<QPushButton>(&dialog, "testChannelButton")->isEnabled());

        auto refused = std::make_shared<QString>();
        // The channel dialog is refused first with an ftp URL, then accepted with the receiver's
        // URL, all within one opening.
        DialogDriver::WhenModal<CKRVChannelDlg>([&receiver, refused](CKRVChannelDlg *channel) {
            Type(Child<QLineEdit>(channel, "channelNameEdit"), QStringLiteral("chat"));
            auto *type = Child<QComboBox>(channel, "channelTypeCombo");
            type->setCurrentIndex(type->findText(QStringLiteral("Webhook")));
            Child<QComboBox>(channel, "channelFormatCombo")->setCurrentText(QStringLiteral("slack"));
            Type(Child<QLineEdit>(channel, "channelUrlsEdit"), QStringLiteral("ftp://files.example.org/"));
            *refused = PressOk(*channel, true);
            QVERIFY(channel->isVisible());
            Type(Child<QLineEdit>(channel, "channelUrlsEdit"), receiver.Url());
            PressOk(*channel, false);
        });
        QTest::mouseClick(Child<QPushButton>(&dialog, "addChannelButton"), Qt::LeftButton);
        QVERIFY2(refused->contains(QLatin1String("not an http or https URL")), qPrintable(*refused));
        QCOMPARE(list->topLevelItemCount(), 1);
        QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("chat"));

        // Captures the text of the box that reports the outcome of the test.
        std::shared_ptr<QString> answer = DialogDriver::AnswerMessageBox();
        QTest::mouseClick(Child<QPushButton>(&dialog, "testChannelButton"), Qt::LeftButton);
        QVERIFY2(answer->contains(QLatin1String("HTTP 200")), qPrintable(*answer));
        // Exactly one request reached the receiver, and its JSON body has a text field.
        QCOMPARE(receiver.requests.size(), 1);
        QVERIFY(receiver.requests.constFirst().Json().object().contains(QLatin1String("text")));

        // Nothing is stored before OK.
        QVERIFY(!QFile::exists(CKRVFolderConfig::PathFor(folder)));
        // OK is what finally creates the folder's configuration file with the channel in it.
        PressOk(dialog, false);
        CKRVFolderSettings stored;
        QVERIFY(CKRVFolderSettings::Load(folder, stored));
        QCOMPARE(stored.channels.size(), 1);
        QCOMPARE(stored.channels.constFirst().format, QStringLiteral("slack"));
        QCOMPARE(stored.channels.constFirst().urls, QStringList{receiver.Url()});
    }

    void everyRunStartsFromTheStore()
    {
        CKRVOptionsDlg dialog;
        // A zero-delay timer runs inside the event loop of exec, so the box is toggled and the
        // dialog rejected while it is shown.
        QTimer::singleShot(0, &dialog, [&dialog] {
            Toggle(Child<QCheckBox>(&dialog, "showTrayCheck"));
            dialog.reject();
        });
        dialog.exec();
        // The same dialog object is run again: the toggle from the rejected run must not remain,
        // since each run shows the stored values afresh.
        QTimer::singleShot(0, &dialog, [&dialog] {
            QVERIFY(!Child<QCheckBox>(&dialog, "showTrayCheck")->isChecked());
            dialog.reject();
        });
        dialog.exec();
    }
};

// Expands to the test program's main function for this class.
DORVEX_TEST_GUI_MAIN(TestOptionsDlg)
#include "test_optionsdlg.moc"
