#pragma once

#include <QString>

#include <memory>

class QLockFile;

// Marks the .dvx folder as watched by one monitor (the window or
// "dorvexctl monitor"): two monitors on one folder would check, mail and
// log everything twice. The lock file lives in the folder, so monitors of
// other users see it too; where the folder takes no new file, it lives in the
// user's runtime folder instead. A monitor that died leaves a lock that the
// next one takes over.
class CKRVFolderLock {
public:
    explicit CKRVFolderLock(const QString &folder);
    ~CKRVFolderLock();
    CKRVFolderLock(const CKRVFolderLock &) = delete;
    CKRVFolderLock &operator=(const CKRVFolderLock &) = delete;

    // True when this process now holds the folder (or already held it).
    bool TryLock();
    // After a failed TryLock: true when another monitor holds the folder,
    // false when the lock file could not be made (Problem() says why).
    bool HeldByOther() const;
    // Who holds the folder: "process 1234 (dorvexctl) on host".
    QString Holder() const;
    QString Problem() const { return m_problem; }
    // The path of the lock file in use.
    QString FilePath() const;

private:
    QString m_folder;
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
    QString m_problem;
};
