/*
 * Turns tnsnames.ora text into TnsEntry records with a hand-written scanner that keeps a single
 * position in the text. Run finds each alias list and ParseEntry reads its value. That value is
 * either a parenthesised group, which ParseGroup scans with a stack of open keys, or a plain
 * easy-connect string. Leaf HOST, SID and SERVICE_NAME values are cleaned, with the first one
 * kept, and Emit appends an entry only when it is complete. IFILE lines start a nested Parser; a
 * set of canonical paths, shared by every nested Parser, keeps each file to one read.
 */
#include "TnsnamesReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

// The TooLarge limit is shown in MB: 16 * 1024 * 1024 bytes divided by 1024 * 1024 gives 16.
// Generic leaves the switch and gets the catch-all message.
QString TnsFileError::Message() const
{
    switch (cause) {
    case None:
        return QString();
    case NotFound:
        return QStringLiteral("%1 was not found.").arg(path);
    case BadPath:
        return QStringLiteral("%1 contains an incorrect path.").arg(path);
    case AccessDenied:
        return QStringLiteral("Access to %1 was denied.").arg(path);
    case NotRegular:
        return QStringLiteral("%1 is not a regular file.").arg(path);
    case TooLarge:
        return QStringLiteral("%1 is larger than %2 MB.").arg(path).arg(kMaxTnsnamesBytes / (1024 * 1024));
    case Generic:
        break;
    }
    return QStringLiteral("An unknown error occurred while accessing %1.").arg(path);
}

// Only inspects the path, so it names the likeliest cause after the fact. A missing file in an
// existing folder is NotFound, and a missing folder or an empty path is BadPath. A directory or an
// unreadable file is AccessDenied, a FIFO or device is NotRegular, and a readable regular file
// that still failed is Generic.
TnsFileError TnsFileError::ForPath(const QString &path)
{
    TnsFileError error;
    error.path = path;
    const QFileInfo info(path);
    if (path.isEmpty())
        error.cause = BadPath;
    else if (!info.exists())
        error.cause = info.absoluteDir().exists() ? NotFound : BadPath;
    else if (info.isDir() || !info.isReadable())
        error.cause = AccessDenied;
    else if (!info.isFile())
        error.cause = NotRegular;
    else
        error.cause = Generic;
    return error;
}

namespace {

// Regular files only: opening a FIFO waits for a writer that may never come,
// and a device such as /dev/zero never ends. The size is capped for files
// that keep growing while they are read.
bool ReadTextFile(const QString &path, QString &text, TnsFileError &error)
{
    error = TnsFileError();
    const QFileInfo info(path);
    // A FIFO or a device is refused before QFile::open, which could block or read without end. A
    // path that does not exist goes on to the open, and ForPath explains its failure.
    if (info.exists() && !info.isDir() && !info.isFile()) {
        error = TnsFileError::ForPath(path);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = TnsFileError::ForPath(path);
        return false;
    }
    // Reading one byte past the cap catches a file that grew after its size was taken. With the
    // cap at 16777216 bytes, a read that returns 16777217 bytes is TooLarge; a file already over
    // the cap is not read at all.
    const QByteArray bytes =
        file.size() > kMaxTnsnamesBytes ? QByteArray() : file.read(kMaxTnsnamesBytes + 1);
    if (file.size() > kMaxTnsnamesBytes || bytes.size() > kMaxTnsnamesBytes) {
        error.cause = TnsFileError::TooLarge;
        error.path = path;
        return false;
    }
    text = QString::fromUtf8(bytes);
    return true;
}

// Anything that is not a blank or one of = ( ) , # counts as part of an alias or key, so names may
// hold dots, dashes and other punctuation.
bool IsNameChar(QChar c)
{
    return !c.isSpace() && c != QLatin1Char('=') && c != QLatin1Char('(') && c != QLatin1Char(')') &&
           c != QLatin1Char(',') && c != QLatin1Char('#');
}

bool IsQuote(QChar c)
{
    return c == QLatin1Char('"') || c == QLatin1Char('\'');
}

// A value as written between "=" and ")", or after "=" to the line end:
// comments cut, blanks trimmed, one pair of single or double quotes removed.
// Backslash escapes are resolved inside parentheses only: a plain value may
// be a Windows path (IFILE = C:\oracle\...).
QString CleanValue(QStringView raw, bool escapes)
{
    QString value;
    value.reserve(raw.size());
    QChar quote;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw[i];
        if (escapes && c == QLatin1Char('\\') && i + 1 < raw.size()) {
            value += raw[++i];
            continue;
        }
        // A "#" starts a comment only outside quotes, and the comment runs to the line end. Quote
        // tracking closes a quote only with its own kind, so a ' inside "..." stays literal.
        if (quote.isNull() && c == QLatin1Char('#')) {
            while (i < raw.size() && raw[i] != QLatin1Char('\n'))
                ++i;
            continue;
        }
        if (IsQuote(c))
            quote = quote.isNull() ? c : (quote == c ? QChar() : quote);
        value += c;
    }
    value = value.trimmed();
    // Only one outer pair of matching quotes is removed: the value "my cert" followed by a comment
    // becomes my cert, while 'a" with mismatched quotes is kept as it is.
    if (value.size() >= 2 && IsQuote(value.front()) && value.back() == value.front())
        value = value.mid(1, value.size() - 2).trimmed();
    return value;
}

// The parameters of one entry that the monitor needs.
struct EntryValues {
    QString host;
    QString sid;
    QString serviceName;
};

// host[:port][/service[:server][/instance]], optionally behind "//" or a
// protocol such as "tcps://"; the first host of a host list is taken.
void ParseEasyConnect(const QString &value, EntryValues &out)
{
    QStringView rest(value);
    const qsizetype scheme = rest.indexOf(QLatin1String("//"));
    if (scheme >= 0 && !rest.left(scheme).contains(QLatin1Char('/')))
        rest = rest.mid(scheme + 2);
    qsizetype hostEnd;
    if (rest.startsWith(QLatin1Char('['))) {
        hostEnd = rest.indexOf(QLatin1Char(']'));
        if (hostEnd < 0)
            return;
        out.host = rest.mid(1, hostEnd - 1).toString();
        ++hostEnd;
    } else {
        hostEnd = 0;
        while (hostEnd < rest.size() && rest[hostEnd] != QLatin1Char(':') &&
               rest[hostEnd] != QLatin1Char('/') && rest[hostEnd] != QLatin1Char(',') &&
               rest[hostEnd] != QLatin1Char('?'))
            ++hostEnd;
        out.host = rest.left(hostEnd).toString();
    }
    const qsizetype slash = rest.indexOf(QLatin1Char('/'), hostEnd);
    // Without a "/", no service is found, and Emit drops the entry because a plain value never
    // fills the SID.
    if (slash < 0)
        return;
    qsizetype end = slash + 1;
    while (end < rest.size() && rest[end] != QLatin1Char(':') && rest[end] != QLatin1Char('/') &&
           rest[end] != QLatin1Char('?'))
        ++end;
    out.serviceName = rest.mid(slash + 1, end - slash - 1).toString();
}

class Parser {
public:
    Parser(const QString &text, const QString &folder, QSet<QString> &visited, QStringList *problems,
           QList<TnsEntry> &out)
        : m_text(text), m_len(text.size()), m_folder(folder), m_visited(visited), m_problems(problems),
          m_out(out)
    {
    }

    // Characters that can start neither a name nor a group, such as a lone ")" or "=", are skipped
    // one at a time so the scan moves on.
    void Run()
    {
        while (true) {
            SkipBlanksAndComments(true);
            if (m_pos >= m_len)
                return;
            const QChar c = m_text[m_pos];
            if (c == QLatin1Char('(')) {
                // A group without an alias: nothing to offer, but its
                // parentheses must not swallow the entries behind it.
                EntryValues ignored;
                ParseGroup(ignored);
                continue;
            }
            if (!IsNameChar(c)) {
                ++m_pos;
                continue;
            }
            ParseEntry();
        }
    }

private:
    bool AtLineStart(qsizetype pos) const { return pos == 0 || m_text[pos - 1] == QLatin1Char('\n'); }

    void SkipToLineEnd()
    {
        while (m_pos < m_len && m_text[m_pos] != QLatin1Char('\n'))
            ++m_pos;
    }

    void SkipBlanksAndComments(bool newlines)
    {
        while (m_pos < m_len) {
            const QChar c = m_text[m_pos];
            if (c == QLatin1Char('#'))
                SkipToLineEnd();
            else if (c.isSpace() && (newlines || c != QLatin1Char('\n')))
                ++m_pos;
            else
                return;
        }
    }

    QString ReadName()
    {
        const qsizetype start = m_pos;
        while (m_pos < m_len && IsNameChar(m_text[m_pos]))
            ++m_pos;
        return m_text.mid(start, m_pos - start);
    }

    // "name [, name ...] =" at pos, on one line: where a new entry begins.
    bool LooksLikeEntryStart(qsizetype pos) const
    {
        bool needName = true;
        while (pos < m_len && m_text[pos] != QLatin1Char('\n')) {
            const QChar c = m_text[pos];
            if (IsNameChar(c)) {
                if (!needName)
                    return false;
                while (pos < m_len && IsNameChar(m_text[pos]))
                    ++pos;
                needName = false;
                continue;
            }
            if (c == QLatin1Char('=') && !needName)
                return true;
            if (c == QLatin1Char(',') && !needName)
                needName = true;
            else if (!c.isSpace())
                return false;
            ++pos;
        }
        return false;
    }

    void ParseEntry()
    {
        QStringList aliases{ReadName()};
        // An alias list names one database under several aliases; the "="
        // or the next alias may stand on an indented line of its own.
        while (true) {
            SkipBlanksAndComments(true);
            if (m_pos < m_len && m_text[m_pos] == QLatin1Char(',')) {
                ++m_pos;
                SkipBlanksAndComments(true);
                const QString alias = ReadName();
                if (!alias.isEmpty())
                    aliases.append(alias);
                continue;
            }
            break;
        }
        if (m_pos >= m_len || m_text[m_pos] != QLatin1Char('='))
            return; // stray text; go on with whatever follows
        ++m_pos;

        // valueStart is kept so that a plain value can be re-read from just after "=". The skip
        // that follows may cross lines only to find a group's "(".
        const qsizetype valueStart = m_pos;
        SkipBlanksAndComments(true);
        // A group that never closes yields no entry. m_pos stays where ParseGroup stopped, at the
        // next entry's line or at the end, and Run resumes there.
        if (m_pos < m_len && m_text[m_pos] == QLatin1Char('(')) {
            EntryValues values;
            if (ParseGroup(values))
                Emit(aliases, values);
            return;
        }
        // A plain value belongs to the alias's own line.
        m_pos = valueStart;
        SkipToLineEnd();
        const QString value = CleanValue(QStringView(m_text).mid(valueStart, m_pos - valueStart), false);
        // IFILE is matched on the first alias in any letter case, as in "ifile = sub/more.ora",
        // and adds no entry of its own.
        if (aliases.first().compare(QLatin1String("ifile"), Qt::CaseInsensitive) == 0) {
            Include(value);
            return;
        }
        EntryValues values;
        ParseEasyConnect(value, values);
        Emit(aliases, values);
    }

    // Reads one parenthesised group starting at "(", noting the first HOST,
    // SID and SERVICE_NAME at any depth. False when the group never closes:
    // at the end of the text, or at a line that starts a new entry.
    bool ParseGroup(EntryValues &values)
    {
        struct Frame {
            QString key;
            qsizetype valueStart;
            bool hasChild;
        };
        // Each frame is one open "(": it holds the upper-cased key, where its value starts (just
        // past "="), and whether a nested group opened inside it.
        QList<Frame> stack;
        while (m_pos < m_len) {
            const QChar c = m_text[m_pos];
            if (c == QLatin1Char('\\')) {
                // An escaped character is part of a value, never syntax.
                m_pos = qMin(m_pos + 2, m_len);
                continue;
            }
            if (IsQuote(c)) {
                // A quoted value (a certificate's name, say) may hold
                // parentheses and "#"; it ends at its quote or the line end.
                ++m_pos;
                while (m_pos < m_len && m_text[m_pos] != c && m_text[m_pos] != QLatin1Char('\n'))
                    ++m_pos;
                if (m_pos < m_len && m_text[m_pos] == c)
                    ++m_pos;
                continue;
            }
            if (c == QLatin1Char('#')) {
                SkipToLineEnd();
                continue;
            }
            // A line that begins like "name =" while a group is still open means a ")" is missing.
            // Returning here without consuming that line lets Run read it as the next entry.
            if (!stack.isEmpty() && AtLineStart(m_pos) && IsNameChar(c) && LooksLikeEntryStart(m_pos))
                return false;
            if (c == QLatin1Char('(')) {
                if (!stack.isEmpty())
                    stack.last().hasChild = true;
                ++m_pos;
                SkipBlanksAndComments(true);
                QString key = ReadName();
                SkipBlanksAndComments(true);
                // A group without "=", such as "( (HOST = x) )", gets an empty key and is never
                // noted. Keys are upper-cased, so "host" and "HOST" match alike.
                if (m_pos < m_len && m_text[m_pos] == QLatin1Char('='))
                    ++m_pos;
                else
                    key.clear();
                stack.append({key.toUpper(), m_pos, false});
                continue;
            }
            if (c == QLatin1Char(')')) {
                const Frame frame = stack.takeLast();
                // Only leaf groups carry a value: for (HOST = dbhost) the text between "=" and
                // this ")" is " dbhost ", which CleanValue trims with escapes on.
                if (!frame.hasChild && !frame.key.isEmpty())
                    Note(frame.key, QStringView(m_text).mid(frame.valueStart, m_pos - frame.valueStart),
                         values);
                ++m_pos;
                if (stack.isEmpty())
                    return true;
                continue;
            }
            ++m_pos;
        }
        return false;
    }

    static void Note(const QString &key, QStringView raw, EntryValues &values)
    {
        QString *slot = nullptr;
        if (key == QLatin1String("HOST"))
            slot = &values.host;
        else if (key == QLatin1String("SID"))
            slot = &values.sid;
        else if (key == QLatin1String("SERVICE_NAME"))
            slot = &values.serviceName;
        // The first value found wins, so the host of the first ADDRESS is kept and later addresses
        // are ignored.
        if (slot && slot->isEmpty())
            *slot = CleanValue(raw, true);
    }

    void Emit(const QStringList &aliases, const EntryValues &values)
    {
        TnsEntry entry;
        for (const QString &alias : aliases)
            entry.aliases.append(alias.toLower());
        entry.tnsName = entry.aliases.first();
        entry.hostName = values.host.toLower();
        // A SID, when present, is used in place of SERVICE_NAME. Entries missing the alias, the
        // host, or both SID and service name are dropped, while duplicates are appended as they
        // come.
        entry.serviceName = (values.sid.isEmpty() ? values.serviceName : values.sid).toLower();
        if (!entry.tnsName.isEmpty() && !entry.hostName.isEmpty() && !entry.serviceName.isEmpty())
            m_out.append(entry);
    }

    void Include(const QString &value)
    {
        if (value.isEmpty())
            return;
        const QString path = QDir::isRelativePath(value) ? QDir(m_folder).filePath(value) : value;
        const QFileInfo info(path);
        const QString key = info.canonicalFilePath();
        // An empty canonical path means the file does not exist. Such a path is not looked up
        // here, and the read below reports it.
        if (!key.isEmpty() && m_visited.contains(key))
            return;
        QString text;
        TnsFileError problem;
        if (!ReadTextFile(path, text, problem)) {
            if (m_problems)
                m_problems->append(problem.Message());
            return;
        }
        // The file is marked visited before its text is parsed, so a file that includes itself,
        // directly or through a chain, is read only once. Its own IFILEs resolve from its own
        // folder.
        m_visited.insert(key);
        Parser(text, info.absolutePath(), m_visited, m_problems, m_out).Run();
    }

    const QString &m_text;
    const qsizetype m_len;
    qsizetype m_pos = 0;
    const QString m_folder;
    QSet<QString> &m_visited;
    QStringList *m_problems;
    QList<TnsEntry> &m_out;
};

} // namespace

QList<TnsEntry> ParseTnsnamesText(const QString &text, const QString &folder, QStringList *includeProblems)
{
    QList<TnsEntry> entries;
    QSet<QString> visited;
    // No file is marked visited here, so an IFILE that points back at the file this text came from
    // is read once more.
    Parser(text, folder, visited, includeProblems, entries).Run();
    return entries;
}

QList<TnsEntry> ReadTnsnamesFile(const QString &path, TnsFileError *error, QStringList *includeProblems)
{
    TnsFileError problem;
    QString text;
    const bool read = ReadTextFile(path, text, problem);
    // *error is set on success too, with cause None, so one error object can be reused across
    // calls.
    if (error)
        *error = problem;
    if (!read)
        return {};
    const QFileInfo info(path);
    // The starting file counts as visited from the start, so an IFILE chain that comes back to it
    // stops there.
    QSet<QString> visited{info.canonicalFilePath()};
    QList<TnsEntry> entries;
    Parser(text, info.absolutePath(), visited, includeProblems, entries).Run();
    return entries;
}
