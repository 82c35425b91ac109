/*
 * Lets the user fill in or change one notification channel and hands it back through Channel()
 * only after OK passes every check. The constructor builds the form from the given channel, and
 * UpdateControls enables the format and secret fields only for a webhook. accept() checks the
 * name, then the URLs, and copies the fields into m_channel. Any refusal shows a warning, puts the
 * focus on the offending field and leaves the dialog open.
 */
#include "CKRVChannelDlg.h"

#include "CKRVToolTip.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

CKRVChannelDlg::CKRVChannelDlg(const CKRVFolderSettings::Channel &channel, const QStringList &taken,
                               QWidget *parent)
    : QDialog(parent), m_channel(channel), m_taken(taken)
{
    setObjectName(QStringLiteral("channelDialog"));
    setWindowTitle(channel.name.isEmpty() ? tr("New channel") : tr("Channel %1").arg(channel.name));

    auto *form = new QFormLayout;
    m_nameEdit = CKRVToolTip::AddEdit(form, tr("Name"), "channelNameEdit",
                                      QStringLiteral("<b>Name</b><br>Letters, digits, '_', '.' and '-'."));
    m_nameEdit->setText(channel.name);
    m_typeCombo = new QComboBox;
    m_typeCombo->setObjectName(QStringLiteral("channelTypeCombo"));
    m_typeCombo->addItem(tr("Alertmanager"), int(CKRVFolderSettings::Channel::Alertmanager));
    m_typeCombo->addItem(tr("Webhook"), int(CKRVFolderSettings::Channel::Webhook));
    // The type is stored as the item's data, so the combo is found by the enum value and not by
    // its translated text.
    m_typeCombo->setCurrentIndex(m_typeCombo->findData(int(channel.type)));
    form->addRow(tr("Type"), m_typeCombo);
    m_urlsEdit = CKRVToolTip::AddEdit(
        form, tr("URLs"), "channelUrlsEdit",
        QStringLiteral("<b>URLs</b><br>Alertmanager: the base URL of each member of the cluster, separated "
                       "by spaces.<br>Webhook: one URL. http or https only."));
    // The URLs are shown joined by single spaces; accept() splits them on spaces again, so a list
    // survives a round trip unchanged.
    m_urlsEdit->setText(channel.urls.join(QLatin1Char(' ')));
    m_formatCombo = new QComboBox;
    m_formatCombo->setObjectName(QStringLiteral("channelFormatCombo"));
    for (const char *format : {"generic", "slack", "teams"})
        m_formatCombo->addItem(QString::fromLatin1(format));
    // The combo is not editable, so a stored format that is not one of the three leaves the first
    // item, "generic", selected.
    m_formatCombo->setCurrentText(channel.format);
    form->addRow(tr("Format"), m_formatCombo);
    m_secretEdit = CKRVToolTip::AddEdit(
        form, tr("Secret"), "channelSecretEdit",
        QStringLiteral("<b>Secret</b><br>Signs each body in X-Dorvex-Signature (HMAC-SHA256). Stored "
                       "cloaked."));
    m_secretEdit->setEchoMode(QLineEdit::Password);
    // The secret is never shown; an empty field keeps the stored one.
    if (!channel.secret.isEmpty())
        m_secretEdit->setPlaceholderText(QString(8, QChar(0x25CF)));

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("okButton"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancelButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, &CKRVChannelDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CKRVChannelDlg::reject);
    connect(m_typeCombo, &QComboBox::currentIndexChanged, this, &CKRVChannelDlg::UpdateControls);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    setMinimumWidth(460);
    // Sets the enabled state for the initial type; after this, the currentIndexChanged connection
    // keeps it in step.
    UpdateControls();
}

void CKRVChannelDlg::UpdateControls()
{
    // Format and secret apply only to webhooks; for Alertmanager they are greyed out, and accept()
    // overwrites them.
    const bool webhook = m_typeCombo->currentData().toInt() == CKRVFolderSettings::Channel::Webhook;
    m_formatCombo->setEnabled(webhook);
    m_secretEdit->setEnabled(webhook);
}

// Shows the message and focuses the field so the user can correct it; the dialog stays open
// because accept() returns before reaching QDialog::accept.
bool CKRVChannelDlg::Refuse(QWidget *field, const QString &message)
{
    QMessageBox::warning(this, QGuiApplication::applicationDisplayName(), message);
    field->setFocus();
    return false;
}

void CKRVChannelDlg::accept()
{
    static const QRegularExpression nameRule(QStringLiteral("^[A-Za-z0-9_.-]+$"));
    const QString name = m_nameEdit->text().trimmed();
    // The name is trimmed first; an empty name fails because the rule needs at least one
    // character.
    if (!nameRule.match(name).hasMatch()) {
        Refuse(m_nameEdit, tr("A channel's name is made of letters, digits, '_', '.' and '-'."));
        return;
    }
    // taken holds only the other channels' names, so keeping this channel's own name passes; the
    // comparison is case-sensitive.
    if (m_taken.contains(name)) {
        Refuse(m_nameEdit, tr("A channel '%1' exists already.").arg(name));
        return;
    }
    const auto type = CKRVFolderSettings::Channel::Type(m_typeCombo->currentData().toInt());
    const QStringList urls = m_urlsEdit->text().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (urls.isEmpty() || (type == CKRVFolderSettings::Channel::Webhook && urls.size() != 1)) {
        Refuse(m_urlsEdit, type == CKRVFolderSettings::Channel::Webhook
                               ? tr("A webhook takes one URL.")
                               : tr("Please enter at least one URL."));
        return;
    }
    for (const QString &url : urls) {
        // Only the first URL with a problem is reported, using the text UrlProblem returns.
        if (const QString problem = CKRVFolderSettings::UrlProblem(url); !problem.isEmpty()) {
            Refuse(m_urlsEdit, problem);
            return;
        }
    }
    m_channel.name = name;
    m_channel.type = type;
    m_channel.urls = urls;
    if (type == CKRVFolderSettings::Channel::Webhook) {
        m_channel.format = m_formatCombo->currentText();
        if (!m_secretEdit->text().isEmpty())
            m_channel.secret = m_secretEdit->text();
    } else {
        // Alertmanager has no format or signing, so a secret left from an earlier webhook type is
        // dropped rather than kept.
        m_channel.format = QStringLiteral("generic");
        m_channel.secret.clear();
    }
    QDialog::accept();
}
