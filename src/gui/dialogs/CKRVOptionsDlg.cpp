/*
 * Edits the program-wide options on a General tab and the folder's alert channels on a
 * Notifications tab. The constructor builds the widgets and calls LoadSettings, and exec calls it
 * again, so each opening starts from the stored values. Changes stay in the widgets until OK.
 * accept first makes sure the .dvx folder exists or is left empty, then writes every option
 * through CKRVSettings, and last asks the Notifications page to save its channels. Any failure
 * shows a message and keeps the dialog open. Two update slots keep dependent fields disabled while
 * they have no effect.
 */
#include "CKRVOptionsDlg.h"

#include "CKRVNotificationsPage.h"
#include "CKRVToolTip.h"
#include "core/storage/CKRVOptionHandler.h"
#include "core/storage/CKRVSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

QCheckBox *NewCheck(const QString &text, const char *objectName, const QString &tip)
{
    auto *check = new QCheckBox(text);
    check->setObjectName(QLatin1String(objectName));
    // An empty tip leaves the check box without a tooltip.
    if (!tip.isEmpty())
        CKRVToolTip::Set(check, tip);
    return check;
}

QPushButton *NewBrowseButton(const char *objectName)
{
    auto *button = new QPushButton(QStringLiteral("..."));
    button->setObjectName(QLatin1String(objectName));
    // The width is that of the three dots plus 24 pixels of margin, so the button stays small
    // beside its line edit.
    button->setFixedWidth(button->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 24);
    return button;
}

} // namespace

CKRVOptionsDlg::CKRVOptionsDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("optionsDialog"));
    setWindowTitle(tr("Options"));

    m_showTrayCheck = NewCheck(
        tr("When minimizing window show system tray icon"), "showTrayCheck",
        QStringLiteral(
            "<b>Show tray icon</b><br>Should the application be minimized to the system tray.<br>When "
            "checked, an icon will be display in the system tray. <br>When unchecked, the application "
            "is minimized to the taskbar."));
    m_showPopupCheck = NewCheck(tr("Show a popup when a database is down"), "showPopupCheck",
                                QStringLiteral("<b>Show popup</b><br>When checked, a popup message will be "
                                               "displayed whenever a database is down."));
    m_lockOnInvalidPwCheck = NewCheck(
        tr("Lock database if invalid username/password is detected"), "lockOnInvalidPwCheck",
        QStringLiteral(
            "<b>Lock on Error</b><br>When checked, the monitor file will be automatically locked when "
            "a invalid username/password is detected.<br>This is done to prevent locking of the "
            "account when resource limits are in place."));
    m_indicateOkCheck = NewCheck(
        tr("Indicate successful connection in the list view"), "indicateOkCheck",
        QStringLiteral("<b>Indicate Successful connections</b><br>When checked, a status message will be "
                       "displayed even if the connection was successful."));
    m_folderEdit = new QLineEdit;
    m_folderEdit->setObjectName(QStringLiteral("folderEdit"));
    CKRVToolTip::Set(
        m_folderEdit,
        QStringLiteral("<b>Destination for Dvxfiles</b><br>The directory where the dvxfiles will be "
                       "located.<br>Defaults to your application directory."));
    m_folderBrowseButton = NewBrowseButton("folderBrowseButton");

    m_showMessagesCheck = NewCheck(tr("Only show error messages in the log file"), "showMessagesCheck",
                                   QStringLiteral("<b>Only show error messages</b><br>Should successful "
                                                  "connections be logged or not."));
    m_logToFileCheck =
        NewCheck(tr("Log messages to a file"), "logToFileCheck",
                 QStringLiteral("<b>Log messages to a file</b><br>Writes the output of the log "
                                "window to a file.<br>The location of the file is user defined."));
    m_fileNameEdit = new QLineEdit;
    m_fileNameEdit->setObjectName(QStringLiteral("fileNameEdit"));
    CKRVToolTip::Set(m_fileNameEdit,
                     QStringLiteral("<b>Filename for logmessages</b><br>The location where the "
                                    "log file will be."));
    m_fileBrowseButton = NewBrowseButton("fileBrowseButton");

    auto *optionsGroup = new QGroupBox(tr("Options"));
    auto *options = new QGridLayout(optionsGroup);
    options->addWidget(m_showTrayCheck, 0, 0, 1, 2);
    options->addWidget(m_showPopupCheck, 1, 0, 1, 2);
    options->addWidget(m_lockOnInvalidPwCheck, 2, 0, 1, 2);
    options->addWidget(m_indicateOkCheck, 3, 0, 1, 2);
    auto *folderLabel = new QLabel(tr("Destination of .dvx files"));
    folderLabel->setBuddy(m_folderEdit);
    options->addWidget(folderLabel, 4, 0, 1, 2);
    options->addWidget(m_folderEdit, 5, 0);
    options->addWidget(m_folderBrowseButton, 5, 1);

    auto *loggingGroup = new QGroupBox(tr("Logging"));
    auto *logging = new QGridLayout(loggingGroup);
    logging->addWidget(m_showMessagesCheck, 0, 0, 1, 2);
    logging->addWidget(m_logToFileCheck, 1, 0, 1, 2);
    auto *fileLabel = new QLabel(tr("Destination of the logfile"));
    fileLabel->setBuddy(m_fileNameEdit);
    logging->addWidget(fileLabel, 2, 0, 1, 2);
    logging->addWidget(m_fileNameEdit, 3, 0);
    logging->addWidget(m_fileBrowseButton, 3, 1);

    m_parallelChecksSpin = new QSpinBox;
    m_parallelChecksSpin->setObjectName(QStringLiteral("parallelChecksSpin"));
    // The bounds come from CKRVOptionHandler, so the spin box cannot hold a value outside the
    // handler's range.
    m_parallelChecksSpin->setRange(CKRVOptionHandler::kMinParallelChecks,
                                   CKRVOptionHandler::kMaxParallelChecks);
    CKRVToolTip::Set(m_parallelChecksSpin,
                     QStringLiteral("<b>Parallel log-ons</b><br>How many databases are logged on to at the "
                                    "same time.<br>1 checks one database after the other."));
    m_ociLibraryEdit = new QLineEdit;
    m_ociLibraryEdit->setObjectName(QStringLiteral("ociLibraryEdit"));
    m_ociLibraryEdit->setPlaceholderText(tr("found automatically"));
    CKRVToolTip::Set(m_ociLibraryEdit,
                     QStringLiteral("<b>Oracle client library</b><br>The client library file, or the "
                                    "Instant Client folder.<br>Empty: searched for. Taken up at the "
                                    "next start."));
    m_ociLibraryBrowseButton = NewBrowseButton("ociLibraryBrowseButton");

    auto *clientGroup = new QGroupBox(tr("Oracle client"));
    auto *client = new QGridLayout(clientGroup);
    auto *parallelLabel = new QLabel(tr("Parallel log-ons"));
    parallelLabel->setBuddy(m_parallelChecksSpin);
    client->addWidget(parallelLabel, 0, 0);
    client->addWidget(m_parallelChecksSpin, 0, 1, 1, 2, Qt::AlignLeft);
    auto *libraryLabel = new QLabel(tr("Client library"));
    libraryLabel->setBuddy(m_ociLibraryEdit);
    client->addWidget(libraryLabel, 1, 0);
    client->addWidget(m_ociLibraryEdit, 1, 1);
    client->addWidget(m_ociLibraryBrowseButton, 1, 2);

    m_confirmFailuresSpin = new QSpinBox;
    m_confirmFailuresSpin->setObjectName(QStringLiteral("confirmFailuresSpin"));
    m_confirmFailuresSpin->setRange(0, CKRVOptionHandler::kMaxConfirmFailures);
    // At 0 the box shows this text instead of the number. 0 is also the value that disables the
    // re-check field in UpdateAlertControls.
    m_confirmFailuresSpin->setSpecialValueText(tr("none: the first failure alerts"));
    CKRVToolTip::Set(m_confirmFailuresSpin,
                     QStringLiteral("<b>Confirm failures</b><br>How many further failed checks in a row "
                                    "make a failure an outage.<br>Until then the database shows amber, "
                                    "and nobody is alerted or mailed."));
    m_retrySecondsSpin = new QSpinBox;
    m_retrySecondsSpin->setObjectName(QStringLiteral("retrySecondsSpin"));
    m_retrySecondsSpin->setRange(CKRVOptionHandler::kMinRetrySeconds, CKRVOptionHandler::kMaxRetrySeconds);
    m_retrySecondsSpin->setSuffix(tr(" s"));
    CKRVToolTip::Set(m_retrySecondsSpin,
                     QStringLiteral("<b>Re-check after</b><br>An unconfirmed failure is checked again after "
                                    "this time, or at the database's interval when that comes sooner."));
    m_mailPolicyCombo = new QComboBox;
    m_mailPolicyCombo->setObjectName(QStringLiteral("mailPolicyCombo"));
    // The item data holds the policy enum as an int. LoadSettings finds the item by that value,
    // and accept writes it back.
    m_mailPolicyCombo->addItem(tr("for every failed check"), int(CKRVOptionHandler::MailEveryFailure));
    m_mailPolicyCombo->addItem(tr("once per outage"), int(CKRVOptionHandler::MailOncePerOutage));
    CKRVToolTip::Set(m_mailPolicyCombo,
                     QStringLiteral("<b>Mail</b><br>Mail the recipients for every failed check of an "
                                    "outage, or once when the outage is confirmed."));
    m_mailRepeatSpin = new QSpinBox;
    m_mailRepeatSpin->setObjectName(QStringLiteral("mailRepeatSpin"));
    m_mailRepeatSpin->setRange(0, CKRVOptionHandler::kMaxMailRepeatMinutes);
    m_mailRepeatSpin->setSuffix(tr(" min"));
    // At 0 the box reads "never" instead of "0 min".
    m_mailRepeatSpin->setSpecialValueText(tr("never"));
    CKRVToolTip::Set(m_mailRepeatSpin,
                     QStringLiteral("<b>Repeat</b><br>With one mail per outage: mail again after this "
                                    "time while the outage lasts."));
    m_mailDigestSpin = new QSpinBox;
    m_mailDigestSpin->setObjectName(QStringLiteral("mailDigestSpin"));
    m_mailDigestSpin->setRange(0, CKRVOptionHandler::kMaxMailDigestSeconds);
    m_mailDigestSpin->setSuffix(tr(" s"));
    // At 0 the box reads "off" instead of "0 s".
    m_mailDigestSpin->setSpecialValueText(tr("off"));
    CKRVToolTip::Set(m_mailDigestSpin,
                     QStringLiteral("<b>Digest</b><br>Mails to one recipient within this time go as one "
                                    "mail that lists each database with its host and error, grouped by "
                                    "host. The first mail waits at most this long."));
    m_mailOnRecoveryCheck =
        NewCheck(tr("Mail when a database is up again"), "mailOnRecoveryCheck",
                 QStringLiteral("<b>Recovery mail</b><br>When a database that was down answers again, "
                                "its recipients learn how long it was down."));

    auto *alertsGroup = new QGroupBox(tr("Alerts"));
    auto *alerts = new QGridLayout(alertsGroup);
    // Each alert row is a label in column 0, set as buddy of its field in column 1. The field is
    // kept left-aligned rather than stretched across the column.
    const auto addAlertRow = [alerts](int row, const QString &text, QWidget *field) {
        auto *label = new QLabel(text);
        label->setBuddy(field);
        alerts->addWidget(label, row, 0);
        alerts->addWidget(field, row, 1, Qt::AlignLeft);
    };
    addAlertRow(0, tr("Further failures before an outage"), m_confirmFailuresSpin);
    addAlertRow(1, tr("Re-check an unconfirmed failure after"), m_retrySecondsSpin);
    addAlertRow(2, tr("Mail the recipients"), m_mailPolicyCombo);
    addAlertRow(3, tr("Repeat the outage mail every"), m_mailRepeatSpin);
    addAlertRow(4, tr("Gather the mails of"), m_mailDigestSpin);
    alerts->addWidget(m_mailOnRecoveryCheck, 5, 0, 1, 2);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("okButton"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancelButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, &CKRVOptionsDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CKRVOptionsDlg::reject);

    auto *general = new QWidget;
    auto *generalLayout = new QVBoxLayout(general);
    generalLayout->addWidget(optionsGroup);
    generalLayout->addWidget(loggingGroup);
    generalLayout->addWidget(clientGroup);
    generalLayout->addWidget(alertsGroup);
    // The Notifications page is a separate tab with its own Save, which accept calls after the
    // general options.
    m_notificationsPage = new CKRVNotificationsPage;
    auto *tabs = new QTabWidget;
    tabs->setObjectName(QStringLiteral("optionsTabs"));
    tabs->addTab(general, tr("General"));
    tabs->addTab(m_notificationsPage, tr("Notifications"));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addWidget(buttons);
    setMinimumWidth(460);

    // Tab order follows the groups: folder with its "..." inside Options,
    // the log file with its "..." inside Logging.
    setTabOrder(m_showTrayCheck, m_showPopupCheck);
    setTabOrder(m_showPopupCheck, m_lockOnInvalidPwCheck);
    setTabOrder(m_lockOnInvalidPwCheck, m_indicateOkCheck);
    setTabOrder(m_indicateOkCheck, m_folderEdit);
    setTabOrder(m_folderEdit, m_folderBrowseButton);
    setTabOrder(m_folderBrowseButton, m_showMessagesCheck);
    setTabOrder(m_showMessagesCheck, m_logToFileCheck);
    setTabOrder(m_logToFileCheck, m_fileNameEdit);
    setTabOrder(m_fileNameEdit, m_fileBrowseButton);
    setTabOrder(m_fileBrowseButton, m_parallelChecksSpin);
    setTabOrder(m_parallelChecksSpin, m_ociLibraryEdit);
    setTabOrder(m_ociLibraryEdit, m_ociLibraryBrowseButton);
    setTabOrder(m_ociLibraryBrowseButton, m_confirmFailuresSpin);
    setTabOrder(m_confirmFailuresSpin, m_retrySecondsSpin);
    setTabOrder(m_retrySecondsSpin, m_mailPolicyCombo);
    setTabOrder(m_mailPolicyCombo, m_mailRepeatSpin);
    setTabOrder(m_mailRepeatSpin, m_mailOnRecoveryCheck);

    // Toggling log-to-file or changing the alert fields reruns the enable rules at once.
    connect(m_logToFileCheck, &QCheckBox::toggled, this, &CKRVOptionsDlg::UpdateLogFileControls);
    connect(m_fileBrowseButton, &QPushButton::clicked, this, &CKRVOptionsDlg::BrowseLogFile);
    connect(m_folderBrowseButton, &QPushButton::clicked, this, &CKRVOptionsDlg::BrowseFolder);
    connect(m_ociLibraryBrowseButton, &QPushButton::clicked, this, &CKRVOptionsDlg::BrowseOciLibrary);
    connect(m_confirmFailuresSpin, &QSpinBox::valueChanged, this, &CKRVOptionsDlg::UpdateAlertControls);
    connect(m_mailPolicyCombo, &QComboBox::currentIndexChanged, this, &CKRVOptionsDlg::UpdateAlertControls);

    // Fills the fields so the dialog is complete even before exec reloads them.
    LoadSettings();
}

void CKRVOptionsDlg::LoadSettings()
{
    CKRVOptionHandler options;
    // The stored flags are ints, and any non-zero value counts as checked.
    m_showTrayCheck->setChecked(options.GetShowTray() != 0);
    m_showPopupCheck->setChecked(options.GetShowPopup() != 0);
    m_showMessagesCheck->setChecked(options.GetShowMessages() != 0);
    m_logToFileCheck->setChecked(options.GetLogToFile() != 0);
    m_fileNameEdit->setText(options.GetFileName());
    // Shown with the platform's separators. accept stores the text exactly as shown.
    m_folderEdit->setText(QDir::toNativeSeparators(options.GetFileLocation()));
    m_lockOnInvalidPwCheck->setChecked(options.GetLockOnInvalidPw() != 0);
    m_indicateOkCheck->setChecked(options.GetIndicateOk() != 0);
    m_parallelChecksSpin->setValue(options.GetParallelChecks());
    m_ociLibraryEdit->setText(QDir::toNativeSeparators(options.GetOciLibrary()));
    m_confirmFailuresSpin->setValue(options.GetConfirmFailures());
    m_retrySecondsSpin->setValue(options.GetRetrySeconds());
    // The stored int is matched against the item data set in the constructor, not used as an
    // index.
    m_mailPolicyCombo->setCurrentIndex(m_mailPolicyCombo->findData(options.GetMailPolicy()));
    m_mailRepeatSpin->setValue(options.GetMailRepeatMinutes());
    m_mailDigestSpin->setValue(options.GetMailDigestSeconds());
    m_mailOnRecoveryCheck->setChecked(options.GetMailOnRecovery() != 0);
    // The page reads the folder stored now, not the edit's text. Changing the folder field in this
    // session does not reload the page.
    m_notificationsPage->Load(options.GetFileLocation());
    // setChecked and setValue fire the connected slots only when a value changes. These calls make
    // the enabled states right even when nothing changed.
    UpdateLogFileControls();
    UpdateAlertControls();
    // Focus starts on the first option at each opening.
    m_showTrayCheck->setFocus();
}

int CKRVOptionsDlg::exec()
{
    // Reloading at each opening drops the edits of a session that ended with Cancel, unsaved
    // channels included, since the page's Load clears its change flag.
    LoadSettings();
    return QDialog::exec();
}

void CKRVOptionsDlg::UpdateLogFileControls()
{
    // The file name and its "..." button only matter when logging to a file.
    const bool logToFile = m_logToFileCheck->isChecked();
    m_fileNameEdit->setEnabled(logToFile);
    m_fileBrowseButton->setEnabled(logToFile);
}

// The re-check delay only applies when failures must be confirmed. At 0 the first failure alerts,
// so the delay field is disabled.
void CKRVOptionsDlg::UpdateAlertControls()
{
    // Each field is live only where it changes something.
    m_retrySecondsSpin->setEnabled(m_confirmFailuresSpin->value() > 0);
    // Repeating only applies with one mail per outage. Example: "for every failed check" disables
    // the repeat field.
    m_mailRepeatSpin->setEnabled(m_mailPolicyCombo->currentData().toInt() ==
                                 CKRVOptionHandler::MailOncePerOutage);
}

void CKRVOptionsDlg::BrowseLogFile()
{
    QFileDialog dialog(this, tr("Save log as"), QString(), tr("Log files (*.log)"));
    dialog.setObjectName(QStringLiteral("logFileDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Typing "monitor" yields monitor.log. AnyFile allows a file that does not exist yet.
    dialog.setDefaultSuffix(QStringLiteral("log"));
    // Cancel or an empty selection leaves the field unchanged.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    m_fileNameEdit->setText(QDir::toNativeSeparators(dialog.selectedFiles().constFirst()));
}

void CKRVOptionsDlg::BrowseFolder()
{
    QFileDialog dialog(this, tr("Choose a location for the .dvx files"));
    dialog.setObjectName(QStringLiteral("folderDialog"));
    // Only folders can be shown and chosen.
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    m_folderEdit->setText(QDir::toNativeSeparators(dialog.selectedFiles().constFirst()));
}

void CKRVOptionsDlg::BrowseOciLibrary()
{
    // The dialog opens at the current entry. The first filter lists the library names used on
    // Linux, macOS and Windows; the second allows any file.
    QFileDialog dialog(this, tr("Choose the Oracle client library"), m_ociLibraryEdit->text(),
                       tr("Oracle client (libclntsh.so* libclntsh.dylib* oci.dll);;All files (*)"));
    dialog.setObjectName(QStringLiteral("ociLibraryDialog"));
    // Only an existing file can be picked here. A folder has to be typed into the field.
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    m_ociLibraryEdit->setText(QDir::toNativeSeparators(dialog.selectedFiles().constFirst()));
}

// Returns true when OK may go on: the field is empty, names an existing folder, or names one
// created at the user's request. On false, the folder field has focus with its text selected.
bool CKRVOptionsDlg::FolderUsable()
{
    // Empty stands for dorvex's own data folder, which is made on demand.
    const QString folder = m_folderEdit->text();
    if (folder.isEmpty())
        return true;
    // Warns the user, puts focus on the folder field with its text selected, and returns false so
    // accept stops.
    const auto refuse = [this](const QString &text) {
        QMessageBox::warning(this, QGuiApplication::applicationDisplayName(), text);
        m_folderEdit->setFocus();
        m_folderEdit->selectAll();
        return false;
    };
    const QFileInfo info(folder);
    if (info.isDir())
        return true;
    // Example: a path naming an existing file is refused without any offer to create a folder.
    if (info.exists())
        return refuse(tr("%1 is not a folder.").arg(folder));
    // Without the folder every Add and Paste would fail later with "Cannot open".
    const QMessageBox::StandardButton answer =
        QMessageBox::question(this, QGuiApplication::applicationDisplayName(),
                              tr("The folder %1 does not exist.\nDo you want to create it?").arg(folder),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    // Declining keeps the dialog open on the field, without a warning.
    if (answer != QMessageBox::Yes) {
        m_folderEdit->setFocus();
        m_folderEdit->selectAll();
        return false;
    }
    // mkpath also creates missing parents. Example: with only /data present, /data/dvx/mon is made
    // in one go.
    if (!QDir().mkpath(folder))
        return refuse(tr("The folder %1 cannot be created.").arg(folder));
    return true;
}

void CKRVOptionsDlg::accept()
{
    // A refused folder stops OK before anything is written.
    if (!FolderUsable())
        return;
    // &= does not short-circuit, so every write is tried even after one fails. saved ends false if
    // any write failed.
    bool saved = true;
    saved &= CKRVSettings::WriteInt(CKRVSettings::showTray, m_showTrayCheck->isChecked() ? 1 : 0);
    saved &= CKRVSettings::WriteInt(CKRVSettings::showPopup, m_showPopupCheck->isChecked() ? 1 : 0);
    saved &= CKRVSettings::WriteInt(CKRVSettings::showMessages, m_showMessagesCheck->isChecked() ? 1 : 0);
    saved &= CKRVSettings::WriteInt(CKRVSettings::logToFile, m_logToFileCheck->isChecked() ? 1 : 0);
    saved &= CKRVSettings::WriteText(CKRVSettings::fileName, m_fileNameEdit->text());
    // Stored as typed, with native separators and untrimmed, unlike the client library below.
    saved &= CKRVSettings::WriteText(CKRVSettings::dvxfileLocation, m_folderEdit->text());
    saved &=
        CKRVSettings::WriteInt(CKRVSettings::lockOnInvalidPw, m_lockOnInvalidPwCheck->isChecked() ? 1 : 0);
    saved &= CKRVSettings::WriteInt(CKRVSettings::indicateOk, m_indicateOkCheck->isChecked() ? 1 : 0);
    saved &= CKRVSettings::WriteInt(CKRVSettings::parallelChecks, m_parallelChecksSpin->value());
    // Trimmed and turned back to forward slashes before it is stored.
    saved &= CKRVSettings::WriteText(CKRVSettings::ociLibrary,
                                     QDir::fromNativeSeparators(m_ociLibraryEdit->text().trimmed()));
    saved &= CKRVSettings::WriteInt(CKRVSettings::confirmFailures, m_confirmFailuresSpin->value());
    saved &= CKRVSettings::WriteInt(CKRVSettings::retrySeconds, m_retrySecondsSpin->value());
    // Writes the enum value from the item data, not the combo index.
    saved &= CKRVSettings::WriteInt(CKRVSettings::mailPolicy, m_mailPolicyCombo->currentData().toInt());
    saved &= CKRVSettings::WriteInt(CKRVSettings::mailRepeatMinutes, m_mailRepeatSpin->value());
    saved &= CKRVSettings::WriteInt(CKRVSettings::mailDigestSeconds, m_mailDigestSpin->value());
    saved &= CKRVSettings::WriteInt(CKRVSettings::mailOnRecovery, m_mailOnRecoveryCheck->isChecked() ? 1 : 0);
    if (!saved) {
        // Closing as if all were stored would lose the values without a word.
        QMessageBox::critical(this, QGuiApplication::applicationDisplayName(),
                              CKRVSettings::NotSavedMessage());
        return;
    }
    // Channels are saved only after all the options were written. If this fails, the options stay
    // written but the dialog remains open.
    if (QString error; !m_notificationsPage->Save(&error)) {
        QMessageBox::critical(this, QGuiApplication::applicationDisplayName(), error);
        return;
    }
    // The dialog closes as Accepted only when both the options and the channels were stored.
    QDialog::accept();
}
