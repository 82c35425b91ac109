/*
 * Builds the page listing one database's mail recipients: a strip with "+" and "-" buttons above a
 * single-selection list. Recipients passed to AppendRecipient are only held until the page is
 * first shown, when FillList copies their addresses into the list. From then on Recipients reads
 * the list rows, so whatever was added or removed on the page is what gets returned. AddRecipient
 * and RemoveRecipient are static and take the list as an argument, so they work on any QListWidget
 * and not only this page's.
 */
#include "CKRVDbMail.h"

#include "CKRVDbMailDescr.h"
#include "CKRVMailOptions.h"
#include "core/storage/CKRVSettings.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QToolButton>
#include <QVBoxLayout>

CKRVDbMail::CKRVDbMail(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("mailPage"));

    auto *strip = new QFrame;
    strip->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    auto *addButton = new QToolButton;
    addButton->setObjectName(QStringLiteral("addRecipientButton"));
    addButton->setText(QStringLiteral("+"));
    addButton->setToolTip(tr("Add a mail recipient"));
    auto *removeButton = new QToolButton;
    removeButton->setObjectName(QStringLiteral("removeRecipientButton"));
    removeButton->setText(QStringLiteral("-"));
    removeButton->setToolTip(tr("Remove the selected mail recipient"));
    for (QToolButton *button : {addButton, removeButton})
        button->setFixedSize(24, 22);
    auto *stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(4, 2, 4, 2);
    stripLayout->addWidget(new QLabel(tr("Recipients of the notification mail")));
    stripLayout->addStretch();
    stripLayout->addWidget(addButton);
    stripLayout->addWidget(removeButton);

    m_recipientList = new QListWidget;
    m_recipientList->setObjectName(QStringLiteral("recipientList"));
    m_recipientList->setSelectionMode(QAbstractItemView::SingleSelection);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(strip);
    layout->addWidget(m_recipientList, 1);

    // Both lambdas hand this page's own list to the shared static procedures.
    connect(addButton, &QToolButton::clicked, this, [this] { AddRecipient(this, m_recipientList); });
    connect(removeButton, &QToolButton::clicked, this, [this] { RemoveRecipient(m_recipientList); });
}

void CKRVDbMail::AppendRecipient(const tagMAILADDRESS_INFO &recipient)
{
    m_recipients.append(recipient);
}

QList<tagMAILADDRESS_INFO> CKRVDbMail::Recipients() const
{
    QList<tagMAILADDRESS_INFO> result;
    // Every returned entry gets the address as its description and type 0, whatever description
    // and type the held entry had.
    const auto add = [&result](const QString &address) {
        tagMAILADDRESS_INFO entry;
        entry.address = address;
        entry.description = address;
        entry.type = 0;
        result.append(entry);
    };
    // Before the first show the list is still empty, so reading it would lose every held
    // recipient.
    if (m_listFilled) {
        for (int row = 0; row < m_recipientList->count(); ++row)
            add(m_recipientList->item(row)->text());
    } else {
        for (const tagMAILADDRESS_INFO &held : m_recipients)
            add(held.address);
    }
    return result;
}

void CKRVDbMail::showEvent(QShowEvent *event)
{
    if (!m_listFilled)
        FillList();
    QWidget::showEvent(event);
}

void CKRVDbMail::FillList()
{
    m_listFilled = true;
    // FillList runs only while m_listFilled is false, so the held entries are copied into the list
    // once.
    m_recipientList->clear();
    for (const tagMAILADDRESS_INFO &held : m_recipients)
        m_recipientList->addItem(held.address);
    // No row is selected after filling, so "-" removes nothing until the user picks a line.
    m_recipientList->setCurrentRow(-1);
}

void CKRVDbMail::AddRecipient(QWidget *parent, QListWidget *list)
{
    // Missing either the mail server or the sender sends the user to the mail options first;
    // cancelling them adds nothing.
    if (CKRVSettings::ReadText(CKRVSettings::mailHostName).isEmpty() ||
        CKRVSettings::ReadText(CKRVSettings::mailFromEmail).isEmpty()) {
        QMessageBox::information(
            parent, QGuiApplication::applicationDisplayName(),
            tr("Before you can send mails, you'll first have to setup the mailoptions."));
        CKRVMailOptions options(parent);
        if (options.exec() != QDialog::Accepted)
            return;
    }
    CKRVDbMailDescr recipient(parent);
    // The recipient dialog accepts an empty field, so an empty address is treated the same as a
    // cancel.
    if (recipient.exec() != QDialog::Accepted || recipient.MailAddress().isEmpty())
        return;
    list->addItem(recipient.MailAddress());
    list->setCurrentRow(list->count() - 1);
}

void CKRVDbMail::RemoveRecipient(QListWidget *list)
{
    const QList<QListWidgetItem *> selected = list->selectedItems();
    if (selected.isEmpty())
        return;
    // Example: rows a, b, c with b selected; b is removed, count becomes 2 and qMin(1, 1) selects
    // c, its successor. With c selected instead, qMin(2, 1) selects b, the new last row.
    const int row = list->row(selected.first());
    delete list->takeItem(row);
    // Removing the only row leaves nothing to select.
    if (list->count() == 0) {
        list->setCurrentRow(-1);
        return;
    }
    list->setCurrentRow(qMin(row, list->count() - 1));
}
