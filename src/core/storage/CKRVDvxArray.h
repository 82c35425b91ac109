#pragma once

#include "DatabaseFacts.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class CKRVDvxFile;

enum {
    STATUS_UP = 0,
    STATUS_DOWN = 1,
    STATUS_DISABLED = 4,
    STATUS_NEW_ROW = 5,
    STATUS_PROBING = 7,
    STATUS_HELD = 8,
    // Failed, but not yet as often in a row as an outage needs (confirmFailures).
    STATUS_UNCONFIRMED = 9,
    STATUS_UNCHECKED = -6,
};

// "STATUS_UP", "STATUS_DOWN", ... ("STATUS_<n>" for an unknown value).
QString StatusName(int status);

// One entry of the monitor list: a copy of the record's fields plus the
// run-time state of its checks.
struct tagDVXARRAY {
    QString description;
    // The file the entry was read from: every later read or write of this
    // database goes there, never to a path rebuilt from the description.
    QString filePath;
    QString userName;
    QString password; // cloaked
    QString dbName;
    QString serverName;
    // The recipients' addresses as the file last gave them: the failure
    // mail goes to them when the file cannot be read at that moment.
    QStringList recipients;
    QString lastChecked; // "%H:%M:%S %d/%m/%Y", local time; empty = not checked
    qint32 elapsedMs = -1;
    qint32 status = STATUS_UNCHECKED;
    qint32 interval = 0;
    QString message;
    qint32 probeId = -1;
    // The instant behind lastChecked (ms since the epoch, UTC; 0 = none), so
    // that the due test survives daylight-saving changes and clocks set back.
    qint64 lastCheckedUtcMs = 0;
    // The current run of failed checks. The history keeps it too, and a
    // restart or a reload of the list goes on with it (CDorvexDoc). Disabling
    // ends it without a recovery; enabling starts afresh.
    struct tagOUTAGE {
        qint32 failures = 0;    // failed checks in a row
        qint64 sinceUtcMs = 0;  // the first of them (ms since the epoch); 0 = none
        bool confirmed = false; // the run counts as an outage
        // The last outage mail of this run the mail server took; 0 = none.
        qint64 lastMailUtcMs = 0;
        // The last outage mail of this run queued, whether it went or not; 0 = none.
        qint64 lastMailQueuedUtcMs = 0;
        // The id of the outage mail still waiting for the mail server; 0 = none.
        quint64 pendingMail = 0;
    } outage;
    // The last notice of a log-on that succeeded with a warning; 0 = none.
    qint64 warningNoticeUtcMs = 0;
    // The warning of the last check's log-on (ORA-28002: the password will
    // expire soon); 0 = none, or the last check failed.
    qint32 warningCode = 0;
    // Since when the database was down when a refused password locked it
    // (ms since the epoch; 0 = not locked so). The lock ends the outage, yet
    // the DBA who unlocks it wants to hear that it is up again. Memory only.
    qint64 lockedDownSinceUtcMs = 0;
    // The class of the last check's failure ("listener", "account", ...);
    // empty after a success.
    QString failureClass;
    // What answered the last successful check; kept through failures, so
    // that the next success can tell what changed.
    DatabaseFacts lastSeen;
    // The warning state of the last check, its text ("slow log-on: 2400 ms",
    // ...); empty when none. A database in it is up.
    QString warning;
    // The last successful log-on took longer than slowLogonMs: a notice
    // says when that starts and when it ends.
    bool slowLogon = false;
    // The record's own bound of a slow log-on (CKRVDvxFile::slowLogonMs);
    // -1 follows the setting.
    qint32 slowLogonMs = -1;
    // The maintenance window the database is in: its end (ms since the
    // epoch, UTC; 0 = in none), id and comment. The monitor keeps it up to
    // date from the folder's windows at every round, not only at checks. A
    // database in maintenance is still checked, but nothing alerts.
    qint64 maintUntilUtcMs = 0;
    QString maintId;
    QString maintComment;
    // The lock of a disabled entry as its file holds it: since when (0 = not
    // known) and until when (0 = for good). See CKRVDvxFile.
    qint64 lockedSinceUtcMs = 0;
    qint64 lockUntilUtcMs = 0;

    bool InMaintenance() const { return maintUntilUtcMs != 0; }

    // The warning state: a log-on that warned (warningCode) or one that
    // answered in a way worth a look (warning). Either shows the same image
    // and counts among the problems.
    bool HasWarning() const { return warningCode != 0 || !warning.isEmpty(); }
};

// The in-memory table of all monitored databases. Used on the UI thread only.
class CKRVDvxArray {
public:
    int GetCount() const { return m_entries.size(); }
    // Throws std::invalid_argument for an index outside the list.
    void GetAt(int index, tagDVXARRAY &out) const;
    const tagDVXARRAY &At(int index) const;
    int FindIndex(const QString &description) const;
    bool Contains(const QString &description) const { return FindIndex(description) != -1; }
    void GetByDescription(const QString &description, tagDVXARRAY &out) const;
    void SetByDescription(const QString &description, const tagDVXARRAY &entry);
    void RemoveByDescription(const QString &description);
    // The index of the entry bound to the file at path, or -1. Paths are
    // compared as kept, after cleaning ("a//b/./c.dvx" is "a/b/c.dvx").
    int FindPathIndex(const QString &path) const;
    // Throws std::invalid_argument for an index outside the list.
    void RemoveAt(int index);
    // The file of the entry with this description, or empty.
    QString PathOf(const QString &description) const;
    void Rename(const QString &oldDescription, const QString &newDescription, const QString &newPath,
                tagDVXARRAY &out);
    void AppendFromFile(const CKRVDvxFile &record, tagDVXARRAY &out);
    void RefreshFromFile(const CKRVDvxFile &record, tagDVXARRAY &out);
    // Read(nameOrPath) then AppendFromFile, whatever the read returned.
    // May throw CKRVFileException.
    void LoadAppend(const QString &nameOrPath, tagDVXARRAY &out);
    // Reads the file of the entry with this description again and refreshes
    // the entry from it. May throw CKRVFileException.
    void LoadRefresh(const QString &description, tagDVXARRAY &out);
    bool GetProbeEntry(int probeId, tagDVXARRAY &out) const;
    // The index of the entry GetProbeEntry finds, or -1.
    int FindProbeIndex(int probeId) const;
    // Overwrites the entry at index (the scheduler, which knows where its
    // entry is, avoids a search by description among thousands). Throws
    // std::invalid_argument for an index outside the list.
    void SetAt(int index, const tagDVXARRAY &entry);

    // Every way an entry is stored over (SetAt, SetByDescription,
    // RefreshFromFile) keeps one rule: an entry that becomes disabled or
    // enabled loses its run of failures, so that a disable ends an outage
    // without a recovery and the first failure after enabling counts as the
    // first. The hook hears of every entry disabled that way, as stored.
    using DisabledHook = std::function<void(const tagDVXARRAY &entry)>;
    void SetDisabledHook(DisabledHook hook) { m_onDisabled = std::move(hook); }
    void RemoveAll()
    {
        m_entries.clear();
        ++m_generation;
    }
    // Changes whenever an entry comes, goes, or changes its description or
    // connect identifier, so that whoever mirrors the list (the metrics)
    // knows when to look again.
    quint64 Generation() const { return m_generation; }

    // Builds an entry from a record (status mapped from disabled).
    static tagDVXARRAY EntryFromFile(const CKRVDvxFile &record);
    // The entry as a lock (disabled) or its end leaves it: a locked entry
    // still tells what its last check found; an unlocked one is checked at
    // once, shows nothing older than that check and has no lock times.
    static void TakeDisabled(tagDVXARRAY &entry, bool disabled);

    // The .dvx files directly in folder, ascending by full path (byte order).
    // Folders are left out; FIFOs, devices and links are listed, for the
    // reader to refuse with a reason. A name that is not valid UTF-8 has no
    // path here: a line naming it (its bytes escaped) goes to unnamed, when
    // given.
    static QStringList ListFolder(const QString &folder, QStringList *unnamed = nullptr);

    // The list part of the folder load: empties the list unless addOnly, then
    // appends an entry for every readable file of the folder whose
    // description the list does not hold (all of them when not addOnly).
    // Returns the appended entries in order, for the view's rows. Every file
    // left out because it cannot be opened or read, or because its name is
    // not valid UTF-8, adds a line naming it and why to unreadable, when
    // given.
    QList<tagDVXARRAY> LoadFolder(const QString &folder, bool addOnly, QStringList *unreadable = nullptr);

private:
    void Replace(int index, const tagDVXARRAY &entry);

    QList<tagDVXARRAY> m_entries;
    quint64 m_generation = 0;
    DisabledHook m_onDisabled;
};
