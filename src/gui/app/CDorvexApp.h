#pragma once

#include "CMainFrame.h"
#include <QApplication>

#include <QPointer>

#include <memory>

class CDorvexDoc;

// The application: names the settings location, builds the document and
// the main window, opens a .dvx path given on the command line, initialises
// the Oracle client and offers the first-start wizard.
class CDorvexApp : public QApplication {
    Q_OBJECT
public:
    CDorvexApp(int &argc, char **argv);
    ~CDorvexApp() override;

    // Start-up; false when the program has to end (the reason has been
    // shown or printed).
    bool InitInstance();
    // Clean-up after the event loop: at most two seconds, queued mails included.
    int ExitInstance(int result);

    CMainFrame *MainFrame() const { return m_frame; }
    CDorvexDoc *Document() const { return m_document.get(); }

    // Sets the organisation and application names every setting is kept
    // under; also used by tests.
    static void NameApplication();

private:
    std::unique_ptr<CDorvexDoc> m_document;
    QPointer<CMainFrame> m_frame;
};
