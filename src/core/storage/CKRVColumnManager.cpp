/*
 * Loads, orders and stores the monitor list's column definitions in the settings section
 * kColumnManager, one group of values per column, each named by the column key plus a field name.
 * Load reads every column from one settings snapshot through ReadColumn, keeps hidden columns only
 * for loadAll, sorts them by stored position and renumbers the positions 0 to n-1. The getters
 * then search the held list linearly by id or position. Save and both WriteColumn overloads write
 * the six values back through QSettings.
 */
#include "CKRVColumnManager.h"

#include "CKRVSettings.h"

#include <QSettings>

#include <algorithm>

namespace {

// key is the prefix of the column's stored values and its old default header; name is the label
// shown to the user.
struct ColumnNames {
    const char *key;
    const char *name;
};

// Indexed by column identifier.
constexpr ColumnNames kNames[CKRVColumnManager::kColumnCount] = {
    {"Descr", "Description"},        {"DbName", "Database"},     {"Username", "Username"},
    {"LastChecked", "Last checked"}, {"Elapsed", "Elapsed"},     {"Interval", "Interval"},
    {"Message", "Message"},          {"Hostname", "Hostname"},   {"Uptime24h", "Uptime 24h"},
    {"Uptime30d", "Uptime 30d"},     {"AvgMs24h", "Avg ms 24h"}, {"DownSince", "Down since"},
};

// Guards every index into kNames; ids outside 0 to kColumnCount-1 are unknown.
bool ValidId(int id)
{
    return id >= 0 && id < CKRVColumnManager::kColumnCount;
}

// Key and field are joined without a separator: id 3 with "Position" gives the section, '/', then
// "LastChecked" followed directly by "Position".
QString ValuePath(int id, const char *field)
{
    return QLatin1String(CKRVSettings::kColumnManager) + QLatin1Char('/') + QLatin1String(kNames[id].key) +
           QLatin1String(field);
}

} // namespace

// Delegates with loadAll false, so only visible columns are held.
CKRVColumnManager::CKRVColumnManager() : CKRVColumnManager(false) {}

CKRVColumnManager::CKRVColumnManager(bool loadAll)
{
    Load(loadAll);
}

CKRVColumnManager::~CKRVColumnManager() = default;

QString CKRVColumnManager::ColumnKey(int id)
{
    return ValidId(id) ? QString::fromLatin1(kNames[id].key) : QString();
}

QString CKRVColumnManager::ColumnName(int id)
{
    return ValidId(id) ? QString::fromLatin1(kNames[id].name) : QString();
}

// Best fit passes through; anything else is clamped: -5 becomes 0 and 1500 becomes 1000.
int CKRVColumnManager::BoundedLength(int length)
{
    return length == kBestFit ? kBestFit : qBound(0, length, kMaxLength);
}

// Missing values take defaults: position falls back to the id, visible to 1 for ordinary columns
// and 0 for history columns, width to best fit, alignment to 0.
CKRVColumnManager::tagCOLUMN_INFO CKRVColumnManager::ReadColumn(const CKRVSettings::Values &values, int id)
{
    tagCOLUMN_INFO info;
    info.id = id;
    info.headerText = values.ReadText(ValuePath(id, "HeaderText"), QString());
    const bool history = id >= kFirstHistoryColumn;
    // The key ("Descr", "LastChecked") was the label older versions stored
    // without being asked: it reads as the column's name. A label the user
    // chose stays.
    if (info.headerText.isEmpty() || info.headerText == ColumnKey(id))
        info.headerText = ColumnName(id);
    // Falling back to the id keeps a never-saved layout in identifier order.
    info.position = values.ReadInt(ValuePath(id, "Position"), id);
    // Only exactly 1 shows a column; any other stored number hides it.
    info.visible = values.ReadInt(ValuePath(id, "Visible"), history ? 0 : 1) == 1 ? 1 : 0;
    // Fitted to the content until the user sets a width; a stored width that
    // cannot be read is fitted too.
    info.length = BoundedLength(values.ReadInt(ValuePath(id, "Length"), kBestFit));
    info.defaultText = values.ReadText(ValuePath(id, "DefaultText"), QString());
    // The alignment is taken as stored, with no range check.
    info.align = values.ReadInt(ValuePath(id, "Align"), 0);
    if (id == COLUMN_DESCRIPTION) {
        // Whatever is stored, the description can be neither hidden nor
        // moved away from the first place.
        info.visible = 1;
        // -1 sorts ahead of any stored position of 0 or more, so after Load renumbers the columns,
        // the description column is at 0.
        info.position = -1;
    }
    return info;
}

// Each element is compared with every later one and swapped when its position is greater; equal
// positions are never swapped. With a at 2, then b at 1 and c at 1: a and b swap, then a and c
// swap, giving b, c, a. Quadratic, which is fine for twelve columns.
void CKRVColumnManager::SortByPosition(QList<tagCOLUMN_INFO> &columns)
{
    const qsizetype count = columns.size();
    for (qsizetype i = 0; i < count; ++i) {
        for (qsizetype j = i + 1; j < count; ++j) {
            if (columns[i].position > columns[j].position)
                columns.swapItemsAt(i, j);
        }
    }
}

void CKRVColumnManager::Load(bool loadAll)
{
    // Clears first, so a reload never duplicates columns.
    m_columns.clear();
    // One copy for all columns: a change made meanwhile comes whole or not at all.
    const CKRVSettings::Values values = CKRVSettings::Current();
    for (int id = 0; id < kColumnCount; ++id) {
        tagCOLUMN_INFO info = ReadColumn(values, id);
        // Hidden columns are dropped here unless loadAll is set, so the default manager's
        // positions count only shown columns.
        if (info.visible == 1 || loadAll)
            m_columns.append(info);
    }
    SortByPosition(m_columns);
    // After this, a column's position equals its index, so GetColumnInfoAt(i) finds Columns()[i].
    for (qsizetype i = 0; i < m_columns.size(); ++i)
        m_columns[i].position = qint32(i);
}

// A column with an unknown id writes nothing, since it has no key to build paths from.
void CKRVColumnManager::WriteColumn(QSettings &settings, const tagCOLUMN_INFO &info)
{
    if (!ValidId(info.id))
        return;
    // Integers go in as plain ints: the store gives -1 back as -1, and a
    // 4294967295 written by older installations reads as -1 too.
    settings.setValue(ValuePath(info.id, "HeaderText"), info.headerText);
    settings.setValue(ValuePath(info.id, "Position"), int(info.position));
    // Any value other than 1 is stored as 0, matching how ReadColumn reads it back.
    settings.setValue(ValuePath(info.id, "Visible"), info.visible == 1 ? 1 : 0);
    settings.setValue(ValuePath(info.id, "Length"), int(info.length));
    settings.setValue(ValuePath(info.id, "DefaultText"), info.defaultText);
    settings.setValue(ValuePath(info.id, "Align"), int(info.align));
}

void CKRVColumnManager::WriteColumn(const tagCOLUMN_INFO &info) const
{
    // Opens its own settings handle for this one column; Save instead shares one handle across all
    // held columns.
    const std::unique_ptr<QSettings> settings = CKRVSettings::Open();
    WriteColumn(*settings, info);
}

void CKRVColumnManager::Save() const
{
    const std::unique_ptr<QSettings> settings = CKRVSettings::Open();
    for (const tagCOLUMN_INFO &info : m_columns)
        WriteColumn(*settings, info);
}

// A linear search over the held columns. Callers must check out.id afterwards, because out keeps
// its previous contents when the column is not held.
void CKRVColumnManager::GetColumnInfo(int id, tagCOLUMN_INFO &out) const
{
    for (const tagCOLUMN_INFO &info : m_columns) {
        if (info.id == id) {
            out = info;
            return;
        }
    }
}

void CKRVColumnManager::GetColumnInfoAt(int position, tagCOLUMN_INFO &out) const
{
    for (const tagCOLUMN_INFO &info : m_columns) {
        if (info.position == position) {
            out = info;
            return;
        }
    }
}

// The whole entry is overwritten, id and position included. The list is not re-sorted and
// positions are not renumbered here.
void CKRVColumnManager::SetColumnInfo(int id, const tagCOLUMN_INFO &info)
{
    for (tagCOLUMN_INFO &held : m_columns) {
        if (held.id == id) {
            held = info;
            return;
        }
    }
}

// Returns the position from the last load, or the one SetColumnInfo stored.
int CKRVColumnManager::GetColumnPosition(int id) const
{
    for (const tagCOLUMN_INFO &info : m_columns) {
        if (info.id == id)
            return info.position;
    }
    return -1;
}

int CKRVColumnManager::GetColumnId(int position) const
{
    for (const tagCOLUMN_INFO &info : m_columns) {
        if (info.position == position)
            return info.id;
    }
    return -1;
}

bool CKRVColumnManager::HasColumn(int id) const
{
    return std::any_of(m_columns.cbegin(), m_columns.cend(),
                       [id](const tagCOLUMN_INFO &c) { return c.id == id; });
}

QString CKRVColumnManager::GetSuccessTemplate() const
{
    // A fresh tagCOLUMN_INFO has id 0, the description column, so the id check below tells whether
    // the Message column was actually found.
    tagCOLUMN_INFO message;
    GetColumnInfo(COLUMN_MESSAGE, message);
    if (message.id == COLUMN_MESSAGE && !message.defaultText.isEmpty())
        return message.defaultText;
    return QString::fromLatin1(kDefaultSuccessTemplate);
}
