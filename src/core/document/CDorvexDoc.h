#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class CKRVColumnManager;
class CKRVDvxArray;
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

    // The name the history keeps an entry's checks under: the name of the
    // file the entry was read from (the description's file for an entry
    // without one).
    static QString HistoryKey(const tagDVXARRAY &entry);

    // Serves the monitor's metrics on address (see CKRVMetrics::Listen);
    // empty address: none. False and error set when it cannot listen.
    bool StartMetrics(const QString &address, QString *error);
    // Null until StartMetrics() succeeded.
    CKRVMetrics *Metrics() { return m_metrics.get(); }

    // Window title and file type of the document.
    static QString Title() { return QStringLiteral("dorvex"); }
    static QString FileFilter() { return QStringLiteral("Dorvex Files (*.dvx)"); }

    // Opening a document file: the file must hold one archive string (a
    // length prefix and that many characters), which is read and ignored;
    // the model is not touched. false and error (for a message box) when the
    // file cannot be opened or is shorter than its string announces.
    static bool ReadStoredForm(const QString &path, QString *error);

private:
    void OnResultTaken(const tagDVXARRAY &entry, const ProbeResult &result);
    // Gives the entries from index first on that have not been checked
    // since they were loaded their open outage from the history; a disabled
    // one has it ended instead.
    void RestoreOutages(int first);
    // Brings the metrics' databases and their count in line with the list.
    void SyncMetrics();

    std::unique_ptr<CKRVDvxArray> m_list;
    std::unique_ptr<CKRVColumnManager> m_columns;
    std::unique_ptr<CKRVScheduler> m_scheduler;
    std::unique_ptr<CKRVHistory> m_history;
    std::unique_ptr<CKRVMetrics> m_metrics;
    quint64 m_metricsGeneration = 0;
};
