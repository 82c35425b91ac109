#pragma once

#include <QString>

class CKRVDvxArray;
struct tagDVXARRAY;

// How many databases of the list stand in each state, for the status bar,
// the window's title and the tray icon's tool tip: the state at a glance,
// without reading the rows.
struct CKRVStateCounts {
    int down = 0;
    int unconfirmed = 0;
    // Checked databases in a maintenance window, whatever their checks
    // found: their failures are planned, so they are neither down nor up.
    int maintenance = 0;
    int up = 0; // with a warning too
    int disabled = 0;
    int unchecked = 0;

    static CKRVStateCounts Of(const CKRVDvxArray &list);
    // The state an entry counts in. A check under way leaves the entry in
    // the state its last checks gave it, so the figures do not swing while
    // a round runs.
    static int StateOf(const tagDVXARRAY &entry);

    // "3 down · 1 unconfirmed · 2 in maintenance · 42 up · 2 disabled":
    // parts that are 0 left out, "no databases" for an empty list. With
    // trouble (why the monitor itself is in trouble) that comes first:
    // "Monitor in trouble: ... · 3 down · ...".
    QString Text(const QString &trouble = QString()) const;

    bool operator==(const CKRVStateCounts &) const = default;
};
