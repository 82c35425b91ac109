// dorvexctl tnsnames: what the tnsnames wizard would offer from a file.

#include "CtlCommands.h"
#include "CtlCommon.h"

#include "core/tnsnames/TnsnamesReader.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QTextStream>

namespace Ctl {

namespace {

// The tnsnames command takes exactly the one FILE argument, and JSON output is available through
// the same arguments object as list and show.
const CommandInfo kTnsnamesCommand{
    QStringLiteral("tnsnames"),
    QStringLiteral("FILE"),
    QStringLiteral("Lists the databases a tnsnames.ora file offers, in file order, one per line:\n"
                   "TNS name, host name and service name (the SID when there is one), lower\n"
                   "case, separated by tabs. IFILE lines are followed; an included file that\n"
                   "cannot be read is named on standard error. Entries without a host or a\n"
                   "service name are left out."),
    {},
    true,
    1,
    1,
    false, // reads a tnsnames.ora, never the .dvx folder
};

} // namespace

int Tnsnames(const QStringList &args)
{
    CtlArguments arguments;
    if (const int status = Begin(kTnsnamesCommand, args, arguments); status >= 0)
        return status;
    // Begin has already checked the argument count, so the first positional argument is there to
    // take.
    const QString path = arguments.Positional().first();
    TnsFileError error;
    QStringList includeProblems;
    // ReadTnsnamesFile reports two kinds of trouble: a failure of the named file in error, and
    // included files it could not read in includeProblems.
    const QList<TnsEntry> entries = ReadTnsnamesFile(path, &error, &includeProblems);
    if (error.IsError()) {
        // The path in the error is converted to native separators before the message is built from
        // it, so the user sees the form their platform uses.
        error.path = QDir::toNativeSeparators(error.path);
        return Fail(error.Message());
    }
    // Unreadable included files are only named on standard error; the entries found are still
    // printed and the exit status stays 0.
    for (const QString &problem : includeProblems)
        QTextStream(stderr) << "dorvexctl: " << problem << "\n";

    if (arguments.Json()) {
        QJsonArray array;
        for (const TnsEntry &entry : entries) {
            array.append(QJsonObject{
                {QStringLiteral("tnsName"), entry.tnsName},
                {QStringLiteral("hostName"), entry.hostName},
                {QStringLiteral("serviceName"), entry.serviceName},
            });
        }
        PrintJson(array);
        return 0;
    }
    // Each entry becomes one tab-separated line of TNS name, host name and service name, each
    // passed through Printable.
    for (const TnsEntry &entry : entries)
        PrintLine(Printable(entry.tnsName) + QLatin1Char('\t') + Printable(entry.hostName) +
                  QLatin1Char('\t') + Printable(entry.serviceName));
    return 0;
}

} // namespace Ctl
