/*
 * Answers, for one database at one instant, which valid maintenance window is in force and until
 * when. SetWindows keeps the windows whose Problem is empty and resets a list of Slots that runs
 * parallel to m_windows by index. ActiveFor calls InForce, which reuses its result for a repeated
 * instant and otherwise asks SpanAt about every window. SpanAt keeps each window's occurrence from
 * Next until that occurrence has passed. InForce also rebuilds the by-database index that
 * ActiveFor reads, so SetWindows must come before the other calls.
 */
#include "CKRVMaintCalendar.h"

void CKRVMaintCalendar::SetWindows(const QList<CKRVMaintWindow> &windows)
{
    m_windows.clear();
    for (const auto &w : windows) {
        if (w.Problem().isEmpty())
            m_windows.append(w);
    }
    // Fresh slots have no workedOutAt, so SpanAt works every kept window out again on its next
    // call.
    m_slots = QList<Slot>(m_windows.size());
    m_inForce.clear();
    // An invalid instant never equals now, so the next InForce rebuilds its list and index for the
    // new windows.
    m_inForceAt = QDateTime();
    m_byDatabase.clear();
}

const std::optional<CKRVMaintWindow::Span> &CKRVMaintCalendar::SpanAt(int index, const QDateTime &now)
{
    Slot &slot = m_slots[index];
    // A span worked out at 01:00 for 02:00–04:00 is reused at 03:00 and worked out again at 04:00.
    // A slot left with no span stays empty unless the clock goes back.
    const bool passed = slot.span && now >= slot.span->end;
    const bool clockWentBack = slot.workedOutAt.isValid() && now < slot.workedOutAt;
    if (!slot.workedOutAt.isValid() || passed || clockWentBack) {
        slot.span = m_windows.at(index).Next(now);
        slot.workedOutAt = now;
    }
    return slot.span;
}

const QList<int> &CKRVMaintCalendar::InForce(const QDateTime &now)
{
    // Every database of a round is asked about at one instant, so the list and index are built
    // once per instant.
    if (m_inForceAt.isValid() && now == m_inForceAt)
        return m_inForce;
    m_inForce.clear();
    for (int i = 0; i < m_windows.size(); ++i) {
        const auto &span = SpanAt(i, now);
        if (span && span->start <= now && now < span->end)
            m_inForce.append(i);
    }
    m_inForceAt = now;
    m_byDatabase.clear();
    for (const int i : std::as_const(m_inForce)) {
        const CKRVMaintWindow &w = m_windows.at(i);
        if (w.scope != CKRVMaintWindow::Scope::Databases)
            continue;
        for (const QString &description : w.databases) {
            auto known = m_byDatabase.find(description);
            // A later window replaces the entry only when it ends strictly later, so on a tie the
            // first window in the list keeps it.
            if (known == m_byDatabase.end())
                m_byDatabase.insert(description, i);
            else if (m_slots.at(i).span->end > m_slots.at(known.value()).span->end)
                known.value() = i;
        }
    }
    return m_inForce;
}

std::optional<CKRVMaintCalendar::Active>
CKRVMaintCalendar::ActiveFor(const QString &description, const QString &host, const QDateTime &now)
{
    const QList<int> &inForce = InForce(now);
    if (inForce.isEmpty())
        return std::nullopt;
    // Of the windows naming the database, the one that ends last is known;
    // those for a host or for all are few, and looked at one by one.
    int best = m_byDatabase.isEmpty() ? -1 : m_byDatabase.value(description, -1);
    for (const int i : inForce) {
        const CKRVMaintWindow &w = m_windows.at(i);
        // Databases windows were already settled through the index. Of the rest, the later end
        // wins, so a database named by a window ending 04:00 and covered by an All window ending
        // 05:00 gets the All window.
        if (w.scope == CKRVMaintWindow::Scope::Databases || !w.Covers(description, host))
            continue;
        if (best == -1 || m_slots.at(i).span->end > m_slots.at(best).span->end)
            best = i;
    }
    if (best == -1)
        return std::nullopt;
    const CKRVMaintWindow &w = m_windows.at(best);
    return Active{w.id, w.comment, m_slots.at(best).span->end};
}
