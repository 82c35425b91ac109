#pragma once

#include <QWizardPage>

class CKRVWizardDefaults;

// The user name, password, interval and recipients every new database gets.
class CKRVTnsWizardPage4 : public QWizardPage {
    Q_OBJECT
public:
    explicit CKRVTnsWizardPage4(QWidget *parent = nullptr);

    CKRVWizardDefaults *Defaults() const { return m_defaults; }

    bool validatePage() override;

private:
    CKRVWizardDefaults *m_defaults;
};
