// The frame's wizard commands and the first-start hook.
#include "CMainFrame.h"

#include "core/storage/CKRVSettings.h"
#include "gui/view/CDorvexView.h"
#include "gui/wizards/CKRVBulkWizard.h"
#include "gui/wizards/CKRVTnsWizard.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>

void CMainFrame::OnTnsnamesWizard()
{
    CKRVTnsWizard wizard(this);
    connect(&wizard, &CKRVTnsWizard::recordsWritten, this, [this] {
        if (m_view)
            m_view->LoadFolder(true);
    });
    wizard.exec();
}

void CMainFrame::OnBulkUpdateWizard()
{
    CKRVBulkWizard wizard(this);
    connect(&wizard, &CKRVBulkWizard::recordsChanged, this, [this](const QStringList &descriptions) {
        if (!m_view)
            return;
        // The entries must take the new values now: otherwise a changed
        // password goes on being tried in its old form until the next start
        // (and may lock the account), and a database the wizard locked goes
        // on being checked.
        for (const QString &description : descriptions)
            m_view->LoadRefresh(description);
        m_view->LoadFolder(true);
    });
    wizard.exec();
}

void CMainFrame::AskMailPolicy()
{
    // An installation that has chosen, or has run with the old default, keeps it.
    if (CKRVSettings::Current().Value(CKRVSettings::mailPolicy.path()).isValid())
        return;
    QMessageBox box(QMessageBox::Question, QGuiApplication::applicationDisplayName(),
                    tr("When should dorvex mail the recipients of a database that is down?"),
                    QMessageBox::NoButton, this);
    box.setObjectName(QStringLiteral("mailPolicyBox"));
    box.setInformativeText(tr("Once per outage, with a mail when it is up again, keeps the mailboxes "
                              "readable; a mail at every failed check repeats itself every few minutes "
                              "for as long as the database is down."));
    QPushButton *perOutage =
        box.addButton(tr("Once per outage, with recovery (recommended)"), QMessageBox::AcceptRole);
    perOutage->setObjectName(QStringLiteral("perOutageButton"));
    QPushButton *everyCheck = box.addButton(tr("At every failed check"), QMessageBox::RejectRole);
    everyCheck->setObjectName(QStringLiteral("everyCheckButton"));
    box.setDefaultButton(perOutage);
    box.exec();
    const bool once = box.clickedButton() != everyCheck;
    CKRVSettings::WriteInt(CKRVSettings::mailPolicy, once ? 1 : 0);
    if (once)
        CKRVSettings::WriteInt(CKRVSettings::mailOnRecovery, 1);
}

void CMainFrame::RunFirstStart()
{
    if (CKRVSettings::ReadInt(CKRVSettings::firstTime) != 0)
        return;
    AskMailPolicy();
    OnTnsnamesWizard();
    // Whatever button closed the wizard, it is not offered again.
    CKRVSettings::WriteInt(CKRVSettings::firstTime, 1);
}
