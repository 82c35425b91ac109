#include "CKRVDvxFile.h"

#include "CKRVFileException.h"
#include "CKRVOptionHandler.h"
#include "CKRVText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstring>

namespace {

const char kHeader[] = "KRV*dorvex*1*0*21";
const char kCredentialSeparator[] = "$#@@#$";
// Records are a few hundred bytes; anything far larger is not one of ours.
constexpr qint64 kMaxRecordBytes = 64 * 1024 * 1024;
// No database has more people to tell; a larger count is a damaged file
// (64 MB of zeros would otherwise read as millions of empty recipients).
constexpr qint32 kMaxRecipients = 10000;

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
    QString path = folder + description + QStringLiteral(".dvx");
    for (int n = 1; QFileInfo::exists(path); ++n)
        path = folder + description + QString::number(n) + QStringLiteral(".dvx");
    return path;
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
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw CKRVFileException(path, file.errorString());
    filePath = path;

    if (file.size() > kMaxRecordBytes)
        return -1;
    const QByteArray data = file.readAll();
    file.close();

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

int CKRVDvxFile::Write(const QString &nameOrPath, QString *writtenPath)
{
    const QString path = IsPath(nameOrPath) ? nameOrPath : FreePathFor(nameOrPath);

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
    recipientCount = static_cast<qint32>(recipients.size());

    // The new content goes to a temporary file beside the target and replaces
    // it in one step, so a crash or a full disk never leaves half a record.
    // Where the folder takes no new file but the file itself is writable, it
    // is rewritten in place instead: an administrator who shares the files
    // but not the folder keeps a working monitor.
    const bool existed = QFileInfo::exists(path);
    QSaveFile file(path);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        throw CKRVFileException(path, file.errorString());
    // A new record holds a cloaked password: owner only. A replaced one keeps
    // the mode its owner gave it (the temporary file takes it over).
    if (!existed)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // write() only fills Qt's buffer; a short write to disk (file size limit,
    // full disk) shows in flush() alone, and commit() would not notice it.
    if (file.write(data) != data.size() || !file.flush()) {
        file.cancelWriting();
        file.commit();
        return -1;
    }
    if (!file.commit())
        return -1;
    if (writtenPath)
        *writtenPath = path;
    return 0;
}

bool CKRVDvxFile::ToggleDisabled(const QString &nameOrPath)
{
    const QString path = IsPath(nameOrPath) ? nameOrPath : PathFor(nameOrPath);
    CKRVDvxFile record;
    // Writing back a record that did not read completely would replace the
    // stored database with a fragment of it.
    if (record.Read(path) != 0)
        throw CKRVFileException(path, QStringLiteral("not a readable dorvex database file"));
    record.disabled = record.disabled == 0 ? 1 : 0;
    if (record.Write(path) != 0)
        throw CKRVFileException(path, QStringLiteral("the database file could not be written"));
    return record.disabled == 1;
}

bool CKRVDvxFile::SetDisabled(const QString &nameOrPath)
{
    const QString path = IsPath(nameOrPath) ? nameOrPath : PathFor(nameOrPath);
    CKRVDvxFile record;
    if (record.Read(path) != 0)
        throw CKRVFileException(path, QStringLiteral("not a readable dorvex database file"));
    if (record.disabled != 0)
        return false;
    record.disabled = 1;
    if (record.Write(path) != 0)
        throw CKRVFileException(path, QStringLiteral("the database file could not be written"));
    return true;
}
