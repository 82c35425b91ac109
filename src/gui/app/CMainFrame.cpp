/*
 * Builds the main window around the database view: actions, menus, toolbar, log dock, status bar,
 * and the tray icon and alert pop-up used when monitored databases change state. The constructor
 * wires logger, scheduler and document signals. Entry changes all reach ScheduleCounts, which
 * collapses bursts through a 200 ms single-shot timer into UpdateCounts, the one place that
 * refreshes the counts label, window title and tray tip. Alerts and monitor trouble arrive queued
 * and go to ShowAlert, which flashes the taskbar or blinks the tray icon and shows the pop-up,
 * created only when first needed. The window rectangle, maximised flag and dock layout are read
 * back by RestoreWindowPosition and stored on close.
 */
#include "CMainFrame.h"

#include "CKRVAlertPopup.h"
#include "core/document/CDorvexDoc.h"
#include "core/monitor/CKRVAlertPolicy.h"
#include "core/monitor/CKRVScheduler.h"
#include "core/monitor/CKRVStateCounts.h"
#include "core/probe/CKRVProbePool.h"
#include "core/storage/CKRVFileException.h"
#include "core/storage/CKRVLogger.h"
#include "core/storage/CKRVOptionHandler.h"
#include "core/storage/CKRVSettings.h"
#include "gui/res/CKRVIcons.h"
#include "gui/view/CDorvexView.h"
#include "gui/view/CKRVMonitorModel.h"
#include "gui/view/CKRVSchemaBar.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QScreen>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QToolBar>
#include <QUrl>

#ifndef DORVEX_VERSION
// This value appears only in the About box when the build defines no version of its own.
#define DORVEX_VERSION "1.0.0"
#endif

CMainFrame::CMainFrame(CDorvexDoc *document, QWidget *parent) : QMainWindow(parent), m_document(document)
{
    setObjectName(QStringLiteral("mainFrame"));
    setWindowTitle(CDorvexDoc::Title());
    setWindowIcon(CKRVIcons::Icon(QStringLiteral("dorvex")));
    // Accepting drops lets dragEnterEvent and dropEvent open a file dropped on the window.
    setAcceptDrops(true);

    m_view = new CDorvexView(document, this);
    setCentralWidget(m_view);

    // The log pane must exist before CreateActions, which takes the pane's toggle action and
    // connects commands to its slots.
    CreateLogPane();
    CreateActions();
    // The toolbar replaces its show-or-hide action with its own, which the
    // View menu must then carry.
    CreateToolBar();
    CreateMenus();
    CreateStatusBar();
    m_view->SetNetworkToolsAction(m_actions[CmdNetworkTools]);

    CKRVLogger &logger = CKRVLogger::Instance();
    // Failures and lines may come from worker threads; both arrive here in
    // the order they happened on each thread.
    connect(&logger, &CKRVLogger::fileAppendFailed, this, &CMainFrame::OnFileAppendFailed);
    connect(&logger, &CKRVLogger::lineLogged, this, &CMainFrame::OnLineLogged);
    // Without a document only the logger and model signals are connected, and the counts stay at
    // an empty CKRVStateCounts.
    if (document) {
        // Queued: the pop-up must not open inside the scheduler's result
        // handling, which is still busy with the entry.
        connect(&document->Scheduler(), &CKRVScheduler::alertRaised, this, &CMainFrame::OnAlert,
                Qt::QueuedConnection);
        // The checks not completing, or the folder gone.
        connect(document, &CDorvexDoc::troubleChanged, this, &CMainFrame::OnTroubleChanged,
                Qt::QueuedConnection);
        // Scheduler and document entry changes all land on ScheduleCounts, so a burst of changes
        // costs a single recount.
        connect(&document->Scheduler(), &CKRVScheduler::entryChanged, this, &CMainFrame::ScheduleCounts);
        connect(document, &CDorvexDoc::entryAdded, this, &CMainFrame::ScheduleCounts);
        connect(document, &CDorvexDoc::entryChanged, this, &CMainFrame::ScheduleCounts);
        connect(document, &CDorvexDoc::entryRemoved, this, &CMainFrame::ScheduleCounts);
    }
    // The first change starts the timer and later ones do not restart it, because ScheduleCounts
    // checks isActive. During a steady stream the counts therefore refresh about every 200 ms
    // rather than being put off.
    m_countsTimer.setSingleShot(true);
    m_countsTimer.setInterval(200);
    connect(&m_countsTimer, &QTimer::timeout, this, &CMainFrame::UpdateCounts);
    // A folder load adds its rows without a signal for each.
    connect(m_view->Model(), &QAbstractItemModel::modelReset, this, &CMainFrame::ScheduleCounts);
    connect(m_view->Model(), &QAbstractItemModel::rowsInserted, this, &CMainFrame::ScheduleCounts);
    connect(m_view->Model(), &QAbstractItemModel::rowsRemoved, this, &CMainFrame::ScheduleCounts);

    // OnAnimateTray swaps the icon on each tick, so one warning-and-normal cycle takes a second.
    m_trayAnimation.setInterval(500);
    connect(&m_trayAnimation, &QTimer::timeout, this, &CMainFrame::OnAnimateTray);
}

CMainFrame::~CMainFrame()
{
    // The icon is hidden here so that it leaves the tray together with the window.
    if (m_trayIcon)
        m_trayIcon->hide();
}

void CMainFrame::CreateActions()
{
    // Each row describes one command: menu text, object name, status-bar tip, tool tip and an
    // optional shortcut.
    struct ActionInfo {
        Command id;
        const char *text;
        const char *name;
        const char *tip;
        const char *shortTip;
        QKeySequence keys;
    };
    const ActionInfo actionInfos[] = {
        {CmdExit, "E&xit", "exitAction", "Quit the application", "Exit", {}},
        {CmdToolbar, "&Toolbar", "toolbarAction", "Show or hide the toolbar", "Toggle ToolBar", {}},
        {CmdStatusbar,
         "&Statusbar",
         "statusbarAction",
         "Show or hide the status bar",
         "Toggle Status Bar",
         {}},
        {CmdLog, "Lo&g", "logAction", "Enable or disable displaying the log window.", "View log", {}},
        {CmdClearLog, "C&lear log", "clearLogAction", "Clear the contents of the logfile.", "Clear log", {}},
        {CmdCopyLog,
         "&Copy log",
         "copyLogAction",
         "Copy the selected records of the log to the clipboard.",
         "Copy log",
         {}},
        {CmdSelectAll,
         "Select &all",
         "selectAllAction",
         "Select all records in the log view.",
         "Select all",
         {}},
        {CmdDeselect,
         "&Deselect",
         "deselectAction",
         "Deselect all the records in the log list.",
         "Deselect",
         {}},
        {CmdPrintLog, "&Print log", "printLogAction", "Prints the contents of the log", "Print log",
         QKeySequence(Qt::CTRL | Qt::Key_P)},
        {CmdColumnManager,
         "Column manager",
         "columnManagerAction",
         "Change the layout of the view.",
         "Column manager",
         {}},
        {CmdOptions, "&Options", "optionsAction", "Manage the options for this application", "Options",
         QKeySequence(Qt::ALT | Qt::Key_P)},
        {CmdMailOptions,
         "Mail O&ptions",
         "mailOptionsAction",
         "Manage the mail options.",
         "Mail Options",
         {}},
        {CmdNetworkTools, "&Network tools", "networkToolsAction",
         "Displays a dialog with different kinds of network tools.", "Network tools",
         QKeySequence(Qt::CTRL | Qt::Key_T)},
        {CmdTnsnamesWizard,
         "Tnsnames Wizard",
         "tnsnamesWizardAction",
         "Use this wizard to easily add databases from tnsnames.ora",
         "Tns Wizard",
         {}},
        {CmdBulkUpdateWizard,
         "Bulk Update Wizard",
         "bulkUpdateWizardAction",
         "Start the bulk update wizard which allows to update values for several databases at once.",
         "Bulk Update",
         {}},
        {CmdHomePage,
         "&Home Page",
         "homePageAction",
         "Open the home page in the web browser",
         "Home Page",
         {}},
        {CmdAbout,
         "&About dorvex...",
         "aboutAction",
         "Display program information, version number and copyright",
         "About",
         {}},
        {CmdRestore,
         "&Open dorvex",
         "restoreAction",
         "Restore the window to its original size",
         "Restore",
         {}},
        {CmdNextPane, "Next pane", "nextPaneAction", "Switch to the next window pane", "Next Pane",
         QKeySequence(Qt::Key_F6)},
        {CmdPreviousPane, "Previous pane", "previousPaneAction", "Switch back to the previous window pane",
         "Previous Pane", QKeySequence(Qt::SHIFT | Qt::Key_F6)},
    };
    for (const ActionInfo &info : actionInfos) {
        QAction *action = nullptr;
        // Log takes the dock's own toggle action instead of a new one, so the check mark tracks
        // the pane's visibility.
        if (info.id == CmdLog) {
            // The pane's own action follows the pane, however it was closed.
            action = m_logPane->toggleViewAction();
            action->setText(QString::fromUtf8(info.text));
        } else {
            action = new QAction(QString::fromUtf8(info.text), this);
        }
        action->setObjectName(QString::fromLatin1(info.name));
        action->setStatusTip(QString::fromUtf8(info.tip));
        action->setToolTip(QString::fromUtf8(info.shortTip));
        // Only actions with a shortcut are added to the window itself, so their keys work even
        // where the action sits in no visible menu or toolbar.
        if (!info.keys.isEmpty()) {
            action->setShortcut(info.keys);
            addAction(action);
        }
        // m_actions is indexed by Command. Every id in the table gets an entry here, which the
        // lines below depend on.
        m_actions[info.id] = action;
    }
    m_actions[CmdOptions]->setIcon(CKRVIcons::Icon(QStringLiteral("options")));
    m_actions[CmdAbout]->setIcon(CKRVIcons::Icon(QStringLiteral("info")));
    // With these roles the platform can move Exit and About to their usual places, such as the
    // application menu on macOS.
    m_actions[CmdExit]->setMenuRole(QAction::QuitRole);
    m_actions[CmdAbout]->setMenuRole(QAction::AboutRole);
    // The action starts checked because the status bar starts visible; toggling it shows or hides
    // the bar.
    m_actions[CmdStatusbar]->setCheckable(true);
    m_actions[CmdStatusbar]->setChecked(true);

    // Exit closes the window, so it goes through closeEvent and stores the position there.
    connect(m_actions[CmdExit], &QAction::triggered, this, &QWidget::close);
    connect(m_actions[CmdStatusbar], &QAction::toggled, this,
            [this](bool on) { statusBar()->setVisible(on); });
    connect(m_actions[CmdClearLog], &QAction::triggered, m_logPane, &CKRVSchemaBar::ClearLog);
    connect(m_actions[CmdCopyLog], &QAction::triggered, m_logPane, &CKRVSchemaBar::CopySelection);
    connect(m_actions[CmdSelectAll], &QAction::triggered, m_logPane, &CKRVSchemaBar::SelectAll);
    connect(m_actions[CmdDeselect], &QAction::triggered, m_logPane, &CKRVSchemaBar::Deselect);
    // Print log is accepted and does nothing.
    connect(m_actions[CmdColumnManager], &QAction::triggered, this, &CMainFrame::OnColumnManager);
    connect(m_actions[CmdOptions], &QAction::triggered, this, &CMainFrame::OnOptions);
    connect(m_actions[CmdMailOptions], &QAction::triggered, this, &CMainFrame::OnMailOptions);
    connect(m_actions[CmdNetworkTools], &QAction::triggered, this, &CMainFrame::OnNetworkTools);
    connect(m_actions[CmdTnsnamesWizard], &QAction::triggered, this, &CMainFrame::OnTnsnamesWizard);
    connect(m_actions[CmdBulkUpdateWizard], &QAction::triggered, this, &CMainFrame::OnBulkUpdateWizard);
    // The address is read at each trigger, and the browser is opened only when one is set.
    connect(m_actions[CmdHomePage], &QAction::triggered, this, [] {
        const QString address = CKRVSettings::ReadText(CKRVSettings::homePage);
        if (!address.isEmpty())
            QDesktopServices::openUrl(QUrl::fromUserInput(address));
    });
    connect(m_actions[CmdAbout], &QAction::triggered, this, &CMainFrame::OnAbout);
    connect(m_actions[CmdRestore], &QAction::triggered, this, &CMainFrame::OnRestoreFromTray);
    // Both commands go to the same slot. With only two panes, moving forward and moving back lead
    // to the same place.
    connect(m_actions[CmdNextPane], &QAction::triggered, this, &CMainFrame::SwitchPane);
    connect(m_actions[CmdPreviousPane], &QAction::triggered, this, &CMainFrame::SwitchPane);

    // The log list's own menu carries the pane's commands.
    QTableView *list = m_logPane->List();
    // With ActionsContextMenu, a right-click on the log list shows the actions added just below.
    list->setContextMenuPolicy(Qt::ActionsContextMenu);
    list->addActions(
        {m_actions[CmdCopyLog], m_actions[CmdSelectAll], m_actions[CmdDeselect], m_actions[CmdClearLog]});
}

void CMainFrame::CreateMenus()
{
    using V = CDorvexView;
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("mainMenuBar"));

    QMenu *file = bar->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("fileMenu"));
    file->addAction(m_view->Action(V::CmdAdd));
    file->addSeparator();
    file->addAction(m_view->Action(V::CmdDelete));
    file->addAction(m_view->Action(V::CmdRename));
    file->addAction(m_view->Action(V::CmdToggleDisabled));
    file->addMenu(m_view->DisableForMenu());
    file->addAction(m_view->Action(V::CmdProperties));
    file->addSeparator();
    file->addAction(m_actions[CmdExit]);

    QMenu *edit = bar->addMenu(QStringLiteral("&Edit"));
    edit->setObjectName(QStringLiteral("editMenu"));
    edit->addAction(m_view->Action(V::CmdCopy));
    edit->addAction(m_view->Action(V::CmdPaste));
    edit->addSeparator();
    edit->addAction(m_view->Action(V::CmdMaintenance));
    edit->addAction(m_view->Action(V::CmdMaintenanceWindows));
    edit->addSeparator();
    edit->addAction(m_actions[CmdClearLog]);

    QMenu *view = bar->addMenu(QStringLiteral("&View"));
    view->setObjectName(QStringLiteral("viewMenu"));
    view->addAction(m_actions[CmdToolbar]);
    view->addAction(m_actions[CmdStatusbar]);
    view->addAction(m_actions[CmdLog]);
    view->addSeparator();
    // These are the four view-mode actions of the database view.
    for (V::Command c : {V::CmdLargeIcons, V::CmdSmallIcons, V::CmdList, V::CmdDetails})
        view->addAction(m_view->Action(c));
    view->addSeparator();
    view->addAction(m_view->Action(V::CmdProblemsOnly));
    view->addAction(m_view->Action(V::CmdCheckNow));
    view->addAction(m_view->Action(V::CmdCheckAll));
    view->addSeparator();
    view->addAction(m_actions[CmdColumnManager]);
    view->addAction(m_actions[CmdOptions]);
    view->addAction(m_actions[CmdMailOptions]);

    // Alt+T opens it: Network tools has Ctrl+T.
    QMenu *tools = bar->addMenu(QStringLiteral("&Tools"));
    tools->setObjectName(QStringLiteral("toolsMenu"));
    tools->addAction(m_actions[CmdNetworkTools]);
    tools->addSeparator();
    tools->addAction(m_actions[CmdTnsnamesWizard]);
    tools->addAction(m_actions[CmdBulkUpdateWizard]);

    QMenu *help = bar->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("helpMenu"));
    // Without an address there is no home page to offer.
    if (!CKRVSettings::ReadText(CKRVSettings::homePage).isEmpty()) {
        QMenu *web = help->addMenu(QStringLiteral("&On The Web"));
        web->addAction(m_actions[CmdHomePage]);
        help->addSeparator();
    }
    help->addAction(m_actions[CmdAbout]);

    // Most tray entries carry their own texts and forward to the main actions through trigger, so
    // each command's behaviour lives in one action.
    m_trayMenu = new QMenu(this);
    m_trayMenu->setObjectName(QStringLiteral("trayMenu"));
    QAction *about = m_trayMenu->addAction(QStringLiteral("&About"));
    connect(about, &QAction::triggered, m_actions[CmdAbout], &QAction::trigger);
    m_trayMenu->addSeparator();
    QAction *add = m_trayMenu->addAction(QStringLiteral("A&dd database"));
    connect(add, &QAction::triggered, m_view->Action(V::CmdAdd), &QAction::trigger);
    QAction *options = m_trayMenu->addAction(QStringLiteral("O&ptions"));
    connect(options, &QAction::triggered, m_actions[CmdOptions], &QAction::trigger);
    QAction *tool = m_trayMenu->addAction(QStringLiteral("&Network Tools"));
    connect(tool, &QAction::triggered, m_actions[CmdNetworkTools], &QAction::trigger);
    m_trayMenu->addSeparator();
    m_trayMenu->addAction(m_actions[CmdRestore]);
    // Restore is the default action. The tray activation handler in HideToTray triggers it on a
    // click or double-click.
    m_trayMenu->setDefaultAction(m_actions[CmdRestore]);
    QAction *exit = m_trayMenu->addAction(QStringLiteral("&Exit dorvex"));
    connect(exit, &QAction::triggered, m_actions[CmdExit], &QAction::trigger);
}

void CMainFrame::CreateToolBar()
{
    using V = CDorvexView;
    m_toolBar = addToolBar(QStringLiteral("Toolbar"));
    m_toolBar->setObjectName(QStringLiteral("mainToolBar"));
    // The toolbar icons are 16 by 16 pixels.
    m_toolBar->setIconSize(QSize(16, 16));
    m_toolBar->addAction(m_view->Action(V::CmdAdd));
    m_toolBar->addSeparator();
    m_toolBar->addAction(m_view->Action(V::CmdDelete));
    m_toolBar->addAction(m_view->Action(V::CmdProperties));
    m_toolBar->addAction(m_view->Action(V::CmdToggleDisabled));
    m_toolBar->addSeparator();
    m_toolBar->addAction(m_view->Action(V::CmdCopy));
    m_toolBar->addAction(m_view->Action(V::CmdPaste));
    m_toolBar->addSeparator();
    m_toolBar->addAction(m_actions[CmdOptions]);
    m_toolBar->addSeparator();
    m_toolBar->addAction(m_actions[CmdAbout]);

    // The toolbar's own action follows it, however it was hidden.
    QAction *own = m_toolBar->toggleViewAction();
    // Text, tip and object name move to the toolbar's own action. The placeholder from
    // CreateActions is then dropped, so CreateMenus, which runs after this, adds the toolbar's
    // action.
    own->setText(m_actions[CmdToolbar]->text());
    own->setStatusTip(m_actions[CmdToolbar]->statusTip());
    own->setObjectName(m_actions[CmdToolbar]->objectName());
    m_actions[CmdToolbar]->deleteLater();
    m_actions[CmdToolbar] = own;
}

void CMainFrame::CreateStatusBar()
{
    statusBar()->setObjectName(QStringLiteral("mainStatusBar"));
    statusBar()->showMessage(QStringLiteral("Ready"));
    // The trouble label stays hidden until OnTroubleChanged gives it a reason.
    m_troubleLabel = new QLabel(this);
    m_troubleLabel->setObjectName(QStringLiteral("troubleLabel"));
    m_troubleLabel->setStyleSheet(QStringLiteral("color: #b00000; font-weight: bold"));
    m_troubleLabel->hide();
    statusBar()->addPermanentWidget(m_troubleLabel);
    m_countsLabel = new QLabel(this);
    m_countsLabel->setObjectName(QStringLiteral("countsLabel"));
    statusBar()->addPermanentWidget(m_countsLabel);
    // Filled once now, so the label and title are right before any entry signal arrives.
    UpdateCounts();
}

// Gives the counts text with the trouble reason included. It is used for the tray tooltip when the
// icon is first created.
QString CMainFrame::StateText() const
{
    const CKRVStateCounts counts =
        m_document ? CKRVStateCounts::Of(m_document->MonitorList()) : CKRVStateCounts();
    return counts.Text(m_trouble);
}

void CMainFrame::ScheduleCounts()
{
    // A running timer is left alone, so the refresh is not pushed back by each new change.
    if (!m_countsTimer.isActive())
        m_countsTimer.start();
}

void CMainFrame::UpdateCounts()
{
    // UpdateCounts is also called directly, from CreateStatusBar and OnTroubleChanged. Stopping
    // the timer drops a pending recount that would only repeat this work.
    m_countsTimer.stop();
    const CKRVStateCounts counts =
        m_document ? CKRVStateCounts::Of(m_document->MonitorList()) : CKRVStateCounts();
    // The trouble has its own red label in front.
    m_countsLabel->setText(counts.Text());
    const QString text = counts.Text(m_trouble);
    // The platform puts the application's name after the title ("3 down ·
    // 42 up — dorvex"); the figures lead, as a taskbar button shows them.
    const QString title = text.isEmpty() ? CDorvexDoc::Title() : text;
    // The title is set only when it differs, which avoids a window-manager update on every
    // recount.
    if (windowTitle() != title)
        setWindowTitle(title);
    if (m_trayIcon)
        m_trayIcon->setToolTip(QStringLiteral("%1: %2").arg(CDorvexDoc::Title(), text));
}

void CMainFrame::OnTroubleChanged(const QString &why)
{
    // Only the step from no trouble to some trouble alerts. A new reason while already in trouble
    // updates the label without a second alert, and an empty why clears it.
    const bool entering = m_trouble.isEmpty() && !why.isEmpty();
    m_trouble = why;
    const QString text = why.isEmpty() ? QString() : QStringLiteral("Monitor in trouble: %1").arg(why);
    m_troubleLabel->setText(text);
    m_troubleLabel->setVisible(!why.isEmpty());
    UpdateCounts();
    // Like a database failure: the user must hear that the monitor itself
    // may be blind.
    if (entering) {
        // A fresh option handler is consulted at each event, so a changed pop-up option applies to
        // the next alert.
        if (CKRVOptionHandler().GetShowPopup() != 0)
            Popup()->AddTrouble(why);
        ShowAlert();
    }
}

void CMainFrame::CreateLogPane()
{
    m_logPane = new CKRVSchemaBar(this);
    addDockWidget(Qt::BottomDockWidgetArea, m_logPane);
    // The log dock starts 200 pixels tall.
    resizeDocks({m_logPane}, {200}, Qt::Vertical);
}

void CMainFrame::SwitchPane()
{
    // F6 from the view focuses the log list, and F6 from the list returns to the view. With the
    // pane hidden, focus always goes to the view.
    if (m_logPane->isVisible() && !m_logPane->List()->hasFocus())
        m_logPane->List()->setFocus(Qt::ShortcutFocusReason);
    else
        m_view->setFocus(Qt::ShortcutFocusReason);
}

// ---- logging ----

void CMainFrame::LogMessage(const QString &message, int kind)
{
    // Messages go to CKRVSchemaBar's static entry point rather than to this window's pane
    // instance.
    CKRVSchemaBar::AddMessage(message, kind);
}

QString CMainFrame::FileFailureKey(const QString &path, const QString &reason) const
{
    // The NUL separator keeps path "a" with reason "bc" apart from path "ab" with reason "c".
    return path + QChar(0) + reason;
}

void CMainFrame::OnFileAppendFailed(const QString &path, const QString &reason)
{
    // This flag tells the next OnLineLogged that the line it reports did not reach the file.
    m_lastLineFailed = true;
    const QString key = FileFailureKey(path, reason);
    // One box per distinct failure: a log file that stays unwritable must
    // not bury the window under a box for every line.
    if (key == m_shownFileFailure)
        return;
    m_shownFileFailure = key;
    const QString text = CKRVFileException(path, reason).Message();
    // The box is shown later through the event loop, so its modal loop does not run inside the
    // logger's signal emission.
    QMetaObject::invokeMethod(
        this,
        [this, text] {
            QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), text,
                            QMessageBox::Ok, this);
            box.setObjectName(QStringLiteral("logFileErrorBox"));
            box.exec();
        },
        Qt::QueuedConnection);
}

void CMainFrame::OnLineLogged()
{
    // A line whose append did not fail: the next failure is worth a box.
    if (!m_lastLineFailed)
        m_shownFileFailure.clear();
    m_lastLineFailed = false;
}

// ---- window position ----

void CMainFrame::RestoreWindowPosition()
{
    const QString stored = CKRVSettings::ReadText(CKRVSettings::appPosition);
    // The stored form is "left,top,right,bottom". For example, "100,50,1060,690" gives a 960 by
    // 640 window at (100,50).
    const QStringList parts = stored.split(QLatin1Char(','));
    QRect rect;
    if (parts.size() == 4) {
        bool ok[4];
        const int left = parts[0].trimmed().toInt(&ok[0]);
        const int top = parts[1].trimmed().toInt(&ok[1]);
        const int right = parts[2].trimmed().toInt(&ok[2]);
        const int bottom = parts[3].trimmed().toInt(&ok[3]);
        // Malformed values, or a stored size under 200 by 150, leave rect invalid, and the window
        // then falls back to the centred default.
        if (ok[0] && ok[1] && ok[2] && ok[3] && right - left >= 200 && bottom - top >= 150)
            rect = QRect(left, top, right - left, bottom - top);
    }
    // The stored place counts only while its top band (where the title bar
    // is) lies on a screen of this session, so the window can be grabbed.
    bool onScreen = false;
    if (rect.isValid()) {
        // This band is the top 24 pixels of the window, where the title bar sits.
        const QRect band(rect.left(), rect.top(), rect.width(), 24);
        for (const QScreen *screen : QGuiApplication::screens()) {
            const QRect shared = screen->availableGeometry().intersected(band);
            // The band must overlap a screen by at least 100 pixels in width (less for a narrower
            // window) and 8 in height. That screen also caps the window size.
            if (shared.width() >= qMin(100, rect.width()) && shared.height() >= 8) {
                onScreen = true;
                rect.setSize(rect.size().boundedTo(screen->availableGeometry().size()));
                break;
            }
        }
    }
    if (onScreen) {
        setGeometry(rect);
    } else {
        const QScreen *screen = QGuiApplication::primaryScreen();
        // With no primary screen, a 1024 by 768 area is assumed.
        const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
        // Room for the window's frame on a small screen.
        const QSize size = QSize(960, 640).boundedTo(available.size() * 9 / 10);
        // On a 1024 by 768 screen, 90% is 922 by 691 after rounding, so the window comes out 922
        // by 640, centred.
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, available));
    }
    // The rectangle above stays the one that un-maximising returns to.
    if (CKRVSettings::ReadInt(CKRVSettings::appMaximized) == 1)
        setWindowState(windowState() | Qt::WindowMaximized);
    const QByteArray state =
        QByteArray::fromBase64(CKRVSettings::ReadText(CKRVSettings::windowState).toLatin1());
    // restoreState brings back the toolbar and dock layout saved by StoreWindowPosition, once the
    // main widgets exist.
    if (!state.isEmpty())
        restoreState(state);
}

void CMainFrame::StoreWindowPosition()
{
    // The restored rectangle, also while the window is maximised or
    // minimised.
    QRect rect = (isMaximized() || isMinimized() || isFullScreen()) ? normalGeometry() : geometry();
    if (!rect.isValid())
        rect = geometry();
    // Right and bottom are written as left plus width and top plus height rather than as
    // QRect::right(), so reading them back with right minus left gives the exact size again.
    CKRVSettings::WriteText(CKRVSettings::appPosition,
                            QString::asprintf("%d,%d,%d,%d", rect.left(), rect.top(),
                                              rect.left() + rect.width(), rect.top() + rect.height()));
    // Minimised from maximised keeps both flags: it comes back maximised.
    CKRVSettings::WriteInt(CKRVSettings::appMaximized, windowState().testFlag(Qt::WindowMaximized) ? 1 : 0);
    // Toolbar and dock layout are stored as Base64 text, which RestoreWindowPosition decodes.
    CKRVSettings::WriteText(CKRVSettings::windowState, QString::fromLatin1(saveState().toBase64()));
}

bool CMainFrame::event(QEvent *event)
{
    // Leaving a menu item (or closing its menu) sends an empty tip, which
    // would leave the bar blank instead of saying "Ready" again.
    if (event->type() == QEvent::StatusTip) {
        const QString tip = static_cast<QStatusTipEvent *>(event)->tip();
        statusBar()->showMessage(tip.isEmpty() ? QStringLiteral("Ready") : tip);
        return true;
    }
    return QMainWindow::event(event);
}

void CMainFrame::closeEvent(QCloseEvent *event)
{
    // The position is stored before the tray icon and animation are stopped.
    StoreWindowPosition();
    if (m_trayIcon)
        m_trayIcon->hide();
    m_trayAnimation.stop();
    event->accept();
    // Closed from the tray menu while hidden: no window is left whose
    // closing would end the program by itself.
    if (!isVisible())
        QCoreApplication::quit();
}

// ---- documents ----

bool CMainFrame::OpenDocumentFile(const QString &path)
{
    QString error;
    // A file that cannot be read leaves the current monitoring as it is and shows the error
    // instead.
    if (!CDorvexDoc::ReadStoredForm(path, &error)) {
        QMessageBox::critical(this, QApplication::applicationDisplayName(), error);
        return false;
    }
    // The view starts over as at start-up, keeping the layout the user has
    // chosen since.
    CKRVSettings::WriteInt(CKRVSettings::posViewMode, m_view->GetViewMode());
    // The view is re-initialised only after the file has been read successfully.
    m_view->OnInitialUpdate();
    return true;
}

// Returns the first local file among the dropped URLs. Remote URLs are skipped, and an empty
// string means there is nothing to open.
static QString DroppedFile(const QMimeData *data)
{
    if (!data || !data->hasUrls())
        return {};
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile())
            return url.toLocalFile();
    }
    return {};
}

void CMainFrame::dragEnterEvent(QDragEnterEvent *event)
{
    // Only drags that carry a local file are accepted, so the cursor shows a refusal for anything
    // else.
    if (!DroppedFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent *event)
{
    const QString path = DroppedFile(event->mimeData());
    if (path.isEmpty())
        return;
    event->acceptProposedAction();
    // Not inside the drop: the file may be refused with a message box.
    QMetaObject::invokeMethod(
        this, [this, path] { OpenDocumentFile(path); }, Qt::QueuedConnection);
}

// ---- tray and alerts ----

void CMainFrame::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    // The window goes to the tray only when it has just been minimised while visible and the tray
    // option is on. The state before minimising is kept for OnRestoreFromTray.
    if (isMinimized() && isVisible() && CKRVOptionHandler().GetShowTray() != 0) {
        const auto *change = static_cast<QWindowStateChangeEvent *>(event);
        m_stateBeforeTray = change->oldState() & ~Qt::WindowMinimized;
        // The hide happens later through the event loop rather than inside the state-change
        // handling.
        QMetaObject::invokeMethod(this, &CMainFrame::HideToTray, Qt::QueuedConnection);
    }
}

void CMainFrame::HideToTray()
{
    // The queued call may run after the window has already been hidden, for example by a second
    // minimise.
    if (!isVisible())
        return;
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        // The window stays on the taskbar; say why once rather than never.
        if (!m_trayMissingLogged) {
            m_trayMissingLogged = true;
            LogMessage(
                QStringLiteral("No system tray is available: dorvex stays on the taskbar when minimised"),
                LOG_NOTICE);
        }
        return;
    }
    // The tray icon is created on the first hide and reused afterwards; its tooltip is kept
    // current by UpdateCounts.
    if (!m_trayIcon) {
        m_trayIcon = new QSystemTrayIcon(CKRVIcons::Icon(QStringLiteral("dorvex")), this);
        m_trayIcon->setObjectName(QStringLiteral("trayIcon"));
        m_trayIcon->setToolTip(QStringLiteral("%1: %2").arg(CDorvexDoc::Title(), StateText()));
        m_trayIcon->setContextMenu(m_trayMenu);
        connect(m_trayIcon, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
                        m_trayMenu->defaultAction()->trigger();
                });
    }
    m_trayIcon->show();
    // Hiding removes the taskbar button; the tray icon is now the only way back.
    hide();
}

void CMainFrame::OnRestoreFromTray()
{
    // Back as it was before it was minimised, not as a taskbar button that
    // needs another click.
    setWindowState(m_stateBeforeTray & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    if (m_trayIcon)
        m_trayIcon->hide();
    m_trayAnimation.stop();
    // Resetting the frame means the next alert's blinking starts with the warning icon.
    m_trayFrame = 0;
    if (m_trayIcon)
        m_trayIcon->setIcon(CKRVIcons::Icon(QStringLiteral("dorvex")));
}

void CMainFrame::OnAnimateTray()
{
    if (!m_trayIcon)
        return;
    // The frame alternates between 0 and 1, and 1 shows the warning icon.
    m_trayFrame = 1 - m_trayFrame;
    m_trayIcon->setIcon(CKRVIcons::Icon(m_trayFrame ? QStringLiteral("warning") : QStringLiteral("dorvex")));
}

CKRVAlertPopup *CMainFrame::AlertPopup() const
{
    // Unlike Popup, this returns null while no alert has opened the pop-up.
    return m_popup;
}

CKRVAlertPopup *CMainFrame::Popup()
{
    if (!m_popup)
        m_popup = new CKRVAlertPopup(this);
    return m_popup;
}

void CMainFrame::OnAlert(const QString &description, const QString &dbName, int kind, const QString &text)
{
    if (CKRVOptionHandler().GetShowPopup() != 0)
        Popup()->Add(description, dbName, kind, text);
    ShowAlert();
}

void CMainFrame::ShowAlert()
{
    ++m_alertCount;
    // inTray holds only when the window is hidden and the tray icon is showing, as HideToTray
    // leaves it.
    const bool inTray = !isVisible() && m_trayIcon && m_trayIcon->isVisible();
    // A window hidden in the tray has no taskbar button to flash: the tray
    // icon blinks instead.
    if (inTray) {
        if (!m_trayAnimation.isActive())
            m_trayAnimation.start();
    } else {
        // Outside the tray, QApplication::alert flashes the window's taskbar entry.
        QApplication::alert(this);
    }

    if (CKRVOptionHandler().GetShowPopup() == 0)
        return;
    CKRVAlertPopup *popup = Popup();
    // Open already: it has the news in place; no second window, no focus
    // taken from what the user is doing.
    if (popup->isVisible())
        return;
    // Back to the state it was minimised from, maximised included.
    if (inTray)
        OnRestoreFromTray();
    else if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    // The pop-up is shown after the window is back, so it opens over a visible parent.
    popup->show();
    popup->raise();
}

void CMainFrame::OnAbout()
{
    // What the probe helpers found: the monitor itself never loads the client.
    CKRVProbePool &pool = m_document->Scheduler().Pool();
    // A pid of 0 with no problem means no probe helper has reported yet. A local loop then waits
    // up to 3 seconds, ending early when the client becomes known or a problem appears.
    if (pool.Client().pid == 0 && pool.Problem().isEmpty()) {
        // The helpers start with the window; the first one speaks within a
        // moment.
        QEventLoop wait;
        connect(&pool, &CKRVProbePool::clientKnown, &wait, &QEventLoop::quit);
        connect(&pool, &CKRVProbePool::problemChanged, &wait, &QEventLoop::quit);
        QTimer::singleShot(3000, &wait, &QEventLoop::quit);
        wait.exec();
    }
    const CKRVProbeProtocol::Hello &oci = pool.Client();
    QString client;
    // There are three outcomes: a client found, with its version and path; no answer yet; or none
    // found, with the load error or the pool's problem.
    if (oci.available) {
        client = QStringLiteral("Oracle client %1<br>%2")
                     .arg(oci.version.toHtmlEscaped(), oci.libraryPath.toHtmlEscaped());
    } else if (oci.loadError.isEmpty() && pool.Problem().isEmpty()) {
        client = QStringLiteral("Oracle client: not known yet (no probe helper has answered)");
    } else {
        client = QStringLiteral("no Oracle client found");
        const QString why = oci.loadError.isEmpty() ? pool.Problem() : oci.loadError;
        client += QStringLiteral("<br><small>%1</small>").arg(why.toHtmlEscaped());
        QStringList tried;
        // Paths are shown in native form and HTML-escaped, because the box renders rich text.
        for (const QString &place : oci.tried)
            tried << QDir::toNativeSeparators(place).toHtmlEscaped();
        if (!tried.isEmpty())
            client += QStringLiteral("<br><small>Tried: %1</small>").arg(tried.join(QStringLiteral("<br>")));
    }
    QMessageBox box(this);
    box.setObjectName(QStringLiteral("aboutBox"));
    box.setWindowTitle(QStringLiteral("About dorvex"));
    box.setIconPixmap(CKRVIcons::Pixmap(QStringLiteral("dorvex"), 64));
    // Rich text allows the line breaks and small print, which is why every inserted value is
    // escaped.
    box.setTextFormat(Qt::RichText);
    box.setText(QStringLiteral("<b>dorvex</b> %1<br>Availability monitor for Oracle databases<br><br>"
                               "Qt %2<br>%3")
                    .arg(QStringLiteral(DORVEX_VERSION), QString::fromLatin1(qVersion()), client));
    box.exec();
}
