#pragma once

#include <QWizardPage>

class CKRVWizardDefaults;
class QCheckBox;

// The user name, password, interval and recipients every new database gets.
class CKRVTnsWizardPage4 : public QWizardPage {
    Q_OBJECT
public:
    explicit CKRVTnsWizardPage4(QWidget *parent = nullptr);

    CKRVWizardDefaults *Defaults() const { return m_defaults; }
    // Every imported database logs on with the Oracle wallet ("/"), with no
    // user name or password of ours.
    bool UseWallet() const;

    bool validatePage() override;

private:
    CKRVWizardDefaults *m_defaults;
    QCheckBox *m_walletCheck;
};
