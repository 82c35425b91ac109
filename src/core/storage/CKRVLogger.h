#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

enum { LOG_INFO = 0, LOG_ERROR = 1, LOG_NOTICE = 2 };

// The one entry point of every log line (probe lines, automatic-lock notices,
// mail problems). Callable from any thread. Appends the line to the log file
// when logToFile is on, then emits lineLogged; the window's log pane and the
// headless monitor listen to it (connect queued to get it on your thread).
class CKRVLogger : public QObject {
    Q_OBJECT
public:
    static CKRVLogger &Instance();

    // Logs one line now, stamped with the current local time. A text of
    // several lines is joined into one.
    static void Log(const QString &text, int kind);
    // The text with every line break (and the blanks around it) as one space.
    static QString OneLine(const QString &text);

    // "%4d-%02d-%2d %02d:%02d:%02d": the day is padded with a space.
    static QString Stamp(const QDateTime &localTime);

signals:
    void lineLogged(const QDateTime &when, const QString &text, int kind);
    // The log file could not be opened or written; the line still reached
    // lineLogged. Emitted for every failed append.
    void fileAppendFailed(const QString &path, const QString &reason);

private:
    CKRVLogger() = default;
    void AppendToFile(const QDateTime &when, const QString &text);
};
