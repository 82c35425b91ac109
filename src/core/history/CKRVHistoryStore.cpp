#include "CKRVHistoryStore.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QVariant>

#include <cstring>
#include <limits>

namespace {

constexpr qint64 kHourMs = 3600000;
const QString kSuffix = QStringLiteral(".dvx");

constexpr qint64 kDayMs = 24 * kHourMs;
// The layout of the file, in SQLite's user_version. 0 is a new file or one
// from before the layout was numbered (version 1, migrated at open).
// Version 3 keeps the alert's state of every outage beside its start.
constexpr int kSchemaVersion = 3;

// Every statement that makes the file, in order; each is harmless to repeat.
// The checks are kept in database order, so that one database's checks lie
// together for the History tab and a new check goes to its database's last
// page. The hourly and daily rows are kept in time order, so that a batch
// touches only the current hour's few pages; `times` holds the successful
// log-on times (CKRVLogonTimes) for the report's percentile.
const char *const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS checks(file TEXT NOT NULL, utc INTEGER NOT NULL, description TEXT NOT NULL, "
    "elapsed INTEGER NOT NULL, ok INTEGER NOT NULL, error INTEGER NOT NULL, message TEXT NOT NULL, "
    "host TEXT NOT NULL, PRIMARY KEY(file, utc)) WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS hours(hour INTEGER NOT NULL, file TEXT NOT NULL, checks INTEGER NOT NULL, "
    "failures INTEGER NOT NULL, okms INTEGER NOT NULL, times BLOB NOT NULL, PRIMARY KEY(hour, file)) "
    "WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS days(day INTEGER NOT NULL, file TEXT NOT NULL, checks INTEGER NOT NULL, "
    "failures INTEGER NOT NULL, okms INTEGER NOT NULL, times BLOB NOT NULL, PRIMARY KEY(day, file)) "
    "WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS outages(file TEXT NOT NULL, start INTEGER NOT NULL, stop INTEGER, "
    "failures INTEGER NOT NULL DEFAULT 0, confirmed INTEGER NOT NULL DEFAULT 0, "
    "mailed INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(file, start)) WITHOUT ROWID",
    // The open outages are read at every start: a few rows of this index,
    // however many outages the file remembers.
    "CREATE INDEX IF NOT EXISTS outages_open ON outages(file) WHERE stop IS NULL",
};

// Version 1 kept the checks in time order with an index per database, and
// the hours (without times) per database. Its checks and outages move over
// in one transaction; the hours and days are counted afresh from them.
const char *const kMigrateFromVersion1[] = {
    "DROP INDEX IF EXISTS checks_by_file",
    "ALTER TABLE checks RENAME TO checks_v1",
    "DROP TABLE hours",
    "@schema",
    // One statement over two lines, not two statements.
    ("INSERT OR IGNORE INTO checks SELECT file, utc, description, elapsed, ok, error, message, host "
     "FROM checks_v1"),
    "DROP TABLE checks_v1",
    "@counts",
};

// Version 2 kept only the start and end of an outage. An open one gets its
// failures in a row counted from its checks; whether it was confirmed and
// when it was mailed were never stored, so it goes on as unconfirmed.
const char *const kMigrateFromVersion2[] = {
    "ALTER TABLE outages ADD COLUMN failures INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE outages ADD COLUMN confirmed INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE outages ADD COLUMN mailed INTEGER NOT NULL DEFAULT 0",
    // One statement over two lines, not two statements.
    ("UPDATE outages SET failures=(SELECT COUNT(*) FROM checks WHERE checks.file=outages.file AND "
     "checks.utc>=outages.start AND checks.ok=0) WHERE stop IS NULL"),
    "CREATE INDEX IF NOT EXISTS outages_open ON outages(file) WHERE stop IS NULL",
};

QString NextConnectionName()
{
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("dorvex-history-%1").arg(counter.fetchAndAddRelaxed(1));
}

// Counts read back from the file are used only when they can be true: at
// most one check a millisecond over the span of the row, no more failures
// than checks, no negative time. Anything else is damage, and summing it
// could overflow.
bool Plausible(qint64 checks, qint64 failures, qint64 okMs, qint64 spanMs)
{
    return checks >= 0 && checks <= spanMs && failures >= 0 && failures <= checks && okMs >= 0 &&
           okMs <= checks * qint64(INT32_MAX);
}

// Qt SQL binds a null QString as NULL; the columns hold text, maybe empty.
QString NotNull(const QString &text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

} // namespace

// The writer's statements, each prepared once for the connection: a batch
// of a few checks must not pay for parsing its SQL again.
struct CKRVHistoryStore::Statements {
    explicit Statements(const QSqlDatabase &db)
        : insert(db), outageStart(db), outageState(db), outageEnd(db), hour(db), hourChecks(db), day(db)
    {
    }
    QSqlQuery *Prepare()
    {
        const std::pair<QSqlQuery *, const char *> all[] = {
            {&insert, "INSERT INTO checks VALUES(?,?,?,?,?,?,?,?) ON CONFLICT DO NOTHING"},
            {&outageStart,
             "INSERT OR IGNORE INTO outages(file, start, failures, confirmed, mailed) VALUES(?,?,?,?,?)"},
            {&outageState, "UPDATE outages SET failures=?, confirmed=?, mailed=? WHERE file=? AND start=?"},
            {&outageEnd, "UPDATE outages SET stop=? WHERE file=? AND start=?"},
            {&hour, "INSERT OR REPLACE INTO hours VALUES(?,?,?,?,?,?)"},
            {&hourChecks, "SELECT ok, elapsed FROM checks WHERE file=? AND utc>=? AND utc<?"},
            {&day, "INSERT OR REPLACE INTO days VALUES(?,?,?,?,?,?)"},
        };
        for (const auto &[query, sql] : all) {
            if (!query->prepare(QString::fromLatin1(sql)))
                return query;
        }
        return nullptr;
    }
    QSqlQuery insert;
    QSqlQuery outageStart;
    QSqlQuery outageState;
    QSqlQuery outageEnd;
    QSqlQuery hour;
    QSqlQuery hourChecks;
    QSqlQuery day;
};

CKRVHistoryStore::CKRVHistoryStore(const QString &path) : m_path(path), m_connection(NextConnectionName()) {}

CKRVHistoryStore::~CKRVHistoryStore()
{
    m_statements.reset();
    if (QSqlDatabase::contains(m_connection)) {
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

QString CKRVHistoryStore::DefaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
           QStringLiteral("/history.sqlite");
}

QString CKRVHistoryStore::FileNameFor(const QString &description)
{
    return description + kSuffix;
}

QString CKRVHistoryStore::DescriptionFor(const QString &fileName)
{
    return fileName.endsWith(kSuffix) ? fileName.chopped(kSuffix.size()) : fileName;
}

bool CKRVHistoryStore::Fail(const QSqlError &error) const
{
    m_error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(m_path), error.text().trimmed());
    return false;
}

bool CKRVHistoryStore::Commit()
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (db.commit())
        return true;
    Fail(db.lastError());
    db.rollback();
    return false;
}

bool CKRVHistoryStore::Exec(const QString &sql)
{
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    if (!query.exec(sql))
        return Fail(query.lastError());
    return true;
}

void CKRVHistoryStore::Totals::Add(bool ok, qint32 elapsedMs, qint64 count)
{
    checks += count;
    if (ok) {
        okMs += elapsedMs * count;
        times.Add(elapsedMs, count);
    } else {
        failures += count;
    }
}

bool CKRVHistoryStore::Open(bool readOnly)
{
    m_open = false;
    m_error.clear();
    m_hours.clear();
    m_rolledUpTo = -1;
    m_statements.reset();
    if (readOnly && !QFileInfo::exists(m_path)) {
        m_error = QStringLiteral("%1: no history has been kept yet").arg(QDir::toNativeSeparators(m_path));
        return false;
    }
    if (!readOnly)
        QDir().mkpath(QFileInfo(m_path).absolutePath());

    QSqlDatabase db = QSqlDatabase::contains(m_connection)
                          ? QSqlDatabase::database(m_connection, false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    if (!db.isValid()) {
        m_error = QStringLiteral("the SQLite driver of Qt SQL is missing");
        return false;
    }
    db.setDatabaseName(m_path);
    // A writer holding the file for a moment must not fail a read or a batch.
    db.setConnectOptions(readOnly ? QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000")
                                  : QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open())
        return Fail(db.lastError());

    // SQLite reads the file only at the first statement: a damaged file shows
    // up here, not at open(). The writer's cache holds every database's last
    // page of checks and the current hour's rows.
    if (!Exec(QStringLiteral("PRAGMA cache_size=-32768")))
        return false;
    int version = 0;
    if (!UserVersion(version))
        return false;
    if (version > kSchemaVersion) {
        m_error =
            QStringLiteral("%1: written by a newer version of dorvex (layout %2, this one reads up to %3)")
                .arg(QDir::toNativeSeparators(m_path))
                .arg(version)
                .arg(kSchemaVersion);
        return false;
    }
    if (!readOnly) {
        if (!Exec(QStringLiteral("PRAGMA journal_mode=WAL")) ||
            !Exec(QStringLiteral("PRAGMA synchronous=NORMAL")) || !CreateOrMigrate())
            return false;
    } else if (version < kSchemaVersion) {
        m_error = QStringLiteral("%1: the history is in an older layout; it is brought up to date when the "
                                 "window or dorvexctl monitor next opens it")
                      .arg(QDir::toNativeSeparators(m_path));
        return false;
    }
    if (!LoadOpenOutages())
        return false;
    m_open = true;
    return true;
}

bool CKRVHistoryStore::UserVersion(int &version)
{
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
        return Fail(query.lastError());
    version = query.value(0).toInt();
    return true;
}

bool CKRVHistoryStore::CreateOrMigrate()
{
    int version = 0;
    if (!UserVersion(version))
        return false;
    if (version == kSchemaVersion)
        return true;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    bool hasChecks = false;
    {
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name='checks'")))
            return Fail(query.lastError());
        hasChecks = query.next();
    }

    if (!db.transaction())
        return Fail(db.lastError());
    auto createTables = [this] {
        for (const char *statement : kSchema) {
            if (!Exec(QString::fromLatin1(statement)))
                return false;
        }
        return true;
    };
    // A file with checks is brought over one layout at a time, all in this
    // transaction: version 1 becomes version 2, which becomes the current
    // one. Version 1's counts are made last, by the current layout's
    // statements.
    bool done = true;
    if (!hasChecks) {
        done = createTables();
    } else {
        bool counts = false;
        for (const char *statement : kMigrateFromVersion1) {
            const QLatin1String step(statement);
            if (!done || version != 0)
                break;
            if (step == QLatin1String("@counts"))
                counts = true;
            else
                done = step == QLatin1String("@schema") ? createTables() : Exec(QString(step));
        }
        for (const char *statement : kMigrateFromVersion2) {
            if (done)
                done = Exec(QString::fromLatin1(statement));
        }
        if (done && counts)
            done = HoursFromAllChecks();
    }
    if (done)
        done = Exec(QStringLiteral("PRAGMA user_version=%1").arg(kSchemaVersion));
    if (!done || !db.commit()) {
        if (done)
            Fail(db.lastError());
        db.rollback();
        m_statements.reset();
        return false;
    }
    return true;
}

// Counts every hour afresh from the checks (of one database only, if
// onlyFile is set), and returns the newest day met, or -1.
bool CKRVHistoryStore::HoursFromChecks(const QString &onlyFile, qint64 &newestDay)
{
    QSqlQuery checks(QSqlDatabase::database(m_connection, false));
    checks.setForwardOnly(true);
    checks.prepare(
        onlyFile.isNull()
            ? QStringLiteral("SELECT file, utc, ok, elapsed FROM checks ORDER BY file, utc")
            : QStringLiteral("SELECT file, utc, ok, elapsed FROM checks WHERE file=? ORDER BY utc"));
    if (!onlyFile.isNull())
        checks.bindValue(0, onlyFile);
    if (!checks.exec())
        return Fail(checks.lastError());
    Key current;
    Totals totals;
    newestDay = -1;
    while (checks.next()) {
        const qint64 utc = checks.value(1).toLongLong();
        const Key key(utc / kHourMs, checks.value(0).toString());
        if (key != current && totals.checks > 0) {
            if (!WriteHour(current, totals))
                return false;
            totals = Totals();
        }
        current = key;
        newestDay = qMax(newestDay, utc / kDayMs);
        totals.Add(checks.value(2).toInt() != 0, checks.value(3).toInt());
    }
    checks.finish();
    return totals.checks == 0 || WriteHour(current, totals);
}

// Counts every hour afresh from the checks, and rolls up every day but the
// newest, which may still go on.
bool CKRVHistoryStore::HoursFromAllChecks()
{
    qint64 newestDay = -1;
    return HoursFromChecks(QString(), newestDay) && (newestDay < 0 || RollUp(0, newestDay));
}

bool CKRVHistoryStore::Rename(const QString &oldFile, const QString &newFile, const QString &newDescription)
{
    if (!m_open) {
        m_error = QStringLiteral("the history file is not open");
        return false;
    }
    m_error.clear();
    if (oldFile == newFile)
        return true;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.transaction())
        return Fail(db.lastError());
    QSqlQuery query(db);
    // Whatever the new name held (a database deleted long ago) is merged
    // with the renamed database's checks, as a new database of that name
    // would be; the counts of both are made again from the checks.
    const char *const steps[] = {
        "UPDATE OR REPLACE checks SET file=:new, description=:description WHERE file=:old",
        "UPDATE OR REPLACE outages SET file=:new WHERE file=:old",
        "DELETE FROM hours WHERE file=:old OR file=:new",
        "DELETE FROM days WHERE file=:old OR file=:new",
    };
    for (const char *step : steps) {
        query.prepare(QString::fromLatin1(step));
        query.bindValue(QStringLiteral(":new"), newFile);
        query.bindValue(QStringLiteral(":old"), oldFile);
        if (std::strstr(step, ":description"))
            query.bindValue(QStringLiteral(":description"), newDescription);
        if (!query.exec()) {
            Fail(query.lastError());
            db.rollback();
            return false;
        }
    }
    qint64 newestDay = -1;
    const qint64 rolledUpTo = m_rolledUpTo >= 0 ? m_rolledUpTo : FirstDayNotRolledUp();
    if (!HoursFromChecks(newFile, newestDay) ||
        (newestDay >= 0 && rolledUpTo > 0 && !RollUp(0, qMin(rolledUpTo, newestDay + 1), newFile)) ||
        !db.commit()) {
        if (m_error.isEmpty())
            Fail(db.lastError());
        db.rollback();
        return false;
    }
    m_hours.removeIf([&](QHash<Key, Totals>::iterator it) {
        return it.key().second == oldFile || it.key().second == newFile;
    });
    return LoadOpenOutages();
}

bool CKRVHistoryStore::LoadOpenOutages()
{
    m_openOutages.clear();
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral(
            "SELECT file, start, failures, confirmed, mailed FROM outages WHERE stop IS NULL")))
        return Fail(query.lastError());
    while (query.next()) {
        OpenOutage open;
        open.sinceUtcMs = query.value(1).toLongLong();
        open.failures = query.value(2).toInt();
        open.confirmed = query.value(3).toInt() != 0;
        open.lastMailUtcMs = query.value(4).toLongLong();
        m_openOutages.insert(query.value(0).toString(), open);
    }
    return true;
}

CKRVHistoryStore::Statements *CKRVHistoryStore::Writing()
{
    if (!m_statements) {
        auto statements = std::make_unique<Statements>(QSqlDatabase::database(m_connection, false));
        if (const QSqlQuery *failed = statements->Prepare()) {
            Fail(failed->lastError());
            return nullptr;
        }
        m_statements = std::move(statements);
    }
    return m_statements.get();
}

bool CKRVHistoryStore::HourFromChecks(const Key &hour, Totals &out)
{
    Statements *statements = Writing();
    if (!statements)
        return false;
    QSqlQuery &query = statements->hourChecks;
    query.bindValue(0, hour.second);
    query.bindValue(1, hour.first * kHourMs);
    query.bindValue(2, (hour.first + 1) * kHourMs);
    if (!query.exec())
        return Fail(query.lastError());
    out = Totals();
    while (query.next())
        out.Add(query.value(0).toInt() != 0, query.value(1).toInt());
    query.finish();
    return true;
}

bool CKRVHistoryStore::WriteHour(const Key &hour, const Totals &totals)
{
    Statements *statements = Writing();
    if (!statements)
        return false;
    QSqlQuery &query = statements->hour;
    query.bindValue(0, hour.first);
    query.bindValue(1, hour.second);
    query.bindValue(2, totals.checks);
    query.bindValue(3, totals.failures);
    query.bindValue(4, totals.okMs);
    query.bindValue(5, totals.times.Encode());
    if (!query.exec())
        return Fail(query.lastError());
    return true;
}

qint64 CKRVHistoryStore::LastDayRolledUp() const
{
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    if (!query.exec(QStringLiteral("SELECT MAX(day) FROM days")) || !query.next() || query.value(0).isNull())
        return -1;
    return query.value(0).toLongLong();
}

// The day after the last daily rows, or the first day with hourly rows if
// there are none yet; -1 for an empty file.
qint64 CKRVHistoryStore::FirstDayNotRolledUp() const
{
    const qint64 last = LastDayRolledUp();
    if (last >= 0)
        return last + 1;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    if (!query.exec(QStringLiteral("SELECT MIN(hour) FROM hours")) || !query.next() ||
        query.value(0).isNull())
        return -1;
    return query.value(0).toLongLong() / 24;
}

// Writes the daily rows of the days from fromDay up to (not including)
// toDay from their hourly rows; of one database only, if onlyFile is set.
// An hour whose times are damaged is counted again from its checks.
bool CKRVHistoryStore::RollUp(qint64 fromDay, qint64 toDay, const QString &onlyFile)
{
    Statements *statements = Writing();
    if (!statements)
        return false;
    QHash<Key, Totals> days;
    {
        QSqlQuery query(QSqlDatabase::database(m_connection, false));
        query.setForwardOnly(true);
        query.prepare(onlyFile.isNull()
                          ? QStringLiteral("SELECT hour, file, checks, failures, okms, times FROM hours "
                                           "WHERE hour>=? AND hour<?")
                          : QStringLiteral("SELECT hour, file, checks, failures, okms, times FROM hours "
                                           "WHERE hour>=? AND hour<? AND file=?"));
        query.bindValue(0, fromDay * 24);
        query.bindValue(1, toDay * 24);
        if (!onlyFile.isNull())
            query.bindValue(2, onlyFile);
        if (!query.exec())
            return Fail(query.lastError());
        CKRVLogonTimes times;
        while (query.next()) {
            const QString file = query.value(1).toString();
            const qint64 hour = query.value(0).toLongLong();
            Totals &day = days[Key(hour / 24, file)];
            Totals counted;
            counted.checks = query.value(2).toLongLong();
            counted.failures = query.value(3).toLongLong();
            counted.okMs = query.value(4).toLongLong();
            if (Plausible(counted.checks, counted.failures, counted.okMs, kHourMs) &&
                CKRVLogonTimes::Decode(query.value(5).toByteArray(), times)) {
                counted.times = times;
            } else if (!HourFromChecks(Key(hour, file), counted)) {
                return false;
            }
            day.checks += counted.checks;
            day.failures += counted.failures;
            day.okMs += counted.okMs;
            day.times.Merge(counted.times);
        }
    }
    QSqlQuery &write = statements->day;
    for (auto it = days.cbegin(); it != days.cend(); ++it) {
        write.bindValue(0, it.key().first);
        write.bindValue(1, it.key().second);
        write.bindValue(2, it->checks);
        write.bindValue(3, it->failures);
        write.bindValue(4, it->okMs);
        write.bindValue(5, it->times.Encode());
        if (!write.exec())
            return Fail(write.lastError());
    }
    return true;
}

bool CKRVHistoryStore::Append(const QList<CheckRecord> &records)
{
    if (!m_open) {
        m_error = QStringLiteral("the history file is not open");
        return false;
    }
    if (records.isEmpty())
        return true;
    Statements *statements = Writing();
    if (!statements)
        return false;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.transaction())
        return Fail(db.lastError());
    auto rollBack = [&](const QSqlQuery *failed) {
        if (failed)
            Fail(failed->lastError());
        db.rollback();
        return false;
    };

    QHash<QString, OpenOutage> openOutages = m_openOutages;
    QHash<Key, Totals> added;
    qint64 newestDay = 0;
    QSqlQuery &insert = statements->insert;
    for (const CheckRecord &r : records) {
        insert.bindValue(0, NotNull(r.fileName));
        insert.bindValue(1, r.utcMs);
        insert.bindValue(2, NotNull(r.description));
        insert.bindValue(3, r.elapsedMs);
        insert.bindValue(4, r.ok ? 1 : 0);
        insert.bindValue(5, r.errorCode);
        insert.bindValue(6, NotNull(r.message));
        insert.bindValue(7, NotNull(r.host));
        if (!insert.exec())
            return rollBack(&insert);
        if (insert.numRowsAffected() == 0)
            continue;
        added[Key(r.utcMs / kHourMs, NotNull(r.fileName))].Add(r.ok, r.elapsedMs);
        newestDay = qMax(newestDay, r.utcMs / kDayMs);

        // A success ends the open outage, and so does a failure that
        // belongs to no run (it locked the database); any other failure
        // opens one or carries the alert's state of the open one.
        const auto open = openOutages.constFind(r.fileName);
        const bool endsRun = r.ok || r.failures == 0;
        if (endsRun && open != openOutages.cend()) {
            statements->outageEnd.bindValue(0, r.utcMs);
            statements->outageEnd.bindValue(1, r.fileName);
            statements->outageEnd.bindValue(2, open->sinceUtcMs);
            if (!statements->outageEnd.exec())
                return rollBack(&statements->outageEnd);
            openOutages.erase(open);
        } else if (!endsRun) {
            OpenOutage run = open != openOutages.cend() ? open.value() : OpenOutage{r.utcMs, 0, false, 0};
            run.failures = r.failures > 0 ? r.failures : run.failures + 1;
            run.confirmed = r.confirmed;
            run.lastMailUtcMs = r.lastMailUtcMs;
            QSqlQuery &write = open == openOutages.cend() ? statements->outageStart : statements->outageState;
            const QVariantList values = open == openOutages.cend()
                                            ? QVariantList{r.fileName, run.sinceUtcMs, run.failures,
                                                           run.confirmed ? 1 : 0, run.lastMailUtcMs}
                                            : QVariantList{run.failures, run.confirmed ? 1 : 0,
                                                           run.lastMailUtcMs, r.fileName, run.sinceUtcMs};
            for (int i = 0; i < values.size(); ++i)
                write.bindValue(i, values.at(i));
            if (!write.exec())
                return rollBack(&write);
            openOutages.insert(r.fileName, run);
        }
    }

    // An hour met for the first time since the file was opened is counted
    // afresh from its checks, this batch's included; later batches add to
    // what was written.
    QHash<Key, Totals> hours;
    for (auto it = added.cbegin(); it != added.cend(); ++it) {
        Totals totals;
        const auto known = m_hours.constFind(it.key());
        if (known != m_hours.cend()) {
            totals = known.value();
            totals.checks += it->checks;
            totals.failures += it->failures;
            totals.okMs += it->okMs;
            totals.times.Merge(it->times);
        } else if (!HourFromChecks(it.key(), totals)) {
            return rollBack(nullptr);
        }
        if (!WriteHour(it.key(), totals))
            return rollBack(nullptr);
        hours.insert(it.key(), totals);
    }

    // The days before the newest one seen are over: they get their daily
    // rows, once. A check of a day already rolled up (a clock set back) has
    // its database's day rolled up again.
    qint64 rolledUpTo = m_rolledUpTo;
    if (rolledUpTo < 0) {
        rolledUpTo = FirstDayNotRolledUp();
        if (rolledUpTo < 0)
            rolledUpTo = newestDay;
    }
    const qint64 lateBefore = rolledUpTo;
    if (rolledUpTo < newestDay) {
        if (!RollUp(rolledUpTo, newestDay))
            return rollBack(nullptr);
        rolledUpTo = newestDay;
    }
    QSet<Key> late;
    for (auto it = added.cbegin(); it != added.cend(); ++it) {
        const Key day(it.key().first / 24, it.key().second);
        if (day.first < lateBefore && !late.contains(day)) {
            late.insert(day);
            if (!RollUp(day.first, day.first + 1, day.second))
                return rollBack(nullptr);
        }
    }

    if (m_cancelled && m_cancelled()) {
        m_error = QStringLiteral("%1: stopped before the checks were written")
                      .arg(QDir::toNativeSeparators(m_path));
        return rollBack(nullptr);
    }
    if (!Commit())
        return false;
    m_openOutages = openOutages;
    m_rolledUpTo = rolledUpTo;
    qint64 newestHour = 0;
    for (auto it = hours.cbegin(); it != hours.cend(); ++it) {
        m_hours.insert(it.key(), it.value());
        newestHour = qMax(newestHour, it.key().first);
    }
    m_hours.removeIf([newestHour](QHash<Key, Totals>::iterator it) { return it.key().first < newestHour; });
    return true;
}

bool CKRVHistoryStore::Prune(qint64 beforeUtcMs)
{
    if (!m_open)
        return false;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.transaction())
        return Fail(db.lastError());
    auto rollBack = [&](const QSqlQuery &failed) {
        Fail(failed.lastError());
        db.rollback();
        return false;
    };
    // The checks lie in database order: each database's old ones are one
    // range. Every database with checks has hourly rows for them.
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT DISTINCT file FROM hours")))
        return rollBack(query);
    QStringList files;
    while (query.next())
        files.append(query.value(0).toString());
    query.finish();
    QSqlQuery removeChecks(db);
    removeChecks.prepare(QStringLiteral("DELETE FROM checks WHERE file=? AND utc<?"));
    for (const QString &file : std::as_const(files)) {
        removeChecks.bindValue(0, file);
        removeChecks.bindValue(1, beforeUtcMs);
        if (!removeChecks.exec())
            return rollBack(removeChecks);
    }
    // The day of the cut keeps its daily row until it is wholly past.
    const struct {
        const char *sql;
        qint64 bound;
    } steps[] = {
        {"DELETE FROM hours WHERE hour < ?", beforeUtcMs / kHourMs},
        {"DELETE FROM days WHERE day < ?", beforeUtcMs / kDayMs},
        {"DELETE FROM outages WHERE stop IS NOT NULL AND stop < ?", beforeUtcMs},
    };
    for (const auto &step : steps) {
        query.prepare(QString::fromLatin1(step.sql));
        query.bindValue(0, step.bound);
        if (!query.exec())
            return rollBack(query);
    }
    if (!Commit())
        return false;
    const qint64 firstHour = beforeUtcMs / kHourMs;
    m_hours.removeIf([firstHour](QHash<Key, Totals>::iterator it) { return it.key().first < firstHour; });
    return true;
}

QList<CheckRecord> CKRVHistoryStore::Checks(const QString &fileName, qint64 sinceUtcMs) const
{
    QList<CheckRecord> out;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT description, utc, elapsed, ok, error, message, host FROM checks "
                                 "WHERE file=? AND utc>=? ORDER BY utc"));
    query.bindValue(0, fileName);
    query.bindValue(1, sinceUtcMs);
    if (!query.exec()) {
        Fail(query.lastError());
        return out;
    }
    while (query.next()) {
        CheckRecord r;
        r.fileName = fileName;
        r.description = query.value(0).toString();
        r.utcMs = query.value(1).toLongLong();
        r.elapsedMs = query.value(2).toInt();
        r.ok = query.value(3).toInt() != 0;
        r.errorCode = query.value(4).toInt();
        r.message = query.value(5).toString();
        r.host = query.value(6).toString();
        out.append(r);
    }
    return out;
}

QList<OutageRecord> CKRVHistoryStore::Outages(const QString &fileName, qint64 sinceUtcMs) const
{
    QList<OutageRecord> out;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.prepare(QStringLiteral(
        "SELECT start, stop FROM outages WHERE file=? AND (stop IS NULL OR stop>=?) ORDER BY start"));
    query.bindValue(0, fileName);
    query.bindValue(1, sinceUtcMs);
    if (!query.exec()) {
        Fail(query.lastError());
        return out;
    }
    while (query.next())
        out.append({query.value(0).toLongLong(), query.value(1).isNull() ? 0 : query.value(1).toLongLong()});
    return out;
}

QList<HourBucket> CKRVHistoryStore::Hours(qint64 sinceUtcMs, qint64 detailFromUtcMs) const
{
    QList<HourBucket> out;
    const qint64 sinceHour = sinceUtcMs / kHourMs;
    const qint64 detailHour = qMax(sinceHour, detailFromUtcMs / kHourMs / 24 * 24);
    // The first day's hours from sinceHour on come summed from the hourly
    // rows (it may begin inside the day), then whole days from the daily
    // rows as far as they go and from the hourly ones beyond, and the hours
    // from the detail on one by one.
    const qint64 firstDayEnd = qMin(detailHour, (sinceHour / 24 + 1) * 24);
    const qint64 rolledUpEnd = qBound(firstDayEnd, (LastDayRolledUp() + 1) * 24, detailHour);
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.setForwardOnly(true);
    const struct {
        const char *sql;
        qint64 from;
        qint64 to;
    } parts[] = {
        {"SELECT file, :from, SUM(checks), SUM(failures), SUM(okms) FROM hours "
         "WHERE hour >= :from AND hour < :to GROUP BY file",
         sinceHour, firstDayEnd},
        {"SELECT file, day * 24, checks, failures, okms FROM days WHERE day >= :from / 24 AND day < :to / 24",
         firstDayEnd, rolledUpEnd},
        {"SELECT file, hour / 24 * 24, SUM(checks), SUM(failures), SUM(okms) FROM hours "
         "WHERE hour >= :from AND hour < :to GROUP BY file, hour / 24",
         rolledUpEnd, detailHour},
        {"SELECT file, hour, checks, failures, okms FROM hours WHERE hour >= :from", detailHour, -1},
    };
    for (const auto &part : parts) {
        if (part.to >= 0 && part.to <= part.from)
            continue;
        query.prepare(QString::fromLatin1(part.sql));
        // Bind only the names a statement has: the driver counts them.
        query.bindValue(QStringLiteral(":from"), part.from);
        if (part.to >= 0)
            query.bindValue(QStringLiteral(":to"), part.to);
        if (!query.exec()) {
            Fail(query.lastError());
            return out;
        }
        while (query.next()) {
            // A damaged row is left out: the columns go on without it.
            if (!Plausible(query.value(2).toLongLong(), query.value(3).toLongLong(),
                           query.value(4).toLongLong(), kDayMs))
                continue;
            HourBucket b;
            b.fileName = query.value(0).toString();
            b.hour = query.value(1).toLongLong();
            b.checks = query.value(2).toInt();
            b.failures = query.value(3).toInt();
            b.okMs = query.value(4).toLongLong();
            out.append(b);
        }
    }
    return out;
}

QHash<QString, qint64> CKRVHistoryStore::OpenOutages() const
{
    QHash<QString, qint64> starts;
    for (auto it = m_openOutages.cbegin(); it != m_openOutages.cend(); ++it)
        starts.insert(it.key(), it->sinceUtcMs);
    return starts;
}

bool CKRVHistoryStore::EndOutage(const QString &fileName, qint64 atUtcMs)
{
    if (!m_open) {
        m_error = QStringLiteral("the history file is not open");
        return false;
    }
    const auto open = m_openOutages.constFind(fileName);
    if (open == m_openOutages.cend())
        return true;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.prepare(QStringLiteral("UPDATE outages SET stop=? WHERE file=? AND start=?"));
    query.bindValue(0, qMax(atUtcMs, open->sinceUtcMs));
    query.bindValue(1, fileName);
    query.bindValue(2, open->sinceUtcMs);
    if (!query.exec())
        return Fail(query.lastError());
    m_openOutages.erase(open);
    return true;
}

QList<ReportRow> CKRVHistoryStore::Report(qint64 sinceUtcMs) const
{
    // Only the first, partial hour reads single checks, each database's
    // through its own range of them; the whole hours of the first day come
    // from the hourly rows, the days after it from the daily rows as far as
    // they go, and the rest from the hourly rows again.
    QList<ReportRow> out;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    const qint64 firstHour = sinceUtcMs / kHourMs;
    const qint64 firstDayEnd = (firstHour / 24 + 1) * 24;
    const qint64 rolledUpEnd = qMax(firstDayEnd, (LastDayRolledUp() + 1) * 24);

    QMap<QString, Totals> totals;
    QStringList partial;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    const struct {
        const char *sql;
        qint64 from;
        qint64 to;
    } parts[] = {
        {"SELECT hour, file, checks, failures, okms, times FROM hours WHERE hour >= ? AND hour < ?",
         firstHour, firstDayEnd},
        {"SELECT day * 24, file, checks, failures, okms, times FROM days WHERE day >= ? / 24 AND day < ? / "
         "24",
         firstDayEnd, rolledUpEnd},
        {"SELECT hour, file, checks, failures, okms, times FROM hours WHERE hour >= ? AND hour < ?",
         rolledUpEnd, std::numeric_limits<qint64>::max()},
    };
    CKRVLogonTimes times;
    for (const auto &part : parts) {
        if (part.to <= part.from)
            continue;
        query.prepare(QString::fromLatin1(part.sql));
        query.bindValue(0, part.from);
        query.bindValue(1, part.to);
        if (!query.exec()) {
            Fail(query.lastError());
            return out;
        }
        while (query.next()) {
            const QString file = query.value(1).toString();
            if (query.value(0).toLongLong() == firstHour) {
                partial.append(file);
                continue;
            }
            if (!Plausible(query.value(2).toLongLong(), query.value(3).toLongLong(),
                           query.value(4).toLongLong(), kDayMs) ||
                !CKRVLogonTimes::Decode(query.value(5).toByteArray(), times)) {
                m_error = QStringLiteral("%1: the counts of %2 are damaged")
                              .arg(QDir::toNativeSeparators(m_path), file);
                return out;
            }
            Totals &t = totals[file];
            t.checks += query.value(2).toLongLong();
            t.failures += query.value(3).toLongLong();
            t.okMs += query.value(4).toLongLong();
            t.times.Merge(times);
        }
    }

    QSqlQuery edge(db);
    edge.setForwardOnly(true);
    edge.prepare(QStringLiteral("SELECT ok, elapsed FROM checks WHERE file=? AND utc>=? AND utc<?"));
    for (const QString &file : std::as_const(partial)) {
        edge.bindValue(0, file);
        edge.bindValue(1, sinceUtcMs);
        edge.bindValue(2, (firstHour + 1) * kHourMs);
        if (!edge.exec()) {
            Fail(edge.lastError());
            return out;
        }
        Totals &t = totals[file];
        while (edge.next())
            t.Add(edge.value(0).toInt() != 0, edge.value(1).toInt());
    }

    QHash<QString, qint64> outages;
    query.prepare(
        QStringLiteral("SELECT file, COUNT(*) FROM outages WHERE stop IS NULL OR stop>=? GROUP BY file"));
    query.bindValue(0, sinceUtcMs);
    if (!query.exec()) {
        Fail(query.lastError());
        return out;
    }
    while (query.next())
        outages.insert(query.value(0).toString(), query.value(1).toLongLong());

    for (auto it = totals.cbegin(); it != totals.cend(); ++it) {
        const Totals &t = it.value();
        if (t.checks == 0)
            continue;
        ReportRow row;
        row.description = DescriptionFor(it.key());
        row.checks = t.checks;
        row.failures = t.failures;
        row.uptimePercent = 100.0 * double(t.checks - t.failures) / double(t.checks);
        row.outages = outages.value(it.key());
        const qint64 okCount = t.checks - t.failures;
        if (okCount > 0) {
            row.meanMs = double(t.okMs) / double(okCount);
            row.p95Ms = t.times.Percentile(95.0);
        }
        out.append(row);
    }
    std::sort(out.begin(), out.end(),
              [](const ReportRow &a, const ReportRow &b) { return a.description < b.description; });
    return out;
}
