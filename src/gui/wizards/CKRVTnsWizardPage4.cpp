/*
 * Collects the interval, recipients and logon values that every imported database gets. A wallet
 * option disables the user and password fields. validatePage checks the interval first. Unless the
 * wallet is chosen, it then requires a non-empty user name and then a non-empty password, handing
 * the offending field to Refuse.
 */
#include "CKRVTnsWizardPage4.h"

#include "CKRVWizardDefaults.h"
#include "CKRVWizardSupport.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {
// This is the interval the defaults editor starts with.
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
    // Created without a parent; adding it to the page's layout reparents it to the page.
    m_walletCheck = new QCheckBox(tr("Use the Oracle wallet"));
    m_walletCheck->setObjectName(QStringLiteral("walletCheck"));
    m_walletCheck->setToolTip(tr("Log on as \"sqlplus /@alias\" does: the client's wallet supplies user "
                                 "and password for every imported entry, and none is stored."));
    layout->addWidget(m_walletCheck);
    layout->addWidget(m_defaults);
    // The fields are only disabled and keep their text. accept ignores them while the wallet box
    // is ticked.
    connect(m_walletCheck, &QCheckBox::toggled, this, [this](bool wallet) {
        m_defaults->UserNameEdit()->setEnabled(!wallet);
        m_defaults->PasswordEdit()->setEnabled(!wallet);
    });
}

bool CKRVTnsWizardPage4::UseWallet() const
{
    return m_walletCheck->isChecked();
}

bool CKRVTnsWizardPage4::validatePage()
{
    // The interval is checked even when the wallet is used.
    if (!m_defaults->CheckInterval())
        return false;
    if (UseWallet())
        return true;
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
