/*
 * Builds the "Connect information" page, and loads, checks and writes one database record file.
 * LoadDatabase fills the fields from a file and keeps the loaded record. SaveDatabase checks the
 * fields in order and refuses at the first bad one, then builds a record with Entered. An edit
 * re-reads the file, and Merged keeps from it every field the user left unchanged, so values
 * written to the file since loading survive. New databases and copies get a fresh path from
 * NewFilePath. Labels live apart from the record, in the folder's settings under the description,
 * and are stored only after the record is written.
 */
#include "CKRVDbProperties.h"

#include "CKRVDbMail.h"
#include "CKRVIntervalSpin.h"
#include "CKRVToolTip.h"
#include "core/storage/CKRVCloack.h"
#include "core/storage/CKRVDvxFile.h"
#include "core/storage/CKRVDvxName.h"
#include "core/storage/CKRVFileException.h"
#include "core/storage/CKRVOptionHandler.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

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
    // Checking the wallet hides the user and password rows through ShowWallet; the fields keep
    // their text but Entered ignores it.
    m_walletCheck = new QCheckBox(tr("Use the Oracle wallet"));
    m_walletCheck->setObjectName(QStringLiteral("walletCheck"));
    CKRVToolTip::Set(m_walletCheck,
                     QStringLiteral("<b>Oracle wallet</b><br>Logs on as <tt>sqlplus /@alias</tt> does: the "
                                    "client's wallet (sqlnet.ora WALLET_LOCATION) supplies user and "
                                    "password, and none is stored here."));
    form->addRow(QString(), m_walletCheck);
    m_connectForm = form;
    connect(m_walletCheck, &QCheckBox::toggled, this, &CKRVDbProperties::ShowWallet);

    m_intervalSpin = new CKRVIntervalSpin;
    m_intervalSpin->setObjectName(QStringLiteral("intervalSpin"));
    // A new database starts at the lowest interval a record may hold.
    m_intervalSpin->SetValue(CKRVDvxFile::kMinInterval);
    // The width fits four digits plus 40 pixels of room.
    m_intervalSpin->setMinimumWidth(m_intervalSpin->fontMetrics().horizontalAdvance(QStringLiteral("0000")) +
                                    40);
    CKRVToolTip::Set(
        m_intervalSpin,
        QStringLiteral("<b>Interval</b><br>A value in minutes before another check will occur."));
    form->addRow(tr("Monitor time (minutes)"), m_intervalSpin);
    m_slowLogonSpin = new QSpinBox;
    m_slowLogonSpin->setObjectName(QStringLiteral("slowLogonSpin"));
    // -1 is the lowest value and shows "as in the options" instead of a number; a new database
    // starts there.
    m_slowLogonSpin->setRange(-1, 3600000);
    m_slowLogonSpin->setSingleStep(100);
    m_slowLogonSpin->setSpecialValueText(tr("as in the options"));
    m_slowLogonSpin->setValue(-1);
    CKRVToolTip::Set(m_slowLogonSpin,
                     QStringLiteral("<b>Slow log-on</b><br>A log-on slower than this many milliseconds is a "
                                    "warning (\"slow log-on: N ms\"); 0 never warns."));
    form->addRow(tr("Slow log-on (ms)"), m_slowLogonSpin);
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);

    m_disabledCheck = new QCheckBox(tr("Temporarily disable monitoring of this database"));
    m_disabledCheck->setObjectName(QStringLiteral("disabledCheck"));
    CKRVToolTip::Set(
        m_disabledCheck,
        QStringLiteral("<b>Enable/Disable monitoring</b><br>One can temporary disable monitoring of "
                       "a database,<br>for example in case of a database upgrade."));
    form->addRow(m_disabledCheck);
    m_labelsEdit = AddEdit(form, tr("Labels"), "labelsEdit",
                           QStringLiteral("<b>Labels</b><br>KEY=VALUE pairs, separated by commas, that "
                                          "this database's alerts and metrics carry,<br>for example "
                                          "team=dba-emea, env=prod."));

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

int CKRVDbProperties::LoadDatabase(const QString &nameOrPath, bool copyMode)
{
    // The page counts as loaded whatever Read returns; an edit then re-reads the file when saving
    // and refuses it if it is unreadable.
    m_loaded = true;
    m_copyMode = copyMode;

    CKRVDvxFile record;
    const int result = record.Read(nameOrPath);
    m_loadedPath = record.filePath;
    // The description comes from the file path and serves as the title, the labels key and the
    // base of a copy's file name.
    m_description = CKRVDvxFile::DescriptionFromPath(record.filePath);
    m_loadedRecord = record;

    // A longer identifier stored by another program is shown whole and
    // kept as long as it is not edited.
    m_dbNameEdit->setText(record.dbName);
    m_storedDbName = record.dbName;
    m_serverNameEdit->setText(record.serverName);
    // A wallet database stores kWalletUser as its user name.
    const bool wallet = record.userName == QLatin1String(CKRVDvxFile::kWalletUser);
    // A wallet database has no user name of its own to show or edit.
    m_userNameEdit->setText(wallet ? QString() : record.userName);
    m_storedPassword = record.password;
    // An empty password field means "keep the stored one" when saving (see keepPassword).
    m_passwordEdit->clear();
    // Bullets say "a password is stored" without showing or holding it.
    m_passwordEdit->setPlaceholderText(m_storedPassword.isEmpty() ? QString() : QString(8, QChar(0x25CF)));
    // A stored 0 means "not set"; the page offers the lowest interval.
    m_loadedInterval = record.interval;
    m_intervalSpin->SetValue(m_loadedInterval);
    m_disabledCheck->setChecked(record.disabled != 0);
    // Checking the box emits toggled, which hides the user and password rows.
    m_walletCheck->setChecked(wallet);
    m_slowLogonSpin->setValue(record.slowLogonMs);
    // Read afresh: dorvexctl label may have changed them a moment ago.
    CKRVFolderSettings folderSettings;
    CKRVFolderSettings::Load(QFileInfo(record.filePath).absolutePath(), folderSettings);
    // The labels under this description become text like "team=dba-emea, env=prod".
    m_labelsEdit->setText(LabelsText(folderSettings.labels.value(m_description)));
    // Held until the recipients page is first shown.
    for (const tagMAILADDRESS_INFO &recipient : record.recipients)
        m_recipientsPage->AppendRecipient(recipient);
    return result;
}

QString CKRVDbProperties::GetDescription() const
{
    // A new database has no description until it is saved, so the typed name stands in for it in
    // the title.
    return m_description.isEmpty() ? m_dbNameEdit->text() : m_description;
}

void CKRVDbProperties::Refuse(QWidget *field, const QString &message)
{
    // Parented to the sheet so that the warning is modal over the whole dialog.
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
    // 0 is let through: it is stored and means "at every scheduler tick".
    if (interval != 0 && (interval < CKRVDvxFile::kMinInterval || interval > CKRVDvxFile::kMaxInterval)) {
        // The accepted range starts at 0, and the message names that range.
        Refuse(m_intervalSpin,
               tr("Please enter an integer between %1 and %2.").arg(0).arg(CKRVDvxFile::kMaxInterval));
        return false;
    }
    const QString dbName = m_dbNameEdit->text();
    if (dbName.isEmpty()) {
        Refuse(m_dbNameEdit, tr("Please provide a database name."));
        return false;
    }
    // A cut identifier would be stored as if it were the one typed, and every
    // check would fail with an error that does not show why.
    if (dbName.size() > kMaxDbNameLength && dbName != m_storedDbName) {
        Refuse(m_dbNameEdit, tr("The database name has %1 characters; at most %2 can be stored. Use a "
                                "shorter connect identifier, such as a tnsnames.ora alias.")
                                 .arg(dbName.size())
                                 .arg(kMaxDbNameLength));
        return false;
    }
    const bool wallet = m_walletCheck->isChecked();
    if (!wallet && m_userNameEdit->text().isEmpty()) {
        Refuse(m_userNameEdit, tr("Please provide a username."));
        return false;
    }
    // True when editing or copying a record that has a password and the field was left empty; the
    // stored cloaked value is then written unchanged.
    const bool keepPassword = m_loaded && !m_storedPassword.isEmpty() && m_passwordEdit->text().isEmpty();
    // A wallet database needs neither user nor password.
    if (!wallet && !keepPassword && m_passwordEdit->text().isEmpty()) {
        Refuse(m_passwordEdit, tr("Please provide a password."));
        return false;
    }

    CKRVFolderSettings::Labels labels;
    // Labels are parsed before anything is written, so a bad label stops the whole save.
    if (const QString problem = ParseLabels(m_labelsEdit->text(), labels); !problem.isEmpty()) {
        Refuse(m_labelsEdit, problem);
        return false;
    }

    // Only an edit writes back to the loaded path; a new database or a copy gets a path of its
    // own.
    const bool edit = m_loaded && !m_copyMode;
    QString description = m_description;
    QString path = m_loadedPath;
    if (!edit)
        path = NewFilePath(dbName, description);

    CKRVDvxFile record = Entered(interval, keepPassword);
    try {
        if (edit) {
            CKRVDvxFile current;
            // The file is read afresh so that Merged starts from what it holds now and not from
            // what was loaded.
            if (current.Read(path) != 0)
                throw CKRVFileException(path, tr("not a readable dorvex database file"));
            record = Merged(current, record);
        }
        if (QString error; record.Write(path, nullptr, &error) != 0) {
            QMessageBox::critical(window(), QGuiApplication::applicationDisplayName(),
                                  tr("The database could not be written to %1: %2.").arg(path, error));
            return false;
        }
    } catch (const CKRVFileException &error) {
        QMessageBox::critical(window(), QGuiApplication::applicationDisplayName(), error.Message());
        return false;
    }
    // The description and path change only after a successful write, so a refused or failed save
    // leaves them as they were.
    m_description = description;
    m_writtenPath = path;
    // A failure here only warns: the record is already written and SaveDatabase still returns
    // true.
    StoreLabels(QFileInfo(path).absolutePath(), description, labels);
    return true;
}

QString CKRVDbProperties::LabelsText(const CKRVFolderSettings::Labels &labels)
{
    QStringList pairs;
    // Example: team=dba-emea and env=prod become "team=dba-emea=..."-style pairs joined by ", ",
    // which ParseLabels reads back.
    for (auto it = labels.begin(); it != labels.end(); ++it)
        pairs << it.key() + QLatin1Char('=') + it.value();
    return pairs.join(QStringLiteral(", "));
}

QString CKRVDbProperties::ParseLabels(const QString &text, CKRVFolderSettings::Labels &out)
{
    out.clear();
    // Trace of "team=dba, env": "team=dba" gives key team and value dba; " env" has no '=', so
    // equals is -1, the key is the whole piece and the value is empty, which is refused as not
    // KEY=VALUE.
    for (const QString &pair : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const qsizetype equals = pair.indexOf(QLatin1Char('='));
        const QString key = pair.left(equals).trimmed();
        const QString value = equals < 0 ? QString() : pair.mid(equals + 1).trimmed();
        // A piece of blanks alone, or a lone "=", is skipped rather than refused.
        if (key.isEmpty() && value.isEmpty())
            continue;
        if (equals < 0 || value.isEmpty())
            return tr("'%1' is not KEY=VALUE.").arg(pair.trimmed());
        if (const QString problem = CKRVFolderSettings::LabelNameProblem(key); !problem.isEmpty())
            return problem.left(1).toUpper() + problem.mid(1) + QLatin1Char('.');
        out.insert(key, value);
    }
    return {};
}

void CKRVDbProperties::StoreLabels(const QString &folder, const QString &description,
                                   const CKRVFolderSettings::Labels &labels)
{
    CKRVFolderSettings settings;
    QString error;
    // When the folder settings cannot be read, nothing is saved and the loader's error is shown.
    if (CKRVFolderSettings::Load(folder, settings, &error)) {
        // Unchanged labels leave the settings file untouched.
        if (settings.labels.value(description) == labels)
            return;
        settings.labels.insert(description, labels);
        if (settings.Save(folder, &error))
            return;
    }
    QMessageBox::warning(window(), QGuiApplication::applicationDisplayName(),
                         tr("The database was saved, its labels were not: %1").arg(error));
}

CKRVDvxFile CKRVDbProperties::Entered(int interval, bool keepPassword) const
{
    CKRVDvxFile record;
    record.dbName = m_dbNameEdit->text();
    record.serverName = m_serverNameEdit->text();
    record.userName = m_userNameEdit->text();
    record.interval = interval;
    record.disabled = m_disabledCheck->isChecked() ? 1 : 0;
    record.password = keepPassword
                          ? m_storedPassword
                          : CKRVCloack().Cloak(m_passwordEdit->text().left(CKRVCloack::kMaxPasswordLength));
    // These come from the list once the page has been shown, and from the held recipients before
    // that.
    record.recipients = m_recipientsPage->Recipients();
    record.slowLogonMs = m_slowLogonSpin->value();
    if (m_walletCheck->isChecked()) {
        // The wallet holds the secret; none of ours is kept beside it.
        record.userName = QLatin1String(CKRVDvxFile::kWalletUser);
        record.password.clear();
    }
    return record;
}

void CKRVDbProperties::ShowWallet(bool wallet)
{
    // Hides or shows the whole row, label included.
    m_connectForm->setRowVisible(m_userNameEdit, !wallet);
    m_connectForm->setRowVisible(m_passwordEdit, !wallet);
}

CKRVDvxFile CKRVDbProperties::Merged(const CKRVDvxFile &current, const CKRVDvxFile &entered) const
{
    // Each field is compared with the loaded record to decide whether the user changed it.
    // Example: only the interval is changed from 5 to 10 while the file's server name was changed
    // meanwhile; the file's server name is kept and interval 10 is written.
    const CKRVDvxFile &loaded = m_loadedRecord;
    CKRVDvxFile record = current;
    if (entered.dbName != loaded.dbName)
        record.dbName = entered.dbName;
    if (entered.serverName != loaded.serverName)
        record.serverName = entered.serverName;
    if (entered.userName != loaded.userName)
        record.userName = entered.userName;
    if (entered.password != loaded.password)
        record.password = entered.password;
    if (entered.interval != m_loadedInterval)
        record.interval = entered.interval;
    if (entered.slowLogonMs != loaded.slowLogonMs)
        record.slowLogonMs = entered.slowLogonMs;
    // Compared as booleans, so any nonzero stored value counts as disabled; nothing changes when
    // the state was not toggled.
    if ((entered.disabled != 0) != (loaded.disabled != 0)) {
        record.disabled = entered.disabled;
        // Locked here: for good, from now.
        record.lockedSinceUtcMs = entered.disabled == 1 ? QDateTime::currentMSecsSinceEpoch() : 0;
        record.lockUntilUtcMs = 0;
    }
    // Lists of different lengths are unequal; otherwise entries are compared pairwise, in order,
    // on address, description and type.
    const auto same = [](const QList<tagMAILADDRESS_INFO> &a, const QList<tagMAILADDRESS_INFO> &b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                          [](const tagMAILADDRESS_INFO &x, const tagMAILADDRESS_INFO &y) {
                              return x.address == y.address && x.description == y.description &&
                                     x.type == y.type;
                          });
    };
    if (!same(entered.recipients, loaded.recipients))
        record.recipients = entered.recipients;
    return record;
}

QString CKRVDbProperties::NewFilePath(const QString &dbName, QString &description) const
{
    // A copy under a new name takes that name as its description. A copy under the same name keeps
    // the loaded description, and FreePathFor then picks an unused path. A new database has an
    // empty description and uses the name.
    if (m_copyMode && dbName != m_storedDbName)
        description = dbName;
    QString base = description.isEmpty() ? dbName : description;
    const QString folder = CKRVOptionHandler().GetFileLocation();
    // An Easy Connect identifier such as host:1521/service is a fine database
    // name but no file name: its description is made from it.
    base = CKRVDvxName::MadeSafe(base, folder);
    const QString path = CKRVDvxFile::FreePathFor(base);
    // The description is taken from the path actually chosen, so the title and labels key match
    // the written file.
    description = CKRVDvxFile::DescriptionFromPath(path);
    return path;
}
