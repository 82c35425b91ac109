/*
 * Lists every stored database record from the option handler's file location as an unticked row,
 * so the user can pick which records the bulk update changes. The list is built on the first visit
 * only. Each row keeps the path it was read from as its row data.
 */
#include "CKRVBulkWizardPage2.h"

#include "CKRVCheckList.h"
#include "core/storage/CKRVDvxArray.h"
#include "core/storage/CKRVDvxFile.h"
#include "core/storage/CKRVOptionHandler.h"

#include <QVBoxLayout>

CKRVBulkWizardPage2::CKRVBulkWizardPage2(QWidget *parent)
    : QWizardPage(parent),
      m_entryList(new CKRVCheckList({tr("Description"), tr("Database"), tr("Host Name")}, this))
{
    setObjectName(QStringLiteral("bulkEntriesPage"));
    setTitle(tr("Bulk update"));
    setSubTitle(tr("Enable the checkbox for the databases you want to modify.\n"
                   "Press select all or deselect all to set or unset all the databases."));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_entryList);
}

void CKRVBulkWizardPage2::initializePage()
{
    // Back and Next return here without a rebuild, so the user's ticks survive.
    if (m_listFilled)
        return;
    m_listFilled = true;
    m_entryList->Clear();
    const QString folder = CKRVOptionHandler().GetFileLocation();
    for (const QString &path : CKRVDvxArray::ListFolder(folder)) {
        CKRVDvxFile record;
        // A file that fails to read is skipped silently, so the list can have fewer rows than the
        // folder has files.
        if (!record.TryRead(path))
            continue;
        // This order must match the Column enum, because the finish page reads the texts back by
        // those indices.
        m_entryList->AddRow({record.description, record.dbName, record.serverName}, path);
    }
    m_entryList->FitColumns();
}
