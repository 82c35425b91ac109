#include "CKRVOptionsDlg.h"

#include "CKRVToolTip.h"
#include "core/storage/CKRVOptionHandler.h"
#include "core/storage/CKRVSettings.h"

#include <QCheckBox>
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
#include <QVBoxLayout>

namespace {

QCheckBox *NewCheck(const QString &text, const char *objectName, const QString &tip)
{
    auto *check = new QCheckBox(text);
    check->setObjectName(QLatin1String(objectName));
    if (!tip.isEmpty())
        CKRVToolTip::Set(check, tip);
    return check;
}

QPushButton *NewBrowseButton(const char *objectName)
{
    auto *button = new QPushButton(QStringLiteral("..."));
    button->setObjectName(QLatin1String(objectName));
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

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("okButton"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancelButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, &CKRVOptionsDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CKRVOptionsDlg::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(optionsGroup);
    layout->addWidget(loggingGroup);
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

    connect(m_logToFileCheck, &QCheckBox::toggled, this, &CKRVOptionsDlg::UpdateLogFileControls);
    connect(m_fileBrowseButton, &QPushButton::clicked, this, &CKRVOptionsDlg::BrowseLogFile);
    connect(m_folderBrowseButton, &QPushButton::clicked, this, &CKRVOptionsDlg::BrowseFolder);

    LoadSettings();
}

void CKRVOptionsDlg::LoadSettings()
{
    CKRVOptionHandler options;
    m_showTrayCheck->setChecked(options.GetShowTray() != 0);
    m_showPopupCheck->setChecked(options.GetShowPopup() != 0);
    m_showMessagesCheck->setChecked(options.GetShowMessages() != 0);
    m_logToFileCheck->setChecked(options.GetLogToFile() != 0);
    m_fileNameEdit->setText(options.GetFileName());
    m_folderEdit->setText(QDir::toNativeSeparators(options.GetFileLocation()));
    m_lockOnInvalidPwCheck->setChecked(options.GetLockOnInvalidPw() != 0);
    m_indicateOkCheck->setChecked(options.GetIndicateOk() != 0);
    UpdateLogFileControls();
    m_showTrayCheck->setFocus();
}

int CKRVOptionsDlg::exec()
{
    LoadSettings();
    return QDialog::exec();
}

void CKRVOptionsDlg::UpdateLogFileControls()
{
    const bool logToFile = m_logToFileCheck->isChecked();
    m_fileNameEdit->setEnabled(logToFile);
    m_fileBrowseButton->setEnabled(logToFile);
}

void CKRVOptionsDlg::BrowseLogFile()
{
    QFileDialog dialog(this, tr("Save log as"), QString(), tr("Log files (*.log)"));
    dialog.setObjectName(QStringLiteral("logFileDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("log"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    m_fileNameEdit->setText(QDir::toNativeSeparators(dialog.selectedFiles().constFirst()));
}

void CKRVOptionsDlg::BrowseFolder()
{
    QFileDialog dialog(this, tr("Choose a location for the .dvx files"));
    dialog.setObjectName(QStringLiteral("folderDialog"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    m_folderEdit->setText(QDir::toNativeSeparators(dialog.selectedFiles().constFirst()));
}

bool CKRVOptionsDlg::FolderUsable()
{
    // Empty stands for dorvex's own data folder, which is made on demand.
    const QString folder = m_folderEdit->text();
    if (folder.isEmpty())
        return true;
    const auto refuse = [this](const QString &text) {
        QMessageBox::warning(this, QGuiApplication::applicationDisplayName(), text);
        m_folderEdit->setFocus();
        m_folderEdit->selectAll();
        return false;
    };
    const QFileInfo info(folder);
    if (info.isDir())
        return true;
    if (info.exists())
        return refuse(tr("%1 is not a folder.").arg(folder));
    // Without the folder every Add and Paste would fail later with "Cannot open".
    const QMessageBox::StandardButton answer =
        QMessageBox::question(this, QGuiApplication::applicationDisplayName(),
                              tr("The folder %1 does not exist.\nDo you want to create it?").arg(folder),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    if (answer != QMessageBox::Yes) {
        m_folderEdit->setFocus();
        m_folderEdit->selectAll();
        return false;
    }
    if (!QDir().mkpath(folder))
        return refuse(tr("The folder %1 cannot be created.").arg(folder));
    return true;
}

void CKRVOptionsDlg::accept()
{
    if (!FolderUsable())
        return;
    CKRVSettings::WriteInt(CKRVSettings::showTray, m_showTrayCheck->isChecked() ? 1 : 0);
    CKRVSettings::WriteInt(CKRVSettings::showPopup, m_showPopupCheck->isChecked() ? 1 : 0);
    CKRVSettings::WriteInt(CKRVSettings::showMessages, m_showMessagesCheck->isChecked() ? 1 : 0);
    CKRVSettings::WriteInt(CKRVSettings::logToFile, m_logToFileCheck->isChecked() ? 1 : 0);
    CKRVSettings::WriteText(CKRVSettings::fileName, m_fileNameEdit->text());
    CKRVSettings::WriteText(CKRVSettings::dvxfileLocation, m_folderEdit->text());
    CKRVSettings::WriteInt(CKRVSettings::lockOnInvalidPw, m_lockOnInvalidPwCheck->isChecked() ? 1 : 0);
    CKRVSettings::WriteInt(CKRVSettings::indicateOk, m_indicateOkCheck->isChecked() ? 1 : 0);
    QDialog::accept();
}
