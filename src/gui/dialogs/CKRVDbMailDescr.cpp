#include "CKRVDbMailDescr.h"

#include "core/mail/CKRVSmtpAddress.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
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
    const QString typed = m_mailAddressEdit->text().trimmed();
    // What is not an address would be stored as a recipient that no mail
    // ever reaches, and nobody would hear of it until an outage; an empty
    // field still means "add nothing".
    const QString problem =
        m_mailAddressEdit->text().isEmpty() ? QString() : CKRVSmtpAddress::ListProblem(typed);
    if (!problem.isEmpty()) {
        QMessageBox::warning(this, QGuiApplication::applicationDisplayName(), problem);
        m_mailAddressEdit->setFocus();
        m_mailAddressEdit->selectAll();
        return;
    }
    m_mailAddress = typed;
    QDialog::accept();
}
