#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>

class CDorvexDoc;
class CDorvexView;
class CKRVAlertPopup;
class CKRVSchemaBar;
class QAction;
class QDockWidget;
class QLabel;
class QMenu;
class QSystemTrayIcon;
class QToolBar;

// The only window: menu bar, toolbar, status bar, the docking "Log" pane and
// the monitor view as its central widget; also the tray icon and alerts.
class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    enum Command {
        CmdExit,
        CmdToolbar,
        CmdStatusbar,
        CmdLog,
        CmdClearLog,
        CmdCopyLog,
        CmdSelectAll,
        CmdDeselect,
        CmdPrintLog,
        CmdColumnManager,
        CmdOptions,
        CmdMailOptions,
        CmdNetworkTools,
        CmdTnsnamesWizard,
        CmdBulkUpdateWizard,
        CmdHomePage,
        CmdAbout,
        CmdRestore,
        CmdNextPane,
        CmdPreviousPane,
        CmdCount
    };

    explicit CMainFrame(CDorvexDoc *document, QWidget *parent = nullptr);
    ~CMainFrame() override;

    CDorvexDoc *GetDocument() const { return m_document; }
    CDorvexView *View() const { return m_view; }
    CKRVSchemaBar *LogPane() const { return m_logPane; }
    QAction *Action(Command command) const { return m_actions[command]; }
    QSystemTrayIcon *TrayIcon() const { return m_trayIcon; }

    // The program's logging entry point; any thread.
    static void LogMessage(const QString &message, int kind);
    // A database changed its state (CKRVScheduler::alertRaised): the window
    // flashes or the tray icon blinks, and the pop-up lists it.
    void OnAlert(const QString &description, const QString &dbName, int kind, const QString &text);
    // Flashes the window (or blinks the tray icon) and, with showPopup,
    // shows the pop-up with what it lists.
    void ShowAlert();
    // The open pop-up, or null.
    CKRVAlertPopup *AlertPopup() const;
    // Alerts raised so far (each one a flash or a blink of the tray icon).
    int AlertCount() const { return m_alertCount; }
    // "3 down · 1 unconfirmed · 42 up · 2 disabled", the trouble first:
    // what the status bar, the title and the tray icon's tool tip say.
    QString StateText() const;
    // The monitor got into trouble (why) or out of it (empty): the status
    // bar and the tray icon's tool tip say so, and getting in alerts once.
    void OnTroubleChanged(const QString &why);
    QString Trouble() const { return m_trouble; }
    void HideToTray();
    // Puts the window back at the stored normal rectangle when it still lies
    // on one of the current screens; also the bars' and pane's layout.
    void RestoreWindowPosition();
    // appPosition and the bars' layout.
    void StoreWindowPosition();
    // A .dvx path from the command line or a drop: read as a document, then
    // the whole list is reloaded from the folder. False when it could not be
    // read (the reason has been shown).
    bool OpenDocumentFile(const QString &path);

public slots:
    // Options, Mail Options and Column manager open dialogs; they live in
    // CMainFrameDialogs.cpp.
    void OnOptions();
    void OnMailOptions();
    void OnColumnManager();
    // The wizards and the first-start hook (called once the window is shown,
    // while firstTime is 0 it asks how to mail, unless a mail policy is
    // stored, and runs the tnsnames wizard); in CMainFrameWizards.cpp.
    void OnTnsnamesWizard();
    void OnBulkUpdateWizard();
    void RunFirstStart();
    // Network tools (menu, Ctrl+T, context menu, tray menu), preset from the
    // selected row; in CMainFrameTools.cpp.
    void OnNetworkTools();

    void OnRestoreFromTray();
    void OnAbout();

signals:
    // The user asked for dorvex to end and start again (a new Oracle client
    // library); the application does it.
    void restartRequested();

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // The first start's question: a mail per outage with recovery, or one at every failed check.
    void AskMailPolicy();
    void CreateActions();
    void CreateMenus();
    void CreateToolBar();
    void CreateStatusBar();
    void CreateLogPane();
    void OnFileAppendFailed(const QString &path, const QString &reason);
    void OnLineLogged();
    void OnAnimateTray();
    // The figures of the list in the status bar, the title and the tray
    // icon's tool tip; gathered at most every 200 ms however many rows
    // change.
    void ScheduleCounts();
    void UpdateCounts();
    CKRVAlertPopup *Popup();
    void SwitchPane();
    QString FileFailureKey(const QString &path, const QString &reason) const;

    CDorvexDoc *m_document;
    QLabel *m_troubleLabel = nullptr;
    QLabel *m_countsLabel = nullptr;
    QTimer m_countsTimer;
    QPointer<CKRVAlertPopup> m_popup;
    int m_alertCount = 0;
    QString m_trouble;
    CDorvexView *m_view = nullptr;
    CKRVSchemaBar *m_logPane = nullptr;
    QDockWidget *m_logDock = nullptr;
    QToolBar *m_toolBar = nullptr;
    QAction *m_actions[CmdCount] = {};
    QSystemTrayIcon *m_trayIcon = nullptr;
    QMenu *m_trayMenu = nullptr;
    QTimer m_trayAnimation;
    int m_trayFrame = 0;
    bool m_trayMissingLogged = false;
    bool m_lastLineFailed = false;
    // The window state to come back to from the tray.
    Qt::WindowStates m_stateBeforeTray = Qt::WindowNoState;
    // The log file failure already shown; cleared by the next good line.
    QString m_shownFileFailure;
};
