#pragma once

#include <QDialog>

class CKRVNotificationsPage;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

// The general settings (section Settings). Every run starts from the store;
// OK writes all values, Cancel none.
class CKRVOptionsDlg : public QDialog {
    Q_OBJECT
public:
    explicit CKRVOptionsDlg(QWidget *parent = nullptr);

    // Rereads every setting; exec() does this itself, so that nothing of an
    // earlier, cancelled run carries over.
    void LoadSettings();
    int exec() override;
    void accept() override;

private:
    void UpdateLogFileControls();
    void BrowseLogFile();
    void BrowseFolder();
    void BrowseOciLibrary();
    void UpdateAlertControls();
    // The typed .dvx folder exists, or the user had it created; otherwise
    // says why and keeps the focus on it.
    bool FolderUsable();

    QCheckBox *m_showTrayCheck = nullptr;
    QCheckBox *m_showPopupCheck = nullptr;
    QCheckBox *m_lockOnInvalidPwCheck = nullptr;
    QCheckBox *m_indicateOkCheck = nullptr;
    QLineEdit *m_folderEdit = nullptr;
    QPushButton *m_folderBrowseButton = nullptr;
    QCheckBox *m_showMessagesCheck = nullptr;
    QCheckBox *m_logToFileCheck = nullptr;
    QLineEdit *m_fileNameEdit = nullptr;
    QPushButton *m_fileBrowseButton = nullptr;
    QSpinBox *m_parallelChecksSpin = nullptr;
    QLineEdit *m_ociLibraryEdit = nullptr;
    QPushButton *m_ociLibraryBrowseButton = nullptr;
    QSpinBox *m_confirmFailuresSpin = nullptr;
    QSpinBox *m_retrySecondsSpin = nullptr;
    QComboBox *m_mailPolicyCombo = nullptr;
    QSpinBox *m_mailRepeatSpin = nullptr;
    QSpinBox *m_mailDigestSpin = nullptr;
    QCheckBox *m_mailOnRecoveryCheck = nullptr;
    CKRVNotificationsPage *m_notificationsPage = nullptr;
};
