#pragma once

#include <QAbstractTableModel>
#include <QDateTime>
#include <QString>

#include <deque>

// The lines of the log pane, newest first. Lines are kept oldest first so
// that adding one appends to the store; only the row numbering is reversed.
// The time stamp is kept as an instant and formatted when shown.
//
// The pane keeps the last Cap() lines (logPaneLines; the log file keeps
// them all), so months of running cost bounded memory. Past the cap the
// oldest lines leave in batches of a 32nd of it: one removal now and then
// rather than one per line, which keeps adding a line as cheap at the cap
// as at the start. Between the cap and a 32nd above it are held.
class CKRVLogModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit CKRVLogModel(QObject *parent = nullptr);

    void AddLine(const QDateTime &when, const QString &text);
    // Lines kept at least (logPaneLines, read when the model is made).
    int Cap() const { return m_cap; }
    // Changes the cap; lines beyond it leave at once.
    void SetCap(int lines);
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

    // Drops the oldest lines beyond keep.
    void TrimTo(size_t keep);

    std::deque<Line> m_lines;
    int m_cap;
};
