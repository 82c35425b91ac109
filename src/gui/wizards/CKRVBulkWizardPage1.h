#pragma once

#include <QWizardPage>

// The welcome page of the bulk update wizard.
class CKRVBulkWizardPage1 : public QWizardPage {
    Q_OBJECT
public:
    explicit CKRVBulkWizardPage1(QWidget *parent = nullptr);
};
