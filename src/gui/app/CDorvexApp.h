#pragma once

#include "CMainFrame.h"
#include <QApplication>

#include <QPointer>

#include <memory>

class CDorvexDoc;
class CKRVSingleInstance;

// The application: names the settings location, builds the document and
// the main window, opens a .dvx path given on the command line, initialises
// the Oracle client and offers the first-start wizard.
class CDorvexApp : public QApplication {
    Q_OBJECT
public:
    CDorvexApp(int &argc, char **argv);
    ~CDorvexApp() override;

    // Start-up; false when the program has to end (the reason has been
    // shown or printed, or the command line went to the dorvex already
    // running on the folder: HandedOver()).
    bool InitInstance();
    bool HandedOver() const { return m_handedOver; }
    // Clean-up after the event loop: at most two seconds, queued mails included.
    int ExitInstance(int result);

    // Ends the event loop with the window closed as the user closes it; once
    // ExitInstance has stopped the monitor and freed its folder, dorvex is
    // started again.
    void RequestRestart();

    CMainFrame *MainFrame() const { return m_frame; }
    CDorvexDoc *Document() const { return m_document.get(); }

    // Sets the organisation and application names every setting is kept
    // under; also used by tests.
    static void NameApplication();

private:
    // Takes the folder, or hands the command line to the one that has it.
    bool BecomeTheMonitor(const QStringList &files);
    void OnArgumentsReceived(const QStringList &files);
    // With DORVEX_SCREENSHOT=FILE.png, saves the window to FILE after
    // DORVEX_SCREENSHOT_DELAY seconds and ends the program.
    void ScheduleScreenshot();

    std::unique_ptr<CDorvexDoc> m_document;
    QPointer<CMainFrame> m_frame;
    CKRVSingleInstance *m_instance = nullptr;
    bool m_handedOver = false;
    bool m_restart = false;
};
