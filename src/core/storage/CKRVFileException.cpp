#include "CKRVFileException.h"

#include <QDir>

CKRVFileException::CKRVFileException(const QString &path, const QString &cause)
    : std::runtime_error(QStringLiteral("%1: %2").arg(path, cause).toStdString()), m_path(path),
      m_cause(cause)
{
}

QString CKRVFileException::Message() const
{
    return QStringLiteral("Cannot open %1: %2").arg(QDir::toNativeSeparators(m_path), m_cause);
}
