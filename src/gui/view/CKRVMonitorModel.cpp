/*
 * Holds the monitor table as a list of Row structs, each keeping the text of every column
 * identifier plus its image, sort keys and history figures. m_columns maps view positions to those
 * identifiers. RowFromEntry turns a stored entry into a Row. AppendRow, SetRow, SetFigures and
 * RemoveRowAt change m_rows with the matching begin/end calls or dataChanged, so views and the
 * sort proxy stay in step. data() answers display, icon, alignment, tooltip and the custom image,
 * problem and sort roles. Row 0 is treated as the "Add new" row by the tooltip, flags and setData,
 * so it is appended first after Clear.
 */
#include "CKRVMonitorModel.h"

#include "core/monitor/CKRVStateCounts.h"
#include "gui/res/CKRVIcons.h"

#include <QDateTime>
#include <QIcon>
#include <QPixmap>

#include <utility>

static const QString kAddNewLabel = QStringLiteral("Add new");

CKRVMonitorModel::CKRVMonitorModel(QObject *parent) : QAbstractTableModel(parent) {}

// Status values and image indexes share numbering, so a valid status is its own image. A value
// outside 0..IMAGE_COUNT-1, or one whose IconName slot is the null entry, gives IMAGE_NONE.
int CKRVMonitorModel::ImageForStatus(int status, bool inserting)
{
    // While inserting, probing and held map to the disabled image before any range check; every
    // other status goes through the normal lookup.
    if (inserting && (status == STATUS_PROBING || status == STATUS_HELD))
        return STATUS_DISABLED;
    if (status < 0 || status >= IMAGE_COUNT || IconName(status).isEmpty())
        return IMAGE_NONE;
    return status;
}

QIcon CKRVMonitorModel::BlankIcon()
{
    // Built once on first use as a function-local static and returned by value: a 32x32 pixmap
    // filled with transparency.
    static const QIcon blank = [] {
        QPixmap pixmap(32, 32);
        pixmap.fill(Qt::transparent);
        return QIcon(pixmap);
    }();
    return blank;
}

QString CKRVMonitorModel::IconName(int image)
{
    // Indexed by image number, so the order must follow the status values and the IMAGE_* enum.
    // The null entry marks an index with no artwork, which makes IconName return empty and
    // ImageForStatus return IMAGE_NONE.
    static const char *const names[IMAGE_COUNT] = {
        "status-up",      "status-down",    "warning",           "status-unknown", "status-disabled",
        "status-addnew",  "status-held",    "status-probing",    nullptr,          "status-unconfirmed",
        "status-waiting", "status-warning", "status-maintenance"};
    if (image < 0 || image >= IMAGE_COUNT || !names[image])
        return {};
    return QString::fromLatin1(names[image]);
}

CKRVMonitorModel::Row CKRVMonitorModel::RowFromEntry(const tagDVXARRAY &entry, bool inserting, bool waiting)
{
    Row row;
    row.cells[COLUMN_DESCRIPTION] = entry.description;
    row.cells[COLUMN_DATABASE] = entry.dbName;
    row.cells[COLUMN_USERNAME] = entry.userName;
    row.cells[COLUMN_LAST_CHECKED] = entry.lastChecked;
    // Elapsed stays empty while inserting and when the entry holds -1; otherwise, for example, 250
    // becomes "250 ms".
    if (!inserting && entry.elapsedMs != -1)
        row.cells[COLUMN_ELAPSED] = QStringLiteral("%1 ms").arg(entry.elapsedMs);
    row.cells[COLUMN_INTERVAL] = QString::number(entry.interval);
    row.cells[COLUMN_MESSAGE] = entry.message;
    row.failureClass = entry.failureClass;
    row.lastSeen = entry.lastSeen;
    row.warning = entry.warning;
    // The log-on warning code is kept only for an up status, so any other row's tooltip labels its
    // message "Message" rather than "Warning".
    row.warningCode = entry.status == STATUS_UP ? entry.warningCode : 0;
    row.cells[COLUMN_HOSTNAME] = entry.serverName;
    row.image = ImageForStatus(entry.status, inserting);
    // Image overrides, in order: a probing check that waits (not on insert) shows IMAGE_WAITING;
    // otherwise an up entry with a warning shows IMAGE_UP_WARNING. The maintenance block below can
    // still replace either.
    if (!inserting && entry.status == STATUS_PROBING && waiting)
        row.image = IMAGE_WAITING;
    else if (entry.status == STATUS_UP && entry.HasWarning())
        row.image = IMAGE_UP_WARNING;
    // problem comes from CKRVStateCounts::StateOf rather than entry.status, so it can differ from
    // the image shown; it feeds ProblemRole, which the problems-only filter reads.
    const int state = CKRVStateCounts::StateOf(entry);
    row.problem =
        state == STATUS_DOWN || state == STATUS_UNCONFIRMED || (state == STATUS_UP && entry.HasWarning());
    // A window holds for as long as it lasts: its image stays through the
    // checks in it, and what they find is planned, no problem. A lock stops
    // the checks, so a locked database keeps its padlock.
    if (entry.InMaintenance() && entry.status != STATUS_DISABLED && entry.status != STATUS_NEW_ROW) {
        row.image = IMAGE_MAINTENANCE;
        row.problem = false;
        // The end time and comment are copied only here, so a row outside maintenance keeps 0 and
        // empty, which InfoTip reads as no window.
        row.maintUntilUtcMs = entry.maintUntilUtcMs;
        row.maintComment = entry.maintComment;
    }
    // Sort key for Last checked: 0 when the entry has no last-checked text, so unchecked rows come
    // first in an ascending sort.
    row.lastCheckedUtcMs = entry.lastChecked.isEmpty() ? 0 : entry.lastCheckedUtcMs;
    // -1 on insert matches the empty Elapsed cell and sorts such rows before measured ones in
    // ascending order.
    row.elapsedMs = inserting ? -1 : entry.elapsedMs;
    row.interval = entry.interval;
    // The lock end is kept only for disabled rows, so InfoTip shows "Disabled until" only for
    // them.
    row.lockUntilUtcMs = entry.status == STATUS_DISABLED ? entry.lockUntilUtcMs : 0;
    return row;
}

void CKRVMonitorModel::SetColumns(const QList<CKRVColumnManager::tagCOLUMN_INFO> &columns)
{
    // A full reset, because both the column count and each position's identifier can change, so
    // views must re-query everything.
    beginResetModel();
    m_columns = columns;
    endResetModel();
}

int CKRVMonitorModel::ColumnId(int column) const
{
    // Maps a view position to its column identifier, the index into Row::cells. It returns -1
    // outside the held columns, and data() turns that into an empty value.
    if (column < 0 || column >= m_columns.size())
        return -1;
    return m_columns[column].id;
}

void CKRVMonitorModel::Clear()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

int CKRVMonitorModel::AppendAddNewRow()
{
    Row row;
    row.cells[COLUMN_DESCRIPTION] = kAddNewLabel;
    // STATUS_NEW_ROW as the image is what data() checks, together with row 0, to give this row its
    // fixed tooltip.
    row.image = STATUS_NEW_ROW;
    return AppendRow(row);
}

int CKRVMonitorModel::AppendRow(const Row &row)
{
    // The new row's index is the old size; for example, it is 3 when three rows are held.
    // beginInsertRows must precede the append for attached proxies to map it.
    const int index = m_rows.size();
    beginInsertRows(QModelIndex(), index, index);
    m_rows.append(row);
    endInsertRows();
    return index;
}

void CKRVMonitorModel::SetRow(int row, const Row &data)
{
    if (row < 0 || row >= m_rows.size())
        return;
    // The figures are saved before the overwrite because the incoming Row carries none of its own.
    // ApplyFigures then restores them and rewrites the history cells from them.
    const HistoryFigures figures = m_rows[row].figures;
    m_rows[row] = data;
    ApplyFigures(m_rows[row], figures);
    // Signals the whole row, columns 0 to columnCount()-1; columnCount is at least 1, so the range
    // is valid even before columns are set.
    emit dataChanged(index(row, 0), index(row, qMax(0, columnCount() - 1)));
}

void CKRVMonitorModel::SetFigures(int row, const HistoryFigures &figures)
{
    if (row < 0 || row >= m_rows.size())
        return;
    ApplyFigures(m_rows[row], figures);
    // Only the history cells change: the rest of the row, the label a user
    // may be editing among it, is left alone.
    for (int column = 0; column < m_columns.size(); ++column) {
        // Columns are matched by identifier, not position: history columns have identifiers from
        // kFirstHistoryColumn up, wherever they were placed.
        if (m_columns[column].id >= CKRVColumnManager::kFirstHistoryColumn)
            emit dataChanged(index(row, column), index(row, column));
    }
}

void CKRVMonitorModel::ApplyFigures(Row &row, const HistoryFigures &figures)
{
    row.figures = figures;
    // Rewrites every history cell from kFirstHistoryColumn to kColumnCount-1; an identifier
    // FigureText does not handle gets empty text.
    for (int id = CKRVColumnManager::kFirstHistoryColumn; id < CKRVColumnManager::kColumnCount; ++id)
        row.cells[id] = FigureText(id, figures);
}

QString CKRVMonitorModel::FigureText(int id, const HistoryFigures &figures)
{
    // A negative uptime or average, or a zero down-since, means there is no figure and gives empty
    // text.
    switch (id) {
    case COLUMN_UPTIME_24H:
    case COLUMN_UPTIME_30D: {
        const double uptime = id == COLUMN_UPTIME_24H ? figures.uptime24h : figures.uptime30d;
        // Two decimals, for example 99.951 gives "99.95 %".
        return uptime < 0 ? QString() : QStringLiteral("%1 %").arg(uptime, 0, 'f', 2);
    }
    case COLUMN_AVG_MS_24H:
        // Rounded to whole milliseconds, for example 122.6 gives "123 ms".
        return figures.avgMs24h < 0 ? QString() : QStringLiteral("%1 ms").arg(qRound64(figures.avgMs24h));
    case COLUMN_DOWN_SINCE:
        // downSinceMs counts milliseconds since the epoch and is shown in local time, time first
        // and then day/month/year.
        return figures.downSinceMs == 0 ? QString()
                                        : QDateTime::fromMSecsSinceEpoch(figures.downSinceMs)
                                              .toLocalTime()
                                              .toString(QStringLiteral("HH:mm:ss dd/MM/yyyy"));
    default:
        return {};
    }
}

void CKRVMonitorModel::RemoveRowAt(int row)
{
    // An out-of-range row is ignored, with no notification.
    if (row < 0 || row >= m_rows.size())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.removeAt(row);
    endRemoveRows();
}

int CKRVMonitorModel::FindRow(const QString &description) const
{
    // Linear scan over the description cells with an exact, case-sensitive comparison; the "Add
    // new" row takes part like any other.
    for (int row = 0; row < m_rows.size(); ++row) {
        if (m_rows[row].cells[COLUMN_DESCRIPTION] == description)
            return row;
    }
    return -1;
}

QString CKRVMonitorModel::Label(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows[row].cells[COLUMN_DESCRIPTION] : QString();
}

int CKRVMonitorModel::Image(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows[row].image : IMAGE_NONE;
}

int CKRVMonitorModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: any valid parent has no children.
    return parent.isValid() ? 0 : m_rows.size();
}

int CKRVMonitorModel::columnCount(const QModelIndex &parent) const
{
    // The icon layouts show column 0 even before the header is built.
    return parent.isValid() ? 0 : qMax(1, int(m_columns.size()));
}

// Builds the HTML tooltip: the bold label, then one "label: value" line per fact, each value
// HTML-escaped so that angle brackets in messages show as text.
static QString InfoTip(const CKRVMonitorModel::Row &row)
{
    QString tip = QStringLiteral("<b>%1</b>").arg(row.cells[COLUMN_DESCRIPTION].toHtmlEscaped());
    const auto add = [&tip](const char *label, const QString &value) {
        tip += QStringLiteral("<br>%1: %2").arg(QLatin1String(label), value.toHtmlEscaped());
    };
    add("Database", row.cells[COLUMN_DATABASE]);
    add("Host", row.cells[COLUMN_HOSTNAME]);
    // An empty Last checked cell reads "not yet".
    add("Last check", row.cells[COLUMN_LAST_CHECKED].isEmpty() ? QStringLiteral("not yet")
                                                               : row.cells[COLUMN_LAST_CHECKED]);
    // A log-on with a warning says what it warns of.
    if (!row.cells[COLUMN_MESSAGE].isEmpty())
        add(row.warningCode != 0 ? "Warning" : "Message",
            row.failureClass.isEmpty()
                ? row.cells[COLUMN_MESSAGE]
                : QStringLiteral("(%1) %2").arg(row.failureClass, row.cells[COLUMN_MESSAGE]));
    if (!row.warning.isEmpty())
        add("Warning", row.warning);
    if (row.image == CKRVMonitorModel::IMAGE_WAITING)
        add("Check", QStringLiteral("waiting for a free helper"));
    if (row.lockUntilUtcMs != 0)
        add("Disabled until", QDateTime::fromMSecsSinceEpoch(row.lockUntilUtcMs)
                                  .toLocalTime()
                                  .toString(QStringLiteral("HH:mm dd/MM/yyyy")));
    // Appended directly rather than through add, because the optional comment follows on the same
    // line; the date format differs from the lock line's.
    if (row.maintUntilUtcMs != 0) {
        const QString until = QDateTime::fromMSecsSinceEpoch(row.maintUntilUtcMs)
                                  .toLocalTime()
                                  .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        tip += QStringLiteral("<br>Maintenance until %1").arg(until);
        if (!row.maintComment.isEmpty())
            tip += QStringLiteral(": %1").arg(row.maintComment.toHtmlEscaped());
    }
    // What answered the last successful check, as far as the server said.
    const DatabaseFacts &seen = row.lastSeen;
    // Pointers into row.lastSeen avoid copies and are used only while row is alive in this call;
    // empty facts are skipped.
    const std::pair<const char *, const QString *> facts[] = {
        {"Instance", &seen.instance}, {"Server host", &seen.host},   {"Container", &seen.container},
        {"Role", &seen.role},         {"Open mode", &seen.openMode}, {"Release", &seen.release}};
    for (const auto &[label, value] : facts) {
        if (!value->isEmpty())
            add(label, *value);
    }
    // Reuses the already formatted history cell instead of formatting the time again.
    if (!row.cells[COLUMN_DOWN_SINCE].isEmpty())
        add("Down since", row.cells[COLUMN_DOWN_SINCE]);
    return tip;
}

QVariant CKRVMonitorModel::data(const QModelIndex &index, int role) const
{
    // Only the row is checked here; a column past m_columns gets -1 from ColumnId and returns
    // empty below.
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows[index.row()];
    // With no columns set, every column reads as the description, so the single column 0 shows the
    // label.
    const int id = m_columns.isEmpty() ? COLUMN_DESCRIPTION : ColumnId(index.column());
    if (id < 0)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return row.cells[id];
    case Qt::DecorationRole:
        if (id != COLUMN_DESCRIPTION)
            return {};
        // A row not checked yet keeps the image's room, so that its name
        // lines up with the others and the icon grid stays regular.
        return row.image == IMAGE_NONE ? BlankIcon() : CKRVIcons::Icon(IconName(row.image));
    case Qt::TextAlignmentRole: {
        // Alignment codes: 0 is left, 1 is centre and anything else is right, always vertically
        // centred.
        const int align = m_columns.isEmpty() ? 0 : m_columns[index.column()].align;
        const Qt::Alignment h = align == 0 ? Qt::AlignLeft : align == 1 ? Qt::AlignHCenter : Qt::AlignRight;
        return QVariant::fromValue(h | Qt::AlignVCenter);
    }
    case Qt::ToolTipRole:
        // Only the "Add new" row at position 0 gets the fixed hint; every other row gets InfoTip.
        if (index.row() == 0 && row.image == STATUS_NEW_ROW)
            return QStringLiteral("Add a new database to the monitor list.");
        return InfoTip(row);
    case ImageRole:
        return row.image;
    case ProblemRole:
        return row.problem;
    // Numeric and time columns return raw values, so CKRVMonitorSortModel compares them as
    // numbers; text columns fall back to the cell text, which the proxy compares with its
    // collator.
    case SortRole:
        switch (id) {
        case COLUMN_LAST_CHECKED:
            return row.lastCheckedUtcMs;
        case COLUMN_ELAPSED:
            return row.elapsedMs;
        case COLUMN_INTERVAL:
            return row.interval;
        case COLUMN_UPTIME_24H:
            return row.figures.uptime24h;
        case COLUMN_UPTIME_30D:
            return row.figures.uptime30d;
        case COLUMN_AVG_MS_24H:
            return row.figures.avgMs24h;
        case COLUMN_DOWN_SINCE:
            return row.figures.downSinceMs;
        default:
            return row.cells[id];
        }
    default:
        return {};
    }
}

QVariant CKRVMonitorModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only horizontal sections inside the held columns have a header; the alignment uses the same
    // 0/1/other code as data().
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
        return {};
    if (role == Qt::DisplayRole)
        return m_columns[section].headerText;
    if (role == Qt::TextAlignmentRole) {
        const int align = m_columns[section].align;
        return QVariant::fromValue((align == 0   ? Qt::AlignLeft
                                    : align == 1 ? Qt::AlignHCenter
                                                 : Qt::AlignRight) |
                                   Qt::AlignVCenter);
    }
    return {};
}

Qt::ItemFlags CKRVMonitorModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    // Only a database's label can be edited, which renames it.
    if (index.row() > 0 && ColumnId(index.column()) == COLUMN_DESCRIPTION)
        f |= Qt::ItemIsEditable;
    // With no columns set, column 0 shows the description and is editable too; row 0, "Add new",
    // never is.
    if (index.row() > 0 && m_columns.isEmpty() && index.column() == 0)
        f |= Qt::ItemIsEditable;
    return f;
}

bool CKRVMonitorModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Row 0 and roles other than EditRole are refused silently. Otherwise the text goes out in
    // renameRequested, and returning false leaves the cell unchanged until the row is replaced.
    if (role != Qt::EditRole || !index.isValid() || index.row() == 0)
        return false;
    emit renameRequested(index.row(), value.toString());
    return false;
}
