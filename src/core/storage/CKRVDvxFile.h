#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

// One mail recipient of a monitored database.
struct tagMAILADDRESS_INFO {
    QString address;
    QString description;
    qint32 type = 0; // 0 TO, 1 CC, 2 a third kind the reader accepts
};

// One monitored database as stored in its .dvx file. A short-lived value:
// read it, change it, write it back, drop it.
class CKRVDvxFile {
public:
    // Minutes between two checks, as the dialogs, the wizards and dorvexctl
    // offer them. A stored 0 means "at every scheduler tick"; the property
    // sheet and dorvexctl accept it too.
    static constexpr int kMinInterval = 1;
    static constexpr int kMaxInterval = 60;

    // What one record holds at most. Write() refuses more; Read() refuses a
    // file larger than the largest record these allow (MaxFileBytes()), so
    // that whatever was written is read again and a stray huge file is not
    // taken in whole.
    static constexpr int kMaxRecipients = 10000;
    // Connect identifier, user name, cloaked password and server name, in
    // UTF-16 code units: a connect descriptor with many addresses fits.
    static constexpr int kMaxTextLength = 65535;
    // A recipient's address and its description: an address of 64 + 1 + 255
    // characters, or a short list of addresses.
    static constexpr int kMaxRecipientTextLength = 320;
    // The user name of a database checked with the Oracle client's wallet
    // (external credentials, as "sqlplus /@alias"): no password is stored.
    static constexpr const char *kWalletUser = "/";

    // The size of the largest record Write() produces: every text at its
    // longest, each UTF-16 code unit taking three bytes in UTF-8, after its
    // length prefix, and kMaxRecipients recipients.
    static constexpr qint64 MaxFileBytes()
    {
        constexpr auto stored = [](qint64 bytes) {
            return (bytes < 0xFF ? 1 : bytes < 0xFFFE ? 3 : 7) + bytes;
        };
        constexpr qint64 header = 17 + 1; // "KRV*dorvex*1*0*21", line end
        constexpr qint64 text = stored(3 * qint64(kMaxTextLength));
        constexpr qint64 credentials = stored(3 * 2 * qint64(kMaxTextLength) + 6); // user$#@@#$password
        constexpr qint64 recipient = 2 * stored(3 * qint64(kMaxRecipientTextLength)) + 4;
        constexpr qint64 trailer = 4 + 8 + 8; // slowLogonMs, the lock's start and end
        return header + text + credentials + 4 + 4 + text + 4 + kMaxRecipients * recipient + trailer;
    }

    CKRVDvxFile() = default;

    // Loads the record. 0 on success, -1 when the file is not a database file
    // of a known version or its content ends early or is damaged.
    // Throws CKRVFileException when the file cannot be opened, is no regular
    // file (a FIFO, a device, a socket: never opened) or is larger than
    // MaxFileBytes() (never read beyond that).
    int Read(const QString &nameOrPath);

    // Read() for listings that skip what they cannot use: false when the file
    // cannot be opened or is not a complete record, instead of an exception.
    bool TryRead(const QString &nameOrPath);

    // Why this record cannot be stored (too many recipients, a text too
    // long), in a sentence; empty when it can.
    QString StorageProblem() const;

    // Stores the record (always version 21). 0 on success, -1 when it was
    // refused or writing failed; error, when given, then receives why (a
    // cause without the path, for "could not be written to <path>: <why>").
    // A bare description never replaces a file (numbered name rule); a full
    // path replaces the file. Refused: a record with a StorageProblem(), a
    // path that is no regular file, a symbolic link that leads nowhere or out
    // of its folder. The file is replaced atomically, or in place where no
    // temporary file can be made beside it (a folder that takes no new file);
    // in place, the old record stays whole until the new one is. A replaced
    // file keeps its mode, a new one is readable by its owner only.
    // writtenPath, when given, receives the path.
    // Throws CKRVFileException when the file cannot be created.
    int Write(const QString &nameOrPath, QString *writtenPath = nullptr, QString *error = nullptr);

    // Adds a recipient (type TO, the address as its description) unless the
    // record already has the address, in any case; true when it was added.
    bool AddRecipient(const QString &address);

    // Inverts the stored disabled flag of the database (a description in the
    // .dvx folder or a path); true when it is now disabled. A lock taken so
    // holds for good and started at nowMs; one undone loses its times.
    // Throws CKRVFileException when the file cannot be opened or written.
    static bool ToggleDisabled(const QString &nameOrPath, qint64 nowMs = QDateTime::currentMSecsSinceEpoch());
    // Sets the stored disabled flag of the database (a description in the
    // .dvx folder or a path) and never clears it, so a lock set meanwhile (by
    // hand, by another monitor) stays. Returns true when the flag was clear
    // before; the lock then started at nowMs. Throws CKRVFileException when
    // the file cannot be read or written.
    static bool SetDisabled(const QString &nameOrPath, qint64 nowMs = QDateTime::currentMSecsSinceEpoch());
    // Locks the database until untilMs (0: for good). A database locked
    // already keeps the start of its lock and takes the new end. Returns the
    // record as written. Throws CKRVFileException when the file cannot be
    // read or written.
    static CKRVDvxFile Lock(const QString &nameOrPath, qint64 nowMs, qint64 untilMs);
    // Undoes the lock of the database if it ends at or before nowMs, and
    // returns true; otherwise changes nothing and returns false. stored, when
    // given, receives the record as the file holds it afterwards (another
    // monitor may have undone the lock already, or someone set another end).
    // Throws CKRVFileException when the file cannot be read or written.
    static bool EndLock(const QString &nameOrPath, qint64 nowMs, CKRVDvxFile *stored = nullptr);

    // Empty when the file at path still holds the database dbName (or cannot
    // be read, which the write itself then reports); otherwise why not:
    // another program replaced the file, and nothing of the entry that
    // expects dbName may be written into it or take it away.
    static QString IdentityProblem(const QString &path, const QString &dbName);

    // <dvxfileLocation><description>.dvx
    static QString PathFor(const QString &description);
    // A name containing a path separator is a full path; anything else is a
    // description in the .dvx folder.
    static bool IsPath(const QString &nameOrPath);
    // The description a file path stands for: its file name without the
    // ".dvx" ending.
    static QString DescriptionFromPath(const QString &path);
    // The first free path for a new record of this description:
    // D.dvx, else D1.dvx, D2.dvx, ... A name is taken by any entry of the
    // folder, a symbolic link that leads nowhere too. A numbered name that
    // would be too long has the description cut before its number.
    static QString FreePathFor(const QString &description);

    QString filePath;
    qint32 formatLevel = 1;
    QString description;
    QString dbName;
    QString userName;
    QString password; // cloaked
    qint32 interval = 0;
    qint32 disabled = 0;
    QString serverName;
    qint32 recipientCount = 0;
    QList<tagMAILADDRESS_INFO> recipients;
    // A log-on slower than this many milliseconds is this database's warning
    // state; -1 follows the setting slowLogonMs, 0 is off. Stored after the
    // recipients and only when set, so that a record without it reads as
    // before, here and in readers that never heard of it.
    qint32 slowLogonMs = -1;
    // Since when a locked database (disabled 1) is locked, and when its lock
    // ends (ms since the epoch, UTC). 0: not known (a lock of an older
    // version), and for good. Stored after slowLogonMs (then written even
    // when -1) and only when one is set: a record without them reads as
    // before, and a reader that never heard of them takes the rest as it
    // was. A record that is not locked has neither.
    qint64 lockedSinceUtcMs = 0;
    qint64 lockUntilUtcMs = 0;
};
