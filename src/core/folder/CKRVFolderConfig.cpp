/*
 * Reads and writes one JSON object kept at .dorvex/folder.json under a folder. Load always starts
 * from an empty object and treats a missing file as success, but marks any other failure as
 * unreadable. Save then refuses to write, so a damaged or foreign file is never replaced by an
 * empty one. Callers edit Root() between a Load and a Save, so keys they do not touch are written
 * back as they were read.
 */
#include "CKRVFolderConfig.h"

#include "core/storage/CKRVSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

namespace {
// Far beyond what channels and labels of a folder take; a larger file is not
// ours.
constexpr qint64 kMaxBytes = 4 * 1024 * 1024;
} // namespace

CKRVFolderConfig::CKRVFolderConfig(const QString &folder) : m_path(PathFor(folder)) {}

QString CKRVFolderConfig::PathFor(const QString &folder)
{
    return QDir(folder).absoluteFilePath(QStringLiteral(".dorvex/folder.json"));
}

bool CKRVFolderConfig::Load(QString *error)
{
    // Both are reset, so a failed earlier Load does not carry over and a file that has since been
    // repaired can be saved again.
    m_root = QJsonObject();
    m_unreadable = false;
    QFile file(m_path);
    // A missing file leaves m_unreadable false, so Save may create it.
    if (!file.exists())
        return true;
    auto fail = [&](const QString &why) {
        m_unreadable = true;
        if (error != nullptr)
            *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(m_path), why);
        return false;
    };
    // Checked before opening, so a directory or an oversized file is refused without being read.
    if (!QFileInfo(m_path).isFile() || QFileInfo(m_path).size() > kMaxBytes)
        return fail(QStringLiteral("not a folder settings file"));
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    QJsonParseError parseError{};
    // At most kMaxBytes are read, so a file that grew after the size check most likely fails to
    // parse rather than being taken in part.
    const QJsonDocument document = QJsonDocument::fromJson(file.read(kMaxBytes), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return fail(parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                 : QStringLiteral("not a JSON object"));
    m_root = document.object();
    return true;
}

bool CKRVFolderConfig::Save(QString *error) const
{
    auto fail = [&](const QString &why) {
        if (error != nullptr)
            *error = QStringLiteral("%1 could not be written: %2").arg(QDir::toNativeSeparators(m_path), why);
        return false;
    };
    if (m_unreadable)
        return fail(QStringLiteral("it could not be read, and writing it would lose what it holds"));
    const QString dir = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(dir))
        return fail(QStringLiteral("the folder %1 could not be made").arg(QDir::toNativeSeparators(dir)));
    // Narrowed on every save, also when the subfolder already existed; the result is not checked.
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    // Before the first byte of a secret is in it.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(m_root).toJson(QJsonDocument::Indented));
    // The file is only replaced at commit, so a failed write leaves the previous file in place.
    if (!file.commit())
        return fail(file.errorString());
    CKRVSettings::KeepOwnerOnly(m_path);
    return true;
}
