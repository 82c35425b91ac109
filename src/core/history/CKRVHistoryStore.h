#pragma once

#include "CKRVLogonTimes.h"
#include "CheckRecord.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <limits>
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
//
// A database's history is kept under its key: the absolute path of its
// .dvx file (KeyFor), so that two folders with a file of the same name never
// share one. Files written before the key held the folder keep their
// databases under the bare file name until the first monitor claims them for
// its folder (Claim).
//
// Every writer reads what it adds to (the hour's counts, the open outage,
// the roll-up mark) inside its own write transaction, so that two writers
// on one file (two monitors on two folders) never lose each other's counts.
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
    // Moves a database's history to its new key and description (the
    // database was renamed). False, and nothing changed, on failure.
    bool Rename(const QString &oldFile, const QString &newFile, const QString &newDescription);
    // Gives every database kept under a bare file name (a file from before
    // the key held the folder) the key of that name in folder; claimed
    // receives the bare names moved. Done once: the first monitor to open
    // the file gets them. A key that already had a history of its own is
    // merged with it. False, and nothing changed, on failure.
    bool Claim(const QString &folder, QStringList *claimed = nullptr);
    // Keeps historyDays days back from the newer of the clock (nowUtcMs)
    // and the newest check: checks, hours and closed outages before the cut
    // (a whole hour) are removed, and the daily rows of the days before it;
    // the day of the cut is summed again from the hours it keeps, so that a
    // report never counts a removed check. When the clock is more than a day
    // past the newest check (a clock set ahead, or a monitor that was off),
    // nothing is removed and *skipped says why. The newest check counts as
    // no later than newestCapUtcMs: the writer's own measure of how far time
    // has gone since it started, which a clock that jumps ahead meanwhile
    // (and stamps the checks after it) cannot move. False on failure.
    bool Prune(qint64 nowUtcMs, int historyDays, QString *skipped = nullptr,
               qint64 newestCapUtcMs = std::numeric_limits<qint64>::max());
    // The time of the newest check, or -1 for a file without checks.
    qint64 NewestCheck() const;

    // One database's checks since sinceUtcMs, oldest first.
    QList<CheckRecord> Checks(const QString &fileName, qint64 sinceUtcMs) const;
    // The newest kept check of the database; false (out untouched) when none
    // is kept or the file cannot be read (LastError() then says why).
    bool LastCheck(const QString &fileName, CheckRecord &out) const;
    // One database's outages that were open at some time after sinceUtcMs,
    // oldest first.
    QList<OutageRecord> Outages(const QString &fileName, qint64 sinceUtcMs) const;
    // Every database checked since sinceUtcMs, by description and folder.
    // Counts only checks still kept.
    QList<ReportRow> Report(qint64 sinceUtcMs) const;
    // The keys of the databases named fileName ("PROD.dvx") in any folder,
    // or under the bare name, that have checks since sinceUtcMs.
    QStringList KeysNamed(const QString &fileName, qint64 sinceUtcMs) const;
    // What answered the last successful check of file that said anything,
    // and when; false when nothing was seen (or the file predates it).
    bool LastSeen(const QString &file, DatabaseFacts *facts, qint64 *utcMs = nullptr) const;
    // The hourly counts of every database from the hour of sinceUtcMs on.
    // The whole days between the first day and the UTC day of
    // detailFromUtcMs come summed per day (as the day's first hour): a
    // month of hours for a thousand databases is too many rows to read. The
    // first day, from sinceUtcMs's hour on, and the hours from the day of
    // detailFromUtcMs on come one by one, so that a window that moves on by
    // the hour loses its oldest hour, never a whole day at once.
    QList<HourBucket> Hours(qint64 sinceUtcMs, qint64 detailFromUtcMs = 0) const;
    // The databases down now: file name to the start of their outage.
    QHash<QString, qint64> OpenOutages() const;
    // The same with the whole run: failures in a row, confirmed, last mail.
    QHash<QString, OpenOutage> OpenOutageDetails() const { return m_openOutages; }

    // Days before this one have their daily rows; -1 for a file without
    // counts. It never passes the clock's day: a check stamped ahead does not
    // close the days before it.
    qint64 FirstDayNotRolledUp() const;

    // The clock of the roll-up (UTC ms); the system's unless set.
    void SetClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

    // SQLite's page cache, in KiB: a reader's, and the writer's for each
    // database it writes, within bounds (the writer's memory grows with its
    // databases, never with its checks).
    static constexpr qint64 kReaderCacheKb = 32768;
    static constexpr qint64 kWriterCacheKbPerDatabase = 16;
    static constexpr qint64 kWriterCacheMinKb = 2048;
    static constexpr qint64 kWriterCacheMaxKb = 65536;
    // The writer's cache as sized last; 0 for a reader.
    qint64 CacheKb() const { return m_cacheKb; }

    // history.sqlite in dorvex's per-user data folder.
    static QString DefaultPath();
    // The key of the database read from dvxPath: its absolute path.
    static QString KeyFor(const QString &dvxPath);
    // The key of fileName in folder.
    static QString KeyFor(const QString &folder, const QString &fileName);
    // The folder of a key; empty for a bare file name.
    static QString FolderOf(const QString &key);
    static QString FileNameFor(const QString &description);
    // The description of a key or file name: "PROD" for "/srv/dvx/PROD.dvx".
    static QString DescriptionFor(const QString &key);

private:
    // The totals of one database over some stretch.
    struct Totals {
        qint64 checks = 0;
        qint64 failures = 0;
        qint64 okMs = 0;
        // Of the failures, those inside a maintenance window.
        qint64 planned = 0;
        CKRVLogonTimes times;
        void Add(bool ok, qint32 elapsedMs, qint64 count = 1, bool isPlanned = false);
        void Merge(const Totals &other);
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
    // Gives the tables that lack it the column of the planned checks.
    bool AddPlannedColumns();
    bool Begin();
    bool HoursFromChecks(const QString &onlyFile, qint64 &newestDay);
    bool HoursFromAllChecks();
    // Counts a key's hours and days afresh from its checks (after its
    // checks were merged with another key's).
    bool Recount(const QString &file);
    bool LoadOpenOutages();
    Statements *Writing();
    bool HourFromChecks(const Key &hour, Totals &out);
    // The hour's row as written, or false when there is none or it is
    // damaged.
    bool ReadHour(const Key &hour, Totals &out, bool &found);
    bool ReadOpenOutage(const QString &file, OpenOutage &out, bool &found);
    bool WriteHour(const Key &hour, const Totals &totals);
    bool RollUp(qint64 fromDay, qint64 toDay, const QString &onlyFile = QString());
    qint64 LastDayRolledUp() const;
    qint64 Today() const;
    bool SizeCache(qint64 hour);
    // Makes the file and its write-ahead files readable by their owner only.
    void Restrict() const;

    QString m_path;
    QString m_connection;
    std::unique_ptr<Statements> m_statements;
    bool m_open = false;
    mutable QString m_error;
    // The outages without an end as this connection last read or wrote
    // them (OpenOutageDetails); a write reads the file's instead.
    QHash<QString, OpenOutage> m_openOutages;
    std::function<bool()> m_cancelled;
    std::function<qint64()> m_clock;
    qint64 m_cacheKb = 0;
    qint64 m_cacheSizedHour = -1;
};
