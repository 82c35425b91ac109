/*
 * Builds the widget a wizard page embeds to collect shared defaults: a form with user name, masked
 * password and a bounded interval box, then a recipients list edited through CKRVDbMail's add and
 * remove helpers. The getters read the widgets live, so they report whatever is on screen at the
 * moment of the call. CheckInterval should run before Interval is trusted, since only it catches
 * text the spin box cannot parse.
 */
#include "CKRVWizardDefaults.h"

#include "CKRVWizardSupport.h"
#include "core/storage/CKRVDvxFile.h"
#include "gui/dialogs/CKRVDbMail.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

CKRVWizardDefaults::CKRVWizardDefaults(int initialInterval, QWidget *parent)
    : QWidget(parent), m_userNameEdit(new QLineEdit(this)), m_passwordEdit(new QLineEdit(this)),
      m_intervalSpin(new QSpinBox(this)), m_recipientList(new QListWidget(this))
{
    m_userNameEdit->setObjectName(QStringLiteral("userNameEdit"));
    m_passwordEdit->setObjectName(QStringLiteral("passwordEdit"));
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    m_intervalSpin->setObjectName(QStringLiteral("intervalSpin"));
    // The range must be set before the value: QSpinBox clamps setValue to its current range, which
    // starts as 0 to 99, so an initial interval above 99 would otherwise be cut to 99.
    m_intervalSpin->setRange(CKRVDvxFile::kMinInterval, CKRVDvxFile::kMaxInterval);
    m_intervalSpin->setValue(initialInterval);
    m_recipientList->setObjectName(QStringLiteral("recipientList"));

    auto *form = new QFormLayout;
    form->addRow(tr("Username"), m_userNameEdit);
    form->addRow(tr("Password"), m_passwordEdit);
    form->addRow(tr("Interval"), m_intervalSpin);

    auto *add = new QToolButton(this);
    add->setObjectName(QStringLiteral("addRecipientButton"));
    add->setText(QStringLiteral("+"));
    auto *remove = new QToolButton(this);
    remove->setObjectName(QStringLiteral("removeRecipientButton"));
    remove->setText(QStringLiteral("-"));
    // Both buttons are children of this widget, and this is the connection context, so neither
    // lambda can run after the widget is gone.
    connect(add, &QToolButton::clicked, this, [this] { CKRVDbMail::AddRecipient(this, m_recipientList); });
    connect(remove, &QToolButton::clicked, this, [this] { CKRVDbMail::RemoveRecipient(m_recipientList); });

    auto *mailHeader = new QHBoxLayout;
    mailHeader->addWidget(new QLabel(tr("Set default mailaddresses"), this), 1);
    mailHeader->addWidget(add);
    mailHeader->addWidget(remove);

    auto *layout = new QVBoxLayout(this);
    // Zero margins let the fields line up with the hosting page's own layout.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(form);
    layout->addSpacing(8);
    layout->addLayout(mailHeader);
    layout->addWidget(m_recipientList, 1);
}

QString CKRVWizardDefaults::UserName() const
{
    return m_userNameEdit->text();
}

QString CKRVWizardDefaults::Password() const
{
    return m_passwordEdit->text();
}

int CKRVWizardDefaults::Interval() const
{
    return m_intervalSpin->value();
}

QStringList CKRVWizardDefaults::Recipients() const
{
    QStringList addresses;
    // Addresses come back in the list's row order, one per row, duplicates included, and an empty
    // list gives an empty QStringList.
    for (int row = 0; row < m_recipientList->count(); ++row)
        addresses.append(m_recipientList->item(row)->text());
    return addresses;
}

bool CKRVWizardDefaults::CheckInterval()
{
    // The box refuses out-of-range keys, but an emptied or half-typed text
    // is still possible and would silently fall back to the old value.
    if (m_intervalSpin->hasAcceptableInput())
        return true;
    // Refuse shows the warning and moves the focus to the interval box, so the user can correct
    // the value at once.
    CKRVWizardSupport::Refuse(this,
                              tr("Please enter an integer between %1 and %2.")
                                  .arg(CKRVDvxFile::kMinInterval)
                                  .arg(CKRVDvxFile::kMaxInterval),
                              m_intervalSpin);
    return false;
}
