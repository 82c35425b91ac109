#pragma once

#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

class CKRVColumnManager;
class CKRVDvxArray;
class CKRVFolderLock;
class CKRVFolderWatch;
class CKRVHistory;
class CKRVMetrics;
class CKRVScheduler;
struct ProbeResult;
struct tagDVXARRAY;

// The one document of the run: owns the monitor list, the view's column
// manager (visible columns, loaded when the document is built) and the
// scheduler with its probe slots, and the check history and metrics that
// every result taken over feeds. No widgets; the window and the headless
// monitor both build one.
//
// The outages outlive a restart: every check's alert state goes to the
// history, and each entry the list loads goes on with the outage the history
// holds open for it (or, when the history's file has not been read yet, as
// soon as it has, for the entries not checked meanwhile). A database that is
// disabled has its open outage ended, without a recovery.
//
// It also owns the monitor's life, the same for the window and
// "dorvexctl monitor": the folder lock (ClaimFolder), the folder load with
// the watch on the folder and the check timer (Open), and the stop (Stop).
// And it does every operation on a stored database (rename, delete, toggle,
// a record added or edited), so that file, list, history and metrics stay
// together; the front ends show the result. Each operation returns an empty
// text on success, or the message to show; the list's changes are
// announced by entryAdded, entryChanged and entryRemoved, whoever caused
// them (an operation, or another program changing the folder).
//
// One file, one row: no operation binds a second entry to a file an entry
// already has, and none writes or deletes a file that no longer holds the
// entry's connect identifier (another program replaced it meanwhile).
class CDorvexDoc : public QObject {
    Q_OBJECT
public:
    explicit CDorvexDoc(QObject *parent = nullptr);
    ~CDorvexDoc() override;

    CKRVDvxArray &MonitorList() { return *m_list; }
    CKRVColumnManager &ColumnManager() { return *m_columns; }
    CKRVScheduler &Scheduler() { return *m_scheduler; }
    CKRVHistory &History() { return *m_history; }

    // Loads the folder into the monitor list (CKRVDvxArray::LoadFolder) and
    // gives every entry appended its open outage from the history. Returns
    // the appended entries in order, as they are now in the list.
    QList<tagDVXARRAY> LoadFolder(const QString &folder, bool addOnly, QStringList *unreadable = nullptr);

    // The key the history keeps an entry's checks under: the absolute path
    // of the file the entry was read from (the description's file name for
    // an entry without one).
    static QString HistoryKey(const tagDVXARRAY &entry);

    // Serves the monitor's metrics on address (see CKRVMetrics::Listen);
    // empty address: none. False and error set when it cannot listen.
    bool StartMetrics(const QString &address, QString *error);
    // Null until StartMetrics() succeeded.
    CKRVMetrics *Metrics() { return m_metrics.get(); }

    // ---- the monitor's life ----

    enum class Claim {
        Claimed,     // this process monitors the folder
        HeldByOther, // another monitor does: text names it
        Unmarked,    // the folder takes no lock file: text says why
    };
    // Marks folder as monitored by this process (CKRVFolderLock).
    Claim ClaimFolder(const QString &folder, QString *text);

    // LoadFolder, then watches the folder for changes from other programs
    // and runs the checks at the options' timer period.
    QList<tagDVXARRAY> Open(const QString &folder, bool addOnly, QStringList *unreadable = nullptr);
    QTimer *CheckTimer() { return &m_checkTimer; }
    // Runs the checks now; the timer starts its period again. The period
    // is read anew each time, so a changed option takes effect.
    void RunChecks();
    // "Check now": checks the databases named (all when none is) at once,
    // due or not; the timer keeps its period.
    void CheckNow(const QStringList &descriptions);
    // What a stop may take, a margin below the two seconds promised.
    static constexpr int kStopWithinMs = 1500;
    // Stops the timer and the watch, the checks (however many log-ons hang),
    // the history and the mail queue, all by deadline; releases the folder.
    void Stop(const QDeadlineTimer &deadline);

    // Looks at the folder now rather than at the next notice or period.
    void RescanFolder();
    // Why the monitor may not see everything, or empty: the folder is gone
    // or unreadable, or the checks do not complete.
    QString Trouble() const;

    // ---- operations on stored databases ----

    // A record just written (the property sheet, a paste, a wizard) joins
    // the list, unless an entry already has its file. out receives the entry.
    QString AddFromFile(const QString &path, tagDVXARRAY *out = nullptr);
    // Renames the database: its file, its record, its row and its history.
    QString Rename(const QString &oldDescription, const QString &newDescription);
    // Deletes the database's file and its entry.
    QString Delete(const QString &description);
    // Inverts the stored disabled flag; disabledNow receives the new state.
    // A lock taken so holds for good; an Unlock also ends a lock that had an
    // end.
    QString ToggleDisabled(const QString &description, bool *disabledNow = nullptr);
    // Disables the database until untilUtcMs (ms since the epoch; 0: for
    // good), whether or not it is disabled already; the monitor undoes the
    // lock when that time comes (CKRVLockKeeper). A lock already held keeps
    // its start.
    QString DisableUntil(const QString &description, qint64 untilUtcMs);
    // Reads the database's file again after an edit.
    QString Refresh(const QString &description);

    // Window title and file type of the document.
    static QString Title() { return QStringLiteral("dorvex"); }
    static QString FileFilter() { return QStringLiteral("Dorvex Files (*.dvx)"); }

    // Opening a document file: the file must hold one archive string (a
    // length prefix and that many characters), which is read and ignored;
    // the model is not touched. false and error (for a message box) when the
    // file cannot be opened or is shorter than its string announces.
    static bool ReadStoredForm(const QString &path, QString *error);

signals:
    // An entry joined the list outside a folder load (an operation, or a
    // file another program added).
    void entryAdded(const tagDVXARRAY &entry);
    // The entry once called description changed (renamed, edited, toggled).
    void entryChanged(const QString &description, const tagDVXARRAY &entry);
    void entryRemoved(const QString &description);
    // Trouble() changed.
    void troubleChanged(const QString &why);

private:
    void OnFolderChanged(const QStringList &added, const QStringList &removed, const QStringList &changed);
    void OnFolderProblem(const QString &problem);
    // The entry at index, if its file still holds its connect identifier;
    // otherwise why not.
    QString CheckIdentity(const tagDVXARRAY &entry) const;
    // Finds description's entry, checks that its file is still its own, lets
    // change alter the file and the entry (an error text stops it there),
    // then stores and announces the entry.
    QString ChangeLock(const QString &description,
                       const std::function<QString(tagDVXARRAY &entry, qint64 nowMs)> &change);
    void EmitTrouble();
    void OnResultTaken(const tagDVXARRAY &entry, const ProbeResult &result);
    // Gives the entries from index first on that have not been checked
    // since they were loaded their open outage from the history; a disabled
    // one has it ended instead.
    void RestoreOutages(int first);
    // The labels follow a renamed database (they are kept by description).
    static void MoveLabels(const QString &folder, const QString &oldDescription,
                           const QString &newDescription);
    // Brings the metrics' databases and their count in line with the list.
    void SyncMetrics();

    std::unique_ptr<CKRVDvxArray> m_list;
    std::unique_ptr<CKRVColumnManager> m_columns;
    std::unique_ptr<CKRVScheduler> m_scheduler;
    std::unique_ptr<CKRVHistory> m_history;
    std::unique_ptr<CKRVMetrics> m_metrics;
    quint64 m_metricsGeneration = 0;
    std::unique_ptr<CKRVFolderLock> m_folderLock;
    CKRVFolderWatch *m_watch = nullptr;
    QTimer m_checkTimer;
    QString m_schedulerTrouble;
    QString m_lastTrouble;
};
