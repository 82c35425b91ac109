// The frame's wizard commands and the first-start hook.
#include "CMainFrame.h"

#include "CKRVSettings.h"

void CMainFrame::OnTnsnamesWizard()
{
}

void CMainFrame::OnBulkUpdateWizard()
{
}

void CMainFrame::RunFirstStart()
{
    if (CKRVSettings::ReadInt(CKRVSettings::firstTime) != 0)
        return;
    OnTnsnamesWizard();
    // Whatever button closed the wizard, it is not offered again.
    CKRVSettings::WriteInt(CKRVSettings::firstTime, 1);
}
