/*
 * Serves the log pane as a two-column table, time stamp and message, over a deque stored oldest
 * first. Every read goes through At, which counts rows from the back, so a line pushed at the back
 * shows as row 0 and trimming the front removes the last rows.
 */
#include "CKRVLogModel.h"

#include "core/storage/CKRVLogger.h"
#include "core/storage/CKRVSettings.h"

#include <algorithm>

// A setting of 0 or less still keeps one line.
CKRVLogModel::CKRVLogModel(QObject *parent)
    : QAbstractTableModel(parent), m_cap(std::max(1, CKRVSettings::ReadInt(CKRVSettings::logPaneLines)))
{
}

void CKRVLogModel::SetCap(int lines)
{
    m_cap = std::max(1, lines);
    TrimTo(size_t(m_cap));
}

void CKRVLogModel::AddLine(const QDateTime &when, const QString &text)
{
    beginInsertRows(QModelIndex(), 0, 0);
    m_lines.push_back(Line{when.toMSecsSinceEpoch(), text});
    endInsertRows();
    // With a cap of 1000 the batch is 31: lines pile up to 1031, then drop back to 1000. A cap
    // under 64 gives a batch of 1, so each line past the cap trims at once.
    const size_t batch = size_t(std::max(1, m_cap / 32));
    if (m_lines.size() >= size_t(m_cap) + batch)
        TrimTo(size_t(m_cap));
}

void CKRVLogModel::TrimTo(size_t keep)
{
    if (m_lines.size() <= keep)
        return;
    // The oldest lines are the last rows.
    const size_t drop = m_lines.size() - keep;
    // With 1031 lines kept to 1000, rows 1000 to 1030 leave, which are the 31 elements at the
    // front.
    beginRemoveRows(QModelIndex(), int(keep), int(m_lines.size()) - 1);
    m_lines.erase(m_lines.begin(), m_lines.begin() + qsizetype(drop));
    endRemoveRows();
}

void CKRVLogModel::Clear()
{
    beginResetModel();
    // Swapping with an empty deque also gives back the memory the lines used.
    std::deque<Line>().swap(m_lines);
    endResetModel();
}

QString CKRVLogModel::Stamp(int row) const
{
    if (row < 0 || row >= LineCount())
        return {};
    return CKRVLogger::Stamp(QDateTime::fromMSecsSinceEpoch(At(row).msecs));
}

QString CKRVLogModel::Message(int row) const
{
    if (row < 0 || row >= LineCount())
        return {};
    return At(row).text;
}

int CKRVLogModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : LineCount();
}

int CKRVLogModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant CKRVLogModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    // A tooltip repeats only the message; the time column gives none.
    if (role == Qt::ToolTipRole && index.column() == 0)
        return {};
    return index.column() == 0 ? Stamp(index.row()) : Message(index.row());
}

QVariant CKRVLogModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section > 1)
        return {};
    // Headers sit over their left-aligned columns.
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    if (section == 0)
        return QStringLiteral("Timestamp");
    if (section == 1)
        return QStringLiteral("Message");
    return {};
}
