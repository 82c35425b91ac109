#pragma once

#include <QString>

// The one rule for a database description: it is also the name of its .dvx
// file, so a name that the file system changes, refuses or reads back as a
// different description is not accepted anywhere a new name is made (add,
// rename, copy, the wizards and dorvexctl). Looking up an existing database
// accepts whatever name is in the list.
namespace CKRVDvxName {

// Why description cannot be a new database's name, in a sentence that names
// the broken rule; empty when it can. folder is where the file would go: its
// file system decides the longest name (any folder: the usual 255 bytes),
// and the name keeps room for the ending of the temporary file that every
// rewrite of the record goes through.
QString Problem(const QString &description, const QString &folder = QString());

// A usable description made from text (a connect identifier such as
// "dbhost09:1521/hrpdb"): every refused character becomes '_', and so do the
// blanks and dots at either end and the dot of a ".dvx" ending; a reserved
// device name gets a '_' right after it ("com1.x" becomes "com1_.x"); a name
// too long is cut. The result always passes Problem(); a usable name comes
// back unchanged.
QString MadeSafe(const QString &text, const QString &folder = QString());

// description followed by number, with description cut as far as needed for
// the whole to fit the length rule.
QString Numbered(const QString &description, int number, const QString &folder = QString());

} // namespace CKRVDvxName
