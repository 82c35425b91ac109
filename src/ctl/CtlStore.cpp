// The commands that read and write the stored databases: list, show, add, toggle.

#include "CtlCommands.h"
#include "CtlCommon.h"

#include "core/history/CKRVHistoryStore.h"
#include "core/maint/CKRVMaintWindow.h"
#include "core/probe/CKRVProbeProtocol.h"
#include "core/storage/CKRVCloack.h"
#include "core/storage/CKRVDvxArray.h"
#include "core/storage/CKRVDvxFile.h"
#include "core/storage/CKRVDvxName.h"
#include "core/storage/CKRVFileException.h"
#include "core/storage/CKRVOptionHandler.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>

#include <exception>

namespace Ctl {

namespace {

// 0 is accepted besides CKRVDvxFile's range: it means "at every scheduler
// tick", as the property sheet stores it.
constexpr int kEveryTick = 0;
// Interval given to a new record when --interval is absent; it lies inside the range the interval
// check accepts, so the default is never refused.
constexpr int kDefaultInterval = 15;

// Error text for show when Read fails; %1 is filled with the record's path in native separators.
const QString kNotADatabaseFile = QStringLiteral("%1: not a readable dorvex database file");

// Turns a stored recipient type into the text show prints: 0 gives "TO", 1 gives "CC", and any
// other number is printed as its digits, e.g. 2 gives "2".
QString RecipientTypeName(int type)
{
    switch (type) {
    case 0:
        return QStringLiteral("TO");
    case 1:
        return QStringLiteral("CC");
    default:
        return QString::number(type);
    }
}

// Runs a command body and turns the record errors into the message and exit
// status every command reports them with.
template <typename Body> int Guarded(Body body)
{
    // Any other error reaching here is also turned into Fail's message and status, so no command
    // lets an exception leave it.
    try {
        return body();
    } catch (const CKRVFileException &e) {
        return Fail(e.Message());
    } catch (const std::exception &e) {
        return Fail(QString::fromLocal8Bit(e.what()));
    }
}

// What the history last saw of each entry (the window's or the headless
// monitor's checks), taken into its status and message; the instants by
// file. A history that cannot be read leaves the entries as loaded.
QHash<QString, qint64> TakeLastChecks(QList<tagDVXARRAY> &entries)
{
    QHash<QString, qint64> checkedAt;
    CKRVHistoryStore store(CKRVHistoryStore::DefaultPath());
    // With no history file yet, or one that cannot be opened, the empty map comes back and every
    // entry keeps the status and message the folder load gave it.
    if (!QFileInfo::exists(store.Path()) || !store.Open(true))
        return checkedAt;
    for (tagDVXARRAY &entry : entries) {
        CheckRecord last;
        // Entries without a path have no history key, and entries never checked keep their loaded
        // state; neither gets a lastChecked time.
        if (entry.filePath.isEmpty() || !store.LastCheck(CKRVHistoryStore::KeyFor(entry.filePath), last))
            continue;
        checkedAt.insert(entry.filePath, last.utcMs);
        entry.message = last.message;
        // A disabled entry keeps STATUS_DISABLED and only takes the last message, so the list
        // still shows it as disabled whatever the last check said.
        if (entry.status != STATUS_DISABLED)
            entry.status = last.ok ? STATUS_UP : STATUS_DOWN;
    }
    return checkedAt;
}

// The list command takes no positional arguments and no options of its own; Begin checks the
// arguments against this description before the body runs.
const CommandInfo kListCommand{
    QStringLiteral("list"),
    QString(),
    QStringLiteral("Lists the monitored databases of the folder in load order, one per line:\n"
                   "description, status, database, user name, server name and interval,\n"
                   "separated by tabs. The status is the last check's in the history (kept by the\n"
                   "window and by monitor); --json adds its time and message. Files that do not\n"
                   "load are left out."),
    {},
    true,
    0,
    0,
};

const CommandInfo kShowCommand{
    QStringLiteral("show"),
    QStringLiteral("NAME|PATH"),
    QStringLiteral("Shows one stored database: description, format level, database, user name,\n"
                   "server name, interval, disabled value and its mail recipients. NAME is a\n"
                   "description in the folder, PATH a .dvx file anywhere. The password is never\n"
                   "shown, only whether one is set."),
    {},
    true,
    1,
    1,
};

// The add command takes one positional description; database and user are checked again in Add,
// which refuses them when empty.
const CommandInfo kAddCommand{
    QStringLiteral("add"),
    QStringLiteral("DESCRIPTION"),
    QStringLiteral("Stores a new database and prints the description it was stored under (a\n"
                   "taken description gets the next free number). The password is read from\n"
                   "standard input (one line), or asked for without echo on a terminal; only its\n"
                   "first 32 characters are kept."),
    {
        {QStringLiteral("database"), QStringLiteral("TNS"), QStringLiteral("connect identifier"), false,
         true},
        {QStringLiteral("user"), QStringLiteral("NAME"), QStringLiteral("user name"), false, true},
        {QStringLiteral("server"), QStringLiteral("HOST"),
         QStringLiteral("host name of the database server")},
        {QStringLiteral("interval"), QStringLiteral("MIN"),
         QStringLiteral("minutes between two checks, %1 to %2 (default %3)")
             .arg(kEveryTick)
             .arg(CKRVDvxFile::kMaxInterval)
             .arg(kDefaultInterval)},
        {QStringLiteral("disabled"), QString(),
         QStringLiteral("store the database with monitoring disabled")},
        {QStringLiteral("recipient"), QStringLiteral("ADDRESS"),
         QStringLiteral("mail address notified of failures (repeatable)"), true},
    },
    false,
    1,
    1,
};

// The --for value is checked with CKRVMaintText::ParseDuration in Toggle before the folder is
// touched.
const CommandInfo kToggleCommand{
    QStringLiteral("toggle"),
    QStringLiteral("NAME"),
    QStringLiteral("Disables monitoring of a database that is enabled, or enables one that is\n"
                   "disabled, and prints \"disabled\" or \"enabled\". With --for the database is\n"
                   "disabled, whether it was or not, until that long from now, when a running\n"
                   "monitor enables it again; it prints \"disabled until\" and the end (ISO 8601,\n"
                   "UTC)."),
    {
        {QStringLiteral("for"), QStringLiteral("DURATION"),
         QStringLiteral("disable it for this long: 90s, 45m, 2h, 1d")},
    },
    false,
    1,
    1,
};

} // namespace

// Prints the folder's records in the order LoadFolder returns them, with the status and message
// taken from the history rather than from the files.
int List(const QStringList &args)
{
    CtlArguments arguments;
    // Begin returns a status of zero or more when the command must end at once (help shown, or bad
    // arguments); a negative value means go on.
    if (const int status = Begin(kListCommand, args, arguments); status >= 0)
        return status;
    return Guarded([&] {
        const QString folder = ExistingFolder();
        // ExistingFolder yields an empty path when there is no folder to list; exit status 1 then.
        if (folder.isEmpty())
            return 1;
        CKRVDvxArray list;
        QStringList unreadable;
        // Files that do not load are left out of entries, and their problems are collected in
        // unreadable to be named below.
        QList<tagDVXARRAY> entries = list.LoadFolder(folder, false, &unreadable);
        const QHash<QString, qint64> checkedAt = TakeLastChecks(entries);
        // The listing itself worked: the files left out are named, and the
        // exit status stays 0.
        for (const QString &problem : std::as_const(unreadable))
            Fail(QStringLiteral("list: ") + Printable(problem));
        if (arguments.Json()) {
            QJsonArray array;
            for (const tagDVXARRAY &entry : entries) {
                // lastChecked is an empty string, not a missing key, when the history has no check
                // for the entry, so every object has the same keys.
                array.append(QJsonObject{
                    {QStringLiteral("description"), entry.description},
                    {QStringLiteral("status"), StatusName(entry.status)},
                    {QStringLiteral("dbName"), entry.dbName},
                    {QStringLiteral("userName"), entry.userName},
                    {QStringLiteral("serverName"), entry.serverName},
                    {QStringLiteral("interval"), entry.interval},
                    {QStringLiteral("lastChecked"), checkedAt.contains(entry.filePath)
                                                        ? IsoUtc(checkedAt.value(entry.filePath))
                                                        : QString()},
                    {QStringLiteral("message"), entry.message},
                });
            }
            PrintJson(array);
            return 0;
        }
        for (const tagDVXARRAY &entry : entries) {
            // Free-text fields go through Printable before being joined by tabs; status and
            // interval come from fixed names and numbers and are printed as they are.
            const QStringList fields{Printable(entry.description), StatusName(entry.status),
                                     Printable(entry.dbName),      Printable(entry.userName),
                                     Printable(entry.serverName),  QString::number(entry.interval)};
            PrintLine(fields.join(QLatin1Char('\t')));
        }
        return 0;
    });
}

// Prints one record, looked up by the name or path given, as JSON or as "key: value" lines.
int Show(const QStringList &args)
{
    CtlArguments arguments;
    if (const int status = Begin(kShowCommand, args, arguments); status >= 0)
        return status;
    return Guarded([&] {
        const QString name = arguments.Positional().constFirst();
        CKRVDvxFile record;
        // Read returns non-zero when the name does not give a readable record; the message names
        // record.filePath as Read left it.
        if (record.Read(name) != 0)
            return Fail(kNotADatabaseFile.arg(QDir::toNativeSeparators(record.filePath)));
        // Only whether a password is stored is ever printed; the stored value itself is not put
        // into any output.
        const bool passwordSet = !record.password.isEmpty();

        if (arguments.Json()) {
            QJsonArray recipients;
            for (const tagMAILADDRESS_INFO &recipient : std::as_const(record.recipients)) {
                recipients.append(QJsonObject{
                    {QStringLiteral("address"), recipient.address},
                    {QStringLiteral("description"), recipient.description},
                    {QStringLiteral("type"), recipient.type},
                });
            }
            // A lock time of 0 means none is known and is shown as an empty string, e.g. a record
            // never locked has "lockedSince": "".
            QJsonObject shown{
                {QStringLiteral("description"), record.description},
                {QStringLiteral("formatLevel"), record.formatLevel},
                {QStringLiteral("dbName"), record.dbName},
                {QStringLiteral("userName"), record.userName},
                {QStringLiteral("serverName"), record.serverName},
                {QStringLiteral("interval"), record.interval},
                {QStringLiteral("disabled"), record.disabled},
                {QStringLiteral("passwordSet"), passwordSet},
                {QStringLiteral("recipients"), recipients},
                {QStringLiteral("slowLogonMs"), record.slowLogonMs},
                {QStringLiteral("lockedSince"),
                 record.lockedSinceUtcMs == 0 ? QString() : IsoUtc(record.lockedSinceUtcMs)},
                {QStringLiteral("lockedUntil"),
                 record.lockUntilUtcMs == 0 ? QString() : IsoUtc(record.lockUntilUtcMs)},
            };
            // What answered its last successful check, as the monitor's
            // history keeps it; absent when none was seen.
            CKRVHistoryStore history(CKRVHistoryStore::DefaultPath());
            DatabaseFacts seen;
            if (QFileInfo::exists(history.Path()) && history.Open(true) &&
                history.LastSeen(CKRVHistoryStore::KeyFor(record.filePath), &seen)) {
                QJsonObject lastSeen = CKRVProbeProtocol::FactsToJson(seen);
                // dbName is dropped from lastSeen because the same object already carries the
                // record's own dbName at the top level.
                lastSeen.remove(QStringLiteral("dbName"));
                shown.insert(QStringLiteral("lastSeen"), lastSeen);
            }
            PrintJson(shown);
            return 0;
        }

        PrintLine(QStringLiteral("description: ") + Printable(record.description));
        PrintLine(QStringLiteral("formatLevel: ") + QString::number(record.formatLevel));
        PrintLine(QStringLiteral("dbName: ") + Printable(record.dbName));
        PrintLine(QStringLiteral("userName: ") + Printable(record.userName));
        PrintLine(QStringLiteral("serverName: ") + Printable(record.serverName));
        PrintLine(QStringLiteral("interval: ") + QString::number(record.interval));
        // disabled is printed as the stored number, not as yes or no.
        PrintLine(QStringLiteral("disabled: ") + QString::number(record.disabled));
        // A lock's times, where they are known.
        if (record.lockedSinceUtcMs != 0)
            PrintLine(QStringLiteral("lockedSince: ") + IsoUtc(record.lockedSinceUtcMs));
        // Unlike the JSON form, the text form leaves out lock lines whose time is 0 instead of
        // printing them empty.
        if (record.lockUntilUtcMs != 0)
            PrintLine(QStringLiteral("lockedUntil: ") + IsoUtc(record.lockUntilUtcMs));
        PrintLine(QStringLiteral("passwordSet: ") +
                  (passwordSet ? QStringLiteral("yes") : QStringLiteral("no")));
        // The count comes first, then one indented, tab-separated line per recipient: address,
        // description and type name.
        PrintLine(QStringLiteral("recipients: ") + QString::number(record.recipients.size()));
        for (const tagMAILADDRESS_INFO &recipient : std::as_const(record.recipients)) {
            PrintLine(QStringLiteral("  ") + Printable(recipient.address) + QLatin1Char('\t') +
                      Printable(recipient.description) + QLatin1Char('\t') +
                      RecipientTypeName(recipient.type));
        }
        return 0;
    });
}

// Checks every argument before it asks for the password, then writes a new record into the folder
// and prints the description it ended up under.
int Add(const QStringList &args)
{
    CtlArguments arguments;
    if (const int status = Begin(kAddCommand, args, arguments); status >= 0)
        return status;

    const QString description = arguments.Positional().constFirst();
    // The description is checked against the folder from the options before any other argument, so
    // a bad name is reported first.
    if (const QString problem = CKRVDvxName::Problem(description, CKRVOptionHandler().GetFileLocation());
        !problem.isEmpty())
        return UsageError(kAddCommand, problem);
    CKRVDvxFile record;
    // Every record written by add uses format level 2.
    record.formatLevel = 2;
    record.dbName = arguments.Value(QStringLiteral("database"));
    if (record.dbName.isEmpty())
        return UsageError(kAddCommand, QStringLiteral("the database name is empty"));
    record.userName = arguments.Value(QStringLiteral("user"));
    if (record.userName.isEmpty())
        return UsageError(kAddCommand, QStringLiteral("the user name is empty"));
    record.serverName = arguments.Value(QStringLiteral("server"));
    record.interval = kDefaultInterval;
    if (arguments.IsSet(QStringLiteral("interval"))) {
        bool ok = false;
        record.interval = arguments.Value(QStringLiteral("interval")).toInt(&ok);
        // toInt fails on text that is not a whole number; 0 is let through besides the stored
        // range. E.g. "0" passes, "abc" fails, and a value above kMaxInterval fails.
        if (!ok || (record.interval != kEveryTick && (record.interval < CKRVDvxFile::kMinInterval ||
                                                      record.interval > CKRVDvxFile::kMaxInterval))) {
            return UsageError(kAddCommand,
                              QStringLiteral("--interval: please enter an integer between %1 and %2.")
                                  .arg(kEveryTick)
                                  .arg(CKRVDvxFile::kMaxInterval));
        }
    }
    // A record stored disabled also gets lockedSinceUtcMs set to now, so show can report when it
    // was disabled.
    record.disabled = arguments.IsSet(QStringLiteral("disabled")) ? 1 : 0;
    if (record.disabled == 1)
        record.lockedSinceUtcMs = QDateTime::currentMSecsSinceEpoch();
    for (const QString &address : arguments.Values(QStringLiteral("recipient"))) {
        // An address that is empty or only spaces ends add with a usage error before anything is
        // stored.
        if (address.trimmed().isEmpty())
            return UsageError(kAddCommand, QStringLiteral("--recipient needs a mail address"));
        // The recipients page stores the address as the description too; an
        // address given twice is mailed once.
        record.AddRecipient(address);
    }
    // Refused before the password is asked for: the record could never be
    // written.
    if (const QString problem = record.StorageProblem(); !problem.isEmpty())
        return UsageError(kAddCommand, problem);

    return Guarded([&] {
        // ExistingFolder is checked before the password prompt, so no password is asked for when
        // there is nowhere to write.
        if (ExistingFolder().isEmpty())
            return 1;
        QString password;
        if (!ReadSecretLine(QStringLiteral("Password: "), password))
            return Fail(QStringLiteral("add: no password on standard input"));
        if (password.isEmpty())
            return Fail(QStringLiteral("add: the password is empty"));
        // Only the first kMaxPasswordLength characters are kept; the stored form is the cloaked
        // text, not the input.
        record.password = CKRVCloack().Cloak(password.left(CKRVCloack::kMaxPasswordLength));
        // The plain password copy is overwritten with NULs once it has been cloaked.
        password.fill(QLatin1Char('\0'));

        QString writtenPath;
        // Write may store under another description than the one asked for, and writtenPath
        // receives the path it really used.
        if (QString error; record.Write(description, &writtenPath, &error) != 0)
            return Fail(QStringLiteral("could not write the database '%1': %2").arg(description, error));
        // The printed description is derived from the written path, so a numbered name chosen by
        // Write is what the user sees.
        PrintLine(CKRVDvxFile::DescriptionFromPath(writtenPath));
        return 0;
    });
}

// Flips the disabled state of a database found by its listed name, or with --for locks it until a
// set time.
int Toggle(const QStringList &args)
{
    CtlArguments arguments;
    if (const int status = Begin(kToggleCommand, args, arguments); status >= 0)
        return status;

    const QString name = arguments.Positional().constFirst();
    const bool timed = arguments.IsSet(QStringLiteral("for"));
    // ParseDuration returns the length in seconds; a result of 0 or less is taken as no duration,
    // so "0s" is refused as well as text that does not parse.
    const qint64 seconds = timed ? CKRVMaintText::ParseDuration(arguments.Value(QStringLiteral("for"))) : 0;
    if (timed && seconds <= 0)
        return UsageError(kToggleCommand,
                          QStringLiteral("--for: '%1' is no duration; give a whole number and a unit, as "
                                         "90s, 45m, 2h or 1d")
                              .arg(arguments.Value(QStringLiteral("for"))));
    return Guarded([&] {
        const QString folder = ExistingFolder();
        if (folder.isEmpty())
            return 1;
        // Any name the list shows finds its database, whatever the file is
        // called; nothing else does.
        CKRVDvxArray list;
        list.LoadFolder(folder, false);
        // PathOf maps the listed name to its file; an empty path means no record in the folder has
        // that name.
        const QString path = list.PathOf(name);
        if (path.isEmpty())
            return Fail(QStringLiteral("no database '%1' in %2").arg(name, QDir::toNativeSeparators(folder)));
        if (timed) {
            const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
            // The lock starts now and ends seconds*1000 ms later. E.g. --for 2h gives 7200 s, so
            // the end is now plus 7,200,000 ms.
            const CKRVDvxFile record = CKRVDvxFile::Lock(path, nowMs, nowMs + seconds * 1000);
            // The end time printed is the one in the record Lock returns.
            PrintLine(QStringLiteral("disabled until ") + IsoUtc(record.lockUntilUtcMs));
            return 0;
        }
        // ToggleDisabled returns true when the record is disabled after the flip, which decides
        // the word printed.
        PrintLine(CKRVDvxFile::ToggleDisabled(path) ? QStringLiteral("disabled") : QStringLiteral("enabled"));
        return 0;
    });
}

} // namespace Ctl
