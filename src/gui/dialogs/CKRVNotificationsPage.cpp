/*
 * Shows the folder's alert channels in a list whose rows match m_settings.channels one for one,
 * and lets the user add, edit, remove or test them. Load reads the folder settings and Fill
 * rebuilds the list. Each edit changes m_settings in memory, sets m_changed, calls Fill again and
 * then selects the row again. Save writes only when m_changed is set, putting the edited channels
 * into a fresh read of the file. Test sends a test alert straight away to the channel as edited,
 * saved or not.
 */
#include "CKRVNotificationsPage.h"

#include "CKRVChannelDlg.h"

#include "core/channels/CKRVChannelDispatcher.h"
#include "core/channels/CKRVChannelQueue.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

CKRVNotificationsPage::CKRVNotificationsPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("notificationsPage"));
    auto *intro =
        new QLabel(tr("Besides mail, alerts go to these channels of the folder. Alertmanager hears of "
                      "every confirmed failure and recovery; webhooks of what is mailed."));
    intro->setWordWrap(true);
    m_list = new QTreeWidget;
    m_list->setObjectName(QStringLiteral("channelList"));
    m_list->setHeaderLabels({tr("Name"), tr("Type"), tr("URLs")});
    // Rows are never nested, so a row's top-level index is the channel's index.
    m_list->setRootIsDecorated(false);
    m_list->header()->setStretchLastSection(true);
    m_addButton = new QPushButton(tr("Add..."));
    m_addButton->setObjectName(QStringLiteral("addChannelButton"));
    m_editButton = new QPushButton(tr("Edit..."));
    m_editButton->setObjectName(QStringLiteral("editChannelButton"));
    m_removeButton = new QPushButton(tr("Remove"));
    m_removeButton->setObjectName(QStringLiteral("removeChannelButton"));
    m_testButton = new QPushButton(tr("Test"));
    m_testButton->setObjectName(QStringLiteral("testChannelButton"));

    auto *buttons = new QVBoxLayout;
    for (QPushButton *button : {m_addButton, m_editButton, m_removeButton, m_testButton})
        buttons->addWidget(button);
    buttons->addStretch();
    auto *row = new QHBoxLayout;
    row->addWidget(m_list);
    row->addLayout(buttons);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(row);

    connect(m_addButton, &QPushButton::clicked, this, &CKRVNotificationsPage::AddChannel);
    connect(m_editButton, &QPushButton::clicked, this, &CKRVNotificationsPage::EditChannel);
    connect(m_removeButton, &QPushButton::clicked, this, &CKRVNotificationsPage::RemoveChannel);
    connect(m_testButton, &QPushButton::clicked, this, &CKRVNotificationsPage::TestChannel);
    // Moving the selection turns Edit, Remove and Test on or off. A double-click works as Edit.
    connect(m_list, &QTreeWidget::currentItemChanged, this, &CKRVNotificationsPage::UpdateButtons);
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, &CKRVNotificationsPage::EditChannel);
    // No row is current yet, so the three selection buttons start disabled.
    UpdateButtons();
}

void CKRVNotificationsPage::Load(const QString &folder)
{
    // Loading drops any unsaved edits: the change flag is cleared and m_settings is read again.
    m_folder = folder;
    m_changed = false;
    QString error;
    if (!CKRVFolderSettings::Load(folder, m_settings, &error))
        m_list->setToolTip(error);
    Fill();
}

bool CKRVNotificationsPage::Save(QString *error)
{
    // When nothing was edited, the file is left untouched and Save still counts as success.
    if (!m_changed)
        return true;
    // Labels may have changed meanwhile (dorvexctl, the property sheet):
    // only the channels are this page's.
    CKRVFolderSettings stored;
    // The file is read again rather than reusing m_settings. A failed read stops Save with error
    // set, before anything is written.
    if (!CKRVFolderSettings::Load(m_folder, stored, error))
        return false;
    stored.channels = m_settings.channels;
    if (!stored.Save(m_folder, error))
        return false;
    // Cleared only after a successful write, so after a failed Save a later call writes again.
    m_changed = false;
    return true;
}

void CKRVNotificationsPage::Fill()
{
    // The list is rebuilt from scratch, so row i always shows m_settings.channels[i], which
    // Current() relies on. Clearing drops the current item, so callers select a row again
    // afterwards. std::as_const keeps the range-for from detaching the shared list.
    m_list->clear();
    for (const CKRVFolderSettings::Channel &channel : std::as_const(m_settings.channels)) {
        // For an Alertmanager channel the column reads "Alertmanager"; for any other type it reads
        // "Webhook (" plus the channel's format plus ")".
        const QString type = channel.type == CKRVFolderSettings::Channel::Alertmanager
                                 ? tr("Alertmanager")
                                 : tr("Webhook (%1)").arg(channel.format);
        // The URLs share one column, separated by spaces. The same ShownUrls text labels each
        // answer in TestChannel.
        m_list->addTopLevelItem(
            new QTreeWidgetItem(QStringList{channel.name, type, channel.ShownUrls().join(QLatin1Char(' '))}));
    }
    UpdateButtons();
}

int CKRVNotificationsPage::Current() const
{
    // Returns -1 when nothing is selected; otherwise the row index, which is also the channel's
    // index.
    return m_list->currentItem() ? m_list->indexOfTopLevelItem(m_list->currentItem()) : -1;
}

QStringList CKRVNotificationsPage::NamesBut(int index) const
{
    QStringList names;
    // Example: for channels A, B and C, index 1 gives A and C. Index -1 matches no channel, so all
    // names are returned.
    for (int i = 0; i < m_settings.channels.size(); ++i) {
        if (i != index)
            names << m_settings.channels.at(i).name;
    }
    return names;
}

void CKRVNotificationsPage::UpdateButtons()
{
    const bool selected = Current() >= 0;
    m_editButton->setEnabled(selected);
    m_removeButton->setEnabled(selected);
    m_testButton->setEnabled(selected);
}

void CKRVNotificationsPage::AddChannel()
{
    // A new channel gets the names of every existing channel.
    CKRVChannelDlg dialog(CKRVFolderSettings::Channel(), NamesBut(-1), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_settings.channels.append(dialog.Channel());
    m_changed = true;
    Fill();
    // Fill adds the rows in order, so the last row is the new channel. Selecting it also enables
    // Edit, Remove and Test.
    m_list->setCurrentItem(m_list->topLevelItem(m_list->topLevelItemCount() - 1));
}

void CKRVNotificationsPage::EditChannel()
{
    const int index = Current();
    if (index < 0)
        return;
    // The dialog gets every name except this channel's own.
    CKRVChannelDlg dialog(m_settings.channels.at(index), NamesBut(index), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_settings.channels[index] = dialog.Channel();
    m_changed = true;
    Fill();
    // Editing replaces the channel in place, so the same index selects it again.
    m_list->setCurrentItem(m_list->topLevelItem(index));
}

void CKRVNotificationsPage::RemoveChannel()
{
    const int index = Current();
    if (index < 0)
        return;
    // The channel is removed at once, without asking. After Fill nothing is selected, so the
    // selection buttons turn off.
    m_settings.channels.removeAt(index);
    m_changed = true;
    Fill();
}

void CKRVNotificationsPage::TestChannel()
{
    const int index = Current();
    if (index < 0)
        return;
    const CKRVFolderSettings::Channel &channel = m_settings.channels.at(index);
    // Builds the deliveries for this channel from a test alert stamped with the current time.
    const QList<CKRVChannelQueue::Delivery> deliveries = CKRVChannelDispatcher::DeliveriesFor(
        channel, CKRVChannelDispatcher::TestAlert(QDateTime::currentMSecsSinceEpoch()), QString());
    const QStringList shown = channel.ShownUrls();
    QStringList answers;
    bool failed = false;
    // Each SendOnce runs one after another on this thread, so the page waits under a wait cursor
    // until every answer is in.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    for (int i = 0; i < deliveries.size(); ++i) {
        const CKRVChannelQueue::Answer answer = CKRVChannelQueue::SendOnce(deliveries.at(i));
        // Only a non-empty error marks the test as failed. Any answer without one is reported by
        // its HTTP status.
        failed = failed || !answer.error.isEmpty();
        // shown.value(i) gives an empty label when there are more deliveries than shown URLs.
        answers << QStringLiteral("%1: %2").arg(
            shown.value(i),
            answer.error.isEmpty() ? QStringLiteral("HTTP %1").arg(answer.status) : answer.error);
    }
    QGuiApplication::restoreOverrideCursor();
    const QString text = tr("Test alert to %1:\n%2").arg(channel.name, answers.join(QLatin1Char('\n')));
    // One failed delivery is enough to show the whole result as a warning.
    if (failed)
        QMessageBox::warning(this, QGuiApplication::applicationDisplayName(), text);
    else
        QMessageBox::information(this, QGuiApplication::applicationDisplayName(), text);
}
