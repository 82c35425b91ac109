/*
 * A four-page wizard whose Finish reads the ticked databases from page 2, the new values from page
 * 3 and the choices from page 4. It then applies them to each record through
 * CKRVRecordBatch::Change. Records that could not be changed are listed in a modal warning. The
 * changed descriptions then go out in recordsChanged before the wizard closes.
 */
#include "CKRVBulkWizard.h"

#include "CKRVBulkWizardPage1.h"
#include "CKRVBulkWizardPage2.h"
#include "CKRVBulkWizardPage3.h"
#include "CKRVBulkWizardPage4.h"
#include "CKRVCheckList.h"
#include "CKRVWizardDefaults.h"
#include "CKRVWizardSupport.h"
#include "core/storage/CKRVCloack.h"
#include "core/storage/CKRVDvxFile.h"
#include "core/storage/CKRVFileException.h"
#include "core/storage/CKRVRecordBatch.h"

#include <QDir>
#include <QGuiApplication>
#include <QMessageBox>

CKRVBulkWizard::CKRVBulkWizard(QWidget *parent)
    : QWizard(parent), m_page1(new CKRVBulkWizardPage1), m_page2(new CKRVBulkWizardPage2),
      m_page3(new CKRVBulkWizardPage3), m_page4(new CKRVBulkWizardPage4)
{
    setObjectName(QStringLiteral("bulkWizard"));
    setWindowTitle(tr("Bulk Update Wizard"));
    CKRVWizardSupport::ApplyLook(this);
    setPage(WelcomePage, m_page1);
    setPage(EntriesPage, m_page2);
    setPage(ValuesPage, m_page3);
    setPage(FinishPage, m_page4);
    setStartId(WelcomePage);
    resize(640, 480);
}

CKRVCheckList *CKRVBulkWizard::EntryList() const
{
    return m_page2->EntryList();
}

void CKRVBulkWizard::accept()
{
    const CKRVWizardDefaults *values = m_page3->Defaults();
    const CKRVCheckList *list = m_page2->EntryList();
    const QString userName = values->UserName();
    const QString password = values->Password();
    const QString cloaked =
        password.isEmpty() ? QString() : CKRVCloack().Cloak(password.left(CKRVCloack::kMaxPasswordLength));
    const QStringList addresses = values->Recipients();
    const bool changeInterval = m_page4->ChangeInterval();
    const bool lock = m_page4->LockMonitoring();
    const bool replaceRecipients = m_page4->ReplaceRecipients();

    QList<QPair<QString, QString>> databases;
    for (int row : list->CheckedRows())
        databases.append({list->Data(row).toString(), list->Text(row, CKRVBulkWizardPage2::ColDescription)});
    const int interval = values->Interval();
    const CKRVRecordBatch::Outcome outcome = CKRVRecordBatch::Change(databases, [&](CKRVDvxFile &record) {
        // An empty user name or password means no change for that field; the lambda applies the
        // same captured values to every record.
        if (!userName.isEmpty())
            record.userName = userName;
        if (!cloaked.isEmpty())
            record.password = cloaked;
        if (changeInterval)
            record.interval = interval;
        // A lock already held keeps its start and its end.
        if (lock && record.disabled != 1) {
            // A new lock starts now and gets 0 as its end.
            record.disabled = 1;
            record.lockedSinceUtcMs = QDateTime::currentMSecsSinceEpoch();
            record.lockUntilUtcMs = 0;
        }
        // Clearing first makes the addresses below the record's whole recipient list.
        if (replaceRecipients)
            record.recipients.clear();
        // Run after run, an address the record already has is not added again.
        for (const QString &address : addresses)
            record.AddRecipient(address);
    });
    const QStringList &changed = outcome.done;
    const QStringList &skipped = outcome.failed;
    if (!skipped.isEmpty())
        QMessageBox::warning(
            this, QGuiApplication::applicationDisplayName(),
            tr("These databases were not changed:\n%1").arg(skipped.join(QLatin1Char('\n'))));
    // Emitted even when nothing changed, and only after any warning has been closed.
    emit recordsChanged(changed);
    QWizard::accept();
}
