// The frame's commands that open the options, mail options and column
// layout dialogs.
#include "CMainFrame.h"

#include "core/document/CDorvexDoc.h"
#include "core/storage/CKRVColumnManager.h"
#include "core/storage/CKRVOptionHandler.h"
#include "core/storage/CKRVSettings.h"
#include "gui/dialogs/CKRVMailOptions.h"
#include "gui/dialogs/CKRVOptionsDlg.h"
#include "gui/view/CDorvexView.h"
#include "gui/view/CKRVColumnLayoutMgr.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>

void CMainFrame::OnOptions()
{
    const QString folderBefore = CKRVOptionHandler().GetFileLocation();
    const QString libraryBefore = CKRVSettings::ReadText(CKRVSettings::ociLibrary);
    CKRVOptionsDlg dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Reloading restarts every check, so only a new folder is worth it.
    if (m_view && CKRVOptionHandler().GetFileLocation() != folderBefore)
        m_view->LoadFolder(false);
    // The probe helpers keep the client they loaded; nothing would tell the
    // user that the new one is not in use yet.
    if (CKRVSettings::ReadText(CKRVSettings::ociLibrary) == libraryBefore)
        return;
    QMessageBox box(QMessageBox::Question, QGuiApplication::applicationDisplayName(),
                    tr("The new Oracle client library is used once dorvex has been restarted."),
                    QMessageBox::NoButton, this);
    box.setObjectName(QStringLiteral("restartBox"));
    QPushButton *now = box.addButton(tr("Restart now"), QMessageBox::AcceptRole);
    now->setObjectName(QStringLiteral("restartNowButton"));
    QPushButton *later = box.addButton(tr("Later"), QMessageBox::RejectRole);
    later->setObjectName(QStringLiteral("restartLaterButton"));
    box.setDefaultButton(now);
    box.exec();
    if (box.clickedButton() == now)
        emit restartRequested();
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
