#pragma once

#include <QList>
#include <QString>

class QSettings;
namespace CKRVSettings {
class Values;
}

// The columns of the monitor list. The identifiers double as indexes into the
// column key table and are stable: they name the stored values.
enum {
    COLUMN_DESCRIPTION = 0,
    COLUMN_DATABASE = 1,
    COLUMN_USERNAME = 2,
    COLUMN_LAST_CHECKED = 3,
    COLUMN_ELAPSED = 4,
    COLUMN_INTERVAL = 5,
    COLUMN_MESSAGE = 6,
    COLUMN_HOSTNAME = 7,
    // Figures from the check history; hidden until chosen in the layout
    // dialog, so that existing layouts stay as they were.
    COLUMN_UPTIME_24H = 8,
    COLUMN_UPTIME_30D = 9,
    COLUMN_AVG_MS_24H = 10,
    COLUMN_DOWN_SINCE = 11,
};

// The column definitions of the monitor list (which columns are shown, in
// which order, with which label, width, alignment and default text), kept in
// the settings section ColumnManager. Not shared between threads: every user
// builds its own instance.
class CKRVColumnManager {
public:
    struct tagCOLUMN_INFO {
        qint32 id = 0;
        qint32 position = 0; // index in the header; equals the index held after a load
        qint32 length = -1;  // pixels; -1 = best fit (the widest of the header and the cells)
        QString headerText;
        qint32 visible = 1; // 1 shown, 0 hidden
        qint32 align = 0;   // 0 left, 1 centred, 2 right
        QString defaultText;
    };

    static constexpr int kColumnCount = 12;
    static constexpr int kFirstHistoryColumn = COLUMN_UPTIME_24H;
    static constexpr int kBestFit = -1;
    // The widest column the layout dialog accepts; wider stored or dragged
    // widths are held at it, so the dialog can always show them.
    static constexpr int kMaxLength = 1000;
    // A width as held: best fit, or 0 to kMaxLength.
    static int BoundedLength(int length);
    // The success message when the Message column has no default text; "%s"
    // stands for the database, "%h" for its server.
    static constexpr const char *kDefaultSuccessTemplate = "Database %s on %h is running fine";

    // Visible columns only (the document's manager).
    CKRVColumnManager();
    // All columns when loadAll is true (layout dialog, probe).
    explicit CKRVColumnManager(bool loadAll);
    virtual ~CKRVColumnManager();

    // Rereads every column from the settings; keeps the hidden ones only
    // when loadAll is true. Afterwards positions are 0, 1, 2, ... in order.
    void Load(bool loadAll);
    // Writes every column held, in order. Hidden columns that are not held
    // keep their stored values.
    void Save() const;
    // Writes the six stored values of one column.
    void WriteColumn(const tagCOLUMN_INFO &info) const;

    int GetColumnCount() const { return m_columns.size(); }
    // Copies the column with this identifier; out is untouched when none is held.
    void GetColumnInfo(int id, tagCOLUMN_INFO &out) const;
    // Copies the column at this position; out is untouched when none is held.
    void GetColumnInfoAt(int position, tagCOLUMN_INFO &out) const;
    // Replaces the whole column with this identifier; nothing when none is held.
    void SetColumnInfo(int id, const tagCOLUMN_INFO &info);
    // -1 when the column is not held.
    int GetColumnPosition(int id) const;
    // -1 when no column has this position.
    int GetColumnId(int position) const;
    bool HasColumn(int id) const;

    // The columns held, in position order.
    const QList<tagCOLUMN_INFO> &Columns() const { return m_columns; }

    // The Message column's default text, or kDefaultSuccessTemplate when it
    // is empty or not held.
    QString GetSuccessTemplate() const;

    // "Descr", "DbName", ...: prefix of the stored values and the default
    // header text. Empty for an unknown identifier.
    static QString ColumnKey(int id);
    // "Description", "Database", ...: the name the layout dialog lists.
    static QString ColumnName(int id);

    // The exchange sort by position used by Load: it never swaps two equal
    // positions directly, which fixes where a hidden column lands among the
    // columns that now share its stored position.
    static void SortByPosition(QList<tagCOLUMN_INFO> &columns);

private:
    static tagCOLUMN_INFO ReadColumn(const CKRVSettings::Values &values, int id);
    static void WriteColumn(QSettings &settings, const tagCOLUMN_INFO &info);

    QList<tagCOLUMN_INFO> m_columns;
};
