#pragma once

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
    CKRVDvxFile() = default;

    // Loads the record. 0 on success, -1 when the file is not a database file
    // of a known version or its content ends early or is damaged.
    // Throws CKRVFileException when the file cannot be opened.
    int Read(const QString &nameOrPath);

    // Read() for listings that skip what they cannot use: false when the file
    // cannot be opened or is not a complete record, instead of an exception.
    bool TryRead(const QString &nameOrPath);

    // Stores the record (always version 21). 0 on success, -1 when writing
    // failed. A bare description never replaces a file (numbered name rule);
    // a full path replaces the file. The file is replaced atomically, or in
    // place where the folder takes no new file; a replaced file keeps its
    // mode, a new one is readable by its owner only. writtenPath, when
    // given, receives the path.
    // Throws CKRVFileException when the file cannot be created.
    int Write(const QString &nameOrPath, QString *writtenPath = nullptr);

    // Inverts the stored disabled flag of the database (a description in the
    // .dvx folder or a path); true when it is now disabled. Throws
    // CKRVFileException when the file cannot be opened or written.
    static bool ToggleDisabled(const QString &nameOrPath);
    // Sets the stored disabled flag of the database (a description in the
    // .dvx folder or a path) and never clears it, so a lock set meanwhile (by
    // hand, by another monitor) stays. Returns true when the flag was clear
    // before. Throws CKRVFileException when the file cannot be read or
    // written.
    static bool SetDisabled(const QString &nameOrPath);

    // <dvxfileLocation><description>.dvx
    static QString PathFor(const QString &description);
    // A name containing a path separator is a full path; anything else is a
    // description in the .dvx folder.
    static bool IsPath(const QString &nameOrPath);
    // The description a file path stands for: its file name without the
    // ".dvx" ending.
    static QString DescriptionFromPath(const QString &path);
    // The first free path for a new record of this description:
    // D.dvx, else D1.dvx, D2.dvx, ...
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
};
