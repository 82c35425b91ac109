#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One database offered by a tnsnames.ora file. All fields are lower case.
struct TnsEntry {
    QString serviceName; // the SID, or the service name when there is no SID
    QString tnsName;     // the entry's alias (the first one of an alias list)
    QString hostName;    // the host of the entry's first address
    QStringList aliases; // every alias of the entry's alias list, tnsName first
};

// Why a tnsnames.ora file could not be read, worded like the standard
// file-error messages so that a page can show it as it is.
struct TnsFileError {
    enum Cause { None, NotFound, BadPath, AccessDenied, NotRegular, TooLarge, Generic };

    Cause cause = None;
    QString path;

    bool IsError() const { return cause != None; }
    // "%1 was not found.", "Access to %1 was denied.", ...
    QString Message() const;

    // Diagnoses a file that failed to open.
    static TnsFileError ForPath(const QString &path);
};

// The largest tnsnames.ora (or included file) that is read: far beyond any
// real one, small enough that a wrong choice cannot exhaust memory.
inline constexpr qint64 kMaxTnsnamesBytes = 16 * 1024 * 1024;

// Reads the entries of a tnsnames.ora file in file order. Only entries with
// an alias, a host and a SID or service name are returned; duplicates are
// kept. "IFILE = path" lines are followed (relative paths from the including
// file's folder), each file once. When the file itself cannot be opened the
// result is empty and *error says why; an included file that cannot be
// opened is left out and its message goes to *includeProblems. Only
// regular files of at most kMaxTnsnamesBytes are read.
QList<TnsEntry> ReadTnsnamesFile(const QString &path, TnsFileError *error = nullptr,
                                 QStringList *includeProblems = nullptr);

// The same over text already in memory; folder resolves relative IFILEs.
QList<TnsEntry> ParseTnsnamesText(const QString &text, const QString &folder = QString(),
                                  QStringList *includeProblems = nullptr);
