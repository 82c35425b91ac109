#pragma once

#include <QWizardPage>

class QCheckBox;
class QPlainTextEdit;

// The summary of what Finish will add, and whether to add it locked.
class CKRVTnsWizardPage5 : public QWizardPage {
    Q_OBJECT
public:
    explicit CKRVTnsWizardPage5(QWidget *parent = nullptr);

    // "<description> [<tns name>]\r\n" per ticked row.
    QString Summary() const { return m_summary; }
    bool LockMonitoring() const;

    void initializePage() override;

private:
    QString m_summary;
    QPlainTextEdit *m_summaryEdit;
    QCheckBox *m_lockCheck;
};
