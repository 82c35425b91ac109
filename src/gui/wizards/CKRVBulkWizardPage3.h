#pragma once

#include <QWizardPage>

class CKRVWizardDefaults;

// The new values; an empty user name or password leaves the stored one.
class CKRVBulkWizardPage3 : public QWizardPage {
    Q_OBJECT
public:
    explicit CKRVBulkWizardPage3(QWidget *parent = nullptr);

    CKRVWizardDefaults *Defaults() const { return m_defaults; }

    bool validatePage() override;

private:
    CKRVWizardDefaults *m_defaults;
};
