#pragma once

#include <QStringList>
#include <QWidget>

class QLineEdit;
class QListWidget;
class QSpinBox;

// The values a wizard gives many databases at once: user name, password,
// check interval and mail recipients ("+" and "-" as on the recipients page).
class CKRVWizardDefaults : public QWidget {
    Q_OBJECT
public:
    CKRVWizardDefaults(int initialInterval, QWidget *parent = nullptr);

    QString UserName() const;
    QString Password() const;
    int Interval() const;
    QStringList Recipients() const;

    // The interval box holds a whole number of 1 to 60; otherwise the
    // standard range message is shown, the box gets the focus, and false.
    bool CheckInterval();

    QLineEdit *UserNameEdit() const { return m_userNameEdit; }
    QLineEdit *PasswordEdit() const { return m_passwordEdit; }

private:
    QLineEdit *m_userNameEdit;
    QLineEdit *m_passwordEdit;
    QSpinBox *m_intervalSpin;
    QListWidget *m_recipientList;
};
