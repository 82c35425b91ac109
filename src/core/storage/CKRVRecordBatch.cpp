/*
 * Handles every database on its own. Each is either stored new, or read, changed and written back.
 * Its description goes to done, or a reason line goes to failed. A CKRVFileException is caught per
 * record, so one bad database leaves the rest to proceed.
 */
#include "CKRVRecordBatch.h"

#include "CKRVFileException.h"

#include <QDir>

namespace CKRVRecordBatch {

Outcome AddNew(const QList<CKRVDvxFile> &records)
{
    Outcome outcome;
    // Each record is a copy, so nothing Write does to it touches the caller's list.
    for (CKRVDvxFile record : records) {
        try {
            QString path;
            QString error;
            // Write returns 0 on success and reports the path it used. The description is taken
            // from that path, so it carries any number Write added.
            if (record.Write(record.description, &path, &error) == 0)
                outcome.done << CKRVDvxFile::DescriptionFromPath(path);
            else
                outcome.failed
                    << QStringLiteral("%1: could not be written: %2").arg(record.description, error);
        } catch (const CKRVFileException &e) {
            // Unlike Change, the exception's message is recorded without the description in front.
            outcome.failed << e.Message();
        }
    }
    return outcome;
}

Outcome Change(const QList<QPair<QString, QString>> &databases,
               const std::function<void(CKRVDvxFile &)> &change)
{
    Outcome outcome;
    for (const auto &[path, description] : databases) {
        // A fresh record per database: one whose file is gone or damaged
        // must never be written with the values of the one before it.
        CKRVDvxFile record;
        try {
            if (record.Read(path) != 0) {
                outcome.failed << QStringLiteral("%1: %2 is no longer a readable database file")
                                      .arg(description, QDir::toNativeSeparators(path));
                continue;
            }
            change(record);
            // Re-derived after the change, so a change that edits recipients keeps the stored
            // count in step.
            record.recipientCount = int(record.recipients.size());
            if (QString error; record.Write(path, nullptr, &error) == 0)
                outcome.done << description;
            else
                outcome.failed << QStringLiteral("%1: could not be written: %2").arg(description, error);
        } catch (const CKRVFileException &e) {
            outcome.failed << QStringLiteral("%1: %2").arg(description, e.Message());
        }
    }
    return outcome;
}

} // namespace CKRVRecordBatch
