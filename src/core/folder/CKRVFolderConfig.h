#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

// The file of settings that belong to a .dvx folder rather than to a user:
// .dorvex/folder.json beside the .dvx files, so that the window and every
// headless monitor of the folder share them. The file is one JSON object;
// keys this version does not know are kept as they were, so an older
// monitor never drops what a newer one stored. It is written atomically,
// readable by its owner only (0600, in a 0700 subfolder), because it holds
// cloaked secrets.
class CKRVFolderConfig {
public:
    explicit CKRVFolderConfig(const QString &folder);

    // The path of the file for folder.
    static QString PathFor(const QString &folder);

    // Reads the file; a missing file is an empty object. False, and error
    // set, when it exists but cannot be read or is not a JSON object (the
    // object then stays empty, and Save refuses to overwrite the file).
    bool Load(QString *error = nullptr);
    // Writes the object; false and error set when it could not.
    bool Save(QString *error = nullptr) const;

    const QJsonObject &Root() const { return m_root; }
    QJsonObject &Root() { return m_root; }
    const QString &Path() const { return m_path; }

private:
    QString m_path;
    QJsonObject m_root;
    bool m_unreadable = false;
};
