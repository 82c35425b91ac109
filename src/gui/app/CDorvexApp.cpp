#include "CDorvexApp.h"

#include "CKRVSingleInstance.h"
#include "CMainFrame.h"
#include "core/document/CDorvexDoc.h"
#include "core/history/CKRVHistory.h"
#include "core/storage/CKRVLogger.h"
#include "core/storage/CKRVOptionHandler.h"
#include "core/storage/CKRVSettings.h"
#include "gui/res/CKRVIcons.h"
#include "gui/view/CDorvexView.h"

#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>

#include <cstdio>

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
    if (!BecomeTheMonitor(files)) {
        m_document.reset();
        return false;
    }

    m_frame = new CMainFrame(m_document.get());
    connect(m_frame.data(), &CMainFrame::restartRequested, this, &CDorvexApp::RequestRestart);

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
    ScheduleScreenshot();
    return true;
}

bool CDorvexApp::BecomeTheMonitor(const QStringList &files)
{
    const QString folder = CKRVOptionHandler().GetFileLocation();
    m_instance = new CKRVSingleInstance(folder, this);
    QString claimText;
    const CDorvexDoc::Claim claim = m_document->ClaimFolder(folder, &claimText);
    if (claim != CDorvexDoc::Claim::Claimed) {
        if (claim == CDorvexDoc::Claim::HeldByOther) {
            // The running one has another working folder: paths must not
            // depend on ours.
            QStringList absolute;
            for (const QString &file : files)
                absolute << QFileInfo(file).absoluteFilePath();
            if (m_instance->HandOver(absolute)) {
                m_handedOver = true;
                return false;
            }
            QMessageBox::critical(
                nullptr, applicationDisplayName(),
                tr("The databases in %1 are already monitored by %2.\n\nStop that monitor first; "
                   "dorvexctl check, list and show work alongside it.")
                    .arg(QDir::toNativeSeparators(folder), claimText));
            return false;
        }
        // Nothing can mark the folder (read-only everywhere): monitoring
        // still works, only a second monitor goes unnoticed.
        CKRVLogger::Log(QStringLiteral("Cannot mark the folder as monitored: %1").arg(claimText), LOG_NOTICE);
    }
    if (!m_instance->Listen())
        CKRVLogger::Log(QStringLiteral("A second start of dorvex cannot reach this one: %1")
                            .arg(m_instance->ErrorString()),
                        LOG_NOTICE);
    connect(m_instance, &CKRVSingleInstance::argumentsReceived, this, &CDorvexApp::OnArgumentsReceived);
    return true;
}

void CDorvexApp::OnArgumentsReceived(const QStringList &files)
{
    if (!m_frame)
        return;
    if (m_frame->isMinimized() || !m_frame->isVisible())
        m_frame->showNormal();
    m_frame->raise();
    m_frame->activateWindow();
    if (!files.isEmpty())
        m_frame->OpenDocumentFile(files.first());
}

void CDorvexApp::ScheduleScreenshot()
{
    // scripts/make-demo.sh --shot: the window is drawn by Qt itself into the
    // file, so no screenshot tool (and no real display) is needed.
    const QString file = qEnvironmentVariable("DORVEX_SCREENSHOT");
    if (file.isEmpty())
        return;
    const int seconds = qMax(0, qEnvironmentVariableIntValue("DORVEX_SCREENSHOT_DELAY"));
    QTimer::singleShot(seconds * 1000, this, [this, file] {
        if (!m_frame->grab().save(file, "PNG"))
            std::fprintf(stderr, "dorvex: cannot write the screenshot %s\n", qPrintable(file));
        quit();
    });
}

int CDorvexApp::ExitInstance(int result)
{
    // Closing takes at most two seconds however many log-ons hang; queued
    // mails get what is left of that time.
    const QDeadlineTimer stopBy(CDorvexDoc::kStopWithinMs);
    delete m_frame;
    if (m_document)
        m_document->Stop(stopBy);
    m_document.reset();
    // Only now are the folder and the instance's socket free for the new
    // instance to take.
    if (m_restart) {
        delete m_instance;
        m_instance = nullptr;
        if (!QProcess::startDetached(applicationFilePath(), {}))
            std::fprintf(stderr, "dorvex: cannot start again: %s\n", qPrintable(applicationFilePath()));
    }
    return result;
}

void CDorvexApp::RequestRestart()
{
    m_restart = true;
    if (m_frame)
        m_frame->close();
    quit();
}
