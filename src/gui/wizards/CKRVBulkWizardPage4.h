#pragma once

#include <QWizardPage>

class QCheckBox;
class QPlainTextEdit;

// The summary of what Finish will change, and which optional changes apply.
class CKRVBulkWizardPage4 : public QWizardPage {
    Q_OBJECT
public:
    explicit CKRVBulkWizardPage4(QWidget *parent = nullptr);

    // "<description> [<database>]\r\n" per ticked row.
    QString Summary() const { return m_summary; }
    bool ChangeInterval() const;
    bool LockMonitoring() const;
    bool ReplaceRecipients() const;

    void initializePage() override;

private:
    QString m_summary;
    QPlainTextEdit *m_summaryEdit;
    QCheckBox *m_changeIntervalCheck;
    QCheckBox *m_lockCheck;
    QCheckBox *m_replaceRecipientsCheck;
};
