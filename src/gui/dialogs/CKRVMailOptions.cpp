/*
 * Edits the mail settings in CKRVSettings. LoadSettings fills the fields from the store when the
 * dialog is built. accept checks the port, the from address and the host, then writes every value
 * and closes only when all writes succeed. FieldSettings turns the current fields, stored or not,
 * into a CKRVMailHandling::Settings. SendTestMail passes those settings to a worker thread and
 * shows the server's answer in the label. The password edit never holds the stored password:
 * m_storedPassword keeps it cloaked, and an empty edit means "keep it".
 */
#include "CKRVMailOptions.h"

#include "CKRVToolTip.h"
#include "core/mail/CKRVSmtpAddress.h"
#include "core/storage/CKRVCloack.h"
#include "core/storage/CKRVSettings.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include <memory>

namespace {

using CKRVToolTip::AddEdit;

// These are shown when the stored text is empty. OK then writes the default text, so from then on
// it is stored.
const char *const kDefaultSubject = "Database status";
const char *const kDefaultSenderName = "Dorvex Database Monitor";
constexpr int kMinPort = 1;
constexpr int kMaxPort = 65535;

// Labels are left-aligned and fields stretch, so that the four groups below look alike.
QFormLayout *NewForm(QGroupBox *group)
{
    auto *form = new QFormLayout(group);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    return form;
}

} // namespace

CKRVMailOptions::CKRVMailOptions(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(tr("Mail Options"));
    setObjectName(QStringLiteral("mailOptionsDialog"));

    auto *senderGroup = new QGroupBox(tr("Sender Information"));
    QFormLayout *senderForm = NewForm(senderGroup);
    // CKRVToolTip::AddEdit is used for every edit row. Each result is kept and later read by
    // LoadSettings, accept and FieldSettings.
    m_subjectEdit =
        AddEdit(senderForm, tr("Subject"), "subjectEdit",
                QStringLiteral("<b>Subject</b><br>The title of the mail message.<br><br>Following "
                               "variables can be used:<br><b>%s</b>: replaced by database "
                               "name<br><b>%h</b>: replaced by servername (the database's connect "
                               "identifier while no server is known).<br><b>%c</b>: replaced by the "
                               "failure's class (listener, instance, account, capacity, timeout, "
                               "client, other)."));
    m_recoverySubjectEdit = AddEdit(
        senderForm, tr("Recovery subject"), "recoverySubjectEdit",
        QStringLiteral("<b>Recovery subject</b><br>The title of the mail sent when a database is up "
                       "again.<br>Empty: \"RECOVERED: \" followed by the subject.<br><br>The same variables "
                       "can be used."));
    m_displayNameEdit =
        AddEdit(senderForm, tr("Display Name"), "displayNameEdit",
                QStringLiteral("<b>Display Name</b><br>From address as it will be displayed in the mail."));
    m_fromAddressEdit = AddEdit(senderForm, tr("From address"), "fromAddressEdit",
                                QStringLiteral("<b>From address</b><br>Email address of the sender."));
    m_replyAddressEdit =
        AddEdit(senderForm, tr("Reply address"), "replyAddressEdit",
                QStringLiteral("<b>Reply address</b><br>To what email address should replies be sent."));

    auto *serverGroup = new QGroupBox(tr("Server Information"));
    QFormLayout *serverForm = NewForm(serverGroup);
    m_hostNameEdit = AddEdit(serverForm, tr("Hostname / address"), "hostNameEdit",
                             QStringLiteral("<b>Hostname</b><br>Your SMTP mail server."));
    m_portEdit = AddEdit(serverForm, tr("port"), "portEdit",
                         QStringLiteral("<b>Port</b><br>What port is the SMTP mail server listening on."));
    // The item order is what gets stored. mailSecurity holds this combo's index, so reordering the
    // items changes what stored values mean.
    m_securityCombo = new QComboBox;
    m_securityCombo->setObjectName(QStringLiteral("securityCombo"));
    m_securityCombo->addItems({tr("None"), tr("STARTTLS"), tr("TLS (SSL)")});
    CKRVToolTip::Set(m_securityCombo,
                     QStringLiteral("<b>Connection security</b><br>How the connection to the mailserver is "
                                    "protected.<br>None: no encryption<br>STARTTLS: switch to TLS after "
                                    "connecting (usually port 587 or 25)<br>TLS (SSL): TLS from the first "
                                    "byte (usually port 465)"));
    serverForm->addRow(tr("Security"), m_securityCombo);

    auto *authGroup = new QGroupBox(tr("Authentication"));
    QFormLayout *authForm = NewForm(authGroup);
    m_authCombo = new QComboBox;
    m_authCombo->setObjectName(QStringLiteral("authCombo"));
    // The combo is editable, but NoInsert keeps typed text out of the item list. A text that names
    // no item then gives AuthenticationIndex -1.
    m_authCombo->setEditable(true);
    m_authCombo->setInsertPolicy(QComboBox::NoInsert);
    // Index 0 ("None") is what UpdateAuthenticationControls treats as "no log-on". The indexes are
    // stored as mailAuthent.
    m_authCombo->addItems({tr("None"), tr("CRAM MD5"), tr("AUTH LOGIN"), tr("PLAIN TEXT")});
    CKRVToolTip::Set(m_authCombo,
                     QStringLiteral("<b>Authentication method</b><br>What authentication method needs to be "
                                    "used to connect to the mailserver.<br>None: no authentication "
                                    "required<br>CRAM MD5: MD5 encrypted credentials<br>AUTH LOGIN: Standard "
                                    "login<br>PLAIN TEXT: Send authentication as plain text"));
    authForm->addRow(tr("Authentication"), m_authCombo);
    m_userNameEdit =
        AddEdit(authForm, tr("Username"), "userNameEdit",
                QStringLiteral("<b>Username</b><br>The username used to authenticate to the mailserver."));
    m_passwordEdit =
        AddEdit(authForm, tr("Password"), "passwordEdit",
                QStringLiteral("<b>Password</b><br>The password used to authenticate to the mailserver."));
    m_passwordEdit->setEchoMode(QLineEdit::Password);

    auto *testGroup = new QGroupBox(tr("Test"));
    QFormLayout *testForm = NewForm(testGroup);
    m_testAddressEdit =
        AddEdit(testForm, tr("Test address"), "testAddressEdit",
                QStringLiteral("<b>Test address</b><br>Where the test mail goes. It is sent with the values "
                               "as they stand in this dialog, whether they are stored or not."));
    m_sendTestButton = new QPushButton(tr("Send test mail"));
    m_sendTestButton->setObjectName(QStringLiteral("sendTestButton"));
    // Without this, Enter in a field could press the test button instead of OK.
    m_sendTestButton->setAutoDefault(false);
    connect(m_sendTestButton, &QPushButton::clicked, this, &CKRVMailOptions::SendTestMail);
    m_testAnswerLabel = new QLabel;
    m_testAnswerLabel->setObjectName(QStringLiteral("testAnswerLabel"));
    m_testAnswerLabel->setWordWrap(true);
    // The label shows the server's reply as given, so any markup in it is never rendered as rich
    // text.
    m_testAnswerLabel->setTextFormat(Qt::PlainText);
    m_testAnswerLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *testRow = new QHBoxLayout;
    testRow->addWidget(m_sendTestButton);
    testRow->addWidget(m_testAnswerLabel, 1);
    testForm->addRow(QString(), testRow);

    // The groups share one label column so that their fields line up.
    int labelWidth = 0;
    // In the first pass the widest label hint is found across all four forms. In the second pass
    // that width becomes every label's minimum. A row added with an empty label has no label
    // widget and is skipped.
    for (QFormLayout *form : {senderForm, serverForm, authForm, testForm})
        for (int row = 0; row < form->rowCount(); ++row)
            if (QLayoutItem *item = form->itemAt(row, QFormLayout::LabelRole); item && item->widget())
                labelWidth = qMax(labelWidth, item->widget()->sizeHint().width());
    for (QFormLayout *form : {senderForm, serverForm, authForm, testForm})
        for (int row = 0; row < form->rowCount(); ++row)
            if (QLayoutItem *item = form->itemAt(row, QFormLayout::LabelRole); item && item->widget())
                item->widget()->setMinimumWidth(labelWidth);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("okButton"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancelButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, &CKRVMailOptions::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CKRVMailOptions::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(senderGroup);
    layout->addWidget(serverGroup);
    layout->addWidget(authGroup);
    layout->addWidget(testGroup);
    layout->addWidget(buttons);
    setMinimumWidth(440);

    // This keeps the user and password fields in step while the user edits. LoadSettings also
    // calls the update itself, because setting the index during loading may not change the text.
    connect(m_authCombo, &QComboBox::currentTextChanged, this,
            &CKRVMailOptions::UpdateAuthenticationControls);

    LoadSettings();
    m_subjectEdit->setFocus();
}

QString CKRVMailOptions::PlaceholderAddress()
{
    return QStringLiteral("monitor@example.com");
}

void CKRVMailOptions::LoadSettings()
{
    // Only a stored empty text falls back. A stored non-empty value is always shown as it is.
    const auto orDefault = [](const QString &value, const QString &fallback) {
        return value.isEmpty() ? fallback : value;
    };
    m_subjectEdit->setText(
        orDefault(CKRVSettings::ReadText(CKRVSettings::mailSubject), QLatin1String(kDefaultSubject)));
    m_recoverySubjectEdit->setText(CKRVSettings::ReadText(CKRVSettings::mailRecoverySubject));
    m_recoverySubjectEdit->setPlaceholderText(tr("RECOVERED: and the subject"));
    m_displayNameEdit->setText(
        orDefault(CKRVSettings::ReadText(CKRVSettings::mailSenderName), QLatin1String(kDefaultSenderName)));
    // The example address is only a hint: taken as a value, OK would store it
    // and every reply would go to a mailbox nobody reads.
    m_fromAddressEdit->setText(CKRVSettings::ReadText(CKRVSettings::mailFromEmail));
    m_fromAddressEdit->setPlaceholderText(PlaceholderAddress());
    m_replyAddressEdit->setText(CKRVSettings::ReadText(CKRVSettings::mailReplyEmail));
    m_replyAddressEdit->setPlaceholderText(PlaceholderAddress());
    m_hostNameEdit->setText(CKRVSettings::ReadText(CKRVSettings::mailHostName));
    // ReadInt's result is shown as digits, so accept and FieldSettings parse it back with toInt.
    m_portEdit->setText(QString::number(CKRVSettings::ReadInt(CKRVSettings::mailPort)));
    m_userNameEdit->setText(CKRVSettings::ReadText(CKRVSettings::mailUsername));

    m_storedPassword = CKRVSettings::ReadText(CKRVSettings::mailPassword);
    m_passwordEdit->clear();
    // Bullets say "a password is stored" without showing or holding it.
    m_passwordEdit->setPlaceholderText(m_storedPassword.isEmpty() ? QString() : QString(8, QChar(0x25CF)));

    const int security = CKRVSettings::ReadInt(CKRVSettings::mailSecurity);
    // A stored index outside the list falls back to 0, "None".
    m_securityCombo->setCurrentIndex(security >= 0 && security < m_securityCombo->count() ? security : 0);

    const int method = CKRVSettings::ReadInt(CKRVSettings::mailAuthent);
    // An unknown method leaves the edit empty. Empty text names no item, so AuthenticationIndex
    // gives -1, and since -1 is not 0 the user and password fields stay enabled.
    if (method >= 0 && method < m_authCombo->count())
        m_authCombo->setCurrentIndex(method);
    else
        m_authCombo->setEditText(QString());
    UpdateAuthenticationControls();
}

int CKRVMailOptions::AuthenticationIndex() const
{
    // The match is exact and case-sensitive, so "cram md5" typed by hand names no item and gives
    // -1.
    return m_authCombo->findText(m_authCombo->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
}

void CKRVMailOptions::UpdateAuthenticationControls()
{
    // Only an exact "None" (index 0) disables the credentials. Any other item, or -1, counts as
    // authenticating.
    const bool authenticate = AuthenticationIndex() != 0;
    m_userNameEdit->setEnabled(authenticate);
    m_passwordEdit->setEnabled(authenticate);
}

void CKRVMailOptions::Refuse(QWidget *field, const QString &message)
{
    QMessageBox::warning(this, QGuiApplication::applicationDisplayName(), message);
    field->setFocus();
    // Selecting the text lets the user overwrite the refused value at once.
    if (auto *edit = qobject_cast<QLineEdit *>(field))
        edit->selectAll();
}

void CKRVMailOptions::accept()
{
    bool portIsNumber = false;
    // Surrounding blanks are ignored, so " 587 " counts as 587. "587a" and an empty text fail the
    // number check.
    const int port = m_portEdit->text().trimmed().toInt(&portIsNumber);
    if (!portIsNumber) {
        Refuse(m_portEdit, tr("Please enter an integer."));
        return;
    }
    // For example, 0 and 70000 are integers but are refused here with the bounds named in the
    // message.
    if (port < kMinPort || port > kMaxPort) {
        Refuse(m_portEdit, tr("Please enter an integer between %1 and %2.").arg(kMinPort).arg(kMaxPort));
        return;
    }
    // Only these two values are required. Subject, names, reply address and credentials may be
    // stored empty.
    if (m_fromAddressEdit->text().isEmpty()) {
        Refuse(m_fromAddressEdit, tr("Please provide a mail address."));
        return;
    }
    if (m_hostNameEdit->text().isEmpty()) {
        Refuse(m_hostNameEdit, tr("Please provide a mail host name."));
        return;
    }

    // Every write is attempted even after one fails, because &= does not short-circuit. The result
    // is false if any write failed.
    bool saved = true;
    saved &= CKRVSettings::WriteText(CKRVSettings::mailSubject, m_subjectEdit->text());
    saved &= CKRVSettings::WriteText(CKRVSettings::mailRecoverySubject, m_recoverySubjectEdit->text());
    saved &= CKRVSettings::WriteText(CKRVSettings::mailSenderName, m_displayNameEdit->text());
    saved &= CKRVSettings::WriteText(CKRVSettings::mailFromEmail, m_fromAddressEdit->text());
    saved &= CKRVSettings::WriteText(CKRVSettings::mailReplyEmail, m_replyAddressEdit->text());
    saved &= CKRVSettings::WriteText(CKRVSettings::mailHostName, m_hostNameEdit->text());
    saved &= CKRVSettings::WriteInt(CKRVSettings::mailPort, port);
    saved &= CKRVSettings::WriteInt(CKRVSettings::mailSecurity, m_securityCombo->currentIndex());
    saved &= CKRVSettings::WriteText(CKRVSettings::mailUsername, m_userNameEdit->text());
    // An empty edit is the placeholder of the stored password: unchanged.
    if (!m_passwordEdit->text().isEmpty()) {
        // A longer password is cut to kMaxPasswordLength characters before cloaking. FieldSettings
        // cuts it the same way, so a test mail uses the same password.
        const QString typed = m_passwordEdit->text().left(CKRVCloack::kMaxPasswordLength);
        saved &= CKRVSettings::WriteText(CKRVSettings::mailPassword, CKRVCloack().Cloak(typed));
    }
    // A typed method that names no item is stored as -1. LoadSettings then shows an empty method
    // with the fields enabled.
    saved &= CKRVSettings::WriteInt(CKRVSettings::mailAuthent, AuthenticationIndex());
    // The dialog stays open, so the values the user entered are still in the fields after the
    // message.
    if (!saved) {
        // Closing as if all were stored would lose the values without a word.
        QMessageBox::critical(this, QGuiApplication::applicationDisplayName(),
                              CKRVSettings::NotSavedMessage());
        return;
    }
    QDialog::accept();
}

// Unlike accept, nothing is validated here. This is what the test mail is sent with.
CKRVMailHandling::Settings CKRVMailOptions::FieldSettings() const
{
    CKRVMailHandling::Settings settings;
    settings.subject = m_subjectEdit->text();
    settings.recoverySubject = m_recoverySubjectEdit->text();
    settings.senderName = m_displayNameEdit->text();
    settings.fromAddress = m_fromAddressEdit->text();
    settings.replyAddress = m_replyAddressEdit->text();
    settings.hostName = m_hostNameEdit->text();
    bool portIsNumber = false;
    settings.port = m_portEdit->text().trimmed().toInt(&portIsNumber);
    // An unparsable port becomes 0 rather than whatever toInt returned. A port out of range is
    // passed as it is.
    if (!portIsNumber)
        settings.port = 0;
    settings.security = m_securityCombo->currentIndex();
    settings.method = AuthenticationIndex();
    settings.userName = m_userNameEdit->text();
    // A typed password wins. Otherwise the stored one is uncloaked, and with neither the password
    // stays as the Settings default.
    if (!m_passwordEdit->text().isEmpty())
        settings.password = m_passwordEdit->text().left(CKRVCloack::kMaxPasswordLength);
    else if (!m_storedPassword.isEmpty())
        settings.password = CKRVCloack().UncloakTrimmed(m_storedPassword, true);
    return settings;
}

void CKRVMailOptions::SendTestMail()
{
    const QString address = m_testAddressEdit->text().trimmed();
    // Problem returns empty for an address it accepts, and otherwise the text to show.
    const QString problem = CKRVSmtpAddress::Problem(address);
    if (!problem.isEmpty()) {
        Refuse(m_testAddressEdit, problem);
        return;
    }
    // The button stays disabled until the worker finishes, so only one test runs at a time from
    // this dialog.
    m_sendTestButton->setEnabled(false);
    m_testAnswerLabel->setText(tr("Sending..."));
    // The SMTP dialogue blocks for as long as the server takes (up to the
    // reply limit at each step): off the UI thread, so the dialog stays
    // usable and can be closed meanwhile.
    struct Answer {
        QString text;
        bool accepted = false;
    };
    // The answer is shared between the worker and the finished handler, so it lives until the last
    // of them lets go.
    auto answer = std::make_shared<Answer>();
    // FieldSettings is called here on the UI thread, and its result is captured by value. The
    // worker never touches the dialog's widgets.
    QThread *worker = QThread::create([settings = FieldSettings(), address, answer] {
        answer->text = CKRVMailHandling::SendTest(settings, address, &answer->accepted);
    });
    // The thread object deletes itself once run() has returned, so nothing in the dialog owns it.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    // With this as context, the handler runs in the dialog's thread. If the dialog is destroyed
    // first, the connection goes with it and the label is never touched.
    connect(worker, &QThread::finished, this, [this, answer] {
        m_testAnswerLabel->setText(answer->text);
        m_sendTestButton->setEnabled(true);
    });
    worker->start();
}
