/*
 * Turns the results of single ping requests into list rows and keeps running counts, minimum,
 * maximum and total, so that each row's summary shows the series up to that request.
 */
#include "CKRVPingSeries.h"

#include <algorithm>

void CKRVPingSeries::Start()
{
    *this = CKRVPingSeries();
}

bool CKRVPingSeries::Add(const PingResult &result, const QString &pingHost, const QString &replyName)
{
    tagPINGROW row;
    row.hostName = pingHost;
    ++m_sentCount;
    switch (result.status) {
    case PingResult::Replied: {
        // A negative round trip counts as 0; the first reply sets the minimum outright, since
        // m_minUs starts at 0.
        const qint64 us = std::max<qint64>(result.rttUs, 0);
        m_minUs = m_replyCount == 0 ? us : std::min(m_minUs, us);
        m_maxUs = std::max(m_maxUs, us);
        m_totalUs += us;
        ++m_replyCount;
        if (!replyName.isEmpty())
            row.hostName = replyName;
        row.ipAddress = result.replyAddress.toString();
        row.rtt = RttText(us);
        row.summary = Summary();
        m_rows.append(row);
        return true;
    }
    case PingResult::TimedOut:
        ++m_timeoutCount;
        row.ipAddress = QStringLiteral("0.0.0.0");
        row.rtt = QStringLiteral("timeout");
        row.summary = Summary();
        m_rows.append(row);
        return true;
    // A failure counts as sent but changes no other figure, and ends the series.
    case PingResult::Failed:
        break;
    }
    row.ipAddress = QStringLiteral("Unknown host");
    row.rtt = QStringLiteral("???");
    // The list has no summary for a failure; the reason takes its place.
    row.summary = result.errorText;
    m_rows.append(row);
    return false;
}

void CKRVPingSeries::Clear()
{
    m_rows.clear();
}

QString CKRVPingSeries::CopyText() const
{
    QString text;
    for (const tagPINGROW &row : m_rows) {
        text += QStringList{row.hostName, row.ipAddress, row.rtt, row.summary}.join(QStringLiteral("\t| "));
        text += QStringLiteral("\r\n");
    }
    return text;
}

QString CKRVPingSeries::Summary() const
{
    QString timeouts = QStringLiteral("Timeout: %1").arg(m_timeoutCount);
    if (m_replyCount == 0)
        return timeouts;
    return QStringLiteral("Min: %1; Max: %2; Avg: %3, %4")
        .arg(RttText(m_minUs), RttText(m_maxUs), RttText(m_totalUs / m_replyCount), timeouts);
}

QString CKRVPingSeries::RttText(qint64 us)
{
    // Below 10000 us two decimals are shown (1234 us gives "1.23 ms"); from there whole
    // milliseconds, cut off, so 15999 us gives "15 ms".
    if (us < 10000)
        return QStringLiteral("%1 ms").arg(double(us) / 1000.0, 0, 'f', 2);
    return QStringLiteral("%1 ms").arg(us / 1000);
}
