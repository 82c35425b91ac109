// The frame's commands that open the options, mail options and column
// layout dialogs.
#include "CMainFrame.h"

void CMainFrame::OnOptions()
{
}

void CMainFrame::OnMailOptions()
{
}

void CMainFrame::OnColumnManager()
{
}
