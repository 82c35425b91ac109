/*
 * Lets the user choose the tnsnames.ora to read, prefilled with the file found through TNS_ADMIN
 * or ORACLE_HOME. The choice lives in m_chosenPath. HandOver pushes it into the owning
 * CKRVTnsWizard on entry, on Next and on Back, and the entries page reads it from there. Typing
 * alone does not change m_chosenPath; only leaving the page or a Browse pick does.
 */
#include "CKRVTnsWizardPage2.h"

#include "CKRVTnsWizard.h"
#include "CKRVWizardSupport.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CKRVTnsWizardPage2::CKRVTnsWizardPage2(QWidget *parent)
    : QWizardPage(parent), m_chosenPath(DefaultTnsnamesPath()), m_pathEdit(new QLineEdit(this))
{
    setObjectName(QStringLiteral("tnsFilePage"));
    setTitle(tr("Choose a tnsnames.ora"));
#ifdef Q_OS_WIN
    // This appears only in the subtitle hint, literally and unexpanded.
    const QString adminFolder = QStringLiteral("%ORACLE_HOME%\\network\\admin");
#else
    const QString adminFolder = QStringLiteral("$ORACLE_HOME/network/admin");
#endif
    setSubTitle(tr("A valid tnsnames.ora is needed to be able to present a list of known databases.\n"
                   "Usually this can be found in your %1 directory")
                    .arg(adminFolder));

    m_pathEdit->setObjectName(QStringLiteral("tnsPathEdit"));
    m_pathEdit->setText(m_chosenPath);
    auto *browse = new QPushButton(QStringLiteral("..."), this);
    browse->setObjectName(QStringLiteral("browseButton"));
    // Caps the button at the width of "..." plus 24 pixels.
    browse->setMaximumWidth(browse->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 24);
    connect(browse, &QPushButton::clicked, this, &CKRVTnsWizardPage2::Browse);

    auto *row = new QHBoxLayout;
    row->addWidget(m_pathEdit, 1);
    row->addWidget(browse);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Choose a valid tnsnames.ora"), this));
    layout->addLayout(row);
    layout->addStretch();
}

QString CKRVTnsWizardPage2::DefaultTnsnamesPath()
{
    const QString tnsAdmin = qEnvironmentVariable("TNS_ADMIN");
    const QString oracleHome = qEnvironmentVariable("ORACLE_HOME");
    QStringList candidates;
    // The candidate order sets the precedence: a file under TNS_ADMIN wins over one under
    // ORACLE_HOME.
    if (!tnsAdmin.isEmpty())
        candidates << QDir(tnsAdmin).filePath(QStringLiteral("tnsnames.ora"));
    if (!oracleHome.isEmpty())
        candidates << QDir(oracleHome).filePath(QStringLiteral("network/admin/tnsnames.ora"));
    for (const QString &candidate : candidates) {
        // Only an existing regular file counts. For example, with TNS_ADMIN unset and
        // ORACLE_HOME=/opt/ora, the result is /opt/ora/network/admin/tnsnames.ora if that file
        // exists, and an empty string otherwise.
        if (QFileInfo(candidate).isFile())
            return QDir::toNativeSeparators(candidate);
    }
    return QString();
}

void CKRVTnsWizardPage2::initializePage()
{
    m_pathEdit->setText(m_chosenPath);
    // Handing over on entry means the wizard holds the default path even before the user presses
    // Next.
    HandOver();
}

bool CKRVTnsWizardPage2::validatePage()
{
    // Only emptiness is checked here; whether the file exists or parses is left to the entries
    // page.
    m_chosenPath = m_pathEdit->text().trimmed();
    if (m_chosenPath.isEmpty()) {
        CKRVWizardSupport::Refuse(this, tr("Please choose a valid tnsnames.ora to continue"), m_pathEdit);
        return false;
    }
    HandOver();
    return true;
}

void CKRVTnsWizardPage2::cleanupPage()
{
    // Back passes on whatever was typed, even an empty path, and the edit shows it again on
    // return.
    m_chosenPath = m_pathEdit->text().trimmed();
    HandOver();
}

void CKRVTnsWizardPage2::Browse()
{
    const QString current = m_pathEdit->text().trimmed();
    // With nothing typed, the dialog starts at "tnsnames.ora".
    const QString start = current.isEmpty() ? QStringLiteral("tnsnames.ora") : current;
    const QString chosen = QFileDialog::getOpenFileName(this, tr("Open"), start, tr("Tns entries (*.ora)"));
    // Cancel yields an empty string, which leaves the current path untouched.
    if (chosen.isEmpty())
        return;
    m_chosenPath = QDir::toNativeSeparators(chosen);
    m_pathEdit->setText(m_chosenPath);
}

void CKRVTnsWizardPage2::HandOver()
{
    // Outside a CKRVTnsWizard, nothing is handed over.
    if (auto *sheet = qobject_cast<CKRVTnsWizard *>(wizard()))
        sheet->SetTnsFilePath(m_chosenPath);
}
