#include "CKRVHistoryStore.h"

#include <QAtomicInteger>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QVariant>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

constexpr qint64 kHourMs = 3600000;
const QString kSuffix = QStringLiteral(".dvx");

constexpr qint64 kDayMs = 24 * kHourMs;
// The layout of the file, in SQLite's user_version. 0 is a new file or one
// from before the layout was numbered (version 1, migrated at open).
// Version 3 keeps the alert's state of every outage beside its start.
// Version 4 keys a database by the absolute path of its file; the bare file
// names of earlier files wait in `unclaimed` for the first monitor's folder.
// Version 5 keeps what answered each database's last successful check.
// Version 6 tells the checks made inside a maintenance window (planned)
// from the others, and counts their failures apart.
constexpr int kSchemaVersion = 6;

// One row per database: what answered its last successful check that said
// anything.
const char *const kSeenTable =
    "CREATE TABLE IF NOT EXISTS seen(file TEXT NOT NULL PRIMARY KEY, utc INTEGER NOT NULL, "
    "instance TEXT NOT NULL, host TEXT NOT NULL, dbname TEXT NOT NULL, container TEXT NOT NULL, "
    "role TEXT NOT NULL, openmode TEXT NOT NULL, serverrelease TEXT NOT NULL) WITHOUT ROWID";

// Every statement that makes the file, in order; each is harmless to repeat.
// The checks are kept in database order, so that one database's checks lie
// together for the History tab and a new check goes to its database's last
// page. The hourly and daily rows are kept in time order, so that a batch
// touches only the current hour's few pages; `times` holds the successful
// log-on times (CKRVLogonTimes) for the report's percentile.
const char *const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS checks(file TEXT NOT NULL, utc INTEGER NOT NULL, description TEXT NOT NULL, "
    "elapsed INTEGER NOT NULL, ok INTEGER NOT NULL, error INTEGER NOT NULL, message TEXT NOT NULL, "
    "host TEXT NOT NULL, planned INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(file, utc)) WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS hours(hour INTEGER NOT NULL, file TEXT NOT NULL, checks INTEGER NOT NULL, "
    "failures INTEGER NOT NULL, okms INTEGER NOT NULL, times BLOB NOT NULL, "
    "planned INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(hour, file)) WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS days(day INTEGER NOT NULL, file TEXT NOT NULL, checks INTEGER NOT NULL, "
    "failures INTEGER NOT NULL, okms INTEGER NOT NULL, times BLOB NOT NULL, "
    "planned INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(day, file)) WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS outages(file TEXT NOT NULL, start INTEGER NOT NULL, stop INTEGER, "
    "failures INTEGER NOT NULL DEFAULT 0, confirmed INTEGER NOT NULL DEFAULT 0, "
    "mailed INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(file, start)) WITHOUT ROWID",
    // The open outages are read at every start: a few rows of this index,
    // however many outages the file remembers.
    "CREATE INDEX IF NOT EXISTS outages_open ON outages(file) WHERE stop IS NULL",
    "CREATE TABLE IF NOT EXISTS unclaimed(file TEXT NOT NULL PRIMARY KEY) WITHOUT ROWID",
    kSeenTable,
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
    ("INSERT OR IGNORE INTO checks(file, utc, description, elapsed, ok, error, message, host) "
     "SELECT file, utc, description, elapsed, ok, error, message, host FROM checks_v1"),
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

// Version 3 kept a database under its bare file name, whatever its folder.
// Those names wait to be claimed by the folder of the first monitor that
// opens the file (CKRVHistoryStore::Claim).
const char *const kMigrateFromVersion3[] = {
    "CREATE TABLE IF NOT EXISTS unclaimed(file TEXT NOT NULL PRIMARY KEY) WITHOUT ROWID",
    "INSERT OR IGNORE INTO unclaimed SELECT DISTINCT file FROM checks WHERE instr(file, '/') = 0",
    "INSERT OR IGNORE INTO unclaimed SELECT DISTINCT file FROM hours WHERE instr(file, '/') = 0",
    "INSERT OR IGNORE INTO unclaimed SELECT DISTINCT file FROM days WHERE instr(file, '/') = 0",
    "INSERT OR IGNORE INTO unclaimed SELECT DISTINCT file FROM outages WHERE instr(file, '/') = 0",
};

// Up to version 5 nothing was planned: every check, and every hour's and
// day's failures, count as they did (planned 0).
const char *const kPlannedTables[] = {"checks", "hours", "days"};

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
        : insert(db), seen(db), outageStart(db), outageState(db), outageEnd(db), openOutage(db),
          openOutages(db), begin(db), hour(db), hourRead(db), hourChecks(db), day(db), lastDay(db),
          firstHour(db)
    {
    }
    QSqlQuery *Prepare()
    {
        const std::pair<QSqlQuery *, const char *> all[] = {
            {&insert, "INSERT INTO checks VALUES(?,?,?,?,?,?,?,?,?) ON CONFLICT DO NOTHING"},
            // The newest facts win, whatever order the checks arrive in.
            {&seen,
             "INSERT INTO seen VALUES(?,?,?,?,?,?,?,?,?) ON CONFLICT(file) DO UPDATE SET "
             "utc=excluded.utc, instance=excluded.instance, host=excluded.host, dbname=excluded.dbname, "
             "container=excluded.container, role=excluded.role, openmode=excluded.openmode, "
             "serverrelease=excluded.serverrelease WHERE excluded.utc >= seen.utc"},
            {&outageStart,
             "INSERT OR IGNORE INTO outages(file, start, failures, confirmed, mailed) VALUES(?,?,?,?,?)"},
            {&outageState, "UPDATE outages SET failures=?, confirmed=?, mailed=? WHERE file=? AND start=?"},
            {&outageEnd, "UPDATE outages SET stop=? WHERE file=? AND start=?"},
            {&openOutage,
             "SELECT start, failures, confirmed, mailed FROM outages WHERE file=? AND stop IS NULL "
             "ORDER BY start DESC LIMIT 1"},
            {&openOutages, "SELECT file, start, failures, confirmed, mailed FROM outages WHERE stop IS NULL "
                           "ORDER BY file, start"},
            {&begin, "BEGIN IMMEDIATE"},
            {&hour, "INSERT OR REPLACE INTO hours VALUES(?,?,?,?,?,?,?)"},
            {&hourRead, "SELECT checks, failures, okms, times, planned FROM hours WHERE hour=? AND file=?"},
            {&hourChecks, "SELECT ok, elapsed, planned FROM checks WHERE file=? AND utc>=? AND utc<?"},
            {&day, "INSERT OR REPLACE INTO days VALUES(?,?,?,?,?,?,?)"},
            {&lastDay, "SELECT MAX(day) FROM days"},
            {&firstHour, "SELECT MIN(hour) FROM hours"},
        };
        for (const auto &[query, sql] : all) {
            if (!query->prepare(QString::fromLatin1(sql)))
                return query;
        }
        return nullptr;
    }
    QSqlQuery insert;
    QSqlQuery seen;
    QSqlQuery outageStart;
    QSqlQuery outageState;
    QSqlQuery outageEnd;
    QSqlQuery openOutage;
    QSqlQuery openOutages;
    QSqlQuery begin;
    QSqlQuery hour;
    QSqlQuery hourRead;
    QSqlQuery hourChecks;
    QSqlQuery day;
    QSqlQuery lastDay;
    QSqlQuery firstHour;
};

CKRVHistoryStore::CKRVHistoryStore(const QString &path)
    : m_path(path), m_connection(NextConnectionName()),
      m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
}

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

QString CKRVHistoryStore::KeyFor(const QString &dvxPath)
{
    // This runs for every check: a path that is absolute and clean already,
    // as the list's paths are, is the key as it is.
    const bool clean = dvxPath.startsWith(QLatin1Char('/')) && !dvxPath.endsWith(QLatin1Char('/')) &&
                       !dvxPath.contains(QLatin1String("//")) && !dvxPath.contains(QLatin1String("/."));
    return clean ? dvxPath : QDir::cleanPath(QFileInfo(dvxPath).absoluteFilePath());
}

QString CKRVHistoryStore::KeyFor(const QString &folder, const QString &fileName)
{
    return KeyFor(folder + QLatin1Char('/') + fileName);
}

QString CKRVHistoryStore::FolderOf(const QString &key)
{
    const qsizetype slash = key.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : slash == 0 ? QStringLiteral("/") : key.left(slash);
}

QString CKRVHistoryStore::FileNameFor(const QString &description)
{
    return description + kSuffix;
}

QString CKRVHistoryStore::DescriptionFor(const QString &key)
{
    const QString fileName = key.mid(key.lastIndexOf(QLatin1Char('/')) + 1);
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

// Takes the write lock at once (waiting for another writer as long as the
// busy timeout allows), so that what the transaction reads is what it
// writes over.
bool CKRVHistoryStore::Begin()
{
    if (!m_statements)
        return Exec(QStringLiteral("BEGIN IMMEDIATE"));
    QSqlQuery &begin = m_statements->begin;
    if (!begin.exec())
        return Fail(begin.lastError());
    begin.finish();
    return true;
}

bool CKRVHistoryStore::Exec(const QString &sql)
{
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    if (!query.exec(sql))
        return Fail(query.lastError());
    return true;
}

void CKRVHistoryStore::Totals::Add(bool ok, qint32 elapsedMs, qint64 count, bool isPlanned)
{
    checks += count;
    if (ok) {
        okMs += elapsedMs * count;
        times.Add(elapsedMs, count);
    } else {
        failures += count;
        if (isPlanned)
            planned += count;
    }
}

void CKRVHistoryStore::Totals::Merge(const Totals &other)
{
    checks += other.checks;
    failures += other.failures;
    planned += other.planned;
    okMs += other.okMs;
    times.Merge(other.times);
}

bool CKRVHistoryStore::Open(bool readOnly)
{
    m_open = false;
    m_error.clear();
    m_statements.reset();
    if (readOnly && !QFileInfo::exists(m_path)) {
        m_error = QStringLiteral("%1: no history has been kept yet").arg(QDir::toNativeSeparators(m_path));
        return false;
    }
    if (!readOnly) {
        // The file holds descriptions, hosts and server messages: it is the
        // user's alone from its first byte (SQLite gives the write-ahead
        // files the mode of the file), and so is a folder made for it.
        const QString folder = QFileInfo(m_path).absolutePath();
        if (!QFileInfo::exists(folder) && QDir().mkpath(folder))
            QFile::setPermissions(folder,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (!QFileInfo::exists(m_path)) {
            QFile file(m_path);
            file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                      QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
        Restrict();
    }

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
    // up here, not at open(). A reader's cache lives as long as its one
    // report; the writer's is sized by its databases (SizeCache).
    if (!Exec(QStringLiteral("PRAGMA cache_size=-%1").arg(readOnly ? kReaderCacheKb : kWriterCacheMinKb)))
        return false;
    m_cacheKb = 0;
    m_cacheSizedHour = -1;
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
    if (!LoadOpenOutages() || (!readOnly && !SizeCache(-1)))
        return false;
    m_open = true;
    return true;
}

// The writer's working set is each database's last pages of checks and
// the hour's rows: its cache holds kWriterCacheKbPerDatabase for every
// database written in the hour (of the checks) that it is writing and the
// one before, within its bounds, so that it stays the same size however
// many checks go by and however large the file grows. Counted again when
// the checks reach another hour; at open, for the newest hour in the file.
bool CKRVHistoryStore::SizeCache(qint64 hour)
{
    if (hour == m_cacheSizedHour)
        return true;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.setForwardOnly(true);
    if (hour < 0) {
        if (!query.exec(QStringLiteral("SELECT MAX(hour) FROM hours")) || !query.next())
            return Fail(query.lastError());
        hour = query.value(0).isNull() ? 0 : query.value(0).toLongLong();
        query.finish();
    }
    query.prepare(QStringLiteral("SELECT COUNT(DISTINCT file) FROM hours WHERE hour >= ? AND hour <= ?"));
    query.bindValue(0, hour - 1);
    query.bindValue(1, hour);
    if (!query.exec() || !query.next())
        return Fail(query.lastError());
    const qint64 kb = qBound<qint64>(
        kWriterCacheMinKb, query.value(0).toLongLong() * kWriterCacheKbPerDatabase, kWriterCacheMaxKb);
    query.finish();
    m_cacheSizedHour = hour;
    if (kb == m_cacheKb)
        return true;
    m_cacheKb = kb;
    return Exec(QStringLiteral("PRAGMA cache_size=-%1").arg(kb));
}

void CKRVHistoryStore::Restrict() const
{
    // A file of an earlier dorvex may have been readable by everyone.
    for (const char *suffix : {"", "-wal", "-shm"}) {
        const QString path = m_path + QLatin1String(suffix);
        if (QFileInfo::exists(path))
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
}

bool CKRVHistoryStore::AddPlannedColumns()
{
    // Asked of each table, since a file from before the layout was numbered
    // gets some of its tables new (with the column) and keeps others.
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    for (const char *table : kPlannedTables) {
        if (!query.exec(QStringLiteral("SELECT 1 FROM pragma_table_info('%1') WHERE name='planned'")
                            .arg(QLatin1String(table))))
            return Fail(query.lastError());
        const bool has = query.next();
        query.finish();
        if (!has && !Exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN planned INTEGER NOT NULL DEFAULT 0")
                              .arg(QLatin1String(table))))
            return false;
    }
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
    // Another monitor may bring the file over at the same time: the layout
    // is read again under the write lock.
    if (!Begin())
        return false;
    bool hasChecks = false;
    {
        QSqlQuery query(db);
        if (!UserVersion(version) ||
            !query.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name='checks'"))) {
            if (m_error.isEmpty())
                Fail(query.lastError());
            db.rollback();
            return false;
        }
        hasChecks = query.next();
    }
    if (version == kSchemaVersion)
        return Commit();
    auto createTables = [this] {
        for (const char *statement : kSchema) {
            if (!Exec(QString::fromLatin1(statement)))
                return false;
        }
        return true;
    };
    // A file with checks is brought over one layout at a time, all in this
    // transaction: version 1 becomes version 2, which becomes version 3,
    // which becomes the current one. Version 1's counts are made by the
    // current layout's statements, before its names wait to be claimed.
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
            if (done && version <= 2)
                done = Exec(QString::fromLatin1(statement));
        }
        if (done && counts)
            done = HoursFromAllChecks();
        for (const char *statement : kMigrateFromVersion3) {
            if (done && version <= 3)
                done = Exec(QString::fromLatin1(statement));
        }
        if (done)
            done = Exec(QString::fromLatin1(kSeenTable));
        if (done)
            done = AddPlannedColumns();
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
            ? QStringLiteral("SELECT file, utc, ok, elapsed, planned FROM checks ORDER BY file, utc")
            : QStringLiteral("SELECT file, utc, ok, elapsed, planned FROM checks WHERE file=? ORDER BY utc"));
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
        totals.Add(checks.value(2).toInt() != 0, checks.value(3).toInt(), 1, checks.value(4).toInt() != 0);
    }
    checks.finish();
    return totals.checks == 0 || WriteHour(current, totals);
}

// Counts every hour afresh from the checks, and rolls up every day but the
// newest, which may still go on, and none from the clock's day on.
bool CKRVHistoryStore::HoursFromAllChecks()
{
    qint64 newestDay = -1;
    return HoursFromChecks(QString(), newestDay) && (newestDay < 0 || RollUp(0, qMin(newestDay, Today())));
}

bool CKRVHistoryStore::Recount(const QString &file)
{
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    for (const char *sql : {"DELETE FROM hours WHERE file=?", "DELETE FROM days WHERE file=?"}) {
        query.prepare(QString::fromLatin1(sql));
        query.bindValue(0, file);
        if (!query.exec())
            return Fail(query.lastError());
    }
    qint64 newestDay = -1;
    const qint64 rolledUpTo = FirstDayNotRolledUp();
    return HoursFromChecks(file, newestDay) &&
           (newestDay < 0 || rolledUpTo <= 0 || RollUp(0, qMin(rolledUpTo, newestDay + 1), file));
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
    if (!Begin())
        return false;
    QSqlQuery query(db);
    // Whatever the new name held (a database deleted long ago) is merged
    // with the renamed database's checks, as a new database of that name
    // would be; the counts of both are made again from the checks.
    const char *const steps[] = {
        "UPDATE OR REPLACE checks SET file=:new, description=:description WHERE file=:old",
        "UPDATE OR REPLACE outages SET file=:new WHERE file=:old",
        "UPDATE OR REPLACE seen SET file=:new WHERE file=:old",
        "DELETE FROM hours WHERE file=:old",
        "DELETE FROM days WHERE file=:old",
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
    if (!Recount(newFile) || !db.commit()) {
        if (m_error.isEmpty())
            Fail(db.lastError());
        db.rollback();
        return false;
    }
    return LoadOpenOutages();
}

bool CKRVHistoryStore::Claim(const QString &folder, QStringList *claimed)
{
    if (claimed)
        claimed->clear();
    if (!m_open) {
        m_error = QStringLiteral("the history file is not open");
        return false;
    }
    m_error.clear();
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!Begin())
        return false;
    auto rollBack = [&](const QSqlQuery &failed) {
        Fail(failed.lastError());
        db.rollback();
        return false;
    };
    QSqlQuery query(db);
    query.setForwardOnly(true);
    QStringList names;
    if (!query.exec(QStringLiteral("SELECT file FROM unclaimed")))
        return rollBack(query);
    while (query.next())
        names.append(query.value(0).toString());
    query.finish();
    if (names.isEmpty()) {
        db.rollback();
        return true;
    }
    const QString prefix = KeyFor(folder, QStringLiteral("x")).chopped(1);
    // A database's checks and outages are one range of their table each;
    // the hours and days lie in time order, so they move in one pass each.
    QStringList merged;
    QSqlQuery exists(db);
    QSqlQuery move(db);
    for (const QString &name : std::as_const(names)) {
        const QString key = prefix + name;
        for (const char *sql :
             {"SELECT 1 FROM checks WHERE file=? LIMIT 1", "SELECT 1 FROM outages WHERE file=? LIMIT 1"}) {
            exists.prepare(QString::fromLatin1(sql));
            exists.bindValue(0, key);
            if (!exists.exec())
                return rollBack(exists);
            if (exists.next() && !merged.contains(key))
                merged.append(key);
            exists.finish();
        }
        for (const char *sql : {"UPDATE OR REPLACE checks SET file=? WHERE file=?",
                                "UPDATE OR REPLACE outages SET file=? WHERE file=?"}) {
            move.prepare(QString::fromLatin1(sql));
            move.bindValue(0, key);
            move.bindValue(1, name);
            if (!move.exec())
                return rollBack(move);
        }
    }
    for (const char *sql :
         {"UPDATE OR REPLACE hours SET file=? || file WHERE file IN (SELECT file FROM unclaimed)",
          "UPDATE OR REPLACE days SET file=? || file WHERE file IN (SELECT file FROM unclaimed)"}) {
        move.prepare(QString::fromLatin1(sql));
        move.bindValue(0, prefix);
        if (!move.exec())
            return rollBack(move);
    }
    if (!query.exec(QStringLiteral("DELETE FROM unclaimed")))
        return rollBack(query);
    // A key that had checks of its own (written by this layout before the
    // claim) has its counts made again from the merged checks.
    for (const QString &key : std::as_const(merged)) {
        if (!Recount(key)) {
            db.rollback();
            return false;
        }
    }
    if (!Commit())
        return false;
    if (claimed)
        *claimed = names;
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
        out.Add(query.value(0).toInt() != 0, query.value(1).toInt(), 1, query.value(2).toInt() != 0);
    query.finish();
    return true;
}

bool CKRVHistoryStore::ReadHour(const Key &hour, Totals &out, bool &found)
{
    Statements *statements = Writing();
    if (!statements)
        return false;
    QSqlQuery &query = statements->hourRead;
    query.bindValue(0, hour.first);
    query.bindValue(1, hour.second);
    if (!query.exec())
        return Fail(query.lastError());
    found = false;
    if (query.next()) {
        out = Totals();
        out.checks = query.value(0).toLongLong();
        out.failures = query.value(1).toLongLong();
        out.okMs = query.value(2).toLongLong();
        out.planned = query.value(4).toLongLong();
        // A damaged row counts as none: the hour is counted from its checks.
        found = Plausible(out.checks, out.failures, out.okMs, kHourMs) && out.planned >= 0 &&
                out.planned <= out.failures &&
                CKRVLogonTimes::Decode(query.value(3).toByteArray(), out.times);
    }
    query.finish();
    return true;
}

bool CKRVHistoryStore::ReadOpenOutage(const QString &file, OpenOutage &out, bool &found)
{
    Statements *statements = Writing();
    if (!statements)
        return false;
    QSqlQuery &query = statements->openOutage;
    query.bindValue(0, file);
    if (!query.exec())
        return Fail(query.lastError());
    found = query.next();
    out = OpenOutage();
    if (found) {
        out.sinceUtcMs = query.value(0).toLongLong();
        out.failures = query.value(1).toInt();
        out.confirmed = query.value(2).toInt() != 0;
        out.lastMailUtcMs = query.value(3).toLongLong();
    }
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
    query.bindValue(6, totals.planned);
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

qint64 CKRVHistoryStore::Today() const
{
    return m_clock() / kDayMs;
}

// The day after the last daily rows, or the first day with hourly rows if
// there are none yet; -1 for an empty file.
qint64 CKRVHistoryStore::FirstDayNotRolledUp() const
{
    // The writer's prepared statements when it has them: Append asks for
    // every batch.
    auto value = [this](QSqlQuery *prepared, const char *sql) -> qint64 {
        QSqlQuery own(QSqlDatabase::database(m_connection, false));
        QSqlQuery &query = prepared ? *prepared : own;
        if (!(prepared ? query.exec() : query.exec(QString::fromLatin1(sql))) || !query.next() ||
            query.value(0).isNull()) {
            query.finish();
            return -1;
        }
        const qint64 v = query.value(0).toLongLong();
        query.finish();
        return v;
    };
    Statements *statements = m_statements.get();
    const qint64 last = value(statements ? &statements->lastDay : nullptr, "SELECT MAX(day) FROM days");
    if (last >= 0)
        return last + 1;
    const qint64 first = value(statements ? &statements->firstHour : nullptr, "SELECT MIN(hour) FROM hours");
    return first < 0 ? -1 : first / 24;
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
                          ? QStringLiteral("SELECT hour, file, checks, failures, okms, times, planned FROM "
                                           "hours WHERE hour>=? AND hour<?")
                          : QStringLiteral("SELECT hour, file, checks, failures, okms, times, planned FROM "
                                           "hours WHERE hour>=? AND hour<? AND file=?"));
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
            counted.planned = query.value(6).toLongLong();
            if (Plausible(counted.checks, counted.failures, counted.okMs, kHourMs) && counted.planned >= 0 &&
                counted.planned <= counted.failures &&
                CKRVLogonTimes::Decode(query.value(5).toByteArray(), times)) {
                counted.times = times;
            } else if (!HourFromChecks(Key(hour, file), counted)) {
                return false;
            }
            day.Merge(counted);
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
        write.bindValue(6, it->planned);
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
    if (!Begin())
        return false;
    auto rollBack = [&](const QSqlQuery *failed) {
        if (failed)
            Fail(failed->lastError());
        db.rollback();
        return false;
    };

    // The open outages as the file has them now (another writer may have
    // changed them since this one last looked): one pass over the few that
    // are open, whatever the batch holds.
    QHash<QString, OpenOutage> runs;
    {
        QSqlQuery &open = statements->openOutages;
        if (!open.exec())
            return rollBack(&open);
        while (open.next())
            runs.insert(open.value(0).toString(),
                        OpenOutage{open.value(1).toLongLong(), open.value(2).toInt(),
                                   open.value(3).toInt() != 0, open.value(4).toLongLong()});
        open.finish();
    }
    QHash<Key, Totals> added;
    qint64 newestDay = -1;
    qint64 newestHour = m_cacheSizedHour;
    const qint64 clockMs = m_clock();
    QSqlQuery &insert = statements->insert;
    for (const CheckRecord &r : records) {
        const QString file = NotNull(r.fileName);
        insert.bindValue(0, file);
        insert.bindValue(1, r.utcMs);
        insert.bindValue(2, NotNull(r.description));
        insert.bindValue(3, r.elapsedMs);
        insert.bindValue(4, r.ok ? 1 : 0);
        insert.bindValue(5, r.errorCode);
        insert.bindValue(6, NotNull(r.message));
        insert.bindValue(7, NotNull(r.host));
        insert.bindValue(8, r.planned ? 1 : 0);
        if (!insert.exec())
            return rollBack(&insert);
        if (insert.numRowsAffected() == 0)
            continue;
        if (r.ok && !r.seen.IsEmpty()) {
            QSqlQuery &seen = statements->seen;
            const QVariantList values{file,
                                      r.utcMs,
                                      NotNull(r.seen.instance),
                                      NotNull(r.seen.host),
                                      NotNull(r.seen.dbName),
                                      NotNull(r.seen.container),
                                      NotNull(r.seen.role),
                                      NotNull(r.seen.openMode),
                                      NotNull(r.seen.release)};
            for (int i = 0; i < values.size(); ++i)
                seen.bindValue(i, values.at(i));
            if (!seen.exec())
                return rollBack(&seen);
        }
        added[Key(r.utcMs / kHourMs, file)].Add(r.ok, r.elapsedMs, 1, r.planned);
        newestDay = qMax(newestDay, r.utcMs / kDayMs);
        // A check stamped ahead of the clock does not size the cache.
        newestHour = qMax(newestHour, qMin(r.utcMs, clockMs) / kHourMs);

        OpenOutage &run = runs[file];
        // A success ends the open outage, and so does a failure that
        // belongs to no run (it locked the database); any other failure
        // opens one or carries the alert's state of the open one. An outage
        // never ends before it began, however the clock went meanwhile.
        const bool endsRun = r.ok || r.failures == 0;
        if (endsRun && run.sinceUtcMs != 0) {
            statements->outageEnd.bindValue(0, qMax(r.utcMs, run.sinceUtcMs));
            statements->outageEnd.bindValue(1, file);
            statements->outageEnd.bindValue(2, run.sinceUtcMs);
            if (!statements->outageEnd.exec())
                return rollBack(&statements->outageEnd);
            run = OpenOutage();
        } else if (!endsRun) {
            const bool opens = run.sinceUtcMs == 0;
            if (opens)
                run = OpenOutage{r.utcMs, 0, false, 0};
            run.failures = r.failures > 0 ? r.failures : run.failures + 1;
            run.confirmed = r.confirmed;
            run.lastMailUtcMs = r.lastMailUtcMs;
            QSqlQuery &write = opens ? statements->outageStart : statements->outageState;
            const QVariantList values = opens ? QVariantList{file, run.sinceUtcMs, run.failures,
                                                             run.confirmed ? 1 : 0, run.lastMailUtcMs}
                                              : QVariantList{run.failures, run.confirmed ? 1 : 0,
                                                             run.lastMailUtcMs, file, run.sinceUtcMs};
            for (int i = 0; i < values.size(); ++i)
                write.bindValue(i, values.at(i));
            if (!write.exec())
                return rollBack(&write);
        }
    }

    // Each hour's row as the file has it now, plus this batch; an hour
    // without a row (or with a damaged one) is counted from its checks,
    // this batch's included.
    for (auto it = added.cbegin(); it != added.cend(); ++it) {
        Totals totals;
        bool found = false;
        if (!ReadHour(it.key(), totals, found))
            return rollBack(nullptr);
        if (found) {
            totals.Merge(it.value());
        } else if (!HourFromChecks(it.key(), totals)) {
            return rollBack(nullptr);
        }
        if (!WriteHour(it.key(), totals))
            return rollBack(nullptr);
    }

    // The days before the newest one seen are over: they get their daily
    // rows, once. The mark never passes the clock's day: a check stamped
    // ahead of it (a clock that jumped) does not end the days in between,
    // and daily rows made ahead of the clock (a clock set back since) are
    // made again when their day is over. A check of a day already rolled up
    // (a clock set back) has its database's day rolled up again.
    if (newestDay >= 0) {
        const qint64 today = clockMs / kDayMs;
        qint64 mark = FirstDayNotRolledUp();
        if (mark > today) {
            QSqlQuery drop(db);
            drop.prepare(QStringLiteral("DELETE FROM days WHERE day >= ?"));
            drop.bindValue(0, today);
            if (!drop.exec())
                return rollBack(&drop);
            mark = FirstDayNotRolledUp();
        }
        const qint64 upTo = qMin(newestDay, today);
        if (mark < 0)
            mark = upTo;
        const qint64 lateBefore = mark;
        if (mark < upTo && !RollUp(mark, upTo))
            return rollBack(nullptr);
        QSet<Key> late;
        for (auto it = added.cbegin(); it != added.cend(); ++it) {
            const Key day(it.key().first / 24, it.key().second);
            if (day.first < lateBefore && !late.contains(day)) {
                late.insert(day);
                if (!RollUp(day.first, day.first + 1, day.second))
                    return rollBack(nullptr);
            }
        }
    }

    if (m_cancelled && m_cancelled()) {
        m_error = QStringLiteral("%1: stopped before the checks were written")
                      .arg(QDir::toNativeSeparators(m_path));
        return rollBack(nullptr);
    }
    if (!Commit())
        return false;
    m_openOutages.clear();
    for (auto it = runs.cbegin(); it != runs.cend(); ++it) {
        if (it->sinceUtcMs != 0)
            m_openOutages.insert(it.key(), it.value());
    }
    // Written either way: a cache left at its old size costs no check.
    SizeCache(newestHour);
    return true;
}

qint64 CKRVHistoryStore::NewestCheck() const
{
    // The hours lie in time order: the newest hour's databases, then each
    // one's last check in its own range.
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    if (!query.exec(QStringLiteral(
            "SELECT MAX((SELECT MAX(utc) FROM checks WHERE checks.file=hours.file)) FROM hours "
            "WHERE hour=(SELECT MAX(hour) FROM hours)")) ||
        !query.next() || query.value(0).isNull())
        return -1;
    return query.value(0).toLongLong();
}

bool CKRVHistoryStore::Prune(qint64 nowUtcMs, int historyDays, QString *skipped, qint64 newestCapUtcMs)
{
    if (!m_open)
        return false;
    m_error.clear();
    const qint64 newest = NewestCheck();
    if (newest < 0)
        return true;
    if (nowUtcMs - newest > kDayMs) {
        if (skipped)
            *skipped = QStringLiteral("%1: the clock (%2) is more than a day past the newest check (%3)")
                           .arg(QDir::toNativeSeparators(m_path),
                                QDateTime::fromMSecsSinceEpoch(nowUtcMs, Qt::UTC).toString(Qt::ISODate),
                                QDateTime::fromMSecsSinceEpoch(newest, Qt::UTC).toString(Qt::ISODate));
        return true;
    }
    // A whole hour, so that the hourly rows kept count exactly the checks
    // kept.
    const qint64 cut =
        (qMin(qMin(nowUtcMs, newest), newestCapUtcMs) - qint64(historyDays) * kDayMs) / kHourMs * kHourMs;
    const qint64 cutDay = cut / kDayMs;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!Begin())
        return false;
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
        removeChecks.bindValue(1, cut);
        if (!removeChecks.exec())
            return rollBack(removeChecks);
    }
    const bool cutDayRolledUp = cut % kDayMs != 0 && cutDay < FirstDayNotRolledUp();
    const struct {
        const char *sql;
        qint64 bound;
    } steps[] = {
        {"DELETE FROM hours WHERE hour < ?", cut / kHourMs},
        {"DELETE FROM days WHERE day < ?", cutDay},
        {"DELETE FROM outages WHERE stop IS NOT NULL AND stop < ?", cut},
        // The day of the cut is summed again from the hours it keeps.
        {cutDayRolledUp ? "DELETE FROM days WHERE day = ?" : nullptr, cutDay},
    };
    for (const auto &step : steps) {
        if (!step.sql)
            continue;
        query.prepare(QString::fromLatin1(step.sql));
        query.bindValue(0, step.bound);
        if (!query.exec())
            return rollBack(query);
    }
    if (cutDayRolledUp && !RollUp(cutDay, cutDay + 1)) {
        db.rollback();
        return false;
    }
    return Commit();
}

namespace {

// A row of "SELECT description, utc, elapsed, ok, error, message, host FROM checks".
CheckRecord CheckFromRow(const QSqlQuery &query, const QString &fileName)
{
    CheckRecord r;
    r.fileName = fileName;
    r.description = query.value(0).toString();
    r.utcMs = query.value(1).toLongLong();
    r.elapsedMs = query.value(2).toInt();
    r.ok = query.value(3).toInt() != 0;
    r.errorCode = query.value(4).toInt();
    r.message = query.value(5).toString();
    r.host = query.value(6).toString();
    r.planned = query.value(7).toInt() != 0;
    return r;
}

} // namespace

bool CKRVHistoryStore::LastCheck(const QString &fileName, CheckRecord &out) const
{
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.setForwardOnly(true);
    // The checks are clustered by database and time: one step down the index.
    query.prepare(
        QStringLiteral("SELECT description, utc, elapsed, ok, error, message, host, planned FROM checks "
                       "WHERE file=? ORDER BY utc DESC LIMIT 1"));
    query.bindValue(0, fileName);
    if (!query.exec())
        return Fail(query.lastError());
    if (!query.next())
        return false;
    out = CheckFromRow(query, fileName);
    return true;
}

QList<CheckRecord> CKRVHistoryStore::Checks(const QString &fileName, qint64 sinceUtcMs) const
{
    QList<CheckRecord> out;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.setForwardOnly(true);
    query.prepare(
        QStringLiteral("SELECT description, utc, elapsed, ok, error, message, host, planned FROM checks "
                       "WHERE file=? AND utc>=? ORDER BY utc"));
    query.bindValue(0, fileName);
    query.bindValue(1, sinceUtcMs);
    if (!query.exec()) {
        Fail(query.lastError());
        return out;
    }
    while (query.next())
        out.append(CheckFromRow(query, fileName));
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
    m_error.clear();
    QList<HourBucket> out;
    const qint64 sinceHour = sinceUtcMs / kHourMs;
    const qint64 detailHour = qMax(sinceHour, detailFromUtcMs / kHourMs / 24 * 24);
    // The first day's hours from sinceHour on come one by one (the window
    // begins inside it and loses one of them every hour), then whole days
    // from the daily rows as far as they go and from the hourly ones beyond,
    // and the hours from the detail on one by one.
    const qint64 firstDayEnd = qMin(detailHour, (sinceHour / 24 + 1) * 24);
    const qint64 rolledUpEnd = qBound(firstDayEnd, (LastDayRolledUp() + 1) * 24, detailHour);
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.setForwardOnly(true);
    const struct {
        const char *sql;
        qint64 from;
        qint64 to;
    } parts[] = {
        {"SELECT file, hour, checks, failures, okms, planned FROM hours WHERE hour >= :from AND hour < :to",
         sinceHour, firstDayEnd},
        {"SELECT file, day * 24, checks, failures, okms, planned FROM days WHERE day >= :from / 24 AND day < "
         ":to / 24",
         firstDayEnd, rolledUpEnd},
        {"SELECT file, hour / 24 * 24, SUM(checks), SUM(failures), SUM(okms), SUM(planned) FROM hours "
         "WHERE hour >= :from AND hour < :to GROUP BY file, hour / 24",
         rolledUpEnd, detailHour},
        {"SELECT file, hour, checks, failures, okms, planned FROM hours WHERE hour >= :from", detailHour, -1},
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
            b.planned = std::clamp(query.value(5).toInt(), 0, b.failures);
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
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!Begin())
        return false;
    OpenOutage open;
    bool found = false;
    if (!ReadOpenOutage(fileName, open, found)) {
        db.rollback();
        return false;
    }
    if (found) {
        QSqlQuery query(db);
        query.prepare(QStringLiteral("UPDATE outages SET stop=? WHERE file=? AND start=?"));
        query.bindValue(0, qMax(atUtcMs, open.sinceUtcMs));
        query.bindValue(1, fileName);
        query.bindValue(2, open.sinceUtcMs);
        if (!query.exec()) {
            Fail(query.lastError());
            db.rollback();
            return false;
        }
    }
    if (!Commit())
        return false;
    m_openOutages.remove(fileName);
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
        {"SELECT hour, file, checks, failures, okms, times, planned FROM hours WHERE hour >= ? AND hour < ?",
         firstHour, firstDayEnd},
        {"SELECT day * 24, file, checks, failures, okms, times, planned FROM days WHERE day >= ? / 24 AND "
         "day < ? / 24",
         firstDayEnd, rolledUpEnd},
        {"SELECT hour, file, checks, failures, okms, times, planned FROM hours WHERE hour >= ? AND hour < ?",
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
            const qint64 planned = query.value(6).toLongLong();
            if (!Plausible(query.value(2).toLongLong(), query.value(3).toLongLong(),
                           query.value(4).toLongLong(), kDayMs) ||
                planned < 0 || planned > query.value(3).toLongLong() ||
                !CKRVLogonTimes::Decode(query.value(5).toByteArray(), times)) {
                m_error = QStringLiteral("%1: the counts of %2 are damaged")
                              .arg(QDir::toNativeSeparators(m_path), file);
                return out;
            }
            Totals &t = totals[file];
            t.checks += query.value(2).toLongLong();
            t.failures += query.value(3).toLongLong();
            t.okMs += query.value(4).toLongLong();
            t.planned += planned;
            t.times.Merge(times);
        }
    }

    QSqlQuery edge(db);
    edge.setForwardOnly(true);
    edge.prepare(QStringLiteral("SELECT ok, elapsed, planned FROM checks WHERE file=? AND utc>=? AND utc<?"));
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
            t.Add(edge.value(0).toInt() != 0, edge.value(1).toInt(), 1, edge.value(2).toInt() != 0);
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
        row.folder = FolderOf(it.key());
        row.checks = t.checks;
        // Only the failures nobody planned count against the uptime.
        row.failures = t.failures - t.planned;
        row.plannedFailures = t.planned;
        row.uptimePercent = 100.0 * double(t.checks - row.failures) / double(t.checks);
        row.outages = outages.value(it.key());
        const qint64 okCount = t.checks - t.failures;
        if (okCount > 0) {
            row.meanMs = double(t.okMs) / double(okCount);
            row.p95Ms = t.times.Percentile(95.0);
        }
        out.append(row);
    }
    std::sort(out.begin(), out.end(), [](const ReportRow &a, const ReportRow &b) {
        return a.description != b.description ? a.description < b.description : a.folder < b.folder;
    });
    return out;
}

QStringList CKRVHistoryStore::KeysNamed(const QString &fileName, qint64 sinceUtcMs) const
{
    QStringList out;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT DISTINCT file FROM hours WHERE hour >= ?"));
    query.bindValue(0, sinceUtcMs / kHourMs);
    if (!query.exec()) {
        Fail(query.lastError());
        return out;
    }
    const QString inFolder = QLatin1Char('/') + fileName;
    while (query.next()) {
        const QString key = query.value(0).toString();
        if (key == fileName || key.endsWith(inFolder))
            out.append(key);
    }
    out.sort();
    return out;
}

bool CKRVHistoryStore::LastSeen(const QString &file, DatabaseFacts *facts, qint64 *utcMs) const
{
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.setForwardOnly(true);
    query.prepare(
        QStringLiteral("SELECT utc, instance, host, dbname, container, role, openmode, serverrelease "
                       "FROM seen WHERE file=?"));
    query.bindValue(0, file);
    // A file of an older layout opened read-only has no such table: nothing
    // seen.
    if (!query.exec() || !query.next())
        return false;
    if (utcMs)
        *utcMs = query.value(0).toLongLong();
    if (facts) {
        QString *const fields[] = {&facts->instance, &facts->host,     &facts->dbName, &facts->container,
                                   &facts->role,     &facts->openMode, &facts->release};
        for (int i = 0; i < 7; ++i)
            *fields[i] = query.value(i + 1).toString();
    }
    return true;
}
