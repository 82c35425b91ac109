#pragma once

#include <QDialog>
#include <QString>

class QComboBox;
class QLineEdit;

// The settings with which notification mails are sent (section MailSettings).
// Every run starts from the store; OK writes all values, Cancel none.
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

    QComboBox *m_authCombo = nullptr;
    QComboBox *m_securityCombo = nullptr;
    QLineEdit *m_subjectEdit = nullptr;
    QLineEdit *m_displayNameEdit = nullptr;
    QLineEdit *m_fromAddressEdit = nullptr;
    QLineEdit *m_replyAddressEdit = nullptr;
    QLineEdit *m_hostNameEdit = nullptr;
    QLineEdit *m_portEdit = nullptr;
    QLineEdit *m_userNameEdit = nullptr;
    QLineEdit *m_passwordEdit = nullptr;

    // The cloaked password as stored. The edit never holds it: it stays
    // empty with a masked placeholder until the user types a new password.
    QString m_storedPassword;
};
