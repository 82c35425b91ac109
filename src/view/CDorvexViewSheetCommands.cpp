// The view's commands that open the database property sheet.
#include "CDorvexView.h"

void CDorvexView::OnAdd()
{
}

void CDorvexView::OnProperties()
{
    if (SelectedRow() == 0)
        OnAdd();
}

void CDorvexView::OnCopyDatabase()
{
    if (!IsDatabaseRowSelected())
        return;
    OnCopy();
    OnPaste();
}

void CDorvexView::OnPaste()
{
}
