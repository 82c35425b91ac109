#include "CKRVDvxName.h"

#include <QFile>
#include <QRegularExpression>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

const QString kSuffix = QStringLiteral(".dvx");

// Characters that would put the file elsewhere or that the other platform's
// file system refuses; a file copied between the two keeps working.
#ifdef Q_OS_WIN
const QString kRefused = QStringLiteral("/\\:*?\"<>|");
#else
const QString kRefused = QStringLiteral("/\\:");
#endif

bool IsRefused(QChar c)
{
    return kRefused.contains(c) || c.category() == QChar::Other_Control;
}

bool IsEdge(QChar c)
{
    return c.isSpace() || c == QLatin1Char('.');
}

// Windows opens the device, not a file, for these names with any extension:
// "CON.dvx" is the console there.
bool IsReserved(const QString &description)
{
    static const QRegularExpression device(QStringLiteral("^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])$"),
                                           QRegularExpression::CaseInsensitiveOption);
    return device.match(description.section(QLatin1Char('.'), 0, 0).trimmed()).hasMatch();
}

qsizetype NameMax(const QString &folder)
{
#ifdef Q_OS_UNIX
    if (!folder.isEmpty()) {
        const long max = pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
        if (max > 0)
            return max;
    }
#else
    Q_UNUSED(folder);
#endif
    return 255;
}

qsizetype FileNameBytes(const QString &description)
{
    return QFile::encodeName(description + kSuffix).size();
}

} // namespace

QString CKRVDvxName::Problem(const QString &description, const QString &folder)
{
    if (description.isEmpty())
        return QStringLiteral("The description is empty.");
    for (const QChar c : description) {
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("The description contains a control character.");
        if (IsRefused(c))
            return QStringLiteral("The description \"%1\" contains '%2', which a file name cannot hold.")
                .arg(description, c);
    }
    if (description.endsWith(kSuffix, Qt::CaseInsensitive))
        return QStringLiteral("The description \"%1\" ends in \".dvx\": its file would be listed under "
                              "another name.")
            .arg(description);
    if (IsEdge(description.front()) || IsEdge(description.back()))
        return QStringLiteral("The description \"%1\" begins or ends with a blank or a dot.")
            .arg(description);
    if (IsReserved(description))
        return QStringLiteral("The description \"%1\" is a device name that Windows reserves.")
            .arg(description);
    const qsizetype max = NameMax(folder);
    if (FileNameBytes(description) > max)
        return QStringLiteral("The description is too long: its file name may have at most %1 bytes.")
            .arg(max);
    return QString();
}

QString CKRVDvxName::MadeSafe(const QString &text, const QString &folder)
{
    QString safe = text;
    for (QChar &c : safe) {
        if (IsRefused(c))
            c = QLatin1Char('_');
    }
    const qsizetype max = NameMax(folder);
    while (FileNameBytes(safe) > max)
        safe.chop(safe.back().isLowSurrogate() ? 2 : 1);
    if (safe.endsWith(kSuffix, Qt::CaseInsensitive))
        safe[safe.size() - kSuffix.size()] = QLatin1Char('_');
    for (qsizetype i = 0; i < safe.size() && IsEdge(safe.at(i)); ++i)
        safe[i] = QLatin1Char('_');
    for (qsizetype i = safe.size() - 1; i >= 0 && IsEdge(safe.at(i)); --i)
        safe[i] = QLatin1Char('_');
    if (safe.isEmpty())
        safe = QStringLiteral("_");
    if (IsReserved(safe))
        safe += QLatin1Char('_');
    return safe;
}
