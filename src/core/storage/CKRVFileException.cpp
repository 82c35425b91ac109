/*
 * Builds the exception's what() text as "path: cause" and turns the stored action into the verb
 * that opens the readable message.
 */
#include "CKRVFileException.h"

#include <QDir>

CKRVFileException::CKRVFileException(const QString &path, const QString &cause, Action action)
    : std::runtime_error(QStringLiteral("%1: %2").arg(path, cause).toStdString()), m_path(path),
      m_cause(cause), m_action(action)
{
}

QString CKRVFileException::Message() const
{
    // Open is the fallback, so any action other than Read or Write reads as opening.
    QString verb = QStringLiteral("open");
    if (m_action == Action::Read)
        verb = QStringLiteral("read");
    else if (m_action == Action::Write)
        verb = QStringLiteral("write");
    return QStringLiteral("Cannot %1 %2: %3").arg(verb, QDir::toNativeSeparators(m_path), m_cause);
}
