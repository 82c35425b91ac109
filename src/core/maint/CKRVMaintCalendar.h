#pragma once

#include "CKRVMaintWindow.h"

#include <QList>

// The folder's maintenance windows, asked for every check whether one is in
// force for a database. Each window's current or next occurrence is kept and
// worked out again only once it has passed, or when the clock went back
// behind the instant it was worked out at, so the question costs a few
// comparisons per window and no time-zone arithmetic.
class CKRVMaintCalendar {
public:
    struct Active {
        QString id;
        QString comment;
        QDateTime end;
    };

    // Keeps the windows that can be kept (CKRVMaintWindow::Problem empty).
    void SetWindows(const QList<CKRVMaintWindow> &windows);
    const QList<CKRVMaintWindow> &Windows() const { return m_windows; }

    // The window in force at now for the database called description on
    // host; of several, the one that ends last.
    std::optional<Active> ActiveFor(const QString &description, const QString &host, const QDateTime &now);

private:
    struct Slot {
        std::optional<CKRVMaintWindow::Span> span;
        QDateTime workedOutAt;
    };
    const std::optional<CKRVMaintWindow::Span> &SpanAt(int index, const QDateTime &now);

    QList<CKRVMaintWindow> m_windows;
    QList<Slot> m_slots;
};
