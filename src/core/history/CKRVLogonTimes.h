#pragma once

#include <QByteArray>

#include <utility>
#include <vector>

// The successful log-on times of one database over some stretch, kept as a
// count per whole millisecond: exact, and small, since a day of 5-minute
// checks has at most 288 distinct times. The history keeps one per database
// and day, so that the report's percentile never reads single checks.
class CKRVLogonTimes {
public:
    void Add(qint32 ms, qint64 count = 1);
    void Merge(const CKRVLogonTimes &other);
    bool IsEmpty() const { return m_counts.empty(); }
    qint64 Count() const;
    // Nearest rank: the smallest time that at least `percent` of the log-ons
    // did not exceed; 0 when there is none.
    qint32 Percentile(double percent) const;

    // Pairs of varints, time (as the step from the previous one) and count.
    QByteArray Encode() const;
    // False, and nothing read, for a blob that is not one Encode() made.
    static bool Decode(const QByteArray &blob, CKRVLogonTimes &out);

    // More log-ons than one blob can truthfully hold (a check every
    // millisecond for thirty years).
    static constexpr quint64 kMaxCount = 1'000'000'000'000;

private:
    std::vector<std::pair<qint32, qint64>> m_counts; // ascending by time
};
