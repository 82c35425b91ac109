#pragma once

#include <QAbstractTableModel>
#include <QDateTime>
#include <QString>

#include <vector>

// The lines of the log pane, newest first. Lines are kept oldest first so
// that adding one appends to the store; only the row numbering is reversed.
// The time stamp is kept as an instant and formatted when shown.
class CKRVLogModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit CKRVLogModel(QObject *parent = nullptr);

    void AddLine(const QDateTime &when, const QString &text);
    void Clear();
    int LineCount() const { return int(m_lines.size()); }
    // Row 0 is the newest line.
    QString Stamp(int row) const;
    QString Message(int row) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct Line {
        qint64 msecs;
        QString text;
    };
    const Line &At(int row) const { return m_lines[m_lines.size() - 1 - size_t(row)]; }

    std::vector<Line> m_lines;
};
