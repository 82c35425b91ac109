/*
 * Turns the facts found by a successful log-on into three things: a warning text, a one-line
 * description, and the notices for what changed since the last success. Every function is static
 * and reads only its arguments. PRIMARY and READ WRITE are compared exactly, so any other spelling
 * or case counts as another role or mode. Changes reuses PrimaryNotReadWrite and IsSlow, so its
 * notices agree with the warning that Warning builds from the same inputs.
 */
#include "CKRVOracleNotices.h"

namespace {

const QString kPrimary = QStringLiteral("PRIMARY");
const QString kReadWrite = QStringLiteral("READ WRITE");

bool Changed(const QString &before, const QString &now)
{
    // An empty side means the fact is unknown, so a first check or an older server never yields a
    // change: "" to "PRIMARY" returns false.
    return !before.isEmpty() && !now.isEmpty() && before != now;
}

} // namespace

bool CKRVOracleNotices::PrimaryNotReadWrite(const DatabaseFacts &facts)
{
    // An empty open mode is unknown, not a warning; a standby that is MOUNTED returns false
    // because only the role PRIMARY is tested.
    return facts.role == kPrimary && !facts.openMode.isEmpty() && facts.openMode != kReadWrite;
}

bool CKRVOracleNotices::IsSlow(double elapsedMs, int slowLogonMs)
{
    // A slowLogonMs of 0 or less turns the test off; with 2000, an elapsed 2000 ms is not slow and
    // 2000.5 is.
    return slowLogonMs > 0 && elapsedMs > slowLogonMs;
}

QString CKRVOracleNotices::Describe(const DatabaseFacts &facts)
{
    QStringList parts;
    // The host is joined to the instance when both are known, and stands alone only when there is
    // no instance.
    if (!facts.instance.isEmpty())
        parts.append(QStringLiteral("instance ") + facts.instance +
                     (facts.host.isEmpty() ? QString() : QStringLiteral(" on ") + facts.host));
    else if (!facts.host.isEmpty())
        parts.append(QStringLiteral("host ") + facts.host);
    for (const QString *value : {&facts.role, &facts.openMode}) {
        if (!value->isEmpty())
            parts.append(*value);
    }
    if (!facts.container.isEmpty())
        parts.append(QStringLiteral("container ") + facts.container);
    if (!facts.release.isEmpty())
        parts.append(QStringLiteral("release ") + facts.release);
    return parts.join(QStringLiteral(", "));
}

QString CKRVOracleNotices::Warning(const DatabaseFacts &facts, double elapsedMs, int slowLogonMs)
{
    QStringList parts;
    if (PrimaryNotReadWrite(facts))
        parts.append(QStringLiteral("primary open %1, not READ WRITE").arg(facts.openMode));
    if (IsSlow(elapsedMs, slowLogonMs))
        parts.append(QStringLiteral("slow log-on: %1 ms").arg(qint64(elapsedMs)));
    return parts.join(QStringLiteral("; "));
}

QList<CKRVOracleNotices::Notice> CKRVOracleNotices::Changes(const QString &description, const QString &dbName,
                                                            const DatabaseFacts &before, bool wasSlow,
                                                            const DatabaseFacts &now, double elapsedMs,
                                                            int slowLogonMs)
{
    QList<Notice> notices;
    const QString head = QStringLiteral("[%1] Database %2 ").arg(description, dbName);
    if (Changed(before.role, now.role))
        notices.append({QStringLiteral("OracleDatabaseRoleChanged"),
                        head + QStringLiteral("changed its role from %1 to %2").arg(before.role, now.role)});
    // The open mode is a concern of a primary only: a standby is mounted or
    // open read-only by design.
    const bool wasNotReadWrite = PrimaryNotReadWrite(before);
    const bool notReadWrite = PrimaryNotReadWrite(now);
    // Said again when a primary moves from one wrong mode to another, such as MOUNTED to READ
    // ONLY, but not while the mode stays the same.
    if (notReadWrite && (!wasNotReadWrite || before.openMode != now.openMode))
        notices.append({QStringLiteral("OracleDatabaseNotReadWrite"),
                        head + QStringLiteral("is a primary open %1, not READ WRITE").arg(now.openMode)});
    else if (wasNotReadWrite && now.role == kPrimary && now.openMode == kReadWrite)
        notices.append(
            {QStringLiteral("OracleDatabaseReadWrite"), head + QStringLiteral("is open READ WRITE again")});
    if (Changed(before.instance, now.instance))
        notices.append(
            {QStringLiteral("OracleInstanceChanged"),
             head +
                 QStringLiteral("is now served by instance %1 (was %2)").arg(now.instance, before.instance)});
    if (Changed(before.host, now.host))
        notices.append({QStringLiteral("OracleHostChanged"),
                        head + QStringLiteral("now runs on host %1 (was %2)").arg(now.host, before.host)});
    const bool slow = IsSlow(elapsedMs, slowLogonMs);
    // Only the edges between slow and in time raise a notice: a log-on slow twice in a row raises
    // one.
    if (slow && !wasSlow)
        notices.append(
            {QStringLiteral("OracleSlowLogon"), head + QStringLiteral("logs on slowly: %1 ms, over %2 ms")
                                                           .arg(qint64(elapsedMs))
                                                           .arg(slowLogonMs)});
    else if (!slow && wasSlow)
        notices.append({QStringLiteral("OracleLogonInTime"),
                        head + QStringLiteral("logs on in time again: %1 ms").arg(qint64(elapsedMs))});
    return notices;
}
