// The frame's commands that open the options, mail options and column
// layout dialogs.
#include "CMainFrame.h"

#include "core/document/CDorvexDoc.h"
#include "core/storage/CKRVColumnManager.h"
#include "core/storage/CKRVOptionHandler.h"
#include "gui/dialogs/CKRVMailOptions.h"
#include "gui/dialogs/CKRVOptionsDlg.h"
#include "gui/view/CDorvexView.h"
#include "gui/view/CKRVColumnLayoutMgr.h"

void CMainFrame::OnOptions()
{
    const QString folderBefore = CKRVOptionHandler().GetFileLocation();
    CKRVOptionsDlg dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Reloading restarts every check, so only a new folder is worth it.
    if (m_view && CKRVOptionHandler().GetFileLocation() != folderBefore)
        m_view->LoadFolder(false);
}

void CMainFrame::OnMailOptions()
{
    CKRVMailOptions dialog(this);
    dialog.exec();
}

void CMainFrame::OnColumnManager()
{
    CKRVColumnLayoutMgr dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_document->ColumnManager().Load(false);
    if (m_view) {
        m_view->RebuildColumns();
        m_view->RefreshAllRows();
    }
}
