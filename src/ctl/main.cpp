/*
 * Entry point of dorvexctl: takes the first command-line argument as a command name and runs the
 * matching function from the command table with the remaining arguments. With no arguments, or
 * with a name that matches no command, it prints the usage to standard error and returns 1.
 * "--help", "-h" and "help" print the usage to standard output, and "--version" prints the
 * built-in version. A command's status is passed through CKRVMailQueue::EndProcess, whose result
 * becomes the process exit status.
 */
#include "CtlCommands.h"
#include "CtlCommon.h"
#include "core/mail/CKRVMailQueue.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

#ifndef DORVEX_VERSION
// Used when the build does not define DORVEX_VERSION, so --version always has something to print.
#define DORVEX_VERSION "unknown"
#endif

namespace {

// A command's name as typed on the command line, its one-line summary for the usage text, and the
// function that runs it with the arguments after the name.
struct Command {
    const char *name;
    const char *summary;
    int (*run)(const QStringList &);
};

// The order here is the order of the usage listing; lookup takes the first entry whose name
// matches.
const Command kCommands[] = {
    {"list", "list the monitored databases of the folder", Ctl::List},
    {"show", "show one stored database", Ctl::Show},
    {"add", "store a new database", Ctl::Add},
    {"toggle", "disable or enable monitoring of a database", Ctl::Toggle},
    {"check", "check one database now", Ctl::Check},
    {"monitor", "monitor the whole folder without a window", Ctl::Monitor},
    {"tnsnames", "list the entries of a tnsnames.ora file", Ctl::Tnsnames},
    {"history", "print the kept checks of one database", Ctl::History},
    {"report", "uptime and log-on times of every database", Ctl::Report},
    {"channel", "add, list, remove or test the notification channels", Ctl::Channel},
    {"label", "set or show the labels of a database", Ctl::Label},
    {"maint", "add, list, remove or end maintenance windows", Ctl::Maint},
};

void Usage(FILE *to)
{
    QTextStream out(to);
    out << "Usage: dorvexctl COMMAND [ARGUMENTS]\n       dorvexctl --version\n\nCommands:\n";
    // Each name is padded to 10 characters after two spaces, so summaries start at column 12, and
    // wrapped lines are indented by the same 12 spaces.
    for (const Command &c : kCommands)
        out << Ctl::Wrap(QString::fromUtf8(c.summary).split(QLatin1Char(' ')),
                         QStringLiteral("  ") + QString::fromLatin1(c.name).leftJustified(10),
                         QString(12, QLatin1Char(' ')))
            << "\n";
    out << "\n" << Ctl::WrapText(QStringLiteral("'dorvexctl COMMAND --help' describes a command.")) << "\n";
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Korvanta"));
    QCoreApplication::setApplicationName(QStringLiteral("dorvex"));

    // Drops the program's own path so that args holds only what the user typed.
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        Usage(stderr);
        return 1;
    }
    // The command name is removed, so a command function receives only its own arguments.
    const QString name = args.takeFirst();
    if (name == QLatin1String("--help") || name == QLatin1String("-h") || name == QLatin1String("help")) {
        Usage(stdout);
        return 0;
    }
    if (name == QLatin1String("--version")) {
        QTextStream(stdout) << "dorvexctl " << DORVEX_VERSION << "\n";
        return 0;
    }
    for (const Command &c : kCommands) {
        if (name == QLatin1String(c.name))
            return CKRVMailQueue::EndProcess(c.run(args));
    }
    QTextStream(stderr) << "dorvexctl: unknown command '" << name << "'\n";
    Usage(stderr);
    return 1;
}
