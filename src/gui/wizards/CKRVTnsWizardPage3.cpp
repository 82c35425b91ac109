#include "CKRVTnsWizardPage3.h"

#include "CKRVCheckList.h"
#include "CKRVTnsWizard.h"
#include "CKRVWizardSupport.h"
#include "core/storage/CKRVDvxArray.h"
#include "core/storage/CKRVDvxFile.h"
#include "core/storage/CKRVDvxName.h"
#include "core/storage/CKRVOptionHandler.h"
#include "core/tnsnames/TnsnamesReader.h"

#include <QApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QHash>
#include <QLabel>
#include <QVBoxLayout>
#include <QtConcurrent>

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

// What the page shows, gathered off the user-interface thread.
struct FileContent {
    QList<TnsEntry> entries;
    TnsFileError error;
    QStringList includeProblems;
    QHash<QString, QStringList> monitored;
};

FileContent ReadFileContent(const QString &path)
{
    FileContent content;
    content.entries = ReadTnsnamesFile(path, &content.error, &content.includeProblems);
    if (!content.error.IsError())
        content.monitored = MonitoredIdentifiers();
    return content;
}

// The descriptions already stored under any alias of the entry.
QStringList MonitoredAs(const TnsEntry &entry, const QHash<QString, QStringList> &monitored)
{
    QStringList descriptions;
    for (const QString &alias : entry.aliases)
        for (const QString &description : monitored.value(alias))
            if (!descriptions.contains(description))
                descriptions.append(description);
    return descriptions;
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

    // A file on a slow share (or an include of one) must not freeze the
    // window: it is read on a worker thread while this one keeps painting.
    // User input waits, so nobody leaves the page halfway through the read.
    QApplication::setOverrideCursor(Qt::BusyCursor);
    QFutureWatcher<FileContent> watcher;
    QEventLoop loop;
    connect(&watcher, &QFutureWatcher<FileContent>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run(ReadFileContent, path));
    if (!watcher.isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    QApplication::restoreOverrideCursor();
    const FileContent content = watcher.result();

    if (content.error.IsError()) {
        CKRVWizardSupport::Refuse(this, content.error.Message());
        return;
    }
    const QString folder = CKRVOptionHandler().GetFileLocation();
    for (const TnsEntry &entry : content.entries) {
        const QStringList already = MonitoredAs(entry, content.monitored);
        // The row shows the description the database will be added under.
        const int row = m_entryList->AddRow({CKRVDvxName::MadeSafe(entry.serviceName, folder), entry.tnsName,
                                             entry.hostName, already.join(QStringLiteral(", "))},
                                            QVariant(), already.isEmpty());
        if (!already.isEmpty())
            m_entryList->MuteRow(row, tr("Already monitored as %1").arg(already.join(QStringLiteral(", "))));
    }
    m_entryList->FitColumns();
    if (!content.includeProblems.isEmpty()) {
        m_problemsLabel->setText(tr("Not read: %1").arg(content.includeProblems.join(QLatin1Char(' '))));
        m_problemsLabel->show();
    }
}
