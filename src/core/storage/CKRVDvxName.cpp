#include "CKRVDvxName.h"

#include <QFile>
#include <QRegularExpression>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

const QString kSuffix = QStringLiteral(".dvx");
// A record is rewritten through a temporary file named after it with this
// ending (QSaveFile's): the name must leave room for it, or every later
// change of the record would fail.
const QString kTemporarySuffix = QStringLiteral(".XXXXXX");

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

// Windows opens the device, not a file, for these names with any extension
// and with blanks before it: "CON.dvx" and "com1 .x.dvx" are devices there.
// The length of the device name that starts description, or 0.
qsizetype ReservedLength(const QString &description)
{
    static const QRegularExpression device(
        QStringLiteral("^(CON|PRN|AUX|NUL|COM[0-9\u00B9\u00B2\u00B3]|LPT[0-9\u00B9\u00B2\u00B3])\\s*(\\.|$)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = device.match(description);
    return match.hasMatch() ? match.capturedLength(1) : 0;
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

// The longest description in bytes: its file name and the temporary file's
// ending fit the folder's longest name.
qsizetype MaxDescriptionBytes(const QString &folder)
{
    return NameMax(folder) - kSuffix.size() - kTemporarySuffix.size();
}

qsizetype Bytes(const QString &description)
{
    return QFile::encodeName(description).size();
}

void ChopCharacter(QString &text)
{
    text.chop(text.size() >= 2 && text.back().isLowSurrogate() && text.at(text.size() - 2).isHighSurrogate()
                  ? 2
                  : 1);
}

// A character the file name cannot hold as it is: a lone half of a
// surrogate pair would come back from the file system as another character.
bool IsUnpaired(const QString &text, qsizetype i)
{
    const QChar c = text.at(i);
    if (c.isHighSurrogate())
        return i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate();
    if (c.isLowSurrogate())
        return i == 0 || !text.at(i - 1).isHighSurrogate();
    return false;
}

} // namespace

QString CKRVDvxName::Problem(const QString &description, const QString &folder)
{
    if (description.isEmpty())
        return QStringLiteral("The description is empty.");
    for (qsizetype i = 0; i < description.size(); ++i) {
        const QChar c = description.at(i);
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("The description contains a control character.");
        if (IsRefused(c))
            return QStringLiteral("The description \"%1\" contains '%2', which a file name cannot hold.")
                .arg(description, c);
        if (IsUnpaired(description, i))
            return QStringLiteral("The description contains a broken character, which a file name cannot "
                                  "hold.");
    }
    if (description.endsWith(kSuffix, Qt::CaseInsensitive))
        return QStringLiteral("The description \"%1\" ends in \".dvx\": its file would be listed under "
                              "another name.")
            .arg(description);
    if (IsEdge(description.front()) || IsEdge(description.back()))
        return QStringLiteral("The description \"%1\" begins or ends with a blank or a dot.")
            .arg(description);
    if (ReservedLength(description) > 0)
        return QStringLiteral("The description \"%1\" is a device name that Windows reserves.")
            .arg(description);
    const qsizetype max = MaxDescriptionBytes(folder);
    if (Bytes(description) > max)
        return QStringLiteral("The description is too long: it may have at most %1 bytes here.").arg(max);
    return QString();
}

QString CKRVDvxName::MadeSafe(const QString &text, const QString &folder)
{
    QString safe = text;
    for (qsizetype i = 0; i < safe.size(); ++i) {
        if (IsRefused(safe.at(i)) || IsUnpaired(safe, i))
            safe[i] = QLatin1Char('_');
    }
    // Right after the device name, so that the part before the first dot is
    // no longer one; '_' at the end would leave "com1.x_" a device.
    if (const qsizetype device = ReservedLength(safe); device > 0)
        safe.insert(device, QLatin1Char('_'));
    const qsizetype max = MaxDescriptionBytes(folder);
    while (Bytes(safe) > max)
        ChopCharacter(safe);
    // After the cut, which may leave a new ending.
    if (safe.endsWith(kSuffix, Qt::CaseInsensitive))
        safe[safe.size() - kSuffix.size()] = QLatin1Char('_');
    for (qsizetype i = 0; i < safe.size() && IsEdge(safe.at(i)); ++i)
        safe[i] = QLatin1Char('_');
    for (qsizetype i = safe.size() - 1; i >= 0 && IsEdge(safe.at(i)); --i)
        safe[i] = QLatin1Char('_');
    if (safe.isEmpty())
        safe = QStringLiteral("_");
    return safe;
}

QString CKRVDvxName::Numbered(const QString &description, int number, const QString &folder)
{
    const QString digits = QString::number(number);
    const qsizetype max = MaxDescriptionBytes(folder);
    QString base = description;
    while (!base.isEmpty() && Bytes(base + digits) > max)
        ChopCharacter(base);
    return base + digits;
}
