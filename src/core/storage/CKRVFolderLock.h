#pragma once

#include <QString>

#include <memory>

class QLockFile;

// Marks the .dvx folder as watched by one monitor (the window or
// "dorvexctl monitor"): two monitors on one folder would check, mail and
// log everything twice. The lock file lives in the folder, so monitors of
// other users see it too; where the folder takes no new file, it lives in the
// user's runtime folder instead. A monitor that died on this machine leaves a
// lock that the next one takes over, whoever made it.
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
    // Who holds the folder and whether it still runs: "process 1234
    // (dorvexctl) on host, still running"; for a holder that is gone but whose
    // lock could not be taken over, why not.
    QString Holder() const;
    QString Problem() const { return m_problem; }
    // The path of the lock file in use.
    QString FilePath() const;

private:
    // Removes the lock file of a holder that no longer runs on this machine,
    // which QLockFile leaves alone when another user made it. True when it
    // is gone; else m_takeOverProblem may say why.
    bool RemoveDeadHolder();

    QString m_folder;
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
    QString m_problem;
    QString m_takeOverProblem;
};
