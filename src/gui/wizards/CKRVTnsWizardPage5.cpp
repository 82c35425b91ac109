/*
 * Finish page of the tnsnames wizard. On each visit it rebuilds a summary of the ticked entries as
 * "description [TNS name]" lines with CRLF ends, read from the wizard's entry list. It shows an LF
 * copy read-only. accept reads its lock-monitoring box.
 */
#include "CKRVTnsWizardPage5.h"

#include "CKRVCheckList.h"
#include "CKRVTnsWizard.h"
#include "CKRVTnsWizardPage3.h"
#include "CKRVWizardSupport.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

CKRVTnsWizardPage5::CKRVTnsWizardPage5(QWidget *parent)
    : QWizardPage(parent), m_summaryEdit(new QPlainTextEdit(this)),
      m_lockCheck(new QCheckBox(tr("Lock monitoring"), this))
{
    setObjectName(QStringLiteral("tnsFinishPage"));
    setTitle(tr("Finish"));
    CKRVWizardSupport::MakeExteriorPage(this);
    m_summaryEdit->setObjectName(QStringLiteral("summaryEdit"));
    m_summaryEdit->setReadOnly(true);
    m_summaryEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_lockCheck->setObjectName(QStringLiteral("lockMonitoringCheck"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Following entries will be added"), this));
    layout->addWidget(m_summaryEdit, 1);
    layout->addWidget(m_lockCheck);
}

bool CKRVTnsWizardPage5::LockMonitoring() const
{
    return m_lockCheck->isChecked();
}

void CKRVTnsWizardPage5::initializePage()
{
    // It is cleared so that returning after changing ticks shows only the current selection.
    m_summary.clear();
    auto *sheet = qobject_cast<CKRVTnsWizard *>(wizard());
    if (sheet) {
        const CKRVCheckList *list = sheet->EntryList();
        // For example, a ticked row with description "Sales" and TNS name "ORCL" adds "Sales
        // [ORCL]\r\n". Outside a CKRVTnsWizard the summary stays empty.
        for (int row : list->CheckedRows())
            m_summary += QStringLiteral("%1 [%2]\r\n")
                             .arg(list->Text(row, CKRVTnsWizardPage3::ColDescription),
                                  list->Text(row, CKRVTnsWizardPage3::ColTnsName));
    }
    // Only the display copy gets LF ends; m_summary keeps CRLF.
    m_summaryEdit->setPlainText(QString(m_summary).replace(QLatin1String("\r\n"), QLatin1String("\n")));
}
