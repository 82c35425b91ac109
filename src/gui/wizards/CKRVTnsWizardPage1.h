#pragma once

#include <QWizardPage>

// The welcome page of the tnsnames wizard.
class CKRVTnsWizardPage1 : public QWizardPage {
    Q_OBJECT
public:
    explicit CKRVTnsWizardPage1(QWidget *parent = nullptr);
};
