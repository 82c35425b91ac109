/*
 * Defines CDorvexView's members. The constructor keeps the document pointer and sets model, sort
 * model, selection, stack and both item views to null. Every other member leaves state untouched
 * and returns a neutral answer: -1 for rows, false for tests, an empty description and a null item
 * view.
 */
#include "CDorvexView.h"

CDorvexView::CDorvexView(CDorvexDoc *document, QWidget *parent)
    : QWidget(parent), m_document(document), m_model(nullptr), m_sortModel(nullptr), m_selection(nullptr),
      m_stack(nullptr), m_iconView(nullptr), m_detailsView(nullptr)
{
}

CDorvexView::~CDorvexView() = default;

void CDorvexView::OnInitialUpdate() {}
int CDorvexView::AddListEntry(const tagDVXARRAY &) { return -1; }
void CDorvexView::UpdateListEntry(int, const tagDVXARRAY &) {}
void CDorvexView::UpdateListEntryByDescription(const QString &, const tagDVXARRAY &) {}
void CDorvexView::RefreshAllRows() {}
void CDorvexView::RebuildColumns() {}
void CDorvexView::LoadFolder(bool) {}
bool CDorvexView::LoadRefresh(const QString &) { return false; }
int CDorvexView::SelectedRow() const { return -1; }
bool CDorvexView::IsDatabaseRowSelected() const { return false; }
QString CDorvexView::SelectedDescription() const { return {}; }
void CDorvexView::SelectRow(int) {}
void CDorvexView::EnsureRowVisible(int) {}
void CDorvexView::OnCopy() {}
void CDorvexView::OnDelete() {}
void CDorvexView::OnRename() {}
void CDorvexView::OnToggleDisabled() {}
void CDorvexView::SetViewMode(int) {}
void CDorvexView::UpdateCommands() {}
void CDorvexView::OnCheckTimer() {}
// Every event goes on to QWidget's own filter, so nothing watched is consumed here.
bool CDorvexView::eventFilter(QObject *watched, QEvent *event) { return QWidget::eventFilter(watched, event); }
void CDorvexView::CreateActions() {}
void CDorvexView::ShowContextMenu(const QPoint &) {}
void CDorvexView::OnRenameRequested(int, const QString &) {}
void CDorvexView::OnHeaderResized(int, int, int) {}
void CDorvexView::OnActivated(const QModelIndex &) {}
QAbstractItemView *CDorvexView::CurrentItemView() const { return nullptr; }
// Every index maps to -1, the same no-row value SelectedRow returns.
int CDorvexView::ToModelRow(const QModelIndex &) const { return -1; }
void CDorvexView::StartCheckTimer() {}
