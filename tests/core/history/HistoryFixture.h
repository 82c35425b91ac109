#pragma once

// Made-up check histories for the history tests: rows relative to a fixed
// "now", written straight into a store.

#include "core/history/CKRVHistoryStore.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

namespace HistoryFixture {

constexpr qint64 kMinuteMs = 60000;
constexpr qint64 kHourMs = 60 * kMinuteMs;
constexpr qint64 kDayMs = 24 * kHourMs;

// One made-up check: minutes before now, ok, log-on ms, made inside a
// maintenance window.
struct Check {
    qint64 minutesAgo;
    bool ok;
    qint32 elapsedMs;
    bool planned = false;
};

inline CheckRecord Make(const QString &description, qint64 utcMs, bool ok, qint32 elapsedMs)
{
    CheckRecord r;
    r.fileName = CKRVHistoryStore::FileNameFor(description);
    r.description = description;
    r.utcMs = utcMs;
    r.elapsedMs = elapsedMs;
    r.ok = ok;
    r.errorCode = ok ? 0 : 12541;
    r.message = ok ? QStringLiteral("Database %1 is running fine").arg(description)
                   : QStringLiteral("ORA-12541: TNS:no listener");
    r.host = QStringLiteral("dbhost");
    return r;
}

// The checks oldest first, as the monitor would have recorded them.
inline QList<CheckRecord> Build(const QString &description, qint64 nowMs, QList<Check> checks)
{
    std::sort(checks.begin(), checks.end(),
              [](const Check &a, const Check &b) { return a.minutesAgo > b.minutesAgo; });
    QList<CheckRecord> out;
    for (const Check &c : checks) {
        out.append(Make(description, nowMs - c.minutesAgo * kMinuteMs, c.ok, c.elapsedMs));
        out.last().planned = c.planned;
    }
    return out;
}

// A file as dorvex of layout 3 left it: checks under the database's bare
// file name, no folder. Made by this layout's writer, then turned back.
inline bool MakeLayout3(const QString &path, const QList<CheckRecord> &records)
{
    {
        CKRVHistoryStore store(path);
        if (!store.Open() || !store.Append(records))
            return false;
    }
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("layout3"));
        db.setDatabaseName(path);
        QSqlQuery query(db);
        ok = db.open() && query.exec(QStringLiteral("DROP TABLE unclaimed")) &&
             query.exec(QStringLiteral("PRAGMA user_version=3"));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("layout3"));
    return ok;
}

} // namespace HistoryFixture

Q_DECLARE_METATYPE(QList<HistoryFixture::Check>)
