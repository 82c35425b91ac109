#pragma once

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

class CKRVDvxArray;
struct tagDVXARRAY;

// Keeps the locks of the monitor list honest: a lock whose end has come is
// undone in its file and its entry, and said in the log; a lock for good that
// has held a week or longer is named in the log once a day, so that none is
// forgotten. The scheduler runs it at the start of every round, on its clock.
class CKRVLockKeeper {
public:
    // A lock for good this old is named once a day.
    static constexpr qint64 kForgottenAfterMs = 7LL * 24 * 60 * 60 * 1000;

    struct Outcome {
        // Entries whose lock ended or changed: their rows need a new look.
        QStringList changed;
        // Locks that could not be undone, each said once until it changes.
        QStringList fileErrors;
    };

    Outcome Round(CKRVDvxArray &list, const QDateTime &now);

private:
    // Undoes the lock of the entry at index, whose end has come.
    void EndLock(CKRVDvxArray &list, int index, qint64 nowMs, Outcome &outcome);
    // Names the lock for good of entry, if it is old enough and was not
    // named today.
    void NameOldLock(const tagDVXARRAY &entry, const QDateTime &now);

    // Description -> the day its lock for good was last named.
    QHash<QString, QDate> m_named;
    // Description -> the last reason its lock could not be undone.
    QHash<QString, QString> m_endProblems;
};
