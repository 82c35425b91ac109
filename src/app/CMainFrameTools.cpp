// The network tools command of the frame, the view's context menu and the
// tray menu.
#include "CMainFrame.h"

void CMainFrame::OnNetworkTools()
{
}
