#pragma once

#include <QSortFilterProxyModel>

// Sorting of the monitor rows by a column, numbers and times by value; the
// "Add new" row (source row 0) stays first in either direction.
class CKRVMonitorSortModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit CKRVMonitorSortModel(QObject *parent = nullptr);

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
};
