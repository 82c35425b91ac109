/*
 * Assembles the five-page tnsnames wizard and turns each ticked entry into a new record on Finish.
 * The file page passes the chosen path in through SetTnsFilePath, and the entries page reads it
 * back. accept builds one template record from the defaults and finish pages, then copies it once
 * per ticked row with that row's texts. It passes the records to CKRVRecordBatch::AddNew, warns
 * about any that failed, and emits the written ones before the dialog closes.
 */
#include "CKRVTnsWizard.h"

#include "CKRVCheckList.h"
#include "CKRVTnsWizardPage1.h"
#include "CKRVTnsWizardPage2.h"
#include "CKRVTnsWizardPage3.h"
#include "CKRVTnsWizardPage4.h"
#include "CKRVTnsWizardPage5.h"
#include "CKRVWizardDefaults.h"
#include "CKRVWizardSupport.h"
#include "core/storage/CKRVCloack.h"
#include "core/storage/CKRVDvxFile.h"
#include "core/storage/CKRVDvxName.h"
#include "core/storage/CKRVFileException.h"
#include "core/storage/CKRVOptionHandler.h"
#include "core/storage/CKRVRecordBatch.h"

#include <QGuiApplication>
#include <QMessageBox>

CKRVTnsWizard::CKRVTnsWizard(QWidget *parent)
    : QWizard(parent), m_page1(new CKRVTnsWizardPage1), m_page2(new CKRVTnsWizardPage2),
      m_page3(new CKRVTnsWizardPage3), m_page4(new CKRVTnsWizardPage4), m_page5(new CKRVTnsWizardPage5)
{
    setObjectName(QStringLiteral("tnsWizard"));
    setWindowTitle(tr("Tnsnames Wizard"));
    CKRVWizardSupport::ApplyLook(this);
    setPage(WelcomePage, m_page1);
    setPage(FilePage, m_page2);
    setPage(EntriesPage, m_page3);
    setPage(DefaultsPage, m_page4);
    setPage(FinishPage, m_page5);
    setStartId(WelcomePage);
    resize(640, 480);
}

CKRVCheckList *CKRVTnsWizard::EntryList() const
{
    return m_page3->EntryList();
}

void CKRVTnsWizard::accept()
{
    const CKRVWizardDefaults *defaults = m_page4->Defaults();
    const CKRVCheckList *list = m_page3->EntryList();

    CKRVDvxFile record;
    // With the wallet chosen, only the wallet marker is set as the user name and no password is
    // stored. Otherwise the typed password is cut to kMaxPasswordLength characters before it is
    // cloaked.
    if (m_page4->UseWallet()) {
        record.userName = QLatin1String(CKRVDvxFile::kWalletUser);
    } else {
        record.password = CKRVCloack().Cloak(defaults->Password().left(CKRVCloack::kMaxPasswordLength));
        record.userName = defaults->UserName();
    }
    record.interval = defaults->Interval();
    record.disabled = m_page5->LockMonitoring() ? 1 : 0;
    // A lock time is recorded only when monitoring starts locked; otherwise it is 0.
    record.lockedSinceUtcMs = record.disabled == 1 ? QDateTime::currentMSecsSinceEpoch() : 0;
    for (const QString &address : defaults->Recipients())
        record.AddRecipient(address);
    // The count is taken from the list held after AddRecipient, not from the typed addresses.
    record.recipientCount = record.recipients.size();

    const QString folder = CKRVOptionHandler().GetFileLocation();
    QList<CKRVDvxFile> records;
    // One record object is reused: only description, database and host change per row. Every
    // appended copy therefore shares the credentials, interval, lock state and recipients set
    // above.
    for (int row : list->CheckedRows()) {
        // The name comes from the file: it must never become a path.
        record.description =
            CKRVDvxName::MadeSafe(list->Text(row, CKRVTnsWizardPage3::ColDescription), folder);
        record.dbName = list->Text(row, CKRVTnsWizardPage3::ColTnsName);
        record.serverName = list->Text(row, CKRVTnsWizardPage3::ColHostName);
        records.append(record);
    }
    const CKRVRecordBatch::Outcome outcome = CKRVRecordBatch::AddNew(records);
    const QStringList &written = outcome.done;
    const QStringList &notAdded = outcome.failed;
    // A warning appears only if some records failed, with one failed entry per line.
    if (!notAdded.isEmpty())
        QMessageBox::warning(this, QGuiApplication::applicationDisplayName(),
                             tr("These databases were not added:\n%1").arg(notAdded.join(QLatin1Char('\n'))));
    // The signal is emitted even when nothing was written, for example with no ticked rows, and
    // then carries an empty list.
    emit recordsWritten(written);
    QWizard::accept();
}
