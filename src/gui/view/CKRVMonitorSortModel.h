#pragma once

#include <QSortFilterProxyModel>

// Sorting of the monitor rows by a column, numbers and times by value; the
// "Add new" row (source row 0) stays first in either direction. With
// "Show problems only" it shows only the databases in trouble (and "Add
// new"); a row leaves or comes back as its state changes.
class CKRVMonitorSortModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit CKRVMonitorSortModel(QObject *parent = nullptr);

    void SetProblemsOnly(bool on);
    bool ProblemsOnly() const { return m_problemsOnly; }

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    bool m_problemsOnly = false;
};
