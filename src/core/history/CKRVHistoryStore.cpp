#include "CKRVHistoryStore.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QVariant>

#include <cmath>
#include <cstring>

namespace {

constexpr qint64 kHourMs = 3600000;
const QString kSuffix = QStringLiteral(".dvx");

// Every statement that makes the file, in order; each is harmless to repeat.
const char *const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS checks(file TEXT NOT NULL, description TEXT NOT NULL, "
    "utc INTEGER NOT NULL, elapsed INTEGER NOT NULL, ok INTEGER NOT NULL, error INTEGER NOT NULL, "
    "message TEXT NOT NULL, host TEXT NOT NULL)",
    // Covers the report's reads, which then never visit the checks' rows:
    // one database's rows lie far apart in a file written in time order.
    "CREATE INDEX IF NOT EXISTS checks_by_file ON checks(file, utc, ok, elapsed)",
    "CREATE TABLE IF NOT EXISTS hours(file TEXT NOT NULL, hour INTEGER NOT NULL, checks INTEGER NOT NULL, "
    "failures INTEGER NOT NULL, okms INTEGER NOT NULL, PRIMARY KEY(file, hour)) WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS outages(file TEXT NOT NULL, start INTEGER NOT NULL, stop INTEGER, "
    "PRIMARY KEY(file, start)) WITHOUT ROWID",
};

QString NextConnectionName()
{
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("dorvex-history-%1").arg(counter.fetchAndAddRelaxed(1));
}

// Qt SQL binds a null QString as NULL; the columns hold text, maybe empty.
QString NotNull(const QString &text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

struct FileTotals {
    qint64 checks = 0;
    qint64 failures = 0;
    qint64 okMs = 0;
};

} // namespace

CKRVHistoryStore::CKRVHistoryStore(const QString &path) : m_path(path), m_connection(NextConnectionName()) {}

CKRVHistoryStore::~CKRVHistoryStore()
{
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

bool CKRVHistoryStore::Fail(const QString &what, const QSqlError &error) const
{
    m_error = QStringLiteral("%1: %2").arg(what, error.text().trimmed());
    return false;
}

bool CKRVHistoryStore::Exec(const QString &sql)
{
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    if (!query.exec(sql))
        return Fail(QDir::toNativeSeparators(m_path), query.lastError());
    return true;
}

bool CKRVHistoryStore::Open(bool readOnly)
{
    m_open = false;
    m_error.clear();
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
        return Fail(QDir::toNativeSeparators(m_path), db.lastError());

    // SQLite reads the file only at the first statement: a damaged file shows
    // up here, not at open().
    if (!readOnly) {
        if (!Exec(QStringLiteral("PRAGMA journal_mode=WAL")) ||
            !Exec(QStringLiteral("PRAGMA synchronous=NORMAL")))
            return false;
        for (const char *statement : kSchema) {
            if (!Exec(QString::fromLatin1(statement)))
                return false;
        }
    } else if (!Exec(QStringLiteral("PRAGMA cache_size=-32768")) ||
               !Exec(QStringLiteral("SELECT count(*) FROM sqlite_master"))) {
        return false;
    }
    if (!LoadOpenOutages())
        return false;
    m_open = true;
    return true;
}

bool CKRVHistoryStore::LoadOpenOutages()
{
    m_openOutages.clear();
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    if (!query.exec(QStringLiteral("SELECT file, start FROM outages WHERE stop IS NULL")))
        return Fail(QDir::toNativeSeparators(m_path), query.lastError());
    while (query.next())
        m_openOutages.insert(query.value(0).toString(), query.value(1).toLongLong());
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
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.transaction())
        return Fail(QDir::toNativeSeparators(m_path), db.lastError());

    QHash<QString, qint64> openOutages = m_openOutages;
    QHash<QPair<QString, qint64>, HourBucket> hours;
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO checks VALUES(?,?,?,?,?,?,?,?)"));
    QSqlQuery outageStart(db);
    outageStart.prepare(QStringLiteral("INSERT OR IGNORE INTO outages(file, start) VALUES(?,?)"));
    QSqlQuery outageEnd(db);
    outageEnd.prepare(QStringLiteral("UPDATE outages SET stop=? WHERE file=? AND start=?"));

    auto rollBack = [&](const QSqlQuery &failed) {
        Fail(QDir::toNativeSeparators(m_path), failed.lastError());
        db.rollback();
        return false;
    };

    for (const CheckRecord &r : records) {
        insert.bindValue(0, NotNull(r.fileName));
        insert.bindValue(1, NotNull(r.description));
        insert.bindValue(2, r.utcMs);
        insert.bindValue(3, r.elapsedMs);
        insert.bindValue(4, r.ok ? 1 : 0);
        insert.bindValue(5, r.errorCode);
        insert.bindValue(6, NotNull(r.message));
        insert.bindValue(7, NotNull(r.host));
        if (!insert.exec())
            return rollBack(insert);

        HourBucket &bucket = hours[qMakePair(r.fileName, r.utcMs / kHourMs)];
        bucket.checks += 1;
        if (r.ok)
            bucket.okMs += r.elapsedMs;
        else
            bucket.failures += 1;

        const auto open = openOutages.constFind(r.fileName);
        if (!r.ok && open == openOutages.cend()) {
            outageStart.bindValue(0, r.fileName);
            outageStart.bindValue(1, r.utcMs);
            if (!outageStart.exec())
                return rollBack(outageStart);
            openOutages.insert(r.fileName, r.utcMs);
        } else if (r.ok && open != openOutages.cend()) {
            outageEnd.bindValue(0, r.utcMs);
            outageEnd.bindValue(1, r.fileName);
            outageEnd.bindValue(2, open.value());
            if (!outageEnd.exec())
                return rollBack(outageEnd);
            openOutages.erase(open);
        }
    }

    QSqlQuery upsert(db);
    upsert.prepare(QStringLiteral(
        "INSERT INTO hours VALUES(?,?,?,?,?) ON CONFLICT(file, hour) DO UPDATE SET "
        "checks=checks+excluded.checks, failures=failures+excluded.failures, okms=okms+excluded.okms"));
    for (auto it = hours.cbegin(); it != hours.cend(); ++it) {
        upsert.bindValue(0, it.key().first);
        upsert.bindValue(1, it.key().second);
        upsert.bindValue(2, it->checks);
        upsert.bindValue(3, it->failures);
        upsert.bindValue(4, it->okMs);
        if (!upsert.exec())
            return rollBack(upsert);
    }
    if (!db.commit()) {
        Fail(QDir::toNativeSeparators(m_path), db.lastError());
        db.rollback();
        return false;
    }
    m_openOutages = openOutages;
    return true;
}

bool CKRVHistoryStore::Prune(qint64 beforeUtcMs)
{
    if (!m_open)
        return false;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.transaction())
        return Fail(QDir::toNativeSeparators(m_path), db.lastError());
    QSqlQuery query(db);
    const struct {
        const char *sql;
        qint64 bound;
    } steps[] = {
        {"DELETE FROM checks WHERE utc < ?", beforeUtcMs},
        {"DELETE FROM hours WHERE hour < ?", beforeUtcMs / kHourMs},
        {"DELETE FROM outages WHERE stop IS NOT NULL AND stop < ?", beforeUtcMs},
    };
    for (const auto &step : steps) {
        query.prepare(QString::fromLatin1(step.sql));
        query.bindValue(0, step.bound);
        if (!query.exec()) {
            Fail(QDir::toNativeSeparators(m_path), query.lastError());
            db.rollback();
            return false;
        }
    }
    if (!db.commit()) {
        Fail(QDir::toNativeSeparators(m_path), db.lastError());
        db.rollback();
        return false;
    }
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
        Fail(QDir::toNativeSeparators(m_path), query.lastError());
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
        Fail(QDir::toNativeSeparators(m_path), query.lastError());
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
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.setForwardOnly(true);
    const struct {
        const char *sql;
        qint64 from;
    } parts[] = {
        {"SELECT file, MAX(hour / 24 * 24, :from), SUM(checks), SUM(failures), SUM(okms) FROM hours "
         "WHERE hour >= :from AND hour < :to GROUP BY file, hour / 24",
         sinceHour},
        {"SELECT file, hour, checks, failures, okms FROM hours WHERE hour >= :to", 0},
    };
    for (const auto &part : parts) {
        query.prepare(QString::fromLatin1(part.sql));
        // Bind only the names a statement has: the driver counts them.
        if (std::strstr(part.sql, ":from"))
            query.bindValue(QStringLiteral(":from"), part.from);
        query.bindValue(QStringLiteral(":to"), detailHour);
        if (!query.exec()) {
            Fail(QDir::toNativeSeparators(m_path), query.lastError());
            return out;
        }
        while (query.next()) {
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
    return m_openOutages;
}

QList<ReportRow> CKRVHistoryStore::Report(qint64 sinceUtcMs) const
{
    // Whole hours after the first come from the hourly counts; only the
    // first, partial hour and the percentile read single checks, each
    // through the (file, utc) index.
    QList<ReportRow> out;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    const qint64 firstHour = sinceUtcMs / kHourMs;
    const qint64 firstFullMs = (firstHour + 1) * kHourMs;

    QMap<QString, FileTotals> totals;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral(
        "SELECT file, SUM(checks), SUM(failures), SUM(okms) FROM hours WHERE hour>? GROUP BY file"));
    query.bindValue(0, firstHour);
    if (!query.exec()) {
        Fail(QDir::toNativeSeparators(m_path), query.lastError());
        return out;
    }
    while (query.next())
        totals[query.value(0).toString()] = {query.value(1).toLongLong(), query.value(2).toLongLong(),
                                             query.value(3).toLongLong()};
    query.prepare(QStringLiteral("SELECT file FROM hours WHERE hour=?"));
    query.bindValue(0, firstHour);
    if (!query.exec()) {
        Fail(QDir::toNativeSeparators(m_path), query.lastError());
        return out;
    }
    QStringList partial;
    while (query.next())
        partial.append(query.value(0).toString());

    QSqlQuery edge(db);
    edge.prepare(QStringLiteral("SELECT COUNT(*), TOTAL(ok=0), TOTAL(CASE WHEN ok THEN elapsed ELSE 0 END) "
                                "FROM checks WHERE file=? AND utc>=? AND utc<?"));
    for (const QString &file : std::as_const(partial)) {
        edge.bindValue(0, file);
        edge.bindValue(1, sinceUtcMs);
        edge.bindValue(2, firstFullMs);
        if (!edge.exec() || !edge.next()) {
            Fail(QDir::toNativeSeparators(m_path), edge.lastError());
            return out;
        }
        if (edge.value(0).toLongLong() == 0)
            continue;
        FileTotals &t = totals[file];
        t.checks += edge.value(0).toLongLong();
        t.failures += qint64(edge.value(1).toDouble());
        t.okMs += qint64(edge.value(2).toDouble());
    }

    QHash<QString, qint64> outages;
    query.prepare(
        QStringLiteral("SELECT file, COUNT(*) FROM outages WHERE stop IS NULL OR stop>=? GROUP BY file"));
    query.bindValue(0, sinceUtcMs);
    if (!query.exec()) {
        Fail(QDir::toNativeSeparators(m_path), query.lastError());
        return out;
    }
    while (query.next())
        outages.insert(query.value(0).toString(), query.value(1).toLongLong());

    // Nearest rank: the smallest time that at least 95 % of the log-ons
    // did not exceed.
    QSqlQuery rank(db);
    rank.prepare(QStringLiteral(
        "SELECT elapsed FROM checks WHERE file=? AND utc>=? AND ok=1 ORDER BY elapsed LIMIT 1 OFFSET ?"));
    for (auto it = totals.cbegin(); it != totals.cend(); ++it) {
        const FileTotals &t = it.value();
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
            rank.bindValue(0, it.key());
            rank.bindValue(1, sinceUtcMs);
            rank.bindValue(2, qint64(std::ceil(0.95 * double(okCount))) - 1);
            if (!rank.exec()) {
                Fail(QDir::toNativeSeparators(m_path), rank.lastError());
                return out;
            }
            if (rank.next())
                row.p95Ms = rank.value(0).toDouble();
        }
        out.append(row);
    }
    std::sort(out.begin(), out.end(),
              [](const ReportRow &a, const ReportRow &b) { return a.description < b.description; });
    return out;
}
