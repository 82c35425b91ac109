#include "CKRVTnsWizardPage3.h"

#include "CKRVCheckList.h"
#include "CKRVTnsWizard.h"
#include "CKRVWizardSupport.h"
#include "core/storage/CKRVDvxArray.h"
#include "core/storage/CKRVDvxFile.h"
#include "core/storage/CKRVDvxName.h"
#include "core/storage/CKRVOptionHandler.h"
#include "core/tnsnames/TnsnamesReader.h"

#include <QHash>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Connect identifier (lower case) -> descriptions of the stored databases
// that use it. Aliases are case-insensitive for the Oracle client.
QHash<QString, QStringList> MonitoredIdentifiers()
{
    QHash<QString, QStringList> byIdentifier;
    const QString folder = CKRVOptionHandler().GetFileLocation();
    for (const QString &path : CKRVDvxArray::ListFolder(folder)) {
        CKRVDvxFile record;
        if (!record.TryRead(path))
            continue;
        byIdentifier[record.dbName.trimmed().toLower()].append(record.description);
    }
    return byIdentifier;
}

} // namespace

CKRVTnsWizardPage3::CKRVTnsWizardPage3(QWidget *parent)
    : QWizardPage(parent),
      m_entryList(
          new CKRVCheckList({tr("Description"), tr("TNS Name"), tr("Host Name"), tr("Monitored as")}, this)),
      m_problemsLabel(new QLabel(this))
{
    setObjectName(QStringLiteral("tnsEntriesPage"));
    setTitle(tr("Select your databases"));
    setSubTitle(tr("Enable the checkbox for the databases you want to add to the monitor list.\n"
                   "Press select all or deselect all to set or unset all the found databases."));
    m_problemsLabel->setObjectName(QStringLiteral("includeProblemsLabel"));
    m_problemsLabel->setWordWrap(true);
    m_problemsLabel->hide();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_entryList, 1);
    layout->addWidget(m_problemsLabel);
}

void CKRVTnsWizardPage3::initializePage()
{
    auto *sheet = qobject_cast<CKRVTnsWizard *>(wizard());
    const QString path = sheet ? sheet->TnsFilePath() : QString();
    // The same file again (Back and Next): keep the user's ticks.
    if (path == m_lastReadPath)
        return;
    m_lastReadPath = path;
    Fill(path);
}

void CKRVTnsWizardPage3::Fill(const QString &path)
{
    m_entryList->Clear();
    m_problemsLabel->hide();

    TnsFileError error;
    QStringList includeProblems;
    const QList<TnsEntry> entries = ReadTnsnamesFile(path, &error, &includeProblems);
    if (error.IsError()) {
        CKRVWizardSupport::Refuse(this, error.Message());
        return;
    }
    const QHash<QString, QStringList> monitored = MonitoredIdentifiers();
    const QString folder = CKRVOptionHandler().GetFileLocation();
    for (const TnsEntry &entry : entries) {
        const QStringList already = monitored.value(entry.tnsName);
        // The row shows the description the database will be added under.
        const int row = m_entryList->AddRow({CKRVDvxName::MadeSafe(entry.serviceName, folder), entry.tnsName,
                                             entry.hostName, already.join(QStringLiteral(", "))},
                                            QVariant(), already.isEmpty());
        if (!already.isEmpty())
            m_entryList->MuteRow(row, tr("Already monitored as %1").arg(already.join(QStringLiteral(", "))));
    }
    m_entryList->FitColumns();
    if (!includeProblems.isEmpty()) {
        m_problemsLabel->setText(tr("Not read: %1").arg(includeProblems.join(QLatin1Char(' '))));
        m_problemsLabel->show();
    }
}
