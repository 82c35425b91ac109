/*
 * Keeps the monitor list as an ordered list of entries and builds them from database files. A file
 * is read into a CKRVDvxFile, EntryFromFile copies its fields and maps its disabled code to a
 * status, and AppendFromFile, RefreshFromFile or LoadFolder then insert or replace entries.
 * Lookups walk the list by description, file path or probe slot. m_generation is raised when
 * entries are added, removed or renamed, or when an entry's description or database name changes.
 * Refreshing and reloading carry a running probe slot and check-derived state forward, so a
 * database whose check has not answered does not get a second log-on.
 */
#include "CKRVDvxArray.h"

#include "CKRVDvxFile.h"
#include "CKRVFileException.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <stdexcept>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <sys/stat.h>
#endif

// Known statuses print their enumerator name; any other value prints its number, so 42 becomes
// "STATUS_42".
QString StatusName(int status)
{
    switch (status) {
    case STATUS_UP:
        return QStringLiteral("STATUS_UP");
    case STATUS_DOWN:
        return QStringLiteral("STATUS_DOWN");
    case STATUS_DISABLED:
        return QStringLiteral("STATUS_DISABLED");
    case STATUS_NEW_ROW:
        return QStringLiteral("STATUS_NEW_ROW");
    case STATUS_PROBING:
        return QStringLiteral("STATUS_PROBING");
    case STATUS_HELD:
        return QStringLiteral("STATUS_HELD");
    case STATUS_UNCONFIRMED:
        return QStringLiteral("STATUS_UNCONFIRMED");
    case STATUS_UNCHECKED:
        return QStringLiteral("STATUS_UNCHECKED");
    default:
        return QStringLiteral("STATUS_%1").arg(status);
    }
}

// An index outside the list throws std::invalid_argument instead of reading past the end; GetAt
// inherits this.
const tagDVXARRAY &CKRVDvxArray::At(int index) const
{
    if (index < 0 || index >= m_entries.size())
        throw std::invalid_argument("monitor list index out of range");
    return m_entries.at(index);
}

void CKRVDvxArray::GetAt(int index, tagDVXARRAY &out) const
{
    out = At(index);
}

// Exact, case-sensitive comparison; the first entry with this description wins, and -1 means none.
int CKRVDvxArray::FindIndex(const QString &description) const
{
    for (int i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).description == description)
            return i;
    }
    return -1;
}

// out is left untouched when no entry has this description.
void CKRVDvxArray::GetByDescription(const QString &description, tagDVXARRAY &out) const
{
    const int index = FindIndex(description);
    if (index >= 0)
        out = m_entries.at(index);
}

// Goes through Replace, so the generation counter and the disable handling apply as they do for
// SetAt.
void CKRVDvxArray::SetByDescription(const QString &description, const tagDVXARRAY &entry)
{
    const int index = FindIndex(description);
    if (index >= 0)
        Replace(index, entry);
}

void CKRVDvxArray::RemoveByDescription(const QString &description)
{
    const int index = FindIndex(description);
    if (index >= 0) {
        m_entries.removeAt(index);
        ++m_generation;
    }
}

// An exact match is tried first, then cleaned forms are compared, so "/a/b/../c.dvx" finds an
// entry bound to "/a/c.dvx". An empty path returns -1, so entries without a file never match each
// other.
int CKRVDvxArray::FindPathIndex(const QString &path) const
{
    if (path.isEmpty())
        return -1;
    const QString wanted = QDir::cleanPath(path);
    for (int i = 0; i < m_entries.size(); ++i) {
        const QString &own = m_entries.at(i).filePath;
        if (own == path || (!own.isEmpty() && QDir::cleanPath(own) == wanted))
            return i;
    }
    return -1;
}

// Unlike RemoveByDescription, a bad index throws instead of being ignored.
void CKRVDvxArray::RemoveAt(int index)
{
    if (index < 0 || index >= m_entries.size())
        throw std::invalid_argument("CKRVDvxArray::RemoveAt: index outside the list");
    m_entries.removeAt(index);
    ++m_generation;
}

QString CKRVDvxArray::PathOf(const QString &description) const
{
    const int index = FindIndex(description);
    return index >= 0 ? m_entries.at(index).filePath : QString();
}

// Only the description and file path change; the probe slot and status stay, so a check already
// running for the entry still finds it afterwards. Replace is bypassed, so no outage reset or
// disable callback happens. out is untouched when the old description is not found.
void CKRVDvxArray::Rename(const QString &oldDescription, const QString &newDescription,
                          const QString &newPath, tagDVXARRAY &out)
{
    const int index = FindIndex(oldDescription);
    if (index < 0)
        return;
    m_entries[index].description = newDescription;
    m_entries[index].filePath = newPath;
    ++m_generation;
    out = m_entries.at(index);
}

// Check-derived fields start empty. elapsedMs -1 and probeId -1 mean no figure and no slot yet.
tagDVXARRAY CKRVDvxArray::EntryFromFile(const CKRVDvxFile &record)
{
    tagDVXARRAY entry;
    entry.description = record.description;
    entry.filePath = record.filePath;
    entry.userName = record.userName;
    entry.password = record.password;
    entry.dbName = record.dbName;
    entry.serverName = record.serverName;
    entry.interval = record.interval;
    entry.slowLogonMs = record.slowLogonMs;
    entry.lockedSinceUtcMs = record.lockedSinceUtcMs;
    entry.lockUntilUtcMs = record.lockUntilUtcMs;
    for (const tagMAILADDRESS_INFO &recipient : record.recipients)
        entry.recipients.append(recipient.address);
    entry.elapsedMs = -1;
    entry.probeId = -1;
    // File codes 1, 2 and 3 map to disabled, probing and held; 0 and any other value give
    // unchecked.
    switch (record.disabled) {
    case 1:
        entry.status = STATUS_DISABLED;
        break;
    case 2:
        entry.status = STATUS_PROBING;
        break;
    case 3:
        entry.status = STATUS_HELD;
        break;
    default:
        entry.status = STATUS_UNCHECKED;
        break;
    }
    return entry;
}

// Enabling an entry also clears its lock times, last check, message and elapsed figure, so it
// shows as never checked. Disabling changes only the status.
void CKRVDvxArray::TakeDisabled(tagDVXARRAY &entry, bool disabled)
{
    entry.status = disabled ? STATUS_DISABLED : STATUS_UNCHECKED;
    if (disabled)
        return;
    entry.lockedSinceUtcMs = 0;
    entry.lockUntilUtcMs = 0;
    entry.lastChecked.clear();
    entry.lastCheckedUtcMs = 0;
    entry.message.clear();
    entry.elapsedMs = -1;
}

// A file already in the list is not appended twice: out receives the existing entry and the
// generation does not change.
void CKRVDvxArray::AppendFromFile(const CKRVDvxFile &record, tagDVXARRAY &out)
{
    // One file, one entry: a file already bound gives its entry.
    if (const int bound = FindPathIndex(record.filePath); bound >= 0) {
        out = m_entries.at(bound);
        return;
    }
    out = EntryFromFile(record);
    m_entries.append(out);
    ++m_generation;
}

// The entry is found by an exact file-path match, without the path cleaning FindPathIndex does.
// When no entry has this path, nothing changes and out is untouched.
void CKRVDvxArray::RefreshFromFile(const CKRVDvxFile &record, tagDVXARRAY &out)
{
    int index = -1;
    for (int i = 0; i < m_entries.size() && index < 0; ++i) {
        if (m_entries.at(i).filePath == record.filePath)
            index = i;
    }
    if (index < 0)
        return;
    tagDVXARRAY entry = EntryFromFile(record);
    // These three fields come from the caller's out, not from the stored entry, so the caller must
    // pass the current entry in out to keep its last check shown.
    entry.lastChecked = out.lastChecked;
    entry.message = out.message;
    entry.lastCheckedUtcMs = out.lastCheckedUtcMs;
    // A check under way keeps its slot, so no second log-on starts for the
    // same database; while the entry stays enabled its result still counts.
    const tagDVXARRAY &old = m_entries.at(index);
    // Example: the file says enabled, giving unchecked, while the old entry was probing, so the
    // entry stays probing under the same slot. If the file says disabled, the slot is kept but the
    // status is the file's.
    if (old.probeId != -1) {
        entry.probeId = old.probeId;
        if (old.status == STATUS_PROBING && entry.status == STATUS_UNCHECKED)
            entry.status = STATUS_PROBING;
    }
    // An edit does not end an outage: only a check that succeeds does, or
    // a disable (Replace).
    entry.outage = m_entries[index].outage;
    entry.warningNoticeUtcMs = m_entries[index].warningNoticeUtcMs;
    entry.lockedDownSinceUtcMs = m_entries[index].lockedDownSinceUtcMs;
    // What answered stays for the next check to compare with, and the row
    // keeps saying why its last check failed or warned.
    entry.failureClass = old.failureClass;
    entry.lastSeen = old.lastSeen;
    entry.warning = old.warning;
    entry.warningCode = old.warningCode;
    entry.slowLogon = old.slowLogon;
    // The window is the folder's, not the file's: the monitor would only
    // announce it again.
    entry.maintUntilUtcMs = old.maintUntilUtcMs;
    entry.maintId = old.maintId;
    entry.maintComment = old.maintComment;
    // Replace may raise the generation, and it resets the outage when the disabled state flips,
    // which would undo the outage copied above.
    Replace(index, entry);
    out = m_entries.at(index);
}

// There is no try block here, so any CKRVFileException thrown by Read reaches the caller.
void CKRVDvxArray::LoadAppend(const QString &nameOrPath, tagDVXARRAY &out)
{
    CKRVDvxFile record;
    record.Read(nameOrPath);
    AppendFromFile(record, out);
}

// Reads the entry's bound file when there is one; otherwise the description itself is handed to
// Read as the name.
void CKRVDvxArray::LoadRefresh(const QString &description, tagDVXARRAY &out)
{
    const QString path = PathOf(description);
    CKRVDvxFile record;
    record.Read(path.isEmpty() ? description : path);
    RefreshFromFile(record, out);
}

// -1 never matches, so entries without a slot are never returned; returns false with out untouched
// when none matches.
bool CKRVDvxArray::GetProbeEntry(int probeId, tagDVXARRAY &out) const
{
    for (const tagDVXARRAY &entry : m_entries) {
        if (entry.probeId != -1 && entry.probeId == probeId) {
            out = entry;
            return true;
        }
    }
    return false;
}

// -1, meaning no slot, is answered without searching; otherwise the likely index is tried before a
// full walk.
int CKRVDvxArray::FindProbeIndex(int probeId) const
{
    if (probeId == -1)
        return -1;
    // The scheduler hands out slots in list order: an entry's slot is most
    // often its index, which spares a walk over ten thousand entries for
    // every result. Slots are never shared, so the first match is the one.
    if (probeId < m_entries.size() && m_entries.at(probeId).probeId == probeId)
        return probeId;
    for (int i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).probeId == probeId)
            return i;
    }
    return -1;
}

// Range-checked front for Replace; a bad index throws std::invalid_argument.
void CKRVDvxArray::SetAt(int index, const tagDVXARRAY &entry)
{
    if (index < 0 || index >= m_entries.size())
        throw std::invalid_argument("CKRVDvxArray::SetAt: index outside the list");
    Replace(index, entry);
}

// The generation rises only when the description or database name differs. Turning disabled on or
// off in either direction resets the outage; m_onDisabled runs only when an entry becomes
// disabled.
void CKRVDvxArray::Replace(int index, const tagDVXARRAY &entry)
{
    const tagDVXARRAY &old = m_entries.at(index);
    if (old.description != entry.description || old.dbName != entry.dbName)
        ++m_generation;
    const bool wasDisabled = old.status == STATUS_DISABLED;
    const bool disabled = entry.status == STATUS_DISABLED;
    m_entries[index] = entry;
    if (wasDisabled == disabled)
        return;
    m_entries[index].outage = tagDVXARRAY::tagOUTAGE();
    if (disabled && m_onDisabled) {
        // The callback gets a copy, so it stays valid even if the callback changes m_entries.
        const tagDVXARRAY stored = m_entries.at(index);
        m_onDisabled(stored);
    }
}

namespace {

// A file name as bytes, readable whatever they are: printable ASCII as it
// is, a backslash doubled, every other byte as \xHH.
QString EscapedBytes(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // A tab (0x09) becomes "\x09", 0xE9 becomes "\xE9", and '\' becomes "\\", so the escaped
        // text cannot be mistaken for a different byte sequence.
        if (byte == '\\')
            out += QStringLiteral("\\\\");
        else if (byte >= 0x20 && byte < 0x7F)
            out += QLatin1Char(c);
        else
            out += QStringLiteral("\\x") +
                   QString::number(byte, 16).toUpper().rightJustified(2, QLatin1Char('0'));
    }
    return out;
}

} // namespace

// Returns full paths of the folder's ".dvx" files, sorted by bytes; a folder that cannot be opened
// gives an empty list. On Unix the suffix check is case-sensitive, so "A.DVX" is skipped, and
// names that are not valid UTF-8 are reported through unnamed when it is given, then left out.
QStringList CKRVDvxArray::ListFolder(const QString &folder, QStringList *unnamed)
{
    const QString cleaned = QDir(folder).path();
#ifdef Q_OS_UNIX
    // Read here rather than through QDir, which leaves out a name that is not
    // valid UTF-8 without a word: such a database would vanish from the list.
    const QByteArray prefix = QFile::encodeName(cleaned) + '/';
    QList<QByteArray> names;
    if (DIR *dir = ::opendir(prefix.constData())) {
        // A stream of its own: readdir is safe on it from any thread.
        while (const dirent *entry = ::readdir(dir)) { // NOLINT(concurrency-mt-unsafe)
            const QByteArray name(entry->d_name);
            if (!name.endsWith(".dvx"))
                continue;
            if (entry->d_type == DT_DIR)
                continue;
            // When the type is not reported as a regular file, stat decides. stat follows links,
            // so a link to a directory is skipped; if stat fails, the name is kept.
            if (entry->d_type != DT_REG) {
                struct stat info = {};
                if (::stat((prefix + name).constData(), &info) == 0 && S_ISDIR(info.st_mode))
                    continue;
            }
            names.append(name);
        }
        ::closedir(dir);
    }
    // For example, "Zeta.dvx" sorts before "alpha.dvx".
    std::sort(names.begin(), names.end()); // byte order: upper case before lower case

    QStringList result;
    result.reserve(names.size());
    const QString textPrefix = cleaned + QLatin1Char('/');
    for (const QByteArray &name : std::as_const(names)) {
        // A fresh stateless decoder for each name, so an error in one name cannot mark the next as
        // bad.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString decoded = utf8.decode(name);
        if (utf8.hasError()) {
            if (unnamed)
                unnamed->append(QStringLiteral("%1%2: the file name is not valid UTF-8")
                                    .arg(QDir::toNativeSeparators(textPrefix), EscapedBytes(name)));
            continue;
        }
        result.append(textPrefix + decoded);
    }
    return result;
#else
    Q_UNUSED(unnamed);
    QDir dir(cleaned);
    dir.setNameFilters({QStringLiteral("*.dvx")});
    // CaseSensitive keeps the "*.dvx" filter from matching "X.DVX", in line with the Unix branch.
    dir.setFilter(QDir::Files | QDir::Hidden | QDir::CaseSensitive);
    dir.setSorting(QDir::Unsorted);
    const QStringList names = dir.entryList();

    QList<QByteArray> paths;
    paths.reserve(names.size());
    const QString prefix = dir.path() + QLatin1Char('/');
    for (const QString &name : names)
        paths.append((prefix + name).toUtf8());
    // All paths share one prefix, so sorting whole paths orders them by name bytes, as the Unix
    // branch does.
    std::sort(paths.begin(), paths.end()); // byte order: upper case before lower case

    QStringList result;
    result.reserve(paths.size());
    for (const QByteArray &path : paths)
        result.append(QString::fromUtf8(path));
    return result;
#endif
}

// A full reload (addOnly false) records running slots by file path, empties the list and rebuilds
// it from the folder. addOnly keeps the list and skips files whose description is already there.
// Unreadable files are reported when unreadable is given and skipped. Returns the entries
// appended.
QList<tagDVXARRAY> CKRVDvxArray::LoadFolder(const QString &folder, bool addOnly, QStringList *unreadable)
{
    // Checks under way keep their slots across a reload of the folder, so no
    // second log-on starts for a database whose first has not answered.
    QHash<QString, QPair<int, int>> running; // file -> probe slot, status
    if (!addOnly) {
        for (const tagDVXARRAY &entry : std::as_const(m_entries))
            if (entry.probeId != -1 && !entry.filePath.isEmpty())
                running.insert(entry.filePath, {entry.probeId, entry.status});
        // Runs only after the running slots are recorded, because the entries holding them are
        // about to go.
        RemoveAll();
    }

    // In an addOnly pass the set also grows with each file appended, so of two files yielding the
    // same description only the first is added. A full reload appends both.
    QSet<QString> known;
    if (addOnly) {
        for (const tagDVXARRAY &entry : std::as_const(m_entries))
            known.insert(entry.description);
    }

    QList<tagDVXARRAY> appended;
    QStringList unnamed;
    const QStringList paths = ListFolder(folder, &unnamed);
    if (unreadable)
        unreadable->append(unnamed);
    m_entries.reserve(m_entries.size() + paths.size());
    for (const QString &path : paths) {
        const QString description = CKRVDvxFile::DescriptionFromPath(path);
        if (addOnly && known.contains(description))
            continue;
        CKRVDvxFile record;
        try {
            // A non-zero result and a CKRVFileException are both treated as unreadable; neither
            // stops the rest of the folder from loading.
            if (record.Read(path) != 0) {
                if (unreadable)
                    unreadable->append(QStringLiteral("%1: not a readable dorvex database file")
                                           .arg(QDir::toNativeSeparators(path)));
                continue;
            }
        } catch (const CKRVFileException &e) {
            if (unreadable)
                unreadable->append(e.Message());
            continue;
        }
        tagDVXARRAY entry = EntryFromFile(record);
        // Matched by the exact file path the old entry held, so the slot and status are carried
        // over only when the path is spelled the same way.
        const auto check = running.constFind(record.filePath);
        if (check != running.constEnd()) {
            entry.probeId = check->first;
            // Same rule as RefreshFromFile: the old probing status survives only when the file
            // says the entry is enabled.
            if (check->second == STATUS_PROBING && entry.status == STATUS_UNCHECKED)
                entry.status = STATUS_PROBING;
        }
        m_entries.append(entry);
        ++m_generation;
        appended.append(entry);
        if (addOnly)
            known.insert(description);
    }
    return appended;
}
