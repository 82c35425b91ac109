#pragma once

#include "CKRVDvxFile.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

// Operations on many stored databases at once (the tnsnames import, the
// bulk update), the same for the window's wizards and the command line.
// Each database succeeds or fails on its own; nothing is thrown.
namespace CKRVRecordBatch {

struct Outcome {
    QStringList done;   // the descriptions stored or changed, as their files name them
    QStringList failed; // one line per database left as it was: "description: reason"
};

// Stores each record as a new database under its description (a taken one
// gets the next free number, as CKRVDvxFile::Write does).
Outcome AddNew(const QList<CKRVDvxFile> &records);

// Reads each database (path, description), applies change and writes it
// back. A file that is gone or does not read completely is never written:
// the values meant for it must not land on a fragment.
Outcome Change(const QList<QPair<QString, QString>> &databases,
               const std::function<void(CKRVDvxFile &)> &change);

} // namespace CKRVRecordBatch
