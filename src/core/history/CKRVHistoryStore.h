#pragma once

#include "CKRVLogonTimes.h"
#include "CheckRecord.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

// The check history in one SQLite file (WAL mode), through Qt SQL. One
// object is one connection and belongs to the thread that made it; several
// connections, in this process or in dorvexctl, may read while one writes.
//
// Besides the checks themselves the file keeps counts and successful log-on
// times per database and hour, rolled up per day once a day is over, so
// that the list's columns and the report never read single checks (but for
// the report's first, partial hour); and the outages, whose open one gives
// "down since" after a restart, with what the alert needs to go on with it
// (failures in a row, confirmed, last mail).
class CKRVHistoryStore {
public:
    explicit CKRVHistoryStore(const QString &path);
    ~CKRVHistoryStore();
    CKRVHistoryStore(const CKRVHistoryStore &) = delete;
    CKRVHistoryStore &operator=(const CKRVHistoryStore &) = delete;

    // Opens or creates the file and its tables. readOnly never creates
    // anything (a missing file is an error). False with LastError() set when
    // the file cannot be used (locked, damaged, not a database).
    bool Open(bool readOnly = false);
    bool IsOpen() const { return m_open; }
    const QString &LastError() const { return m_error; }
    const QString &Path() const { return m_path; }

    // Writes records (oldest first) in one transaction, with their hourly
    // counts and outages, and rolls up the days that the records show to be
    // over. False, and nothing written, on failure.
    // A database has at most one check per millisecond: a second one at the
    // same time is left out.
    bool Append(const QList<CheckRecord> &records);
    // Asked by Append() just before it commits: true rolls the batch back
    // (its owner has stopped and counted the checks as lost), so that what
    // was reported lost is never written after all.
    void SetCancelCheck(std::function<bool()> cancelled) { m_cancelled = std::move(cancelled); }
    // Ends the database's open outage at atUtcMs (at its start, if that is
    // later) without a success: the database was disabled. True when there
    // was none. False, and nothing changed, on failure.
    bool EndOutage(const QString &fileName, qint64 atUtcMs);
    // Moves a database's history to its new file name and description
    // (the database was renamed). False, and nothing changed, on failure.
    bool Rename(const QString &oldFile, const QString &newFile, const QString &newDescription);
    // Removes checks, hours and closed outages older than beforeUtcMs, and
    // the days wholly before it.
    bool Prune(qint64 beforeUtcMs);

    // One database's checks since sinceUtcMs, oldest first.
    QList<CheckRecord> Checks(const QString &fileName, qint64 sinceUtcMs) const;
    // One database's outages that were open at some time after sinceUtcMs,
    // oldest first.
    QList<OutageRecord> Outages(const QString &fileName, qint64 sinceUtcMs) const;
    // Every database checked since sinceUtcMs, by description.
    QList<ReportRow> Report(qint64 sinceUtcMs) const;
    // The hourly counts of every database from the hour of sinceUtcMs on.
    // Hours before the UTC day of detailFromUtcMs come summed per day (as
    // the day's first hour, or the first hour of the period for its first
    // day): the columns need single hours for the last day only, and a
    // month of hours for a thousand databases is too many rows to read at
    // start.
    QList<HourBucket> Hours(qint64 sinceUtcMs, qint64 detailFromUtcMs = 0) const;
    // The databases down now: file name to the start of their outage.
    QHash<QString, qint64> OpenOutages() const;
    // The same with the whole run: failures in a row, confirmed, last mail.
    QHash<QString, OpenOutage> OpenOutageDetails() const { return m_openOutages; }

    // history.sqlite in dorvex's per-user data folder.
    static QString DefaultPath();
    static QString FileNameFor(const QString &description);
    static QString DescriptionFor(const QString &fileName);

private:
    // The totals of one database over some stretch.
    struct Totals {
        qint64 checks = 0;
        qint64 failures = 0;
        qint64 okMs = 0;
        CKRVLogonTimes times;
        void Add(bool ok, qint32 elapsedMs, qint64 count = 1);
    };

    using Key = QPair<qint64, QString>; // UTC hour or day, file name
    struct Statements;
    // Sets LastError() to the file and SQLite's text; always false.
    bool Fail(const class QSqlError &error) const;
    bool Exec(const QString &sql);
    // Commits the open transaction; on failure rolls it back, false.
    bool Commit();
    bool UserVersion(int &version);
    bool CreateOrMigrate();
    bool HoursFromChecks(const QString &onlyFile, qint64 &newestDay);
    bool HoursFromAllChecks();
    bool LoadOpenOutages();
    Statements *Writing();
    bool HourFromChecks(const Key &hour, Totals &out);
    bool WriteHour(const Key &hour, const Totals &totals);
    bool RollUp(qint64 fromDay, qint64 toDay, const QString &onlyFile = QString());
    qint64 LastDayRolledUp() const;
    qint64 FirstDayNotRolledUp() const;

    QString m_path;
    QString m_connection;
    std::unique_ptr<Statements> m_statements;
    bool m_open = false;
    mutable QString m_error;
    // Mirrors the outages without an end, so that a write needs no look-up.
    QHash<QString, OpenOutage> m_openOutages;
    // The hourly totals written lately, so that a batch adds to them instead
    // of reading them back. Only the newest hour's are kept.
    QHash<Key, Totals> m_hours;
    // Days before this one have their daily rows; -1 until it was read.
    qint64 m_rolledUpTo = -1;
    std::function<bool()> m_cancelled;
};
