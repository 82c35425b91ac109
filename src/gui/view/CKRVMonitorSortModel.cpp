/*
 * A proxy over the monitor model that sorts by SortRole and, with problems-only on, hides rows
 * whose ProblemRole is false. Source row 0 always passes the filter and always sorts to the top.
 * Dynamic sort and filter re-evaluate rows when the source emits dataChanged.
 */
#include "CKRVMonitorSortModel.h"

#include "CKRVMonitorModel.h"

#include <QCollator>

CKRVMonitorSortModel::CKRVMonitorSortModel(QObject *parent) : QSortFilterProxyModel(parent)
{
    setSortRole(CKRVMonitorModel::SortRole);
    setDynamicSortFilter(true);
}

void CKRVMonitorSortModel::SetProblemsOnly(bool on)
{
    if (on == m_problemsOnly)
        return;
    m_problemsOnly = on;
    // The filter is re-run only when the setting actually changes.
    invalidateRowsFilter();
}

bool CKRVMonitorSortModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (!m_problemsOnly || sourceRow == 0)
        return true;
    return sourceModel()->index(sourceRow, 0, sourceParent).data(CKRVMonitorModel::ProblemRole).toBool();
}

bool CKRVMonitorSortModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    // The proxy reverses the result for a descending sort, so the "Add new"
    // row has to claim the side that ends up on top.
    const bool ascending = sortOrder() == Qt::AscendingOrder;
    if (left.row() == 0)
        return ascending;
    if (right.row() == 0)
        return !ascending;
    const QVariant l = left.data(sortRole());
    const QVariant r = right.data(sortRole());
    // Text is compared with a numeric, case-insensitive collator, so "db10" follows "db9". Equal
    // keys fall back to source row order for a stable result.
    if (l.userType() == QMetaType::QString) {
        static const QCollator collator = [] {
            QCollator c;
            c.setNumericMode(true);
            c.setCaseSensitivity(Qt::CaseInsensitive);
            return c;
        }();
        const int cmp = collator.compare(l.toString(), r.toString());
        return cmp != 0 ? cmp < 0 : left.row() < right.row();
    }
    if (l != r)
        return QVariant::compare(l, r) == QPartialOrdering::Less;
    return left.row() < right.row();
}
