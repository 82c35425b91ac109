// The frame's wizard commands and the first-start hook.
#include "CMainFrame.h"

#include "core/storage/CKRVSettings.h"
#include "gui/view/CDorvexView.h"
#include "gui/wizards/CKRVBulkWizard.h"
#include "gui/wizards/CKRVTnsWizard.h"

void CMainFrame::OnTnsnamesWizard()
{
    CKRVTnsWizard wizard(this);
    connect(&wizard, &CKRVTnsWizard::recordsWritten, this, [this] {
        if (m_view)
            m_view->LoadFolder(true);
    });
    wizard.exec();
}

void CMainFrame::OnBulkUpdateWizard()
{
    CKRVBulkWizard wizard(this);
    connect(&wizard, &CKRVBulkWizard::recordsChanged, this, [this](const QStringList &descriptions) {
        if (!m_view)
            return;
        // The entries must take the new values now: otherwise a changed
        // password goes on being tried in its old form until the next start
        // (and may lock the account), and a database the wizard locked goes
        // on being checked.
        for (const QString &description : descriptions)
            m_view->LoadRefresh(description);
        m_view->LoadFolder(true);
    });
    wizard.exec();
}

void CMainFrame::RunFirstStart()
{
    if (CKRVSettings::ReadInt(CKRVSettings::firstTime) != 0)
        return;
    OnTnsnamesWizard();
    // Whatever button closed the wizard, it is not offered again.
    CKRVSettings::WriteInt(CKRVSettings::firstTime, 1);
}
