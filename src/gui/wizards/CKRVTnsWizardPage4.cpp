#include "CKRVTnsWizardPage4.h"

#include "CKRVWizardDefaults.h"
#include "CKRVWizardSupport.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace {
constexpr int kInitialInterval = 15;
} // namespace

CKRVTnsWizardPage4::CKRVTnsWizardPage4(QWidget *parent)
    : QWizardPage(parent), m_defaults(new CKRVWizardDefaults(kInitialInterval, this))
{
    setObjectName(QStringLiteral("tnsDefaultsPage"));
    setTitle(tr("Specify the default values"));
    setSubTitle(tr("Choose a username and password which will be used to connect to the database.\n"
                   "You can also specify email addresses that needs to receive notifications"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_defaults);
}

bool CKRVTnsWizardPage4::validatePage()
{
    if (!m_defaults->CheckInterval())
        return false;
    if (m_defaults->UserName().isEmpty()) {
        CKRVWizardSupport::Refuse(this, tr("Please provide a default username"), m_defaults->UserNameEdit());
        return false;
    }
    if (m_defaults->Password().isEmpty()) {
        CKRVWizardSupport::Refuse(this, tr("Please provide a default password for the username"),
                                  m_defaults->PasswordEdit());
        return false;
    }
    return true;
}
