/*
 * Holds the unfinished tail of a block in m_pending until a later block brings its line feed;
 * Finish hands out what remains.
 */
#include "CKRVLineSplitter.h"

QList<QByteArray> CKRVLineSplitter::Feed(const QByteArray &block)
{
    QList<QByteArray> lines;
    qsizetype from = 0;
    for (qsizetype feed = block.indexOf('\n'); feed >= 0; feed = block.indexOf('\n', from)) {
        // The pending tail belongs only to the first line a block completes, so it is cleared at
        // once.
        QByteArray line = m_pending + block.mid(from, feed - from);
        m_pending.clear();
        if (line.endsWith('\r'))
            line.chop(1);
        lines.append(line);
        from = feed + 1;
    }
    m_pending += block.mid(from);
    return lines;
}

QByteArray CKRVLineSplitter::Finish()
{
    QByteArray rest;
    rest.swap(m_pending);
    return rest;
}
