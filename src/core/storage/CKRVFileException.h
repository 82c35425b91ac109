#pragma once

#include <QString>

#include <stdexcept>

// A file that could not be opened, read or written. Raised by the record file
// operations; commands catch it at their boundary and show Message().
class CKRVFileException : public std::runtime_error {
public:
    // What was being done to the file when it failed; it opens the message.
    enum class Action { Open, Read, Write };

    CKRVFileException(const QString &path, const QString &cause, Action action = Action::Open);

    const QString &Path() const { return m_path; }
    const QString &Cause() const { return m_cause; }
    Action What() const { return m_action; }
    // "Cannot open <path>: <cause>" ("Cannot read", "Cannot write") for a
    // message box or stderr.
    QString Message() const;

private:
    QString m_path;
    QString m_cause;
    Action m_action;
};
