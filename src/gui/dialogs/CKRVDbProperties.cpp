#include "CKRVDbProperties.h"

#include "CKRVDbMail.h"
#include "CKRVIntervalSpin.h"
#include "CKRVToolTip.h"
#include "core/storage/CKRVCloack.h"
#include "core/storage/CKRVDvxFile.h"
#include "core/storage/CKRVFileException.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QVBoxLayout>

using CKRVToolTip::AddEdit;

CKRVDbProperties::CKRVDbProperties(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("propertiesPage"));

    auto *group = new QGroupBox(tr("Connect information"));
    auto *form = new QFormLayout(group);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

    m_dbNameEdit =
        AddEdit(form, tr("Database Name"), "dbNameEdit",
                QStringLiteral("<b>Database name</b><br>The database name must be known in the "
                               "tnsnames.ora<br>or accessible via a namesserver or directory server."));
    m_dbNameEdit->setMaxLength(32);
    m_serverNameEdit = AddEdit(form, tr("Server Name"), "serverNameEdit",
                               QStringLiteral("<b>Server name</b><br>The server name on which the database "
                                              "resides.<br>This will be automatically detected."));
    m_userNameEdit = AddEdit(form, tr("Username"), "userNameEdit",
                             QStringLiteral("<b>User name</b><br>A valid username in the database."));
    m_passwordEdit = AddEdit(form, tr("Password"), "passwordEdit",
                             QStringLiteral("<b>Password</b><br>The password belonging to the user.<br>This "
                                            "password will be encrypted."));
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    m_passwordEdit->setMaxLength(64);

    m_intervalSpin = new CKRVIntervalSpin;
    m_intervalSpin->setObjectName(QStringLiteral("intervalSpin"));
    m_intervalSpin->SetValue(CKRVIntervalSpin::kMinimum);
    m_intervalSpin->setMinimumWidth(m_intervalSpin->fontMetrics().horizontalAdvance(QStringLiteral("0000")) +
                                    40);
    CKRVToolTip::Set(
        m_intervalSpin,
        QStringLiteral("<b>Interval</b><br>A value in minutes before another check will occur."));
    form->addRow(tr("Monitor time (minutes)"), m_intervalSpin);
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);

    m_disabledCheck = new QCheckBox(tr("Temporary disable monitoring of this database"));
    m_disabledCheck->setObjectName(QStringLiteral("disabledCheck"));
    CKRVToolTip::Set(
        m_disabledCheck,
        QStringLiteral("<b>Enable/Disable monitoring</b><br>One can temporary disable monitoring of "
                       "a database,<br>for example in case of a database upgrade."));
    form->addRow(m_disabledCheck);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addStretch();

    // Owned here so that saving can read its list; the sheet shows it as
    // its second tab (which reparents it).
    m_recipientsPage = new CKRVDbMail(this);
    m_recipientsPage->hide();
}

QWidget *CKRVDbProperties::FirstField() const
{
    return m_dbNameEdit;
}

int CKRVDbProperties::LoadDatabase(const QString &description, bool copyMode)
{
    m_description = description;
    m_loaded = true;
    m_copyMode = copyMode;

    CKRVDvxFile record;
    const int result = record.Read(CKRVDvxFile::PathFor(description));

    m_dbNameEdit->setText(record.dbName);
    m_storedDbName = record.dbName;
    m_serverNameEdit->setText(record.serverName);
    m_userNameEdit->setText(record.userName);
    m_storedPassword = record.password;
    m_passwordEdit->clear();
    // Bullets say "a password is stored" without showing or holding it.
    m_passwordEdit->setPlaceholderText(m_storedPassword.isEmpty() ? QString() : QString(8, QChar(0x25CF)));
    // A stored 0 means "not set"; the page offers the lowest interval.
    m_intervalSpin->SetValue(record.interval);
    m_disabledCheck->setChecked(record.disabled != 0);
    for (const tagMAILADDRESS_INFO &recipient : record.recipients)
        m_recipientsPage->AppendRecipient(recipient);
    return result;
}

QString CKRVDbProperties::GetDescription() const
{
    return m_description.isEmpty() ? m_dbNameEdit->text() : m_description;
}

QString CKRVDbProperties::FileNameProblem(const QString &description)
{
    // ':' is where the reader cuts a path too, so such a name would not come back.
#ifdef Q_OS_WIN
    const QString refusedCharacters = QStringLiteral("\\/:*?\"<>|");
#else
    const QString refusedCharacters = QStringLiteral("\\/:");
#endif
    QStringList shown;
    for (const QChar c : refusedCharacters)
        shown << QString(c);
    const QString problem = tr("The database name \"%1\" cannot be used as the name of its file.\n"
                               "Please use a name without %2 that does not consist of dots only.")
                                .arg(description, shown.join(QLatin1Char(' ')));

    if (description.isEmpty() || description.count(QLatin1Char('.')) == description.size())
        return problem;
    for (const QChar c : description)
        if (refusedCharacters.contains(c) || c.category() == QChar::Other_Control)
            return problem;
#ifdef Q_OS_WIN
    // Windows drops a trailing dot or space and reserves the device names.
    static const QRegularExpression device(QStringLiteral("^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])$"),
                                           QRegularExpression::CaseInsensitiveOption);
    if (description.endsWith(QLatin1Char('.')) || description.endsWith(QLatin1Char(' ')) ||
        device.match(description).hasMatch())
        return problem;
#endif
    return QString();
}

void CKRVDbProperties::Refuse(QWidget *field, const QString &message)
{
    QMessageBox::warning(window(), QGuiApplication::applicationDisplayName(), message);
    field->setFocus();
    if (auto *edit = qobject_cast<QLineEdit *>(field))
        edit->selectAll();
}

bool CKRVDbProperties::SaveDatabase()
{
    bool isNumber = false;
    const int interval = m_intervalSpin->Value(&isNumber);
    if (!isNumber) {
        Refuse(m_intervalSpin, tr("Please enter an integer."));
        return false;
    }
    // 0 is let through: it is stored and shown as the lowest interval later.
    if (interval < 0 || interval > CKRVIntervalSpin::kMaximum) {
        // The accepted range starts at 0, and the message names that range.
        Refuse(m_intervalSpin,
               tr("Please enter an integer between %1 and %2.").arg(0).arg(CKRVIntervalSpin::kMaximum));
        return false;
    }
    const QString dbName = m_dbNameEdit->text();
    if (dbName.isEmpty()) {
        Refuse(m_dbNameEdit, tr("Please provide a database name."));
        return false;
    }
    if (m_userNameEdit->text().isEmpty()) {
        Refuse(m_userNameEdit, tr("Please provide a username."));
        return false;
    }
    const bool keepPassword = m_loaded && !m_storedPassword.isEmpty() && m_passwordEdit->text().isEmpty();
    if (!keepPassword && m_passwordEdit->text().isEmpty()) {
        Refuse(m_passwordEdit, tr("Please provide a password."));
        return false;
    }

    QString description = m_description;
    if (m_copyMode && dbName != m_storedDbName)
        description = dbName;
    const QString base = description.isEmpty() ? dbName : description;
    const QString problem = FileNameProblem(base);
    if (!problem.isEmpty()) {
        Refuse(m_dbNameEdit, problem);
        return false;
    }
    QString path = CKRVDvxFile::PathFor(base);
    const bool mayOverwrite = m_loaded && !m_copyMode && !description.isEmpty();
    if (!mayOverwrite && QFileInfo::exists(path)) {
        for (int n = 1;; ++n) {
            const QString numbered = base + QString::number(n);
            path = CKRVDvxFile::PathFor(numbered);
            if (!QFileInfo::exists(path)) {
                description = numbered;
                break;
            }
        }
    }

    CKRVDvxFile record;
    record.dbName = dbName;
    record.serverName = m_serverNameEdit->text();
    record.userName = m_userNameEdit->text();
    record.interval = interval;
    record.disabled = m_disabledCheck->isChecked() ? 1 : 0;
    record.password = keepPassword
                          ? m_storedPassword
                          : CKRVCloack().Cloak(m_passwordEdit->text().left(CKRVCloack::kMaxPasswordLength));
    record.recipients = m_recipientsPage->Recipients();

    try {
        if (record.Write(path) != 0) {
            QMessageBox::critical(window(), QGuiApplication::applicationDisplayName(),
                                  tr("The database could not be written to %1.").arg(path));
            return false;
        }
    } catch (const CKRVFileException &error) {
        QMessageBox::critical(window(), QGuiApplication::applicationDisplayName(), error.Message());
        return false;
    }
    m_description = description;
    return true;
}
