/*
 * Final page of the bulk wizard. Each time it is shown, it rebuilds a text summary of the ticked
 * rows from the wizard's entry list. Its three check boxes decide which optional changes Finish
 * applies. m_summary keeps CRLF line ends, while the on-screen copy uses LF. The rows are read
 * through CKRVBulkWizard::EntryList, so the summary fills only inside that wizard type.
 */
#include "CKRVBulkWizardPage4.h"

#include "CKRVBulkWizard.h"
#include "CKRVBulkWizardPage2.h"
#include "CKRVCheckList.h"
#include "CKRVWizardSupport.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

CKRVBulkWizardPage4::CKRVBulkWizardPage4(QWidget *parent)
    : QWizardPage(parent), m_summaryEdit(new QPlainTextEdit(this)),
      m_changeIntervalCheck(new QCheckBox(tr("Change interval"), this)),
      m_lockCheck(new QCheckBox(tr("Lock monitoring"), this)),
      m_replaceRecipientsCheck(new QCheckBox(tr("Replace mail addresses"), this))
{
    setObjectName(QStringLiteral("bulkFinishPage"));
    setTitle(tr("Finish"));
    CKRVWizardSupport::MakeExteriorPage(this);
    m_summaryEdit->setObjectName(QStringLiteral("summaryEdit"));
    m_summaryEdit->setReadOnly(true);
    m_summaryEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_changeIntervalCheck->setObjectName(QStringLiteral("changeIntervalCheck"));
    m_lockCheck->setObjectName(QStringLiteral("lockMonitoringCheck"));
    m_replaceRecipientsCheck->setObjectName(QStringLiteral("replaceRecipientsCheck"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Following entries will be changed"), this));
    layout->addWidget(m_summaryEdit, 1);
    layout->addWidget(m_changeIntervalCheck);
    layout->addWidget(m_lockCheck);
    layout->addWidget(m_replaceRecipientsCheck);
}

bool CKRVBulkWizardPage4::ChangeInterval() const
{
    return m_changeIntervalCheck->isChecked();
}

bool CKRVBulkWizardPage4::LockMonitoring() const
{
    return m_lockCheck->isChecked();
}

bool CKRVBulkWizardPage4::ReplaceRecipients() const
{
    return m_replaceRecipientsCheck->isChecked();
}

void CKRVBulkWizardPage4::initializePage()
{
    // It is cleared first, so coming back after changing ticks gives a fresh summary and does not
    // append to the old one.
    m_summary.clear();
    // Outside a CKRVBulkWizard the cast yields null and the summary stays empty.
    if (auto *sheet = qobject_cast<CKRVBulkWizard *>(wizard())) {
        const CKRVCheckList *list = sheet->EntryList();
        // For example, a ticked row with description "Sales" and database "ORCL" adds "Sales
        // [ORCL]\r\n". With no ticked rows the summary is empty.
        for (int row : list->CheckedRows())
            m_summary += QStringLiteral("%1 [%2]\r\n")
                             .arg(list->Text(row, CKRVBulkWizardPage2::ColDescription),
                                  list->Text(row, CKRVBulkWizardPage2::ColDatabase));
    }
    // Only the displayed copy is converted to LF; Summary() still returns the CRLF form.
    m_summaryEdit->setPlainText(QString(m_summary).replace(QLatin1String("\r\n"), QLatin1String("\n")));
}
