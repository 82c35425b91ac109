/*
 * The application's main window, a QMainWindow built over the CDorvexDoc it keeps in m_document.
 * Its close, change, drag-enter and drop handlers each pass the event straight to QMainWindow, so
 * those events get Qt's default handling.
 */
#include "CMainFrame.h"

#include <QCloseEvent>

// parent goes to QMainWindow, so under Qt's object tree a frame that has a parent is deleted along
// with it.
CMainFrame::CMainFrame(CDorvexDoc *document, QWidget *parent) : QMainWindow(parent), m_document(document) {}
CMainFrame::~CMainFrame() = default;
void CMainFrame::LogMessage(const QString &, int) {}
void CMainFrame::ShowAlert() {}
void CMainFrame::HideToTray() {}
void CMainFrame::RestoreWindowPosition() {}
void CMainFrame::StoreWindowPosition() {}
bool CMainFrame::OpenDocumentFile(const QString &) { return false; }
void CMainFrame::OnRestoreFromTray() {}
void CMainFrame::OnAbout() {}
void CMainFrame::UpdateCommands() {}
void CMainFrame::closeEvent(QCloseEvent *event) { QMainWindow::closeEvent(event); }
void CMainFrame::changeEvent(QEvent *event) { QMainWindow::changeEvent(event); }
void CMainFrame::dragEnterEvent(QDragEnterEvent *event) { QMainWindow::dragEnterEvent(event); }
void CMainFrame::dropEvent(QDropEvent *event) { QMainWindow::dropEvent(event); }
void CMainFrame::CreateActions() {}
void CMainFrame::CreateMenus() {}
void CMainFrame::CreateToolBar() {}
void CMainFrame::CreateStatusBar() {}
void CMainFrame::CreateLogPane() {}
void CMainFrame::OnFileAppendFailed(const QString &, const QString &) {}
void CMainFrame::OnLineLogged(const QString &) {}
void CMainFrame::OnAnimateTray() {}
