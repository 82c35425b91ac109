#include "CDorvexApp.h"

#include "CMainFrame.h"
#include "core/document/CDorvexDoc.h"
#include "core/probe/CKRVOciClient.h"
#include "core/storage/CKRVLogger.h"
#include "core/storage/CKRVSettings.h"
#include "gui/res/CKRVIcons.h"
#include "gui/view/CDorvexView.h"

#include <QCommandLineParser>
#include <QMessageBox>
#include <QTimer>

#ifndef DORVEX_VERSION
#define DORVEX_VERSION "1.0.0"
#endif

CDorvexApp::CDorvexApp(int &argc, char **argv) : QApplication(argc, argv)
{
    NameApplication();
}

CDorvexApp::~CDorvexApp()
{
    delete m_frame;
    m_document.reset();
}

void CDorvexApp::NameApplication()
{
    QCoreApplication::setOrganizationName(QString::fromLatin1(CKRVSettings::kOrganisation));
    QCoreApplication::setApplicationName(QString::fromLatin1(CKRVSettings::kApplication));
    QCoreApplication::setApplicationVersion(QStringLiteral(DORVEX_VERSION));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("dorvex"));
    QGuiApplication::setDesktopFileName(QStringLiteral("dorvex"));
}

bool CDorvexApp::InitInstance()
{
    setWindowIcon(CKRVIcons::Icon(QStringLiteral("dorvex")));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Availability monitor for Oracle databases"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("file"),
                                 QStringLiteral("A .dvx file to open (reloads the list)."),
                                 QStringLiteral("[file]"));
    parser.process(*this);
    const QStringList files = parser.positionalArguments();

    m_document = std::make_unique<CDorvexDoc>();
    m_frame = new CMainFrame(m_document.get());

    // A file named on the command line must be readable as a document, or
    // the program does not start.
    if (!files.isEmpty()) {
        QString error;
        if (!CDorvexDoc::ReadStoredForm(files.first(), &error)) {
            QMessageBox::critical(nullptr, applicationDisplayName(), error);
            return false;
        }
    }
    m_frame->View()->OnInitialUpdate();
    m_frame->RestoreWindowPosition();
    m_frame->show();

    CKRVOciClient::Instance().Initialise();

    // A metrics address that cannot be served must not keep the window from
    // monitoring: the log says why and the window goes on.
    const QString metricsAddress = CKRVSettings::ReadText(CKRVSettings::metricsListen);
    QString metricsError;
    if (!m_document->StartMetrics(metricsAddress, &metricsError))
        CKRVLogger::Log(QStringLiteral("Metrics are not served: %1").arg(metricsError), LOG_ERROR);
    else if (!metricsAddress.isEmpty())
        CKRVLogger::Log(QStringLiteral("Metrics served on %1/metrics").arg(metricsAddress), LOG_INFO);

    // After the window is up, so the wizard opens over it.
    QTimer::singleShot(0, m_frame.data(), &CMainFrame::RunFirstStart);
    return true;
}

int CDorvexApp::ExitInstance(int result)
{
    delete m_frame;
    m_document.reset();
    return result;
}
