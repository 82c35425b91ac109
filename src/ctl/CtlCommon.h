#pragma once

#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

// What every dorvexctl command shares: its argument parsing, its --help
// text, UTF-8 output (scripts parse it) and its error reporting.
namespace Ctl {

// One option of a command besides the common ones (--folder, --json, --help).
struct OptionInfo {
    QString name;      // without the dashes: "database"
    QString valueName; // "TNS" when it takes a value; empty for a flag
    QString help;      // one line for --help
    bool repeatable = false;
    bool required = false;
};

// What a command accepts, and what its --help says.
struct CommandInfo {
    QString name;              // "show"
    QString arguments;         // "NAME|PATH", shown after the name
    QString description;       // a paragraph for --help
    QList<OptionInfo> options; // the command's own options
    bool json = false;         // accepts --json
    int minPositional = 0;
    int maxPositional = 0; // -1: no limit
    bool folder = true;    // accepts --folder (only commands that use the .dvx folder)
};

// The parsed arguments of one command. Options take "--name VALUE" or
// "--name=VALUE"; "--" ends the options; "-" alone is a positional argument.
class CtlArguments {
public:
    // False on a usage error; Error() then says what was wrong.
    bool Parse(const CommandInfo &command, const QStringList &args);

    const QString &Error() const { return m_error; }
    bool Help() const { return m_help; }
    bool Json() const { return m_json; }
    // Empty when --folder was not given.
    const QString &Folder() const { return m_folder; }
    const QStringList &Positional() const { return m_positional; }

    bool IsSet(const QString &name) const { return m_values.contains(name); }
    // The value of an option given once; empty when not given.
    QString Value(const QString &name) const;
    // Every value of a repeatable option, in the order given.
    QStringList Values(const QString &name) const { return m_values.value(name); }

private:
    QString m_error;
    bool m_help = false;
    bool m_json = false;
    QString m_folder;
    QStringList m_positional;
    QHash<QString, QStringList> m_values; // flags hold one empty value
};

// The full --help text of a command, wrapped like every other help text.
QString HelpText(const CommandInfo &command);

// Words laid out in lines of at most kHelpWidth characters: the first line
// starts with first, every further one with indent. A word is never split.
QString Wrap(const QStringList &words, const QString &first, const QString &indent);
// A text's paragraphs (parted by blank lines) re-flowed with Wrap.
QString WrapText(const QString &text, const QString &indent = QString());
inline constexpr qsizetype kHelpWidth = 79;

// Parses args for command and does the common part of every command: --help
// goes to stdout, a usage error to stderr, --folder replaces the .dvx folder.
// Returns -1 when the command should go on, otherwise its exit status.
int Begin(const CommandInfo &command, const QStringList &args, CtlArguments &out);

// "dorvexctl: <message>" on stderr; returns the error exit status 1.
int Fail(const QString &message);
// "dorvexctl: <message>" on stderr, the command going on.
void Note(const QString &message);
// Like Fail, followed by a pointer to the command's --help.
int UsageError(const CommandInfo &command, const QString &message);

// Writes text as UTF-8 to stdout, followed by a line feed.
void PrintLine(const QString &text);
// Writes a JSON object or array as indented UTF-8 to stdout, keys in a fixed
// (sorted) order.
void PrintJson(const QJsonValue &value);

// Control characters of a stored text replaced by spaces, so that one field
// can never break a line or column of the text output apart.
QString Printable(const QString &text);

// Reads one line from standard input without its line ending. On a terminal
// the prompt goes to stderr and the typed text is not echoed. False when
// standard input ended before anything was read.
bool ReadSecretLine(const QString &prompt, QString &out);

// An instant (ms since the epoch) as ISO 8601 in UTC, "2026-12-14T19:48:23.000Z".
QString IsoUtc(qint64 utcMs);

// The folder of the .dvx files, or an empty text after reporting that it is
// missing. The configured default folder is created on demand; a folder the
// user named is not.
QString ExistingFolder();

} // namespace Ctl
