// The view's commands that open the database property sheet.
#include "CDorvexView.h"
#include "CKRVMonitorModel.h"

#include "core/document/CDorvexDoc.h"
#include "core/history/CKRVHistory.h"
#include "core/storage/CKRVDvxFile.h"
#include "core/storage/CKRVFileException.h"
#include "gui/dialogs/CKRVDbOptions.h"
#include "gui/dialogs/CKRVDbProperties.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>

namespace {

// Appends the database the sheet has just written as the last row and
// brings that row into view.
void AppendWritten(CDorvexView *view, const QString &path)
{
    tagDVXARRAY entry;
    if (const QString error = view->GetDocument()->AddFromFile(path, &entry); !error.isEmpty()) {
        QMessageBox::critical(view, QApplication::applicationDisplayName(), error);
        return;
    }
    const int row = view->Model()->FindRow(entry.description);
    if (row > 0)
        view->EnsureRowVisible(row);
    view->UpdateCommands();
}

// Runs the sheet on a stored database (edit or copy). False when the file
// could not be opened or read (the error has been shown) or the user
// cancelled.
bool RunSheetOn(CDorvexView *view, CKRVDbOptions &sheet, const QString &path, bool copyMode)
{
    try {
        // Saving a record that did not read completely would replace the
        // stored database (or its copy) with a fragment of it.
        if (sheet.PropertiesPage()->LoadDatabase(path, copyMode) != 0)
            throw CKRVFileException(path, QStringLiteral("not a readable dorvex database file"));
    } catch (const CKRVFileException &e) {
        QMessageBox::critical(view, QApplication::applicationDisplayName(), e.Message());
        return false;
    }
    return sheet.exec() == QDialog::Accepted;
}

} // namespace

void CDorvexView::OnAdd()
{
    if (!m_document)
        return;
    CKRVDbOptions sheet(tr("Database properties"), window());
    if (sheet.exec() != QDialog::Accepted)
        return;
    AppendWritten(this, sheet.PropertiesPage()->GetFilePath());
}

void CDorvexView::OnProperties()
{
    const int row = SelectedRow();
    if (row < 0 || !m_document)
        return;
    if (row == 0) {
        OnAdd();
        return;
    }
    const QString description = SelectedDescription();
    CKRVDbOptions sheet(tr("Database properties"), window());
    // The tab reads the file: the checks still waiting for their batch go first.
    CKRVHistory &history = m_document->History();
    history.Flush();
    const QString path = m_document->MonitorList().PathOf(description);
    tagDVXARRAY entry;
    m_document->MonitorList().GetByDescription(description, entry);
    sheet.AddHistoryPage(history.Path(), CDorvexDoc::HistoryKey(entry), description, entry.lastSeen);
    if (RunSheetOn(this, sheet, path, false))
        LoadRefresh(description);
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
    if (m_copiedDescription.isEmpty() || !m_document)
        return;
    CKRVDbOptions sheet(tr("Database properties"), window());
    // The copied database may have been renamed or deleted since.
    const QString path = m_document->MonitorList().PathOf(m_copiedDescription);
    if (RunSheetOn(this, sheet, path.isEmpty() ? m_copiedPath : path, true))
        AppendWritten(this, sheet.PropertiesPage()->GetFilePath());
}
