#pragma once

#include <QString>

#include <stdexcept>

// A file that could not be opened or created. Raised by the record file
// operations; commands catch it at their boundary and show Message().
class CKRVFileException : public std::runtime_error {
public:
    CKRVFileException(const QString &path, const QString &cause);

    const QString &Path() const { return m_path; }
    const QString &Cause() const { return m_cause; }
    // "Cannot open <path>: <cause>" for a message box or stderr.
    QString Message() const;

private:
    QString m_path;
    QString m_cause;
};
