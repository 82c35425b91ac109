/*
 * A dock pane that shows log lines in a two-column table, stamp and message, backed by
 * CKRVLogModel. The constructor connects to CKRVLogger's lineLogged, so AddMessage only logs and
 * the line arrives in AddLine. AddLine adds the line to the model and widens the columns if
 * needed. Widths start at the header texts and only grow through GrowColumn, tracked in
 * m_stampWidth and m_messageWidth. A Copy action on the standard copy shortcut copies whole
 * selected lines through SelectedText.
 */
#include "CKRVSchemaBar.h"

#include "CKRVLogModel.h"
#include "core/storage/CKRVLogger.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QTableView>

#include <algorithm>

// Room the view's cell drawing takes around the text.
static constexpr int kCellPadding = 12;

namespace {

// A click on a long message would scroll the pane sideways to show the whole
// cell and push the stamps out of sight; only the rows follow the current line.
class LogTableView : public QTableView {
public:
    using QTableView::QTableView;

    // Saves and restores the horizontal position around the base scroll, so navigation still moves
    // the rows vertically.
    void scrollTo(const QModelIndex &index, ScrollHint hint) override
    {
        const int sideways = horizontalScrollBar()->value();
        QTableView::scrollTo(index, hint);
        horizontalScrollBar()->setValue(sideways);
    }
};

} // namespace

CKRVSchemaBar::CKRVSchemaBar(QWidget *parent)
    : QDockWidget(QStringLiteral("Log"), parent), m_model(new CKRVLogModel(this)),
      m_list(new LogTableView(this))
{
    setObjectName(QStringLiteral("logPane"));
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                QDockWidget::DockWidgetFloatable);
    setAllowedAreas(Qt::AllDockWidgetAreas);

    m_list->setObjectName(QStringLiteral("logTableView"));
    m_list->setModel(m_model);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setShowGrid(true);
    m_list->setWordWrap(false);
    m_list->setCornerButtonEnabled(false);
    m_list->verticalHeader()->hide();
    m_list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // A fixed row height of the font height plus 4 pixels, so rows need no measuring of their
    // contents.
    m_list->verticalHeader()->setDefaultSectionSize(m_list->fontMetrics().height() + 4);
    m_list->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_list->horizontalHeader()->setStretchLastSection(false);
    m_list->horizontalHeader()->setHighlightSections(false);
    setWidget(m_list);

    const QFontMetrics header(m_list->horizontalHeader()->font());
    // The starting widths fit the header texts plus padding; logged lines only widen the columns
    // from here.
    m_stampWidth = header.horizontalAdvance(QStringLiteral("Timestamp")) + kCellPadding;
    m_messageWidth = header.horizontalAdvance(QStringLiteral("Message")) + kCellPadding;
    m_list->setColumnWidth(0, m_stampWidth);
    m_list->setColumnWidth(1, m_messageWidth);

    // With the focus in the pane, Ctrl+C copies whole lines, as "Copy log"
    // does; the list's own copy would take one cell.
    auto *copy = new QAction(QStringLiteral("&Copy log"), this);
    copy->setObjectName(QStringLiteral("logPaneCopyAction"));
    copy->setShortcuts(QKeySequence::Copy);
    // WidgetWithChildrenShortcut makes the shortcut fire only with the focus in the pane or its
    // table, so copy elsewhere in the window is left alone.
    copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(copy, &QAction::triggered, this, &CKRVSchemaBar::CopySelection);
    addAction(copy);

    // Lines reach the pane only through this connection, including those sent through AddMessage.
    connect(&CKRVLogger::Instance(), &CKRVLogger::lineLogged, this, &CKRVSchemaBar::AddLine);
}

CKRVSchemaBar::~CKRVSchemaBar() = default;

void CKRVSchemaBar::AddMessage(const QString &message, int kind)
{
    CKRVLogger::Log(message, kind);
}

void CKRVSchemaBar::AddLine(const QDateTime &when, const QString &message, int kind)
{
    Q_UNUSED(kind);
    // The model puts the newest line at row 0, which is why Stamp(0) below is the line just added.
    m_model->AddLine(when, message);
    const QFontMetrics metrics(m_list->font());
    // Every stamp has the same characters in different digits: measuring the
    // new one is enough.
    GrowColumn(0, metrics.horizontalAdvance(m_model->Stamp(0)) + kCellPadding);
    // The message is measured with the list font, not the header font used for the starting
    // widths.
    GrowColumn(1, metrics.horizontalAdvance(message) + kCellPadding);
}

void CKRVSchemaBar::GrowColumn(int column, int width)
{
    // Column 0 tracks the stamp width and any other column the message width; an equal or smaller
    // width changes nothing.
    int &current = column == 0 ? m_stampWidth : m_messageWidth;
    if (width <= current)
        return;
    current = width;
    m_list->setColumnWidth(column, width);
}

void CKRVSchemaBar::ClearLog()
{
    m_model->Clear();
    // Scrolls back to the left edge; the columns keep their grown widths.
    m_list->horizontalScrollBar()->setValue(0);
}

int CKRVSchemaBar::LineCount() const
{
    return m_model->LineCount();
}

QString CKRVSchemaBar::SelectedText() const
{
    QList<int> rows;
    for (const QModelIndex &index : m_list->selectionModel()->selectedRows())
        rows.append(index.row());
    // selectedRows comes in selection order; sorting gives top-to-bottom order, newest first.
    std::sort(rows.begin(), rows.end());
    QString text;
    for (int row : rows)
        text += m_model->Stamp(row) + QLatin1Char('\t') + m_model->Message(row) + QLatin1Char('\n');
    return text;
}

void CKRVSchemaBar::CopySelection()
{
    const QString text = SelectedText();
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

void CKRVSchemaBar::SelectAll()
{
    m_list->selectAll();
}

void CKRVSchemaBar::Deselect()
{
    m_list->clearSelection();
}

void CKRVSchemaBar::focusInEvent(QFocusEvent *event)
{
    QDockWidget::focusInEvent(event);
    // Hands the focus to the table so that keys and the copy shortcut act on it.
    m_list->setFocus();
}
