#pragma once

#include <QList>
#include <QStringList>
#include <QVariant>
#include <QWidget>

class QTableWidget;

// A report list with a check box per row and the "Select All" and
// "Deselect All" buttons under it; rows keep their order.
class CKRVCheckList : public QWidget {
    Q_OBJECT
public:
    CKRVCheckList(const QStringList &headers, QWidget *parent = nullptr);

    void Clear();
    // Appends an unticked row; rowData travels with it (e.g. a file path).
    // A row that is not selectable in bulk is skipped by "Select All".
    int AddRow(const QStringList &texts, const QVariant &rowData = QVariant(), bool selectableInBulk = true);
    // Greys a row out (it stays tickable) and explains why in its tip.
    void MuteRow(int row, const QString &why);
    // Sizes the columns to their contents and headers.
    void FitColumns();

    int RowCount() const;
    QString Text(int row, int column) const;
    QVariant Data(int row) const;
    bool IsChecked(int row) const;
    void SetChecked(int row, bool checked);
    // Ticked rows in list order.
    QList<int> CheckedRows() const;

    QTableWidget *Table() const { return m_table; }

public slots:
    void SelectAll();
    void DeselectAll();

private:
    QTableWidget *m_table;
};
