#pragma once

#include <QByteArray>
#include <QList>

// Cuts a child's output, arriving in blocks of any size, into lines: a line
// feed ends a line, a carriage return right before it is dropped, and a line
// split across blocks comes out whole.
class CKRVLineSplitter {
public:
    // The lines that block completes.
    QList<QByteArray> Feed(const QByteArray &block);
    // The text after the last line feed (empty if none); the splitter is
    // empty afterwards.
    QByteArray Finish();

private:
    QByteArray m_pending;
};
