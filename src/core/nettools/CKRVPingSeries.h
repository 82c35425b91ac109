#pragma once

#include "PingOnce.h"

#include <QList>
#include <QString>

// One row of the ping result list.
struct tagPINGROW {
    QString hostName;
    QString ipAddress;
    QString rtt;
    QString summary;
};

// The rows and running statistics of one ping series, without widgets. Times
// below 10 ms count as 10 ms; the minimum only drops below its start value
// when a reply is faster than it.
class CKRVPingSeries {
public:
    // A new series: no rows, statistics at their starting values.
    void Start();
    // Adds the row of one finished request. replyName is the reverse lookup
    // of the replying address (empty when it failed). Returns false when the
    // series must end (any failure other than a time-out).
    bool Add(const PingResult &result, const QString &pingHost, const QString &replyName = QString());
    // Drops the rows; the statistics go on.
    void Clear();

    const QList<tagPINGROW> &Rows() const { return m_rows; }
    // All rows, cells joined by "\t| ", each row ended by "\r\n".
    QString CopyText() const;
    QString Summary() const;
    static QString RttText(int ms);

    int SentCount() const { return m_sentCount; }
    int MinRtt() const { return int(m_minRtt); }
    int MaxRtt() const { return int(m_maxRtt); }
    int TotalRtt() const { return int(m_totalRtt); }
    int TimeoutCount() const { return m_timeoutCount; }
    int ReplyCount() const { return m_replyCount; }

private:
    QList<tagPINGROW> m_rows;
    int m_sentCount = 0;
    unsigned m_minRtt = 999;
    unsigned m_maxRtt = 10;
    unsigned m_totalRtt = 0;
    int m_timeoutCount = 0;
    int m_replyCount = 0;
};
