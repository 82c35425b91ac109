#include "CKRVLockKeeper.h"

#include "core/storage/CKRVDvxArray.h"
#include "core/storage/CKRVDvxFile.h"
#include "core/storage/CKRVFileException.h"
#include "core/storage/CKRVLogger.h"

#include <QFileInfo>

namespace {

QString LocalMinute(qint64 utcMs, const QString &format)
{
    return QDateTime::fromMSecsSinceEpoch(utcMs).toLocalTime().toString(format);
}

} // namespace

CKRVLockKeeper::Outcome CKRVLockKeeper::Round(CKRVDvxArray &list, const QDateTime &now)
{
    Outcome outcome;
    const qint64 nowMs = now.toMSecsSinceEpoch();
    for (int i = 0; i < list.GetCount(); ++i) {
        const tagDVXARRAY &entry = list.At(i);
        if (entry.status != STATUS_DISABLED || entry.filePath.isEmpty())
            continue;
        if (entry.lockUntilUtcMs == 0)
            NameOldLock(entry, now);
        else if (entry.lockUntilUtcMs <= nowMs)
            EndLock(list, i, nowMs, outcome);
    }
    return outcome;
}

void CKRVLockKeeper::EndLock(CKRVDvxArray &list, int index, qint64 nowMs, Outcome &outcome)
{
    tagDVXARRAY entry = list.At(index);
    const qint64 endedAt = entry.lockUntilUtcMs;
    QString problem = CKRVDvxFile::IdentityProblem(entry.filePath, entry.dbName);
    CKRVDvxFile stored;
    if (problem.isEmpty()) {
        try {
            CKRVDvxFile::EndLock(entry.filePath, nowMs, &stored);
        } catch (const CKRVFileException &e) {
            problem = e.Message();
        }
    }
    if (!problem.isEmpty()) {
        // Tried again every round; said again only when the reason changes.
        if (m_endProblems.value(entry.description) != problem) {
            m_endProblems.insert(entry.description, problem);
            const QString text =
                QStringLiteral("The lock of %1 could not end: %2").arg(entry.description, problem);
            CKRVLogger::Log(text, LOG_ERROR);
            outcome.fileErrors << text;
        }
        return;
    }
    m_endProblems.remove(entry.description);
    if (stored.disabled == 1) {
        // Someone set another end meanwhile, or locked it for good: the file
        // has the word.
        entry.lockedSinceUtcMs = stored.lockedSinceUtcMs;
        entry.lockUntilUtcMs = stored.lockUntilUtcMs;
        list.SetAt(index, entry);
        outcome.changed << entry.description;
        return;
    }
    // Undone here, or by another monitor of the folder a moment ago: this
    // list learns it now, and checks the database in this round.
    CKRVDvxArray::TakeDisabled(entry, false);
    list.SetAt(index, entry);
    CKRVLogger::Log(QStringLiteral("[%1] The lock ended at %2; monitoring again")
                        .arg(entry.description, LocalMinute(endedAt, QStringLiteral("HH:mm"))),
                    LOG_INFO);
    outcome.changed << entry.description;
}

void CKRVLockKeeper::NameOldLock(const tagDVXARRAY &entry, const QDateTime &now)
{
    const QDate today = now.toLocalTime().date();
    if (m_named.value(entry.description) == today)
        return;
    qint64 sinceMs = entry.lockedSinceUtcMs;
    // A lock taken by an older version has no start: its file was last
    // written when it was taken or later, so the lock is at least that old.
    const bool known = sinceMs != 0;
    if (!known)
        sinceMs = QFileInfo(entry.filePath).lastModified().toMSecsSinceEpoch();
    if (sinceMs <= 0 || now.toMSecsSinceEpoch() - sinceMs < kForgottenAfterMs)
        return;
    m_named.insert(entry.description, today);
    const QString since = LocalMinute(sinceMs, QStringLiteral("yyyy-MM-dd HH:mm"));
    CKRVLogger::Log(
        known ? QStringLiteral("%1 has been disabled since %2").arg(entry.description, since)
              : QStringLiteral("%1 has been disabled since %2 at the latest").arg(entry.description, since),
        LOG_NOTICE);
}
