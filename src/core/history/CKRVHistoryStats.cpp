/*
 * Keeps per-database check counts in memory, keyed by file name, each entry holding ascending hour
 * buckets (or whole days summed under their first hour), an open outage and an added flag. Add()
 * records checks into their stamp's hour and follows the outage run, while Load(), LoadHours() and
 * LoadOutages() merge what the file holds. LoadOlderHours() drops kept buckets before the detail
 * hour, reloads them from the file and trims to the 30-day window. Figures() sums the buckets
 * newest first for both windows. Once a check or EndOutage() has set added, outages from the file
 * no longer overwrite that database's own.
 */
#include "CKRVHistoryStats.h"

#include <algorithm>

namespace {
// Hours are counted from the epoch as ms / kHourMs.
constexpr qint64 kHourMs = 3600000;
constexpr qint64 kHours30d = 30 * 24;
} // namespace

qint64 CKRVHistoryStats::MonthStartMs(qint64 nowUtcMs)
{
    // With hour index 1000 this gives hour 281, so the window is hours 281 to 1000, 720 in all.
    return (nowUtcMs / kHourMs - kHours30d + 1) * kHourMs;
}

qint64 CKRVHistoryStats::DayStartMs(qint64 nowUtcMs)
{
    // With hour index 1000 this gives hour 977, the first of hours 977 to 1000.
    return (nowUtcMs / kHourMs - 23) * kHourMs;
}

qint64 CKRVHistoryStats::DetailStartHour(qint64 nowUtcMs)
{
    // An hour index, not ms: 977 rounds down to 960, the first hour of its UTC day.
    return DayStartMs(nowUtcMs) / kHourMs / 24 * 24;
}

// The bucket of hour, made if need be. A new check's hour is nearly always
// the last one.
CKRVHistoryStats::Counts &CKRVHistoryStats::At(PerFile &file, qint64 hour)
{
    std::vector<Bucket> &hours = file.hours;
    // A new check almost always lands here, so the search below is rarely needed.
    if (!hours.empty() && hours.back().hour == hour)
        return hours.back().counts;
    // An hour newer than the last is appended, which keeps the vector ascending.
    if (hours.empty() || hours.back().hour < hour) {
        hours.push_back(Bucket{hour, Counts()});
        return hours.back().counts;
    }
    // An older hour, such as one read from the file after checks were added, is found or inserted
    // in order by binary search.
    const auto at = std::lower_bound(hours.begin(), hours.end(), hour,
                                     [](const Bucket &b, qint64 h) { return b.hour < h; });
    if (at != hours.end() && at->hour == hour)
        return at->counts;
    return hours.insert(at, Bucket{hour, Counts()})->counts;
}

void CKRVHistoryStats::Merge(PerFile &into, const PerFile &from)
{
    // Only counts are merged; the target's outage and added flag stay as they are.
    for (const Bucket &b : from.hours) {
        Counts &c = At(into, b.hour);
        c.checks += b.counts.checks;
        c.failures += b.counts.failures;
        c.planned += b.counts.planned;
        c.okMs += b.counts.okMs;
    }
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
        Counts &c = At(m_files[b.fileName], b.hour);
        c.checks += b.checks;
        c.failures += b.failures;
        c.planned += b.planned;
        c.okMs += b.okMs;
    }
}

void CKRVHistoryStats::LoadOlderHours(const QList<HourBucket> &hours, qint64 nowUtcMs)
{
    const qint64 detail = DetailStartHour(nowUtcMs);
    for (PerFile &file : m_files) {
        std::vector<Bucket> &kept = file.hours;
        // Buckets before the detail hour are removed here and replaced by the file's sums below;
        // this relies on the ascending order.
        kept.erase(kept.begin(), std::lower_bound(kept.begin(), kept.end(), detail,
                                                  [](const Bucket &b, qint64 h) { return b.hour < h; }));
    }
    QList<HourBucket> older;
    for (const HourBucket &b : hours) {
        // Buckets from the detail hour on are skipped because memory has held them since the
        // start.
        if (b.hour < detail)
            older.append(b);
    }
    LoadHours(older);
    const qint64 nowHour = nowUtcMs / kHourMs;
    for (auto it = m_files.begin(); it != m_files.end();) {
        Trim(*it, nowHour);
        // A database with nothing left to show and no outage is forgotten.
        if (it->hours.empty() && it->outage.sinceUtcMs == 0 && !it->added)
            it = m_files.erase(it);
        else
            ++it;
    }
}

void CKRVHistoryStats::LoadOutages(const QHash<QString, OpenOutage> &openOutages)
{
    for (auto it = openOutages.cbegin(); it != openOutages.cend(); ++it) {
        PerFile &file = m_files[it.key()];
        // A database this run has touched keeps its own outage.
        if (!file.added)
            file.outage = it.value();
    }
}

void CKRVHistoryStats::Trim(PerFile &file, qint64 nowHour)
{
    std::vector<Bucket> &hours = file.hours;
    const auto end = std::find_if(hours.begin(), hours.end(),
                                  [nowHour](const Bucket &b) { return b.hour > nowHour - kHours30d; });
    hours.erase(hours.begin(), end);
}

void CKRVHistoryStats::Add(const CheckRecord &record, qint64 nowUtcMs)
{
    PerFile &file = m_files[record.fileName];
    file.added = true;
    // The bucket is the stamp's hour, while the trim below goes by the clock.
    Counts &c = At(file, record.utcMs / kHourMs);
    c.checks += 1;
    if (record.ok) {
        c.okMs += record.elapsedMs;
        file.outage = OpenOutage();
    } else {
        c.failures += 1;
        if (record.planned)
            c.planned += 1;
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
    // By the clock, not by the stamp: a check stamped ahead of it must not
    // push the window's start past the checks still in it.
    if (!file.hours.empty() && file.hours.front().hour <= nowUtcMs / kHourMs - kHours30d)
        Trim(file, nowUtcMs / kHourMs);
}

void CKRVHistoryStats::EndOutage(const QString &fileName)
{
    PerFile &file = m_files[fileName];
    // Setting added stops a later LoadOutages() from reopening the ended outage.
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
    if (earlier != m_files.cend())
        Merge(moved, *earlier);
    m_files.insert(newFileName, moved);
}

void CKRVHistoryStats::Claim(const QString &bareName, const QString &key)
{
    if (bareName == key || !m_files.contains(bareName))
        return;
    const PerFile bare = m_files.take(bareName);
    // An entry made here has added false, so it takes the bare name's outage.
    PerFile &target = m_files[key];
    Merge(target, bare);
    if (!target.added)
        target.outage = bare.outage;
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
    // Newest first: a day summed under its first hour is in the window
    // while that hour is; the hourly reload splits the oldest day into its
    // hours before that hour leaves.
    const std::vector<Bucket> &hours = found->hours;
    for (std::size_t i = hours.size(); i-- > 0;) {
        const Bucket &bucket = hours[i];
        // Buckets stamped ahead of the clock are skipped, not counted.
        if (bucket.hour > nowHour)
            continue;
        // Breaking is valid because every earlier bucket is older still.
        if (bucket.hour <= nowHour - kHours30d)
            break;
        month.checks += bucket.counts.checks;
        month.failures += bucket.counts.failures;
        month.planned += bucket.counts.planned;
        month.okMs += bucket.counts.okMs;
        if (bucket.hour > nowHour - 24) {
            day.checks += bucket.counts.checks;
            day.failures += bucket.counts.failures;
            day.planned += bucket.counts.planned;
            day.okMs += bucket.counts.okMs;
        }
    }
    // Planned failures (inside a maintenance window) do not count against
    // the uptime, as in the report.
    auto uptime = [](const Counts &c) {
        // With 100 checks, 5 failures and 2 planned, 97 count as up, giving 97 percent.
        return c.checks == 0 ? -1.0 : 100.0 * double(c.checks - (c.failures - c.planned)) / double(c.checks);
    };
    out.uptime24h = uptime(day);
    out.uptime30d = uptime(month);
    // The mean covers successes only: 4500 ms over 9 of them gives 500; with none it stays -1.
    if (day.checks > day.failures)
        out.avgMs24h = double(day.okMs) / double(day.checks - day.failures);
    return out;
}
