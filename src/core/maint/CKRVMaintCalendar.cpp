#include "CKRVMaintCalendar.h"

void CKRVMaintCalendar::SetWindows(const QList<CKRVMaintWindow> &windows)
{
    m_windows.clear();
    for (const auto &w : windows) {
        if (w.Problem().isEmpty())
            m_windows.append(w);
    }
    m_slots = QList<Slot>(m_windows.size());
}

const std::optional<CKRVMaintWindow::Span> &CKRVMaintCalendar::SpanAt(int index, const QDateTime &now)
{
    Slot &slot = m_slots[index];
    const bool passed = slot.span && now >= slot.span->end;
    const bool clockWentBack = slot.workedOutAt.isValid() && now < slot.workedOutAt;
    if (!slot.workedOutAt.isValid() || passed || clockWentBack) {
        slot.span = m_windows.at(index).Next(now);
        slot.workedOutAt = now;
    }
    return slot.span;
}

std::optional<CKRVMaintCalendar::Active>
CKRVMaintCalendar::ActiveFor(const QString &description, const QString &host, const QDateTime &now)
{
    std::optional<Active> found;
    for (int i = 0; i < m_windows.size(); ++i) {
        const CKRVMaintWindow &w = m_windows.at(i);
        if (!w.Covers(description, host))
            continue;
        const auto &span = SpanAt(i, now);
        if (span && span->start <= now && now < span->end && (!found || span->end > found->end))
            found = Active{w.id, w.comment, span->end};
    }
    return found;
}
