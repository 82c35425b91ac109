#pragma once

#include "CKRVMaintWindow.h"

#include <QHash>
#include <QList>

// The folder's maintenance windows, asked for every check whether one is in
// force for a database. Each window's current or next occurrence is kept and
// worked out again only once it has passed, or when the clock went back
// behind the instant it was worked out at, so the question costs a few
// comparisons per window and no time-zone arithmetic. The windows in force
// are found once per instant: asked for every database of a list at one
// instant, a database costs one look-up of its name among those the windows
// in force name, and a look at those in force for a host or for all.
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
    // The windows in force at now, by index.
    const QList<int> &InForce(const QDateTime &now);

    QList<CKRVMaintWindow> m_windows;
    QList<Slot> m_slots;
    // The windows in force at m_inForceAt, by index; of those naming a
    // database, the one that ends last, by description.
    QList<int> m_inForce;
    QDateTime m_inForceAt;
    QHash<QString, int> m_byDatabase;
};
