#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

class QFileSystemWatcher;

// Notices the .dvx files another program adds, removes or changes in the
// folder: the system's change notice where there is one, and a rescan at a
// fixed period for what it misses (network shares, a file rewritten in
// place). A change is reported once the folder has been quiet for a moment,
// so a tool writing many files causes one rescan.
//
// A folder that is gone or cannot be read is reported as such, never as
// every file removed: whoever listens keeps what it has until the folder is
// back.
class CKRVFolderWatch : public QObject {
    Q_OBJECT
public:
    // What one look at the folder found, against the look before.
    struct Changes {
        QStringList added;   // paths
        QStringList removed; // paths
        QStringList changed; // paths whose size, time or file changed
        bool IsEmpty() const { return added.isEmpty() && removed.isEmpty() && changed.isEmpty(); }
    };

    explicit CKRVFolderWatch(QObject *parent = nullptr);
    ~CKRVFolderWatch() override;

    // Starts watching folder. known: the files already taken up (their
    // present state becomes the starting point). rescanMs: the fallback
    // period.
    void Start(const QString &folder, int rescanMs = 5000);
    void Stop();
    const QString &Folder() const { return m_folder; }

    // Looks at the folder now. Emits changed() when something changed and
    // folderProblemChanged() when it became unreadable or readable again.
    void Rescan();
    // Forgets what it knows of path, so that the next look reports it as
    // changed (or added): after the owner wrote the file itself and wants
    // its own view confirmed, or refused a change it will see again.
    void Forget(const QString &path) { m_stamps.remove(path); }
    // The problem the folder has now, or empty.
    const QString &Problem() const { return m_problem; }

signals:
    void changed(const CKRVFolderWatch::Changes &changes);
    // Empty text: the folder is readable again.
    void folderProblemChanged(const QString &problem);

private:
    struct Stamp {
        qint64 size = -1;
        qint64 modifiedMs = 0;
        qint64 statusChangedMs = 0;
        bool operator==(const Stamp &other) const = default;
    };
    static Stamp StampOf(const QString &path);
    void SetProblem(const QString &problem);
    void WatchFolder();

    QString m_folder;
    QHash<QString, Stamp> m_stamps;
    QFileSystemWatcher *m_watcher = nullptr;
    QTimer m_quiet;  // the moment of quiet after a change notice
    QTimer m_rescan; // the fallback period
    QString m_problem;
};
