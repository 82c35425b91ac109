#include "CKRVDvxFile.h"

#include "CKRVDvxName.h"
#include "CKRVFileException.h"
#include "CKRVOptionHandler.h"
#include "CKRVText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <utility>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const char kHeader[] = "KRV*dorvex*1*0*21";
const char kCredentialSeparator[] = "$#@@#$";
// No record the writer makes is larger: a larger file is not one of ours.
constexpr qint64 kMaxRecordBytes = CKRVDvxFile::MaxFileBytes();

int FormatLevelOf(const QByteArray &header)
{
    static const char *const basic[] = {"KRV*dorvex*1*0*16", "KRV*dorvex*1*0*17", "KRV*dorvex*1*0*18",
                                        "KRV*dorvex*1*0*19", "KRV*dorvex*1*0*20"};
    for (const char *known : basic) {
        if (header == known)
            return 1;
    }
    if (header == "KRV*dorvex*1*0*21" || header == "KRV*dorvex*1*0*22")
        return 2;
    return 0;
}

// Reads the archive encoding over an in-memory copy of the file. Every read
// checks what is left first, so a damaged or hostile length never allocates
// more than the file holds.
class ArchiveReader {
public:
    explicit ArchiveReader(const QByteArray &data, qsizetype offset) : m_data(data), m_pos(offset) {}

    bool ReadInt32(qint32 &out)
    {
        quint32 value = 0;
        if (!ReadUnsigned(4, value))
            return false;
        out = static_cast<qint32>(value);
        return true;
    }

    bool ReadInt64(qint64 &out)
    {
        quint32 low = 0;
        quint32 high = 0;
        if (!ReadUnsigned(4, low) || !ReadUnsigned(4, high))
            return false;
        out = static_cast<qint64>((quint64(high) << 32) | low);
        return true;
    }

    bool ReadString(QString &out)
    {
        bool wide = false;
        quint64 length = 0;
        if (!ReadLength(length, wide))
            return false;
        if (wide && !ReadLength(length, wide)) // the marker is followed by the real length
            return false;
        const quint64 bytes = wide ? length * 2 : length;
        if (bytes > quint64(Left()))
            return false;
        const char *start = m_data.constData() + m_pos;
        if (wide) {
            out = QString::fromUtf16(reinterpret_cast<const char16_t *>(start), qsizetype(length));
        } else {
            out = CKRVText::Decode(QByteArray::fromRawData(start, qsizetype(length)));
            out.detach();
        }
        m_pos += qsizetype(bytes);
        return true;
    }

    qsizetype Left() const { return m_data.size() - m_pos; }

private:
    bool ReadUnsigned(int bytes, quint32 &out)
    {
        if (Left() < bytes)
            return false;
        out = 0;
        for (int i = 0; i < bytes; ++i)
            out |= quint32(static_cast<unsigned char>(m_data[m_pos + i])) << (8 * i);
        m_pos += bytes;
        return true;
    }

    // One length prefix; a 16-bit 0xFFFE after the first 0xFF marks UTF-16 text.
    bool ReadLength(quint64 &length, bool &wide)
    {
        quint32 value = 0;
        if (!ReadUnsigned(1, value))
            return false;
        if (value < 0xFF) {
            length = value;
            return true;
        }
        if (!ReadUnsigned(2, value))
            return false;
        if (value == 0xFFFE && !wide) {
            wide = true;
            length = 0;
            return true;
        }
        if (value < 0xFFFF) {
            length = value;
            return true;
        }
        if (!ReadUnsigned(4, value))
            return false;
        if (value == 0xFFFFFFFFu)
            return false; // 64-bit lengths are far beyond any record
        length = value;
        return true;
    }

    const QByteArray &m_data;
    qsizetype m_pos;
};

void AppendInt32(QByteArray &out, qint32 value)
{
    const quint32 v = static_cast<quint32>(value);
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

void AppendInt64(QByteArray &out, qint64 value)
{
    const quint64 v = static_cast<quint64>(value);
    for (int i = 0; i < 8; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

void AppendString(QByteArray &out, const QString &text)
{
    const QByteArray bytes = CKRVText::Encode(text);
    const quint64 length = quint64(bytes.size());
    if (length < 0xFF) {
        out.append(char(length));
    } else if (length < 0xFFFE) {
        out.append(char(0xFF));
        out.append(char(length & 0xFF));
        out.append(char((length >> 8) & 0xFF));
    } else {
        out.append("\xFF\xFF\xFF", 3);
        AppendInt32(out, static_cast<qint32>(length));
    }
    out.append(bytes);
}

QString FolderLocation()
{
    return CKRVOptionHandler().GetFileLocation();
}

QString NotRegular(const QString &kind)
{
    return QStringLiteral("not a regular file but %1").arg(kind);
}

#ifdef Q_OS_UNIX
QString KindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    return QStringLiteral("a special file");
}
#endif

QString TooLarge(qint64 bytes)
{
    return QStringLiteral("%1 bytes, more than any dorvex database file holds (at most %2 bytes)")
        .arg(bytes)
        .arg(kMaxRecordBytes);
}

// The content of a record file, of which at most kMaxRecordBytes + 1 bytes
// are ever read. Only a regular file, or a symbolic link to one, is opened: a
// FIFO in the folder would hold every load of it for good, and a device such
// as /dev/zero would be read until memory runs out.
QByteArray ReadRecordBytes(const QString &path)
{
    QFile file;
    qint64 size = 0;
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    struct stat info = {};
    // Looked at before it is opened: opening a device can do things of its own.
    if (::stat(native.constData(), &info) != 0)
        throw CKRVFileException(path, qt_error_string(errno));
    if (!S_ISREG(info.st_mode))
        throw CKRVFileException(path, NotRegular(KindOf(info.st_mode)));
    // Non-blocking and looked at again once open, so that a FIFO put in its
    // place meanwhile neither holds the open nor is read.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throw CKRVFileException(path, qt_error_string(errno));
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const QString cause =
            S_ISREG(info.st_mode) ? qt_error_string(errno) : NotRegular(KindOf(info.st_mode));
        ::close(fd);
        throw CKRVFileException(path, cause);
    }
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw CKRVFileException(path, file.errorString());
    }
    size = info.st_size;
#else
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        throw CKRVFileException(
            path, NotRegular(info.isDir() ? QStringLiteral("a folder") : QStringLiteral("a special file")));
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw CKRVFileException(path, file.errorString());
    size = file.size();
#endif
    if (size > kMaxRecordBytes)
        throw CKRVFileException(path, TooLarge(size), CKRVFileException::Action::Read);
    // One byte more than the file held when looked at: one that grew past
    // the limit since is refused all the same.
    QByteArray data(qsizetype(size) + 1, Qt::Uninitialized);
    qint64 got = 0;
    while (got < data.size()) {
        const qint64 n = file.read(data.data() + got, data.size() - got);
        if (n < 0)
            throw CKRVFileException(path, file.errorString(), CKRVFileException::Action::Read);
        if (n == 0)
            break;
        got += n;
    }
    if (got > kMaxRecordBytes)
        throw CKRVFileException(path, TooLarge(got), CKRVFileException::Action::Read);
    data.truncate(qsizetype(got));
    return data;
}

// A name is taken by whatever the folder holds under it, a symbolic link
// that leads nowhere too: writing there would create the file it points to.
bool IsTaken(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Why a record must not be written to path; empty when it may. Whatever is
// there must be a regular file, or a symbolic link to one in the same folder
// (or below it): the writer follows a link, and one that leads nowhere or
// out of the folder would put the record wherever it points.
QString WriteTargetProblem(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink()) {
        const QString target = QDir::toNativeSeparators(info.symLinkTarget());
        if (!info.exists())
            return QStringLiteral("it is a symbolic link to %1, which does not exist").arg(target);
        QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
        if (!folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
        if (!info.canonicalFilePath().startsWith(folder))
            return QStringLiteral("it is a symbolic link to %1, outside its folder").arg(target);
    }
    if (info.exists() && !info.isFile())
        return QStringLiteral("it is not a regular file");
    return QString();
}

// Why a write to file failed. Qt gives no reason when a write stops part-way
// (a full disk, a file size limit); the system's is then in systemError.
QString WriteFailure(const QFileDevice &file, int systemError)
{
    QString said = file.errorString();
    if (!said.isEmpty() && said != QFile().errorString())
        return said;
    if (systemError != 0)
        return qt_error_string(systemError);
    return QStringLiteral("the write stopped before the end");
}

enum class InPlace { Written, NotOpened, Failed };

// Rewrites an existing record where no temporary file can be made beside
// it. Nothing is cut first: the part beyond the old end is written first,
// so that a full disk or a size limit leaves the old record whole; then the
// rest over the old bytes, and only then is the file cut to the new length.
InPlace WriteInPlace(const QString &path, const QByteArray &data, QString &error)
{
    QFile file;
#ifdef Q_OS_UNIX
    // Opened here, without O_TRUNC, which QFile adds to a write-only open of
    // its own.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = qt_error_string(errno);
        return InPlace::NotOpened;
    }
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = QStringLiteral("it is not a regular file");
        ::close(fd);
        return InPlace::NotOpened;
    }
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        error = file.errorString();
        ::close(fd);
        return InPlace::NotOpened;
    }
#else
    file.setFileName(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        error = file.errorString();
        return InPlace::NotOpened;
    }
#endif
    const auto failed = [&file, &error] {
        error = WriteFailure(file, errno);
        return InPlace::Failed;
    };
    errno = 0;
    const qint64 old = file.size();
    const qint64 size = data.size();
    if (size > old) {
        if (!file.seek(old) || file.write(data.constData() + old, size - old) != size - old) {
            const InPlace result = failed();
            file.resize(old);
            return result;
        }
    }
    const qint64 head = qMin(old, size);
    if (!file.seek(0) || file.write(data.constData(), head) != head)
        return failed();
    if (size < old && !file.resize(size))
        return failed();
    return InPlace::Written;
}

} // namespace

bool CKRVDvxFile::IsPath(const QString &nameOrPath)
{
    if (nameOrPath.contains(QLatin1Char('/')))
        return true;
#ifdef Q_OS_WIN
    if (nameOrPath.contains(QLatin1Char('\\')))
        return true;
#endif
    return false;
}

QString CKRVDvxFile::PathFor(const QString &description)
{
    return FolderLocation() + description + QStringLiteral(".dvx");
}

QString CKRVDvxFile::FreePathFor(const QString &description)
{
    const QString folder = FolderLocation();
    // A usable description gets a usable numbered name: "COM" + 1 would be
    // a device, so that number is passed over.
    const bool usable = CKRVDvxName::Problem(description, folder).isEmpty();
    QString name = description;
    for (int n = 1; IsTaken(folder + name + QStringLiteral(".dvx")) ||
                    (usable && !CKRVDvxName::Problem(name, folder).isEmpty());
         ++n)
        name = CKRVDvxName::Numbered(description, n, folder);
    return folder + name + QStringLiteral(".dvx");
}

QString CKRVDvxFile::DescriptionFromPath(const QString &path)
{
#ifdef Q_OS_WIN
    qsizetype cut = -1;
    for (QChar separator : {QLatin1Char('\\'), QLatin1Char('/'), QLatin1Char(':')})
        cut = qMax(cut, path.lastIndexOf(separator));
    QString name = path.mid(cut + 1);
#else
    // Only '/' separates here: a file named "prod:db.dvx" or "a\\b.dvx" is
    // listed under its whole name, so that the name leads back to it.
    QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
#endif
    if (name.endsWith(QStringLiteral(".dvx")))
        name.chop(4);
    return name;
}

int CKRVDvxFile::Read(const QString &nameOrPath)
{
    const QString path = IsPath(nameOrPath) ? nameOrPath : PathFor(nameOrPath);
    const QByteArray data = ReadRecordBytes(path);
    filePath = path;

    qsizetype end = 0;
    while (end < data.size() && data[end] != '\n' && data[end] != '\r')
        ++end;
    const QByteArray header = data.left(end);
    qsizetype offset = end;
    if (end < data.size())
        offset += data[end] == '\r' ? 2 : 1; // a carriage return takes the byte after it along

    const int level = FormatLevelOf(header);
    if (level == 0)
        return -1;
    formatLevel = level;
    description = DescriptionFromPath(path);
    lockedSinceUtcMs = 0;
    lockUntilUtcMs = 0;

    ArchiveReader in(data, qMin(offset, data.size()));
    QString credentials;
    if (!in.ReadString(dbName) || !in.ReadString(credentials))
        return -1;
    const qsizetype split = credentials.indexOf(QLatin1String(kCredentialSeparator));
    if (split >= 0) {
        userName = credentials.left(split);
        password = credentials.mid(split + int(std::strlen(kCredentialSeparator)));
    } else {
        userName.clear();
        password = credentials.mid(5);
    }
    if (!in.ReadInt32(interval) || !in.ReadInt32(disabled))
        return -1;
    if (level == 1)
        return 0;

    qint32 count = 0;
    if (!in.ReadString(serverName) || !in.ReadInt32(count))
        return -1;
    recipientCount = count;
    // Each recipient takes at least two empty strings and its type (6 bytes).
    // No database has more people to tell; a larger count is a damaged file
    // (megabytes of zeros would otherwise read as millions of empty recipients).
    if (count < 0 || count > kMaxRecipients || qint64(count) * 6 > in.Left())
        return -1;
    recipients.reserve(recipients.size() + count);
    for (qint32 i = 0; i < count; ++i) {
        tagMAILADDRESS_INFO recipient;
        if (!in.ReadString(recipient.description) || !in.ReadString(recipient.address) ||
            !in.ReadInt32(recipient.type))
            return -1;
        if (recipient.type < 0 || recipient.type > 2)
            recipient.type = 0; // no writer produces other kinds: treat as a plain recipient
        recipients.append(recipient);
    }
    slowLogonMs = -1;
    if (qint32 ms = -1; in.Left() >= 4 && in.ReadInt32(ms) && ms >= 0)
        slowLogonMs = ms;
    // Times left behind by a program that cleared the flag alone belong to
    // no lock.
    if (qint64 since = 0, until = 0;
        in.Left() >= 16 && in.ReadInt64(since) && in.ReadInt64(until) && disabled == 1) {
        lockedSinceUtcMs = qMax<qint64>(since, 0);
        lockUntilUtcMs = qMax<qint64>(until, 0);
    }
    return 0;
}

bool CKRVDvxFile::TryRead(const QString &nameOrPath)
{
    try {
        return Read(nameOrPath) == 0;
    } catch (const CKRVFileException &) {
        return false;
    }
}

QString CKRVDvxFile::StorageProblem() const
{
    if (recipients.size() > kMaxRecipients)
        return QStringLiteral("a database can have at most %1 mail recipients; this one has %2")
            .arg(kMaxRecipients)
            .arg(recipients.size());
    const std::pair<const QString *, const char *> texts[] = {{&dbName, "connect identifier"},
                                                              {&userName, "user name"},
                                                              {&password, "cloaked password"},
                                                              {&serverName, "server name"}};
    for (const auto &[text, what] : texts) {
        if (text->size() > kMaxTextLength)
            return QStringLiteral("the %1 has %2 characters; at most %3 can be stored")
                .arg(QLatin1String(what))
                .arg(text->size())
                .arg(kMaxTextLength);
    }
    for (qsizetype i = 0; i < recipients.size(); ++i) {
        const tagMAILADDRESS_INFO &recipient = recipients.at(i);
        const qsizetype longest = qMax(recipient.address.size(), recipient.description.size());
        if (longest > kMaxRecipientTextLength)
            return QStringLiteral("mail recipient %1 has %2 characters; at most %3 can be stored")
                .arg(i + 1)
                .arg(longest)
                .arg(kMaxRecipientTextLength);
    }
    return QString();
}

int CKRVDvxFile::Write(const QString &nameOrPath, QString *writtenPath, QString *error)
{
    const auto refuse = [error](const QString &cause) {
        if (error)
            *error = cause;
        return -1;
    };
    if (const QString problem = StorageProblem(); !problem.isEmpty())
        return refuse(problem);
    const QString path = IsPath(nameOrPath) ? nameOrPath : FreePathFor(nameOrPath);
    if (const QString problem = WriteTargetProblem(path); !problem.isEmpty())
        return refuse(problem);

    QByteArray data;
    data.reserve(256);
    data.append(kHeader);
    data.append('\n');
    AppendString(data, dbName);
    AppendString(data, userName + QLatin1String(kCredentialSeparator) + password);
    AppendInt32(data, interval);
    AppendInt32(data, disabled);
    AppendString(data, serverName);
    AppendInt32(data, static_cast<qint32>(recipients.size()));
    for (const tagMAILADDRESS_INFO &recipient : recipients) {
        AppendString(data, recipient.description);
        AppendString(data, recipient.address);
        AppendInt32(data, recipient.type);
    }
    const bool lockTimes = disabled == 1 && (lockedSinceUtcMs > 0 || lockUntilUtcMs > 0);
    if (slowLogonMs >= 0 || lockTimes)
        AppendInt32(data, qMax(slowLogonMs, -1));
    if (lockTimes) {
        AppendInt64(data, qMax<qint64>(lockedSinceUtcMs, 0));
        AppendInt64(data, qMax<qint64>(lockUntilUtcMs, 0));
    }
    recipientCount = static_cast<qint32>(recipients.size());
    // The limits above keep every record within what Read() takes.
    if (data.size() > kMaxRecordBytes)
        return refuse(TooLarge(data.size()));

    // The new content goes to a temporary file beside the target and replaces
    // it in one step, so a crash or a full disk never leaves half a record.
    const bool existed = QFileInfo::exists(path);
    QSaveFile file(path);
    errno = 0;
    const bool opened = file.open(QIODevice::WriteOnly);
    if (opened) {
        // A new record holds a cloaked password: owner only. A replaced one
        // keeps the mode its owner gave it (the temporary file takes it over).
        if (!existed)
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // write() only fills Qt's buffer; a short write to disk (file size
        // limit, full disk) shows in flush() alone, and commit() would not
        // notice it.
        errno = 0;
        if (file.write(data) != data.size() || !file.flush()) {
            const QString cause = WriteFailure(file, errno);
            file.cancelWriting();
            file.commit();
            return refuse(cause);
        }
        if (file.commit()) {
            if (writtenPath)
                *writtenPath = path;
            return 0;
        }
    }
    const QString atomicProblem = WriteFailure(file, errno);
    if (!existed) {
        if (!opened)
            throw CKRVFileException(path, atomicProblem);
        return refuse(atomicProblem);
    }
    // Where the temporary file cannot be made or cannot take the record's
    // name (a folder that takes no new file, a name with no room for the
    // temporary ending), the existing record is rewritten in place: an
    // administrator who shares the files but not the folder keeps a working
    // monitor.
    QString cause;
    switch (WriteInPlace(path, data, cause)) {
    case InPlace::NotOpened:
        if (!opened)
            throw CKRVFileException(path, cause);
        return refuse(QStringLiteral("the new record could not replace the file (%1), nor be written into "
                                     "it (%2)")
                          .arg(atomicProblem, cause));
    case InPlace::Failed:
        return refuse(cause);
    case InPlace::Written:
        break;
    }
    if (writtenPath)
        *writtenPath = path;
    return 0;
}

bool CKRVDvxFile::AddRecipient(const QString &address)
{
    const QString wanted = address.trimmed();
    for (const tagMAILADDRESS_INFO &recipient : std::as_const(recipients)) {
        if (recipient.address.trimmed().compare(wanted, Qt::CaseInsensitive) == 0)
            return false;
    }
    recipients.append({address, address, 0});
    recipientCount = static_cast<qint32>(recipients.size());
    return true;
}

namespace {

// The record at path, read completely: writing back a record that did not
// read completely would replace the stored database with a fragment of it.
CKRVDvxFile ReadWhole(const QString &path)
{
    CKRVDvxFile record;
    if (record.Read(path) != 0)
        throw CKRVFileException(path, QStringLiteral("not a readable dorvex database file"));
    return record;
}

void WriteBack(CKRVDvxFile &record, const QString &path)
{
    if (QString error; record.Write(path, nullptr, &error) != 0)
        throw CKRVFileException(path, error, CKRVFileException::Action::Write);
}

} // namespace

bool CKRVDvxFile::ToggleDisabled(const QString &nameOrPath, qint64 nowMs)
{
    const QString path = IsPath(nameOrPath) ? nameOrPath : PathFor(nameOrPath);
    CKRVDvxFile record = ReadWhole(path);
    record.disabled = record.disabled == 0 ? 1 : 0;
    record.lockedSinceUtcMs = record.disabled == 1 ? nowMs : 0;
    record.lockUntilUtcMs = 0;
    WriteBack(record, path);
    return record.disabled == 1;
}

bool CKRVDvxFile::SetDisabled(const QString &nameOrPath, qint64 nowMs)
{
    const QString path = IsPath(nameOrPath) ? nameOrPath : PathFor(nameOrPath);
    CKRVDvxFile record = ReadWhole(path);
    if (record.disabled != 0)
        return false;
    record.disabled = 1;
    record.lockedSinceUtcMs = nowMs;
    record.lockUntilUtcMs = 0;
    WriteBack(record, path);
    return true;
}

CKRVDvxFile CKRVDvxFile::Lock(const QString &nameOrPath, qint64 nowMs, qint64 untilMs)
{
    const QString path = IsPath(nameOrPath) ? nameOrPath : PathFor(nameOrPath);
    CKRVDvxFile record = ReadWhole(path);
    if (record.disabled != 1 || record.lockedSinceUtcMs == 0)
        record.lockedSinceUtcMs = nowMs;
    record.disabled = 1;
    record.lockUntilUtcMs = qMax<qint64>(untilMs, 0);
    WriteBack(record, path);
    return record;
}

bool CKRVDvxFile::EndLock(const QString &nameOrPath, qint64 nowMs, CKRVDvxFile *stored)
{
    const QString path = IsPath(nameOrPath) ? nameOrPath : PathFor(nameOrPath);
    CKRVDvxFile record = ReadWhole(path);
    const bool due = record.disabled == 1 && record.lockUntilUtcMs != 0 && record.lockUntilUtcMs <= nowMs;
    if (due) {
        record.disabled = 0;
        record.lockedSinceUtcMs = 0;
        record.lockUntilUtcMs = 0;
        WriteBack(record, path);
    }
    if (stored)
        *stored = record;
    return due;
}

QString CKRVDvxFile::IdentityProblem(const QString &path, const QString &dbName)
{
    CKRVDvxFile record;
    if (!QFileInfo::exists(path) || !record.TryRead(path) || record.dbName == dbName)
        return {};
    return QStringLiteral("%1 now holds the database %2, not %3: another program replaced it")
        .arg(QDir::toNativeSeparators(path), record.dbName, dbName);
}
