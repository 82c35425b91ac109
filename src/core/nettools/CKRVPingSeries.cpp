#include "CKRVPingSeries.h"

#include <algorithm>

namespace {

QString DottedAddress(quint32 address)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg((address >> 16) & 0xff)
        .arg((address >> 8) & 0xff)
        .arg(address & 0xff);
}

} // namespace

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
        const unsigned t = unsigned(std::max(result.rttMs, 0));
        if (t < m_minRtt)
            m_minRtt = std::max(t, 10u);
        m_maxRtt = std::max(m_maxRtt, t);
        ++m_replyCount;
        m_totalRtt += std::max(t, 10u);
        if (!replyName.isEmpty())
            row.hostName = replyName;
        row.ipAddress = DottedAddress(result.replyAddress.toIPv4Address());
        row.rtt = RttText(result.rttMs);
        row.summary = Summary();
        m_rows.append(row);
        return true;
    }
    case PingResult::TimedOut:
        ++m_timeoutCount;
        row.ipAddress = DottedAddress(0);
        row.rtt = QStringLiteral("timeout");
        row.summary = Summary();
        m_rows.append(row);
        return true;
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
    const unsigned average = m_replyCount > 0 ? m_totalRtt / unsigned(m_replyCount) : 0;
    return QStringLiteral("Min: %1ms; Max: %2ms; Avg: %3ms, Timeout: %4")
        .arg(m_minRtt)
        .arg(m_maxRtt)
        .arg(average)
        .arg(m_timeoutCount);
}

QString CKRVPingSeries::RttText(int ms)
{
    return ms < 10 ? QStringLiteral("<10 ms") : QStringLiteral("%1 ms").arg(ms);
}
