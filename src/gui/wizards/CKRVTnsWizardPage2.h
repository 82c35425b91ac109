#pragma once

#include <QWizardPage>

class QLineEdit;

// Which tnsnames.ora to read.
class CKRVTnsWizardPage2 : public QWizardPage {
    Q_OBJECT
public:
    explicit CKRVTnsWizardPage2(QWidget *parent = nullptr);

    QString ChosenPath() const { return m_chosenPath; }

    // The file the Oracle client itself would use, when there is one:
    // $TNS_ADMIN/tnsnames.ora, then $ORACLE_HOME/network/admin/tnsnames.ora.
    static QString DefaultTnsnamesPath();

    void initializePage() override;
    bool validatePage() override;
    void cleanupPage() override;

private:
    void Browse();
    void HandOver();

    QString m_chosenPath;
    QLineEdit *m_pathEdit;
};
