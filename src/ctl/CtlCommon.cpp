/*
 * Implements the shared layer of the dorvexctl commands: each command hands its CommandInfo and
 * raw arguments to Begin, which runs CtlArguments::Parse, answers --help with HelpText, reports
 * usage errors and applies --folder before the command goes on. HelpText builds the usage line and
 * the option table and lays both out through Wrap and WrapText at kHelpWidth columns. The output
 * helpers write UTF-8 bytes straight to stdout or stderr and flush after each write.
 * ReadSecretLine combines a terminal check, the scoped EchoOff guard and a byte-wise line reader
 * to take one line from standard input.
 */
#include "CtlCommon.h"

#include "core/storage/CKRVOptionHandler.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cstdio>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace Ctl {

namespace {

// Writes the bytes with no conversion, then flushes, so lines on stderr and stdout appear in the
// order they were produced.
void WriteUtf8(FILE *to, const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
    std::fflush(to);
}

// Linear search by the name without dashes; the pointer refers into command.options. Null sends
// Parse on to the common --folder and --json.
const OptionInfo *FindOption(const CommandInfo &command, const QString &name)
{
    for (const OptionInfo &option : command.options) {
        if (option.name == name)
            return &option;
    }
    return nullptr;
}

// Decides whether ReadSecretLine prompts and hides the input; piped input is read with no prompt.
bool StdinIsTerminal()
{
#ifdef Q_OS_WIN
    return _isatty(_fileno(stdin)) != 0;
#else
    return isatty(STDIN_FILENO) != 0;
#endif
}

// Turns the terminal's echo off for its lifetime.
class EchoOff {
public:
    // If the current mode cannot be read (stdin is no console or terminal), m_active stays false
    // and the destructor restores nothing. On POSIX ECHO is cleared but ECHONL set, so pressing
    // Enter still moves the cursor to a new line.
    EchoOff()
    {
#ifdef Q_OS_WIN
        m_handle = GetStdHandle(STD_INPUT_HANDLE);
        m_active = GetConsoleMode(m_handle, &m_mode) != 0;
        if (m_active)
            SetConsoleMode(m_handle, m_mode & ~DWORD(ENABLE_ECHO_INPUT));
#else
        m_active = tcgetattr(STDIN_FILENO, &m_saved) == 0;
        if (m_active) {
            termios quiet = m_saved;
            quiet.c_lflag &= ~tcflag_t(ECHO);
            quiet.c_lflag |= ECHONL;
            // TCSAFLUSH applies the change once pending output is written and discards input typed
            // but not yet read.
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        }
#endif
    }
    ~EchoOff()
    {
        if (!m_active)
            return;
#ifdef Q_OS_WIN
        SetConsoleMode(m_handle, m_mode);
        // The console has no counterpart of ECHONL, so the line feed the user typed is written
        // here once echo is back.
        std::fputc('\n', stderr);
#else
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &m_saved);
#endif
    }
    // Copying is deleted so that exactly one object restores the saved mode.
    EchoOff(const EchoOff &) = delete;
    EchoOff &operator=(const EchoOff &) = delete;

private:
    bool m_active = false;
#ifdef Q_OS_WIN
    HANDLE m_handle = nullptr;
    DWORD m_mode = 0;
#else
    termios m_saved{};
#endif
};

// Reads byte by byte up to the line feed, which is left out, and drops one trailing carriage
// return so CRLF input gives the same text. A bare "\n" gives true with an empty line; end of
// input before any byte gives false; a last line without a line feed still gives true.
bool ReadLine(QByteArray &line)
{
    line.clear();
    bool any = false;
    for (int c = std::getc(stdin); c != EOF; c = std::getc(stdin)) {
        any = true;
        if (c == '\n')
            break;
        line.append(char(c));
    }
    if (line.endsWith('\r'))
        line.chop(1);
    return any;
}

} // namespace

// Every field is reset first, so one object can be parsed again. Example for history: "--since=7d
// x" splits into name "since" with value "7d", and "x" becomes the positional argument.
bool CtlArguments::Parse(const CommandInfo &command, const QStringList &args)
{
    *this = CtlArguments();
    bool optionsEnded = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        // After "--", anything not starting with a dash, and a lone "-" are all positional.
        if (optionsEnded || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            m_positional.append(arg);
            continue;
        }
        if (arg == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            m_help = true;
            continue;
        }
        // The only single-dash option is -h, so "-v" fails here.
        if (!arg.startsWith(QLatin1String("--"))) {
            m_error = QStringLiteral("unknown option '%1'").arg(arg);
            return false;
        }
        QString name = arg.mid(2);
        QString value;
        bool hasInlineValue = false;
        const qsizetype equals = name.indexOf(QLatin1Char('='));
        if (equals >= 0) {
            value = name.mid(equals + 1);
            name.truncate(equals);
            hasInlineValue = true;
        }

        bool takesValue = false;
        bool repeatable = false;
        const OptionInfo *option = FindOption(command, name);
        // A command's own option of the same name wins over the common --folder and --json; those
        // two count only when the CommandInfo enables them.
        if (option) {
            takesValue = !option->valueName.isEmpty();
            repeatable = option->repeatable;
        } else if (name == QLatin1String("folder") && command.folder) {
            takesValue = true;
        } else if (name == QLatin1String("json") && command.json) {
            takesValue = false;
        } else {
            m_error = QStringLiteral("unknown option '--%1'").arg(name);
            return false;
        }

        // "--json=1" fails here because the flag takes no value.
        if (!takesValue && hasInlineValue) {
            m_error = QStringLiteral("option '--%1' takes no value").arg(name);
            return false;
        }
        if (takesValue && !hasInlineValue) {
            if (i + 1 >= args.size()) {
                m_error = QStringLiteral("option '--%1' needs a value").arg(name);
                return false;
            }
            // The next argument becomes the value even if it starts with a dash: "--since --json"
            // gives since "--json".
            value = args.at(++i);
        }

        if (name == QLatin1String("folder") && !option) {
            // "--folder=" gives an empty inline value, rejected here because an empty m_folder
            // means --folder was not given.
            if (value.isEmpty()) {
                m_error = QStringLiteral("option '--folder' needs a folder");
                return false;
            }
            m_folder = value;
        } else if (name == QLatin1String("json") && !option) {
            m_json = true;
        } else {
            // Presence of the key marks an option as given, so a flag stores one empty value; a
            // repeatable option collects its values in order.
            if (m_values.contains(name) && !repeatable) {
                m_error = QStringLiteral("option '--%1' given more than once").arg(name);
                return false;
            }
            m_values[name].append(value);
        }
    }

    // --help answers whatever else was given.
    if (m_help)
        return true;
    // Required options are checked only after all arguments are read, so their position does not
    // matter.
    for (const OptionInfo &option : command.options) {
        if (option.required && !m_values.contains(option.name)) {
            m_error = QStringLiteral("option '--%1' is required").arg(option.name);
            return false;
        }
    }
    if (m_positional.size() < command.minPositional) {
        m_error = command.arguments.isEmpty() ? QStringLiteral("missing arguments")
                                              : QStringLiteral("missing %1").arg(command.arguments);
        return false;
    }
    if (command.maxPositional >= 0 && m_positional.size() > command.maxPositional) {
        // Names the first extra argument: with maxPositional 1, "a b" reports 'b'.
        m_error = QStringLiteral("unexpected argument '%1'").arg(m_positional.at(command.maxPositional));
        return false;
    }
    return true;
}

// For a value stored more than once this returns the last one; a flag returns an empty text, so
// IsSet tells it from an absent option.
QString CtlArguments::Value(const QString &name) const
{
    const QStringList values = m_values.value(name);
    return values.isEmpty() ? QString() : values.constLast();
}

// A word goes on the current line unless that line already holds a word and a space plus the word
// would pass kHelpWidth. A word longer than the width is still placed whole, on its own line. The
// last line gets no line feed.
QString Wrap(const QStringList &words, const QString &first, const QString &indent)
{
    QString text;
    QString line = first;
    bool empty = true; // nothing but the prefix on this line yet
    for (const QString &word : words) {
        if (!empty && line.size() + 1 + word.size() > kHelpWidth) {
            text += line + QLatin1Char('\n');
            line = indent;
            empty = true;
        }
        line += (empty ? QString() : QStringLiteral(" ")) + word;
        empty = false;
    }
    return text + line;
}

// Single line breaks inside a paragraph count as blanks and are re-flowed; only "\n\n" keeps a
// break. The same indent starts every line.
QString WrapText(const QString &text, const QString &indent)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QStringList paragraphs;
    for (const QString &paragraph : text.split(QStringLiteral("\n\n")))
        paragraphs.append(Wrap(paragraph.split(blanks, Qt::SkipEmptyParts), indent, indent));
    return paragraphs.join(QStringLiteral("\n\n"));
}

// The usage line lists the positional text, then each own option, bracketed when optional and
// followed by "..." when repeatable, then --json and --folder when accepted.
QString HelpText(const CommandInfo &command)
{
    QStringList usage{QStringLiteral("dorvexctl"), command.name};
    if (!command.arguments.isEmpty())
        usage.append(command.arguments);
    for (const OptionInfo &option : command.options) {
        QString text = QStringLiteral("--") + option.name;
        if (!option.valueName.isEmpty())
            text += QLatin1Char(' ') + option.valueName;
        text = option.required ? text : QLatin1Char('[') + text + QLatin1Char(']');
        if (option.repeatable)
            text += QStringLiteral("...");
        usage.append(text);
    }
    if (command.json)
        usage.append(QStringLiteral("[--json]"));
    if (command.folder)
        usage.append(QStringLiteral("[--folder DIR]"));

    QList<QPair<QString, QString>> rows;
    for (const OptionInfo &option : command.options) {
        QString left = QStringLiteral("--") + option.name;
        if (!option.valueName.isEmpty())
            left += QLatin1Char(' ') + option.valueName;
        rows.append({left, option.help});
    }
    if (command.json)
        rows.append({QStringLiteral("--json"), QStringLiteral("print JSON (UTF-8) instead of text")});
    if (command.folder)
        rows.append({QStringLiteral("--folder DIR"),
                     QStringLiteral("use the .dvx files of DIR instead of the configured folder")});
    rows.append({QStringLiteral("--help"), QStringLiteral("show this help")});

    // Width of the widest left column, e.g. 12 for "--folder DIR".
    qsizetype width = 0;
    for (const auto &row : rows)
        width = qMax(width, row.first.size());
    const QString usagePrefix = QStringLiteral("Usage: ");
    // Continuation lines of the usage start 11 spaces in: the 7 characters of "Usage: " plus 4.
    QString text = Wrap(usage, usagePrefix, QString(usagePrefix.size() + 4, QLatin1Char(' '))) +
                   QStringLiteral("\n\n") + WrapText(command.description) + QStringLiteral("\n\nOptions:\n");
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // Each row is two spaces, the left column padded to width + 2, then the help wrapped with an
    // indent of width + 4, so wrapped lines line up under the help's first word; with width 12 the
    // help starts at column 16.
    for (const auto &row : rows)
        text += Wrap(row.second.split(blanks, Qt::SkipEmptyParts),
                     QStringLiteral("  ") + row.first.leftJustified(width + 2),
                     QString(width + 4, QLatin1Char(' '))) +
                QLatin1Char('\n');
    return text;
}

// The -1 sentinel is used because 0 and 1 are real exit statuses. The folder override is set
// before the command reads the file location.
int Begin(const CommandInfo &command, const QStringList &args, CtlArguments &out)
{
    if (!out.Parse(command, args))
        return UsageError(command, out.Error());
    if (out.Help()) {
        WriteUtf8(stdout, HelpText(command).toUtf8());
        return 0;
    }
    if (!out.Folder().isEmpty())
        CKRVOptionHandler::SetFileLocationOverride(out.Folder());
    return -1;
}

int Fail(const QString &message)
{
    Note(message);
    return 1;
}

void Note(const QString &message)
{
    WriteUtf8(stderr, (QStringLiteral("dorvexctl: ") + message + QLatin1Char('\n')).toUtf8());
}

int UsageError(const CommandInfo &command, const QString &message)
{
    // Fail adds the "dorvexctl: " prefix, so the line reads "dorvexctl: history: ...".
    Fail(QStringLiteral("%1: %2").arg(command.name, message));
    WriteUtf8(stderr, QStringLiteral("Try 'dorvexctl %1 --help'.\n").arg(command.name).toUtf8());
    return 1;
}

void PrintLine(const QString &text)
{
    WriteUtf8(stdout, (text + QLatin1Char('\n')).toUtf8());
}

// A value that is not an array is written as an object.
void PrintJson(const QJsonValue &value)
{
    QJsonDocument document;
    if (value.isArray())
        document.setArray(value.toArray());
    else
        document.setObject(value.toObject());
    WriteUtf8(stdout, document.toJson(QJsonDocument::Indented));
}

// Other_Control covers tab, line feed and carriage return, so a tab inside a field cannot add a
// column to tab-separated output.
QString Printable(const QString &text)
{
    QString result = text;
    for (QChar &c : result) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    return result;
}

// EchoOff lives only for the read, so echo is back before the text is returned. The byte buffer is
// overwritten with zeros after conversion.
bool ReadSecretLine(const QString &prompt, QString &out)
{
    QByteArray line;
    bool any = false;
    if (StdinIsTerminal()) {
        WriteUtf8(stderr, prompt.toUtf8());
        EchoOff quiet;
        any = ReadLine(line);
    } else {
        any = ReadLine(line);
    }
    out = QString::fromUtf8(line);
    line.fill('\0');
    return any;
}

// The UTC time spec makes the text end in "Z".
QString IsoUtc(qint64 utcMs)
{
    return QDateTime::fromMSecsSinceEpoch(utcMs, Qt::UTC).toString(Qt::ISODateWithMs);
}

// GetFileLocation returns the --folder value once Begin has set the override.
QString ExistingFolder()
{
    const QString folder = CKRVOptionHandler().GetFileLocation();
    if (!QFileInfo(folder).isDir()) {
        Fail(QStringLiteral("the folder %1 does not exist").arg(QDir::toNativeSeparators(folder)));
        return {};
    }
    return folder;
}

} // namespace Ctl
