// The network tools command of the frame, the view's context menu and the
// tray menu.
#include "CMainFrame.h"

#include "core/document/CDorvexDoc.h"
#include "core/storage/CKRVDvxArray.h"
#include "gui/tools/CKRVNetworkTools.h"
#include "gui/view/CDorvexView.h"

void CMainFrame::OnNetworkTools()
{
    // Opened through the view it is preset from the selected database; the
    // frame's own caption differs only in case.
    CDorvexView *view = View();
    CKRVNetworkTools tools(view ? QStringLiteral("Network tools") : QStringLiteral("Network Tools"), this);
    if (view && view->IsDatabaseRowSelected()) {
        const CKRVDvxArray &list = GetDocument()->MonitorList();
        const int index = list.FindIndex(view->SelectedDescription());
        if (index >= 0) {
            tools.SetHostName(list.At(index).serverName);
            tools.SetServiceName(list.At(index).dbName);
        }
    }
    tools.exec();
}
