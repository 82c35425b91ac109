// The view's maintenance commands: a new window for the selection, and the
// folder's list of windows.
#include "CDorvexView.h"

#include "core/document/CDorvexDoc.h"
#include "core/storage/CKRVOptionHandler.h"
#include "gui/dialogs/CKRVMaintDlg.h"

namespace {

// The selected database's description and host; both empty without one.
std::pair<QString, QString> Selection(const CDorvexView *view)
{
    if (!view->IsDatabaseRowSelected() || !view->GetDocument())
        return {};
    const QString description = view->SelectedDescription();
    const CKRVDvxArray &list = view->GetDocument()->MonitorList();
    const int index = list.FindIndex(description);
    if (index < 0)
        return {};
    const tagDVXARRAY &entry = list.At(index);
    return {description, entry.serverName.isEmpty() ? entry.lastSeen.host : entry.serverName};
}

} // namespace

void CDorvexView::OnMaintenance()
{
    const auto [description, host] = Selection(this);
    CKRVMaintDlg dialog(CKRVOptionHandler().GetFileLocation(), description, host, window());
    dialog.exec();
}

void CDorvexView::OnMaintenanceWindows()
{
    const auto [description, host] = Selection(this);
    CKRVMaintListDlg dialog(CKRVOptionHandler().GetFileLocation(), description, host, window());
    dialog.exec();
}
