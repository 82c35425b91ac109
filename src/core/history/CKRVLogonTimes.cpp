/*
 * Keeps counts of log-on times in whole milliseconds as a vector of time and count pairs, sorted
 * by time with no time twice, and derives totals and nearest-rank percentiles from it. Add and
 * Merge keep that order so Percentile can walk the pairs once. Encode writes each pair as two
 * LEB128-style varints, the time as a step from the previous one. Decode checks a blob against the
 * same rules before it replaces anything.
 */
#include "CKRVLogonTimes.h"

#include <algorithm>
#include <cmath>

namespace {

// Seven bits per byte, low bits first, with the high bit set on every byte but the last; 300
// becomes 0xAC 0x02.
void PutVarint(QByteArray &out, quint64 value)
{
    while (value >= 0x80) {
        out.append(char((value & 0x7f) | 0x80));
        value >>= 7;
    }
    out.append(char(value));
}

bool GetVarint(const QByteArray &in, qsizetype &at, quint64 &value)
{
    value = 0;
    // Reads ten bytes at most. It fails when the blob ends while a byte still has its high bit
    // set, or when the tenth byte also has it.
    for (int shift = 0; shift < 64 && at < in.size(); shift += 7) {
        const auto byte = quint8(in.at(at++));
        value |= quint64(byte & 0x7f) << shift;
        if (!(byte & 0x80))
            return true;
    }
    return false;
}

} // namespace

void CKRVLogonTimes::Add(qint32 ms, qint64 count)
{
    if (count <= 0)
        return;
    // A negative time is counted as 0.
    ms = std::max(ms, 0);
    // lower_bound finds the first pair not below ms, so the insert keeps the vector ascending and
    // an equal time is summed instead of added again.
    const auto at = std::lower_bound(m_counts.begin(), m_counts.end(), ms,
                                     [](const auto &entry, qint32 time) { return entry.first < time; });
    if (at != m_counts.end() && at->first == ms)
        at->second += count;
    else
        m_counts.insert(at, {ms, count});
}

void CKRVLogonTimes::Merge(const CKRVLogonTimes &other)
{
    if (other.m_counts.empty())
        return;
    std::vector<std::pair<qint32, qint64>> merged;
    merged.reserve(m_counts.size() + other.m_counts.size());
    auto a = m_counts.cbegin();
    auto b = other.m_counts.cbegin();
    // Merges two ascending runs. A time found in both becomes one pair with the counts summed, so
    // the result stays ascending with no duplicates.
    while (a != m_counts.cend() || b != other.m_counts.cend()) {
        if (b == other.m_counts.cend() || (a != m_counts.cend() && a->first < b->first)) {
            merged.push_back(*a++);
        } else if (a == m_counts.cend() || b->first < a->first) {
            merged.push_back(*b++);
        } else {
            merged.emplace_back(a->first, a->second + b->second);
            ++a;
            ++b;
        }
    }
    m_counts.swap(merged);
}

qint64 CKRVLogonTimes::Count() const
{
    qint64 total = 0;
    for (const auto &entry : m_counts)
        total += entry.second;
    return total;
}

qint32 CKRVLogonTimes::Percentile(double percent) const
{
    const qint64 total = Count();
    if (total == 0)
        return 0;
    // For 95 percent of 4 log-ons at 100 ms (3) and 200 ms (1), the rank is ceil(3.8) = 4; the
    // walk passes 3 at 100 and reaches 4 at 200, which it returns.
    const qint64 rank = std::max<qint64>(1, qint64(std::ceil(percent / 100.0 * double(total))));
    qint64 seen = 0;
    for (const auto &entry : m_counts) {
        seen += entry.second;
        if (seen >= rank)
            return entry.first;
    }
    // Reached only when the percent asks for more than the total, past 100.
    return m_counts.back().first;
}

QByteArray CKRVLogonTimes::Encode() const
{
    QByteArray out;
    out.reserve(qsizetype(m_counts.size()) * 3);
    qint32 previous = 0;
    for (const auto &entry : m_counts) {
        // Entries ascend from 0, so each step is non-negative; times 100 and 130 with counts 2 and
        // 1 give the bytes 100, 2, 30, 1.
        PutVarint(out, quint64(entry.first - previous));
        PutVarint(out, quint64(entry.second));
        previous = entry.first;
    }
    return out;
}

bool CKRVLogonTimes::Decode(const QByteArray &blob, CKRVLogonTimes &out)
{
    // Every pair takes two bytes at least, so the blob's size bounds the
    // number of entries before anything is allocated.
    std::vector<std::pair<qint32, qint64>> counts;
    counts.reserve(size_t(blob.size() / 2));
    qsizetype at = 0;
    quint64 time = 0;
    quint64 total = 0;
    while (at < blob.size()) {
        quint64 step = 0;
        quint64 count = 0;
        if (!GetVarint(blob, at, step) || !GetVarint(blob, at, count))
            return false;
        // Times ascend strictly after the first and stay within a qint32;
        // every stored time was counted at least once, and all of them
        // together no more often than sums of many days can hold.
        if ((!counts.empty() && step == 0) || step > quint64(INT32_MAX) || count == 0 || count > kMaxCount)
            return false;
        time += step;
        total += count;
        if (time > quint64(INT32_MAX) || total > kMaxCount)
            return false;
        counts.emplace_back(qint32(time), qint64(count));
    }
    // out changes only here, after the whole blob passed, so a failed Decode leaves it as it was.
    out.m_counts.swap(counts);
    return true;
}
