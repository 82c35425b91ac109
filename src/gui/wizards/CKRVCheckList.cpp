/*
 * Wraps a read-only QTableWidget. In each row, the column-0 item carries the check box, the
 * caller's row data under Qt::UserRole and the bulk flag under kBulkRole, while the other columns
 * hold text only. AddRow appends rows and callers address them by index, so a row number stays
 * valid until Clear empties the table. The two buttons drive the slots of the same names: Select
 * All ticks only rows flagged for bulk selection, and Deselect All unticks every row.
 */
#include "CKRVCheckList.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
// Rows that "Select All" leaves alone carry this flag in column 0.
constexpr int kBulkRole = Qt::UserRole + 1;
} // namespace

CKRVCheckList::CKRVCheckList(const QStringList &headers, QWidget *parent)
    : QWidget(parent), m_table(new QTableWidget(0, headers.size(), this))
{
    m_table->setObjectName(QStringLiteral("entryList"));
    m_table->setHorizontalHeaderLabels(headers);
    m_table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->hide();
    // Row height is the font height plus 6 pixels; for example, a 16-pixel font gives 22-pixel
    // rows.
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    m_table->setShowGrid(true);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Cell text cannot be edited. Ticking still works because column 0 is made user-checkable in
    // AddRow.
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setWordWrap(false);

    auto *selectAll = new QPushButton(tr("Select All"), this);
    selectAll->setObjectName(QStringLiteral("selectAllButton"));
    auto *deselectAll = new QPushButton(tr("Deselect All"), this);
    deselectAll->setObjectName(QStringLiteral("deselectAllButton"));
    connect(selectAll, &QPushButton::clicked, this, &CKRVCheckList::SelectAll);
    connect(deselectAll, &QPushButton::clicked, this, &CKRVCheckList::DeselectAll);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(selectAll);
    buttons->addWidget(deselectAll);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_table);
    layout->addLayout(buttons);
}

void CKRVCheckList::Clear()
{
    m_table->setRowCount(0);
}

int CKRVCheckList::AddRow(const QStringList &texts, const QVariant &rowData, bool selectableInBulk)
{
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    for (int column = 0; column < m_table->columnCount(); ++column) {
        // texts.value gives an empty string past the end of texts, so a short list leaves the
        // trailing cells blank, and extra strings are ignored.
        auto *item = new QTableWidgetItem(texts.value(column));
        item->setToolTip(texts.value(column));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        if (column == 0) {
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Unchecked);
            item->setData(Qt::UserRole, rowData);
            // Only column 0 carries the check state and both data roles. Data, IsChecked,
            // SetChecked and SelectAll all read from that column.
            item->setData(kBulkRole, selectableInBulk);
        }
        m_table->setItem(row, column, item);
    }
    return row;
}

void CKRVCheckList::MuteRow(int row, const QString &why)
{
    // The palette's disabled text brush makes the row look greyed out. The item flags are left
    // unchanged, so the row can still be ticked.
    const QBrush muted = m_table->palette().brush(QPalette::Disabled, QPalette::Text);
    for (int column = 0; column < m_table->columnCount(); ++column) {
        // This expects an item in every column, which holds for rows added by AddRow.
        QTableWidgetItem *item = m_table->item(row, column);
        item->setForeground(muted);
        item->setToolTip(why);
    }
}

void CKRVCheckList::FitColumns()
{
    m_table->resizeColumnsToContents();
}

int CKRVCheckList::RowCount() const
{
    return m_table->rowCount();
}

QString CKRVCheckList::Text(int row, int column) const
{
    const QTableWidgetItem *item = m_table->item(row, column);
    // An out-of-range row or column has no item, so the method returns an empty string.
    return item ? item->text() : QString();
}

QVariant CKRVCheckList::Data(int row) const
{
    return m_table->item(row, 0)->data(Qt::UserRole);
}

bool CKRVCheckList::IsChecked(int row) const
{
    return m_table->item(row, 0)->checkState() == Qt::Checked;
}

void CKRVCheckList::SetChecked(int row, bool checked)
{
    m_table->item(row, 0)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

QList<int> CKRVCheckList::CheckedRows() const
{
    QList<int> rows;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        if (IsChecked(row))
            rows.append(row);
    }
    return rows;
}

void CKRVCheckList::SelectAll()
{
    for (int row = 0; row < m_table->rowCount(); ++row) {
        // A row added with selectableInBulk false keeps its current state; it is neither ticked
        // nor unticked here.
        if (m_table->item(row, 0)->data(kBulkRole).toBool())
            SetChecked(row, true);
    }
}

void CKRVCheckList::DeselectAll()
{
    for (int row = 0; row < m_table->rowCount(); ++row)
        SetChecked(row, false);
}
