#include "CKRVHistoryStats.h"

namespace {
constexpr qint64 kHourMs = 3600000;
constexpr qint64 kHours30d = 30 * 24;
} // namespace

qint64 CKRVHistoryStats::MonthStartMs(qint64 nowUtcMs)
{
    return (nowUtcMs / kHourMs - kHours30d + 1) * kHourMs;
}

qint64 CKRVHistoryStats::DayStartMs(qint64 nowUtcMs)
{
    return (nowUtcMs / kHourMs - 23) * kHourMs;
}

void CKRVHistoryStats::Load(const QList<HourBucket> &hours, const QHash<QString, qint64> &openOutages)
{
    LoadHours(hours);
    QHash<QString, OpenOutage> outages;
    for (auto it = openOutages.cbegin(); it != openOutages.cend(); ++it)
        outages.insert(it.key(), OpenOutage{it.value(), 1, false, 0});
    LoadOutages(outages);
}

void CKRVHistoryStats::LoadHours(const QList<HourBucket> &hours)
{
    for (const HourBucket &b : hours) {
        Counts &c = m_files[b.fileName].hours[b.hour];
        c.checks += b.checks;
        c.failures += b.failures;
        c.okMs += b.okMs;
    }
}

void CKRVHistoryStats::LoadOutages(const QHash<QString, OpenOutage> &openOutages)
{
    for (auto it = openOutages.cbegin(); it != openOutages.cend(); ++it) {
        PerFile &file = m_files[it.key()];
        if (!file.added)
            file.outage = it.value();
    }
}

void CKRVHistoryStats::Trim(PerFile &file, qint64 nowHour)
{
    while (!file.hours.isEmpty() && file.hours.firstKey() <= nowHour - kHours30d)
        file.hours.erase(file.hours.begin());
}

void CKRVHistoryStats::Add(const CheckRecord &record)
{
    PerFile &file = m_files[record.fileName];
    file.added = true;
    Counts &c = file.hours[record.utcMs / kHourMs];
    c.checks += 1;
    if (record.ok) {
        c.okMs += record.elapsedMs;
        file.outage = OpenOutage();
    } else {
        c.failures += 1;
        // As the file keeps it (CKRVHistoryStore::Append).
        if (record.failures == 0) {
            file.outage = OpenOutage();
        } else {
            OpenOutage &run = file.outage;
            if (run.sinceUtcMs == 0)
                run = OpenOutage{record.utcMs, 0, false, 0};
            run.failures = record.failures > 0 ? record.failures : run.failures + 1;
            run.confirmed = record.confirmed;
            run.lastMailUtcMs = record.lastMailUtcMs;
        }
    }
    Trim(file, record.utcMs / kHourMs);
}

void CKRVHistoryStats::EndOutage(const QString &fileName)
{
    PerFile &file = m_files[fileName];
    file.added = true;
    file.outage = OpenOutage();
}

OpenOutage CKRVHistoryStats::Outage(const QString &fileName) const
{
    const auto found = m_files.constFind(fileName);
    return found == m_files.cend() ? OpenOutage() : found->outage;
}

void CKRVHistoryStats::Rename(const QString &oldFileName, const QString &newFileName)
{
    if (oldFileName == newFileName)
        return;
    // What the new name held before (a database deleted earlier) is merged
    // in, as the file merges it; "down since" is the renamed database's.
    PerFile moved = m_files.take(oldFileName);
    const auto earlier = m_files.constFind(newFileName);
    if (earlier != m_files.cend()) {
        for (auto hour = earlier->hours.cbegin(); hour != earlier->hours.cend(); ++hour) {
            Counts &c = moved.hours[hour.key()];
            c.checks += hour->checks;
            c.failures += hour->failures;
            c.okMs += hour->okMs;
        }
    }
    m_files.insert(newFileName, moved);
}

HistoryFigures CKRVHistoryStats::Figures(const QString &fileName, qint64 nowUtcMs) const
{
    HistoryFigures out;
    const auto found = m_files.constFind(fileName);
    if (found == m_files.cend())
        return out;
    out.downSinceMs = found->outage.sinceUtcMs;
    const qint64 nowHour = nowUtcMs / kHourMs;
    Counts day, month;
    // Newest first: at most 720 hours per database, whatever the file holds.
    for (auto it = found->hours.constEnd(); it != found->hours.constBegin();) {
        --it;
        if (it.key() > nowHour)
            continue;
        if (it.key() <= nowHour - kHours30d)
            break;
        month.checks += it->checks;
        month.failures += it->failures;
        month.okMs += it->okMs;
        if (it.key() > nowHour - 24) {
            day.checks += it->checks;
            day.failures += it->failures;
            day.okMs += it->okMs;
        }
    }
    auto uptime = [](const Counts &c) {
        return c.checks == 0 ? -1.0 : 100.0 * double(c.checks - c.failures) / double(c.checks);
    };
    out.uptime24h = uptime(day);
    out.uptime30d = uptime(month);
    if (day.checks > day.failures)
        out.avgMs24h = double(day.okMs) / double(day.checks - day.failures);
    return out;
}
