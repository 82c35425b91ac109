/*
 * Shows a defaults editor, created with the argument 1, for the values to apply to every ticked
 * database. The wizard moves on only when the editor's interval check passes.
 */
#include "CKRVBulkWizardPage3.h"

#include "CKRVWizardDefaults.h"

#include <QVBoxLayout>

CKRVBulkWizardPage3::CKRVBulkWizardPage3(QWidget *parent)
    : QWizardPage(parent), m_defaults(new CKRVWizardDefaults(1, this))
{
    setObjectName(QStringLiteral("bulkValuesPage"));
    setTitle(tr("Specify the values that needs to be changed"));
    setSubTitle(tr("Set the properties you want to set for all the selected databases."));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_defaults);
}

bool CKRVBulkWizardPage3::validatePage()
{
    return m_defaults->CheckInterval();
}
