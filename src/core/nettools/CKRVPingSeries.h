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

// The rows and running statistics of one ping series, without widgets.
// Times are kept in microseconds and shown with two decimals below 10 ms, so
// that a LAN's fractions of a millisecond are seen as they are; minimum,
// maximum and average are shown only once something answered.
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
    // "0.05 ms", "9.99 ms", "10 ms", "1200 ms".
    static QString RttText(qint64 us);

    int SentCount() const { return m_sentCount; }
    int TimeoutCount() const { return m_timeoutCount; }
    int ReplyCount() const { return m_replyCount; }

private:
    QList<tagPINGROW> m_rows;
    int m_sentCount = 0;
    qint64 m_minUs = 0;
    qint64 m_maxUs = 0;
    qint64 m_totalUs = 0;
    int m_timeoutCount = 0;
    int m_replyCount = 0;
};
