#pragma once

#include "core/history/CKRVHistoryStats.h"
#include "core/storage/CKRVColumnManager.h"
#include "core/storage/CKRVDvxArray.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <QList>
#include <QString>

// The rows of the monitor view: "Add new" first, then one row per monitored
// database. A row keeps the text of every column identifier and its status
// image, so the columns can be rearranged without touching the rows.
class CKRVMonitorModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Status images; below 10 the index is the status value that shows it.
    // Beyond: a check waiting for a free helper (the gear is only for one
    // that runs), a log-on that succeeded with a warning, and a database in
    // a maintenance window.
    enum {
        IMAGE_WAITING = 10,
        IMAGE_UP_WARNING = 11,
        IMAGE_MAINTENANCE = 12,
        IMAGE_COUNT = 13,
        IMAGE_UNKNOWN = 3,
        IMAGE_NONE = -1
    };
    // Item data roles beyond Qt's. ProblemRole: the database is down,
    // unconfirmed or logs on with a warning (a check under way keeps what
    // the checks before it found), and in no maintenance window.
    enum { ImageRole = Qt::UserRole + 1, SortRole, ProblemRole };

    struct Row {
        QString cells[CKRVColumnManager::kColumnCount];
        int image = IMAGE_NONE;
        qint64 lastCheckedUtcMs = 0;
        qint32 elapsedMs = -1;
        qint32 interval = 0;
        bool problem = false;
        QString failureClass;   // of the message, when it is a failure's
        DatabaseFacts lastSeen; // what answered the last successful check
        QString warning;        // the warning state's text, empty for none
        // The warning the log-on itself gave (ORA-28002), whose text is the
        // message; 0 for none.
        qint32 warningCode = 0;
        // When the lock of a disabled database ends; 0 for none or for good.
        qint64 lockUntilUtcMs = 0;
        // The end of the maintenance window the database is in (ms since
        // the epoch; 0 = in none) and the window's comment.
        qint64 maintUntilUtcMs = 0;
        QString maintComment;
        // Kept across SetRow: an entry does not carry its history.
        HistoryFigures figures;
    };

    explicit CKRVMonitorModel(QObject *parent = nullptr);

    // The image a status value shows, IMAGE_NONE for none. When a row is
    // inserted, probing and held show the padlock like disabled.
    static int ImageForStatus(int status, bool inserting);
    // The artwork name of an image index; empty for IMAGE_NONE.
    static QString IconName(int image);
    // A fully transparent image: the room of a row without a status image.
    static QIcon BlankIcon();
    // The cells of an entry: as inserted (Elapsed empty) or as updated;
    // waiting: its check waits for a free helper.
    static Row RowFromEntry(const tagDVXARRAY &entry, bool inserting, bool waiting = false);

    // The header: the columns held, in position order.
    void SetColumns(const QList<CKRVColumnManager::tagCOLUMN_INFO> &columns);
    int ColumnId(int column) const;

    // Removes every row (the "Add new" row too).
    void Clear();
    int AppendAddNewRow();
    int AppendRow(const Row &row);
    // Replaces a row's cells from its entry; its history figures stay.
    void SetRow(int row, const Row &data);
    // The history columns of one row.
    void SetFigures(int row, const HistoryFigures &figures);
    // The text of a history column: "99.95 %", "123 ms", the local time of
    // "down since"; empty when there is no figure.
    static QString FigureText(int id, const HistoryFigures &figures);
    // Gives a row its figures and the text of its history columns.
    static void ApplyFigures(Row &row, const HistoryFigures &figures);
    void RemoveRowAt(int row);
    // The first row whose label equals description exactly; -1 without one.
    int FindRow(const QString &description) const;
    QString Label(int row) const;
    int Image(int row) const;
    int RowCount() const { return m_rows.size(); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // A rename is never taken over here: the view renames the file and the
    // entry first and only then shows the new label (renameRequested).
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;

signals:
    void renameRequested(int row, const QString &newText);

private:
    QList<Row> m_rows;
    QList<CKRVColumnManager::tagCOLUMN_INFO> m_columns;
};
