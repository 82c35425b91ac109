/*
 * Builds the property sheet as a tab widget, with OK and Cancel below it. The first tab is a
 * CKRVDbProperties page and the second is that page's recipients page. AddHistoryPage can add a
 * History tab afterwards. The caption passed in is replaced on the first show by a title that
 * names the database, because the caller loads the page only after construction. OK leaves saving
 * to the properties page and closes only when the save succeeds.
 */
#include "CKRVDbOptions.h"

#include "CKRVDbHistory.h"
#include "CKRVDbMail.h"
#include "CKRVDbProperties.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

CKRVDbOptions::CKRVDbOptions(const QString &caption, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("dbOptionsDialog"));
    setWindowTitle(caption);

    m_propertiesPage = new CKRVDbProperties;
    m_tabs = new QTabWidget;
    m_tabs->setObjectName(QStringLiteral("pagesTab"));
    m_tabs->addTab(m_propertiesPage, tr("Database properties"));
    // The recipients page is created by the properties page, which keeps the pointer so that
    // saving can read it; addTab reparents it into the tab widget.
    m_tabs->addTab(m_propertiesPage->RecipientsPage(), tr("Mail notification"));
    m_tabs->setCurrentIndex(0);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("okButton"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancelButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, &CKRVDbOptions::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CKRVDbOptions::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addWidget(buttons);
    setMinimumSize(420, 300);
}

void CKRVDbOptions::AddHistoryPage(const QString &historyPath, const QString &fileName,
                                   const QString &description, const DatabaseFacts &lastSeen)
{
    // The tab widget takes ownership of the new page, and that page reads its history file on its
    // own.
    m_tabs->addTab(new CKRVDbHistory(historyPath, fileName, description, lastSeen), tr("History"));
}

void CKRVDbOptions::showEvent(QShowEvent *event)
{
    // The flag makes the title, first tab and focus happen once, so showing the sheet again keeps
    // the user's current tab.
    if (!m_initialised) {
        m_initialised = true;
        // The title names the database only now: the caller loads it after
        // constructing the sheet.
        const QString description = m_propertiesPage->GetDescription();
        setWindowTitle(
            tr("Database properties for %1").arg(description.isEmpty() ? tr("new database") : description));
        m_tabs->setCurrentIndex(0);
        // The focus goes to the database name field, the first field of the first page.
        m_propertiesPage->FirstField()->setFocus();
    }
    QDialog::showEvent(event);
}

void CKRVDbOptions::accept()
{
    // Every field that can be refused is on the first page: show it before
    // the page puts the focus on one of them.
    m_tabs->setCurrentWidget(m_propertiesPage);
    // When the page refuses a field or fails to write, the sheet stays open with that field
    // focused.
    if (m_propertiesPage->SaveDatabase())
        QDialog::accept();
}
