#include "CKRVDbMailDescr.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CKRVDbMailDescr::CKRVDbMailDescr(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(tr("Mail recipient"));
    setObjectName(QStringLiteral("mailRecipientDialog"));

    m_mailAddressEdit = new QLineEdit;
    m_mailAddressEdit->setObjectName(QStringLiteral("mailAddressEdit"));
    m_mailAddressEdit->setMinimumWidth(260);
    auto *form = new QFormLayout;
    form->addRow(tr("Mail address"), m_mailAddressEdit);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("okButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, &CKRVDbMailDescr::accept);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_mailAddressEdit->setFocus();
}

void CKRVDbMailDescr::accept()
{
    m_mailAddress = m_mailAddressEdit->text();
    QDialog::accept();
}
