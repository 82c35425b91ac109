#pragma once

#include "core/mail/CKRVMailHandling.h"

#include <QDialog>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The settings with which notification mails are sent (section MailSettings).
// Every run starts from the store; OK writes all values, Cancel none.
// "Send test mail" sends one mail with the values as they stand in the
// dialog, stored or not, and shows what the server answered.
class CKRVMailOptions : public QDialog {
    Q_OBJECT
public:
    explicit CKRVMailOptions(QWidget *parent = nullptr);

    // Offered as from and reply address while none is stored.
    static QString PlaceholderAddress();

    void accept() override;

private:
    void LoadSettings();
    void UpdateAuthenticationControls();
    // The index of the combo item the text names exactly, -1 for a typed
    // text that names none.
    int AuthenticationIndex() const;
    void Refuse(QWidget *field, const QString &message);
    // The settings the fields describe (the stored password while none is typed).
    CKRVMailHandling::Settings FieldSettings() const;
    void SendTestMail();

    QComboBox *m_authCombo = nullptr;
    QComboBox *m_securityCombo = nullptr;
    QLineEdit *m_subjectEdit = nullptr;
    QLineEdit *m_recoverySubjectEdit = nullptr;
    QLineEdit *m_displayNameEdit = nullptr;
    QLineEdit *m_fromAddressEdit = nullptr;
    QLineEdit *m_replyAddressEdit = nullptr;
    QLineEdit *m_hostNameEdit = nullptr;
    QLineEdit *m_portEdit = nullptr;
    QLineEdit *m_userNameEdit = nullptr;
    QLineEdit *m_passwordEdit = nullptr;
    QLineEdit *m_testAddressEdit = nullptr;
    QPushButton *m_sendTestButton = nullptr;
    QLabel *m_testAnswerLabel = nullptr;

    // The cloaked password as stored. The edit never holds it: it stays
    // empty with a masked placeholder until the user types a new password.
    QString m_storedPassword;
};
