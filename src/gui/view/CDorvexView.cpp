/*
 * Shows the document's monitor list as a widget with four layouts, keeps its rows in step with the
 * document, and turns menu and key commands into document calls. One source model feeds a sort and
 * filter proxy. A list view (large icons, small icons, list) and a tree view (details) both show
 * that proxy through one shared selection model, and a stack shows one of them at a time.
 * Document, scheduler and history signals update the rows; each command reads the selected row,
 * calls the document and shows any error text it returns. Row 0 of the source model is the "Add
 * new" row, so database commands act only on rows above 0. Construction only wires things up:
 * OnInitialUpdate builds the columns, loads the folder and applies the stored layout.
 */
#include "CDorvexView.h"

#include "CKRVAskBeforeDel.h"
#include "CKRVMonitorModel.h"
#include "CKRVMonitorSortModel.h"
#include "core/document/CDorvexDoc.h"
#include "core/history/CKRVHistory.h"
#include "core/history/CKRVHistoryStore.h"
#include "core/monitor/CKRVScheduler.h"
#include "core/storage/CKRVColumnManager.h"
#include "core/storage/CKRVDvxFile.h"
#include "core/storage/CKRVDvxName.h"
#include "core/storage/CKRVFileException.h"
#include "core/storage/CKRVLogger.h"
#include "core/storage/CKRVOptionHandler.h"
#include "core/storage/CKRVSettings.h"
#include "gui/res/CKRVIcons.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QStackedWidget>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Shows a blocking critical box titled with the application's display name, for error text the
// document returns.
void ShowFileError(QWidget *parent, const QString &text)
{
    QMessageBox::critical(parent, QApplication::applicationDisplayName(), text);
}

} // namespace

CDorvexView::CDorvexView(CDorvexDoc *document, QWidget *parent)
    : QWidget(parent), m_document(document), m_model(new CKRVMonitorModel(this)),
      m_sortModel(new CKRVMonitorSortModel(this)), m_selection(nullptr), m_stack(new QStackedWidget(this)),
      m_iconView(new QListView(m_stack)), m_detailsView(new QTreeView(m_stack))
{
    setObjectName(QStringLiteral("monitorView"));
    m_sortModel->setSourceModel(m_model);

    // F2, or a click on a row that is already selected, starts a rename; double clicks are left
    // out so that they open the properties through OnActivated.
    const auto editTriggers = QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked;

    m_iconView->setObjectName(QStringLiteral("monitorIconView"));
    m_iconView->setModel(m_sortModel);
    m_iconView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_iconView->setEditTriggers(editTriggers);
    m_iconView->setMovement(QListView::Static);
    m_iconView->setResizeMode(QListView::Adjust);
    m_iconView->setContextMenuPolicy(Qt::CustomContextMenu);

    m_detailsView->setObjectName(QStringLiteral("monitorDetailsView"));
    m_detailsView->setModel(m_sortModel);
    m_detailsView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_detailsView->setEditTriggers(editTriggers);
    m_detailsView->setRootIsDecorated(false);
    m_detailsView->setItemsExpandable(false);
    m_detailsView->setUniformRowHeights(true);
    m_detailsView->setAllColumnsShowFocus(true);
    m_detailsView->setIconSize(QSize(16, 16));
    m_detailsView->setContextMenuPolicy(Qt::CustomContextMenu);
    QHeaderView *header = m_detailsView->header();
    header->setSectionsMovable(false);
    header->setStretchLastSection(false);
    // Section -1 starts with no sort indicator, so rows keep their model order until a header is
    // clicked.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    m_detailsView->setSortingEnabled(true);

    // One selection for all four layouts, so switching keeps the row.
    m_selection = m_iconView->selectionModel();
    // setSelectionModel does not delete the model it replaces, so the tree view's own model is
    // deleted here by hand; from then on both views report to m_selection.
    QItemSelectionModel *unused = m_detailsView->selectionModel();
    m_detailsView->setSelectionModel(m_selection);
    delete unused;

    m_stack->addWidget(m_iconView);
    m_stack->addWidget(m_detailsView);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);

    // Both views get the same wiring: the key filter, double click to properties, and the context
    // menu at the click's global position.
    for (QAbstractItemView *view :
         {static_cast<QAbstractItemView *>(m_iconView), static_cast<QAbstractItemView *>(m_detailsView)}) {
        view->installEventFilter(this);
        connect(view, &QAbstractItemView::doubleClicked, this, &CDorvexView::OnActivated);
        connect(view, &QWidget::customContextMenuRequested, this,
                [this, view](const QPoint &pos) { ShowContextMenu(view->viewport()->mapToGlobal(pos)); });
    }
    // Width changes of the details columns go to OnHeaderResized, which decides whether they are
    // saved.
    connect(header, &QHeaderView::sectionResized, this, &CDorvexView::OnHeaderResized);
    // Queued, so the rename is handled after the model's edit call has returned rather than inside
    // it; a message box or a reopened editor then starts from a finished edit.
    connect(m_model, &CKRVMonitorModel::renameRequested, this, &CDorvexView::OnRenameRequested,
            Qt::QueuedConnection);
    connect(m_selection, &QItemSelectionModel::selectionChanged, this, &CDorvexView::UpdateCommands);
    connect(m_selection, &QItemSelectionModel::currentChanged, this, &CDorvexView::UpdateCommands);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &CDorvexView::UpdateCommands);
    connect(m_model, &QAbstractItemModel::modelReset, this, &CDorvexView::UpdateCommands);
    // New or changed rows may need wider best-fit columns; FitColumns only ever widens them.
    connect(m_model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) { FitColumns(first, last); });
    connect(m_model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &from, const QModelIndex &to) { FitColumns(from.row(), to.row()); });

    CreateActions();

    // Without a document the view listens to nothing, and most commands return early.
    if (m_document) {
        CKRVScheduler &scheduler = m_document->Scheduler();
        // The scheduler names an entry by its description. The current copy is fetched from the
        // monitor list, and a description the list no longer holds is ignored.
        connect(&scheduler, &CKRVScheduler::entryChanged, this, [this](const QString &description) {
            tagDVXARRAY entry;
            CKRVDvxArray &list = m_document->MonitorList();
            if (!list.Contains(description))
                return;
            list.GetByDescription(description, entry);
            UpdateListEntryByDescription(description, entry);
        });
        connect(&scheduler, &CKRVScheduler::fileError, this, &CDorvexView::ReportFileError);
        // Whoever changed the list (a command here, or another program in
        // the folder), the rows follow it.
        connect(m_document, &CDorvexDoc::entryAdded, this, [this](const tagDVXARRAY &entry) {
            // A description that already has a row is not added a second time.
            if (m_model->FindRow(entry.description) < 0)
                AddListEntry(entry);
            UpdateCommands();
        });
        connect(m_document, &CDorvexDoc::entryChanged, this,
                [this](const QString &description, const tagDVXARRAY &entry) {
                    UpdateListEntryByDescription(description, entry);
                });
        connect(m_document, &CDorvexDoc::entryRemoved, this, [this](const QString &description) {
            const int row = m_model->FindRow(description);
            // Row 0 is the "Add new" row, so both a -1 from FindRow and row 0 leave the model
            // alone.
            if (row > 0)
                m_model->RemoveRowAt(row);
        });
        CKRVHistory &history = m_document->History();
        connect(&history, &CKRVHistory::figuresChanged, this, [this, &history](const QString &fileName) {
            // History reports by file name; DescriptionFor turns it into the description that rows
            // are found by.
            const int row = m_model->FindRow(CKRVHistoryStore::DescriptionFor(fileName));
            if (row > 0) // row 0 is "Add new"
                m_model->SetFigures(row, history.Figures(fileName));
        });
    }
    // Starts in large icons; OnInitialUpdate later applies the stored layout.
    SetViewMode(ModeLargeIcons);
}

CDorvexView::~CDorvexView()
{
    // Saves the layout number that OnInitialUpdate reads back through CKRVOptionHandler, which may
    // be a stored number that named no layout.
    CKRVSettings::WriteInt(CKRVSettings::posViewMode, m_viewMode);
}

void CDorvexView::CreateActions()
{
    // One row of the command table: id, menu text, object name, status tip, optional icon name,
    // tooltip and up to two shortcuts; a null icon or an empty key is skipped.
    struct ActionInfo {
        Command id;
        const char *text;
        const char *name;
        const char *tip;
        const char *icon;
        const char *shortTip;
        QKeySequence keys;
        QKeySequence altKeys;
    };
    const ActionInfo actionInfos[] = {
        {CmdAdd,
         "&New",
         "addAction",
         "Add a new database to the monitor list.",
         "status-addnew",
         "Add database",
         {},
         {}},
        {CmdDelete,
         "&Delete",
         "deleteAction",
         "Delete the current database from the list.",
         "delete",
         "Delete database",
         {},
         {}},
        {CmdRename,
         "&Rename",
         "renameAction",
         "Rename the selected database.",
         nullptr,
         "Rename",
         QKeySequence(Qt::Key_F2),
         {}},
        // A menu names only the first key: "Alt+Enter", while Alt with
        // either Enter key works.
        {CmdProperties, "Pr&operties", "propertiesAction", "Show the properties for the selected database.",
         "properties", "Show properties", QKeySequence(Qt::ALT | Qt::Key_Enter),
         QKeySequence(Qt::ALT | Qt::Key_Return)},
        {CmdToggleDisabled,
         "Lock/Unlock",
         "toggleDisabledAction",
         "Enable or disable the checking of the database.",
         "toggle",
         "Enable/disable",
         {},
         {}},
        {CmdCopy, "&Copy Database", "copyAction", "Copy the selected database", "copy", "Copy",
         QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::CTRL | Qt::Key_Insert)},
        {CmdPaste, "&Paste Database", "pasteAction", "Duplicate the currently selected database.", "paste",
         "Paste", QKeySequence(Qt::CTRL | Qt::Key_V), QKeySequence(Qt::SHIFT | Qt::Key_Insert)},
        {CmdCopyDatabase,
         "&Copy Database",
         "copyDatabaseAction",
         "Copy the selected database",
         nullptr,
         "Copy",
         {},
         {}},
        {CmdLargeIcons,
         "Lar&ge icons",
         "largeIconsAction",
         "View items in list by large icons",
         nullptr,
         "Large icons",
         {},
         {}},
        {CmdSmallIcons,
         "S&mall icons",
         "smallIconsAction",
         "View icons in list by small icons.",
         nullptr,
         "Small icons",
         {},
         {}},
        {CmdList, "&List", "listAction", "Display items in a list.", nullptr, "List", {}, {}},
        {CmdDetails,
         "&Details",
         "detailsAction",
         "Show details about the items in the list.",
         nullptr,
         "Show details",
         {},
         {}},
        {CmdCheckNow,
         "Check &now",
         "checkNowAction",
         "Check the selected database now, or every database when none is selected.",
         nullptr,
         "Check now",
         QKeySequence(Qt::Key_F5),
         {}},
        {CmdCheckAll,
         "Check &all now",
         "checkAllAction",
         "Check every database now.",
         nullptr,
         "Check all now",
         QKeySequence(Qt::SHIFT | Qt::Key_F5),
         {}},
        {CmdProblemsOnly,
         "Show &problems only",
         "problemsOnlyAction",
         "List only the databases that are down, unconfirmed or log on with a warning.",
         nullptr,
         "Show problems only",
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P),
         {}},
        {CmdMaintenance,
         "&Maintenance...",
         "maintenanceAction",
         "Plan a maintenance window: the database is still checked, but nothing alerts.",
         "status-maintenance",
         "Maintenance",
         {},
         {}},
        {CmdMaintenanceWindows,
         "Maintenance &windows...",
         "maintenanceWindowsAction",
         "List the folder's maintenance windows, to remove or end one.",
         nullptr,
         "Maintenance windows",
         {},
         {}},
    };
    // Each action is stored in m_actions under its id and added to the widget, which is what lets
    // its shortcut fire while the view or a child has focus.
    for (const ActionInfo &info : actionInfos) {
        auto *action = new QAction(QString::fromUtf8(info.text), this);
        action->setObjectName(QString::fromLatin1(info.name));
        action->setStatusTip(QString::fromUtf8(info.tip));
        if (info.icon)
            action->setIcon(CKRVIcons::Icon(QString::fromLatin1(info.icon)));
        action->setToolTip(QString::fromUtf8(info.shortTip));
        // Empty sequences are left out, so an action has zero, one or two shortcuts; a menu shows
        // the first one.
        QList<QKeySequence> keys;
        if (!info.keys.isEmpty())
            keys << info.keys;
        if (!info.altKeys.isEmpty())
            keys << info.altKeys;
        action->setShortcuts(keys);
        // Keys follow the focus: with the log pane focused, Ctrl+C copies
        // log lines and must not copy a database.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        m_actions[info.id] = action;
        addAction(action);
    }
    // Whatever has the focus, the log pane too: they concern every row.
    for (Command c : {CmdCheckNow, CmdCheckAll, CmdProblemsOnly})
        m_actions[c]->setShortcutContext(Qt::WindowShortcut);
    // Checkable, so its toggled signal carries the new state to SetProblemsOnly.
    m_actions[CmdProblemsOnly]->setCheckable(true);
    connect(m_actions[CmdCheckNow], &QAction::triggered, this, &CDorvexView::OnCheckNow);
    connect(m_actions[CmdCheckAll], &QAction::triggered, this, &CDorvexView::OnCheckAll);
    connect(m_actions[CmdProblemsOnly], &QAction::toggled, this, &CDorvexView::SetProblemsOnly);
    connect(m_actions[CmdAdd], &QAction::triggered, this, &CDorvexView::OnAdd);
    connect(m_actions[CmdDelete], &QAction::triggered, this, &CDorvexView::OnDelete);
    connect(m_actions[CmdRename], &QAction::triggered, this, &CDorvexView::OnRename);
    connect(m_actions[CmdProperties], &QAction::triggered, this, &CDorvexView::OnProperties);
    connect(m_actions[CmdToggleDisabled], &QAction::triggered, this, &CDorvexView::OnToggleDisabled);
    connect(m_actions[CmdCopy], &QAction::triggered, this, &CDorvexView::OnCopy);
    connect(m_actions[CmdPaste], &QAction::triggered, this, &CDorvexView::OnPaste);
    connect(m_actions[CmdCopyDatabase], &QAction::triggered, this, &CDorvexView::OnCopyDatabase);
    // Built before UpdateCommands runs below, which enables the menu only when a database row is
    // selected.
    CreateDisableForMenu();
    connect(m_actions[CmdMaintenance], &QAction::triggered, this, &CDorvexView::OnMaintenance);
    connect(m_actions[CmdMaintenanceWindows], &QAction::triggered, this, &CDorvexView::OnMaintenanceWindows);

    // A new action group is exclusive, so checking one layout unchecks the others.
    auto *layouts = new QActionGroup(this);
    const Command modes[] = {CmdLargeIcons, CmdSmallIcons, CmdList, CmdDetails};
    // The index into modes is what SetViewMode receives. SetViewMode maps it back through an array
    // in the same order to check the action, so the two arrays must stay in step.
    for (int mode = 0; mode < 4; ++mode) {
        QAction *action = m_actions[modes[mode]];
        action->setCheckable(true);
        layouts->addAction(action);
        connect(action, &QAction::triggered, this, [this, mode] { SetViewMode(mode); });
    }
    // Sets the first enabling: with nothing selected yet, the row commands start disabled.
    UpdateCommands();
}

void CDorvexView::CreateDisableForMenu()
{
    // A menu of timed disables. Its actions are not in m_actions, so UpdateCommands enables or
    // disables the whole menu at once.
    m_disableForMenu = new QMenu(QStringLiteral("Disable &for…"), this);
    m_disableForMenu->setObjectName(QStringLiteral("disableForMenu"));
    m_disableForMenu->menuAction()->setStatusTip(
        QStringLiteral("Disable the checking of the database for a while; it is enabled again by itself."));
    struct Choice {
        const char *text;
        const char *name;
        qint64 seconds; // -1: until tomorrow 08:00; 0: for good
    };
    const Choice choices[] = {
        {"1 &hour", "disableHourAction", 3600},
        {"&4 hours", "disable4HoursAction", 4 * 3600},
        {"Until &tomorrow 08:00", "disableTomorrowAction", -1},
        {"For &good", "disableForGoodAction", 0},
    };
    // A negative count picks OnDisableUntilTomorrow; any other count, 0 included, goes to
    // OnDisableFor, which passes 0 on as no end. For example, "4 hours" passes 14400 seconds.
    for (const Choice &choice : choices) {
        QAction *action = m_disableForMenu->addAction(QString::fromUtf8(choice.text));
        action->setObjectName(QString::fromLatin1(choice.name));
        const qint64 seconds = choice.seconds;
        if (seconds < 0)
            connect(action, &QAction::triggered, this, &CDorvexView::OnDisableUntilTomorrow);
        else
            connect(action, &QAction::triggered, this, [this, seconds] { OnDisableFor(seconds); });
    }
    // The last choice is "For good", which never ends by itself, so it gets its own tip.
    m_disableForMenu->actions().constLast()->setStatusTip(
        QStringLiteral("Disable the checking of the database until it is enabled by hand."));
}

void CDorvexView::OnInitialUpdate()
{
    // RebuildColumns sets m_initialised to 0, so widths set while building and loading are not
    // saved as user widths.
    RebuildColumns();
    LoadFolder(false);
    // Read after LoadFolder. An in-range value goes through SetViewMode, which also checks its
    // layout action.
    m_viewMode = CKRVOptionHandler().GetPosViewMode();
    if (m_viewMode >= ModeLargeIcons && m_viewMode <= ModeDetails) {
        SetViewMode(m_viewMode);
    } else {
        // A stored value that names no layout shows the details, and no
        // layout item claims it.
        m_stack->setCurrentWidget(m_detailsView);
        for (Command c : {CmdLargeIcons, CmdSmallIcons, CmdList, CmdDetails})
            m_actions[c]->setChecked(false);
    }
    // From here on, header resizes are saved by OnHeaderResized.
    m_initialised = 1;
}

void CDorvexView::SetViewMode(int mode)
{
    m_viewMode = mode;
    switch (mode) {
    case ModeLargeIcons:
        // Large icons: items sit in a grid of 112×68 cells, with labels wrapped under 32-pixel
        // icons.
        m_iconView->setViewMode(QListView::IconMode);
        m_iconView->setFlow(QListView::LeftToRight);
        m_iconView->setIconSize(QSize(32, 32));
        m_iconView->setGridSize(QSize(112, 68));
        m_iconView->setWordWrap(true);
        m_iconView->setSpacing(0);
        break;
    case ModeSmallIcons:
        // Small icons: rows of 160-pixel-wide cells are filled left to right, then wrap to the
        // next row.
        m_iconView->setViewMode(QListView::ListMode);
        m_iconView->setFlow(QListView::LeftToRight);
        m_iconView->setIconSize(QSize(16, 16));
        m_iconView->setGridSize(QSize(160, 22));
        m_iconView->setWordWrap(false);
        m_iconView->setSpacing(0);
        break;
    case ModeList:
        // List: cells are stacked top to bottom in 160-pixel columns, wrapping into a new column.
        m_iconView->setViewMode(QListView::ListMode);
        m_iconView->setFlow(QListView::TopToBottom);
        m_iconView->setIconSize(QSize(16, 16));
        m_iconView->setGridSize(QSize(160, 20));
        m_iconView->setWordWrap(false);
        m_iconView->setSpacing(0);
        break;
    case ModeDetails:
        break;
    // A number that names no layout changes nothing further: the shown view and the checked action
    // stay as they were.
    default:
        return;
    }
    // The three list layouts share one QListView, so the settings common to them are applied again
    // on each switch.
    if (mode != ModeDetails) {
        m_iconView->setWrapping(true);
        m_iconView->setMovement(QListView::Static);
        m_iconView->setResizeMode(QListView::Adjust);
        m_stack->setCurrentWidget(m_iconView);
    } else {
        m_stack->setCurrentWidget(m_detailsView);
    }
    const Command commands[] = {CmdLargeIcons, CmdSmallIcons, CmdList, CmdDetails};
    m_actions[commands[mode]]->setChecked(true);
    // The shared selection carries over, so the selected row is scrolled into view in the newly
    // shown view.
    const int row = SelectedRow();
    if (row >= 0)
        EnsureRowVisible(row);
}

QAbstractItemView *CDorvexView::CurrentItemView() const
{
    // Whichever view the stack shows; commands that edit or scroll use this one.
    return m_stack->currentWidget() == m_detailsView ? static_cast<QAbstractItemView *>(m_detailsView)
                                                     : static_cast<QAbstractItemView *>(m_iconView);
}

int CDorvexView::ToModelRow(const QModelIndex &index) const
{
    if (!index.isValid())
        return -1;
    // Proxy indexes are mapped back to the source; any other index is taken as a source index
    // already. An invalid index gives -1.
    const QModelIndex source = index.model() == m_sortModel ? m_sortModel->mapToSource(index) : index;
    return source.row();
}

// ---- rows ----

int CDorvexView::AddListEntry(const tagDVXARRAY &entry)
{
    // A new row takes the stored history figures at once, keyed by CDorvexDoc::HistoryKey, so it
    // shows them from the start. Returns the source row that AppendRow gives.
    CKRVMonitorModel::Row row = CKRVMonitorModel::RowFromEntry(entry, true);
    if (m_document)
        CKRVMonitorModel::ApplyFigures(row, m_document->History().Figures(CDorvexDoc::HistoryKey(entry)));
    return m_model->AppendRow(row);
}

void CDorvexView::UpdateListEntry(int row, const tagDVXARRAY &entry)
{
    // The waiting flag is set only for an entry being probed whose probe id the scheduler reports
    // as waiting; without a document it is false.
    const bool waiting =
        m_document && entry.status == STATUS_PROBING && m_document->Scheduler().IsWaiting(entry.probeId);
    m_model->SetRow(row, CKRVMonitorModel::RowFromEntry(entry, false, waiting));
    // A row's new state can change which commands apply, so they are evaluated again after each
    // update.
    UpdateCommands();
}

void CDorvexView::UpdateListEntryByDescription(const QString &description, const tagDVXARRAY &entry)
{
    const int row = m_model->FindRow(description);
    // An entry with no row (FindRow gives -1) is skipped.
    if (row >= 0)
        UpdateListEntry(row, entry);
}

void CDorvexView::RefreshAllRows()
{
    if (m_document) {
        CKRVDvxArray &list = m_document->MonitorList();
        // Pushes every entry of the document's list into its row; entries without a row are passed
        // over, and no row is added or removed.
        for (int i = 0; i < list.GetCount(); ++i) {
            const tagDVXARRAY &entry = list.At(i);
            UpdateListEntryByDescription(entry.description, entry);
        }
    }
    m_initialised = 1;
}

void CDorvexView::RebuildColumns()
{
    // Held at 0 until a load or a refresh sets it again, so widths set from here on are not saved.
    m_initialised = 0;
    if (!m_document)
        return;
    const CKRVColumnManager &columns = m_document->ColumnManager();
    // The sort follows its column, wherever the new layout puts it.
    QHeaderView *header = m_detailsView->header();
    // The sort is remembered by column id, not position. For example, if the table is sorted by
    // the column with id 7 at position 2 and the new layout puts id 7 at position 0, the sort is
    // applied again on position 0.
    const int sortedSection = header->sortIndicatorSection();
    const int sortedId =
        sortedSection >= 0 && sortedSection < m_model->columnCount() ? m_model->ColumnId(sortedSection) : -1;
    const Qt::SortOrder order = header->sortIndicatorOrder();
    QList<CKRVColumnManager::tagCOLUMN_INFO> held;
    for (int position = 0; position < columns.GetColumnCount(); ++position) {
        CKRVColumnManager::tagCOLUMN_INFO info;
        columns.GetColumnInfoAt(position, info);
        held.append(info);
    }
    m_model->SetColumns(held);
    // Uses the header font for header text widths; FitColumns uses the view font for cell text.
    const QFontMetrics metrics(m_detailsView->header()->font());
    // m_fitting tells OnHeaderResized that these widths are not the user's.
    m_fitting = true;
    for (int position = 0; position < held.size(); ++position) {
        const CKRVColumnManager::tagCOLUMN_INFO &info = held[position];
        // A time has its full width before the first check brings one.
        const int sample =
            info.id == COLUMN_LAST_CHECKED
                ? m_detailsView->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00 00/00/0000")) + 16
                : 0;
        // A best-fit column starts at its header text plus 16 pixels, and the last-checked column
        // is widened to fit a full date and time; any other length is taken as a pixel width.
        const int width = info.length == CKRVColumnManager::kBestFit
                              ? qMax(metrics.horizontalAdvance(info.headerText) + 16, sample)
                              : info.length;
        m_detailsView->setColumnWidth(position, width);
    }
    m_fitting = false;
    // Then every current row may widen the best-fit columns; an empty model gives last = -1, and
    // FitColumns returns at once.
    FitColumns(0, m_model->RowCount() - 1);
    if (sortedId >= 0) {
        const int position = columns.GetColumnPosition(sortedId);
        // A column that is gone leaves the rows in their loaded order.
        m_detailsView->sortByColumn(position, order);
    }
}

QTimer *CDorvexView::CheckTimer()
{
    // Unlike the other members, this one does not check m_document, so it needs a document.
    return m_document->CheckTimer();
}

void CDorvexView::LoadFolder(bool addOnly)
{
    // Updates stay off while the rows are rebuilt, so the view repaints once at the end.
    setUpdatesEnabled(false);
    if (!addOnly) {
        // A full reload empties the model and puts the "Add new" row back at row 0, before any
        // database row.
        m_model->Clear();
        m_model->AppendAddNewRow();
        // A fresh start of the checks: their failures are news again. The
        // files left out are named once a run, however often it reloads.
        m_reportedFileErrors.clear();
    }
    // Read on each load, so a changed folder option takes effect on the next one.
    const QString folder = CKRVOptionHandler().GetFileLocation();
    QStringList unreadable;
    // Through the document: the entries go on with their open outages, the
    // folder is watched and the checks run.
    const QList<tagDVXARRAY> added =
        m_document ? m_document->Open(folder, addOnly, &unreadable) : QList<tagDVXARRAY>();
    for (const tagDVXARRAY &entry : added)
        AddListEntry(entry);
    // A database missing from the list without a word would look deleted.
    for (const QString &problem : std::as_const(unreadable)) {
        // m_reportedUnreadable is not cleared here, not even by a full reload, so each problem is
        // logged once.
        if (!m_reportedUnreadable.contains(problem)) {
            m_reportedUnreadable.insert(problem);
            CKRVLogger::Log(QStringLiteral("Not listed: %1").arg(problem), LOG_ERROR);
        }
    }
    setUpdatesEnabled(true);
    // Marks the columns as settled, so user resizes are saved from now on.
    m_initialised = 1;
    UpdateCommands();
}

bool CDorvexView::LoadRefresh(const QString &description)
{
    if (!m_document)
        return false;
    // Returns true when the document gives back no error text; otherwise the text is shown in a
    // blocking box and false is returned.
    const QString error = m_document->Refresh(description);
    if (!error.isEmpty())
        ShowFileError(this, error);
    return error.isEmpty();
}

void CDorvexView::ReportFileError(const QString &text)
{
    // The same text is shown once until a full reload clears m_reportedFileErrors; for example, a
    // file that fails on every check run shows one box, not one per run.
    if (m_reportedFileErrors.contains(text))
        return;
    m_reportedFileErrors.insert(text);
    if (m_fileErrorBox && m_fileErrorBox->isVisible()) {
        // While a box is open, later errors are added to it as new paragraphs instead of opening
        // more boxes.
        m_fileErrorBox->setText(m_fileErrorBox->text() + QStringLiteral("\n\n") + text);
        return;
    }
    // Not exec(): a nested event loop here would run further results and
    // commands underneath the box.
    m_fileErrorBox = new QMessageBox(QMessageBox::Critical, QApplication::applicationDisplayName(), text,
                                     QMessageBox::Ok, this);
    m_fileErrorBox->setObjectName(QStringLiteral("fileErrorBox"));
    // The box deletes itself once it is closed.
    connect(m_fileErrorBox, &QDialog::finished, m_fileErrorBox, &QObject::deleteLater);
    // Window-modal and only shown, so this call returns at once while the box blocks input to the
    // window.
    m_fileErrorBox->setWindowModality(Qt::WindowModal);
    m_fileErrorBox->show();
}

void CDorvexView::OnCheckTimer()
{
    // Forwarded to the document, which runs the checks; without a document a tick does nothing.
    if (m_document)
        m_document->RunChecks();
}

// ---- selection ----

int CDorvexView::SelectedRow() const
{
    // Each column of the selected row gives an index, so only the first index's row is used,
    // mapped back to a source row.
    const QModelIndexList rows = m_selection->selectedIndexes();
    if (rows.isEmpty())
        return -1;
    return ToModelRow(rows.first());
}

bool CDorvexView::IsDatabaseRowSelected() const
{
    // Row 0 is the "Add new" row and -1 means no selection, so only rows above 0 count.
    return SelectedRow() > 0;
}

QString CDorvexView::SelectedDescription() const
{
    // At most 254 characters of the label are used.
    return m_model->Label(SelectedRow()).left(254);
}

void CDorvexView::SelectRow(int row)
{
    // Maps the source row to the shown row. A row hidden by the problems-only filter, or out of
    // range, maps to an invalid index and clears the selection.
    const QModelIndex index = m_sortModel->mapFromSource(m_model->index(row, 0));
    if (!index.isValid()) {
        m_selection->clearSelection();
        return;
    }
    // The Rows flag selects the whole row, so every column of the details view shows it.
    m_selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void CDorvexView::EnsureRowVisible(int row)
{
    const QModelIndex index = m_sortModel->mapFromSource(m_model->index(row, 0));
    // Scrolls only when the row is shown under the current filter.
    if (index.isValid())
        CurrentItemView()->scrollTo(index);
}

void CDorvexView::UpdateCommands()
{
    const bool database = IsDatabaseRowSelected();
    // The row commands need a database row, and the disable-for menu follows them.
    for (Command c : {CmdDelete, CmdRename, CmdProperties, CmdToggleDisabled, CmdCopy, CmdCopyDatabase})
        m_actions[c]->setEnabled(database);
    if (m_disableForMenu)
        m_disableForMenu->setEnabled(database);
    // Paste needs a copied description. New stays available whatever is selected, the "Add new"
    // row included.
    m_actions[CmdPaste]->setEnabled(!m_copiedDescription.isEmpty());
    m_actions[CmdAdd]->setEnabled(true);
    // Lets the owner refresh its toolbars and menus from the actions.
    emit commandsChanged();
}

// ---- commands ----

void CDorvexView::OnCopy()
{
    if (!IsDatabaseRowSelected())
        return;
    // Only the description and the list's path for it are kept.
    m_copiedDescription = SelectedDescription();
    m_copiedPath = m_document ? m_document->MonitorList().PathOf(m_copiedDescription) : QString();
    UpdateCommands();
}

void CDorvexView::OnDelete()
{
    if (!IsDatabaseRowSelected() || !m_document)
        return;
    const int row = SelectedRow();
    if (row <= 0)
        return;
    const QString description = m_model->Label(row);
    // The confirmation is asked when the option reads 0. Its second text is the entry's database
    // name, or empty if the list has no such description.
    if (CKRVOptionHandler().GetAskBeforeDelete() == 0) {
        const int index = m_document->MonitorList().FindIndex(description);
        CKRVAskBeforeDel ask(description,
                             index == -1 ? QString() : m_document->MonitorList().At(index).dbName, window());
        // The dialog runs its own event loop, so the entry may be gone by the time it closes; then
        // nothing more is done.
        if (ask.exec() != QDialog::Accepted || !m_document->MonitorList().Contains(description))
            return;
    }
    // The row that moves into the deleted one's place is found before the
    // document removes it.
    const QModelIndex shown = m_sortModel->mapFromSource(m_model->index(row, 0));
    // Falls back to the source row if the row is not shown.
    const int shownRow = shown.isValid() ? shown.row() : row;
    QAbstractItemView *view = CurrentItemView();
    // Updates stay off through the removal and the new selection, so the list does not flash with
    // nothing selected.
    view->setUpdatesEnabled(false);
    const QString error = m_document->Delete(description);
    // An error while the entry is still listed means nothing was removed: the error is shown and
    // the selection is left alone.
    if (!error.isEmpty() && m_document->MonitorList().Contains(description)) {
        view->setUpdatesEnabled(true);
        ShowFileError(this, error);
        return;
    }
    // The row that moved into the deleted one's place is selected; after
    // the last row, the one above.
    const int next = qMin(shownRow, m_sortModel->rowCount() - 1);
    if (next >= 0) {
        const QModelIndex index = m_sortModel->index(next, 0);
        m_selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        view->scrollTo(index);
    }
    view->setUpdatesEnabled(true);
    UpdateCommands();
    // Only the row went: the file was another database's by now.
    if (!error.isEmpty())
        QMessageBox::warning(this, QApplication::applicationDisplayName(), error);
}

void CDorvexView::OnRename()
{
    if (!IsDatabaseRowSelected())
        return;
    // Opens the editor on the shown index in the current view; OnRenameRequested, connected to the
    // model's renameRequested, handles the name that comes back.
    const QModelIndex index = m_sortModel->mapFromSource(m_model->index(SelectedRow(), 0));
    QAbstractItemView *view = CurrentItemView();
    view->setFocus();
    view->edit(index);
}

void CDorvexView::OnRenameRequested(int row, const QString &newText)
{
    // Row 0 and negative rows are not databases.
    if (row <= 0 || !m_document)
        return;
    const QString oldName = m_model->Label(row);
    const QString error = m_document->Rename(oldName, newText);
    if (error.isEmpty())
        return;
    QMessageBox::warning(this, QApplication::applicationDisplayName(), error);
    // What was typed is kept for the user to mend, on the row it was meant
    // for (the box let the rows change meanwhile).
    const int now = m_model->FindRow(oldName);
    if (now > 0)
        EditLabel(now, newText);
}

void CDorvexView::EditLabel(int row, const QString &text)
{
    const QModelIndex index = m_sortModel->mapFromSource(m_model->index(row, 0));
    if (!index.isValid())
        return;
    // Selected and focused first, so the editor opens in the shown view with the row current.
    SelectRow(row);
    QAbstractItemView *view = CurrentItemView();
    view->setFocus();
    view->edit(index);
    // The editor just opened; the one the refused name came from may still
    // wait for its deletion.
    for (QLineEdit *editor : view->viewport()->findChildren<QLineEdit *>()) {
        if (editor->isVisible()) {
            editor->setText(text);
            editor->selectAll();
            break;
        }
    }
}

void CDorvexView::OnCheckNow()
{
    if (!m_document)
        return;
    // A selected database is checked alone. Otherwise an empty list is passed, as OnCheckAll does,
    // which the action's tip describes as every database.
    m_document->CheckNow(IsDatabaseRowSelected() ? QStringList{m_model->Label(SelectedRow())}
                                                 : QStringList());
}

void CDorvexView::OnCheckAll()
{
    if (m_document)
        m_document->CheckNow({});
}

void CDorvexView::SetProblemsOnly(bool on)
{
    // The proxy filter decides which rows are shown; the source model keeps all of them.
    m_sortModel->SetProblemsOnly(on);
    // Also called directly, not only from the action's toggled signal. setChecked emits toggled,
    // which calls here again, and that second call finds both states equal and stops.
    if (m_actions[CmdProblemsOnly]->isChecked() != on)
        m_actions[CmdProblemsOnly]->setChecked(on);
    // A selected row that is no longer listed is no longer selected.
    UpdateCommands();
}

void CDorvexView::OnToggleDisabled()
{
    if (!IsDatabaseRowSelected() || !m_document)
        return;
    // The document changes the state by description; only an error is shown here.
    const QString error = m_document->ToggleDisabled(m_model->Label(SelectedRow()));
    if (!error.isEmpty())
        ShowFileError(this, error);
}

QDateTime CDorvexView::TomorrowMorning(const QDateTime &now)
{
    // Tomorrow's local date at 08:00 local time. For example, at 23:30 local the end is 08:00 the
    // next day; at 00:10 it is 08:00 of the day after that.
    const QDateTime local = now.toLocalTime();
    return QDateTime(local.date().addDays(1), QTime(8, 0));
}

void CDorvexView::OnDisableFor(qint64 seconds)
{
    if (!m_document)
        return;
    // The time comes from the scheduler's Now. For example, 3600 seconds yields that instant plus
    // one hour, in milliseconds since the epoch, while 0 stays 0 for the "for good" choice.
    DisableUntil(seconds == 0 ? 0 : m_document->Scheduler().Now().addSecs(seconds).toMSecsSinceEpoch());
}

void CDorvexView::OnDisableUntilTomorrow()
{
    if (!m_document)
        return;
    DisableUntil(TomorrowMorning(m_document->Scheduler().Now()).toMSecsSinceEpoch());
}

void CDorvexView::DisableUntil(qint64 untilUtcMs)
{
    // Every disable choice ends here, and the selected row must be a database row.
    if (!IsDatabaseRowSelected() || !m_document)
        return;
    const QString error = m_document->DisableUntil(m_model->Label(SelectedRow()), untilUtcMs);
    if (!error.isEmpty())
        ShowFileError(this, error);
}

void CDorvexView::OnActivated(const QModelIndex &index)
{
    // A double click outside any item gives an invalid index and does nothing.
    if (!index.isValid())
        return;
    // The first click of a double click on a selected row arms the list's
    // delayed rename; the list disarms it only after this signal. The sheet
    // opens once it has, or the rename editor would open behind the sheet.
    QTimer::singleShot(0, this, &CDorvexView::OnProperties);
}

void CDorvexView::FitColumns(int first, int last)
{
    // A range outside the model, such as last = -1 for an empty model, does nothing.
    if (!m_document || first < 0 || last < first)
        return;
    // Room for the status image and the cell's margins; a message is
    // never given more than half a screen.
    constexpr int kPadding = 16;
    constexpr int kIconRoom = 22;
    // For example, a description 100 pixels wide needs 100 + 16 + 22 = 138, and a message 600
    // pixels wide needs 616 and is held at 480.
    constexpr int kMaxFit = 480;
    const CKRVColumnManager &columns = m_document->ColumnManager();
    const QFontMetrics metrics(m_detailsView->font());
    m_fitting = true;
    for (int position = 0; position < columns.GetColumnCount() && position < m_model->columnCount();
         ++position) {
        CKRVColumnManager::tagCOLUMN_INFO info;
        columns.GetColumnInfoAt(position, info);
        // Fixed-width columns are left as they are.
        if (info.length != CKRVColumnManager::kBestFit)
            continue;
        // Starts from the current width, so a column never shrinks to fit narrower text.
        int widest = m_detailsView->columnWidth(position);
        for (int row = first; row <= last && row < m_model->RowCount(); ++row) {
            const int needed = metrics.horizontalAdvance(m_model->index(row, position).data().toString()) +
                               kPadding + (info.id == COLUMN_DESCRIPTION ? kIconRoom : 0);
            widest = qMax(widest, qMin(needed, kMaxFit));
        }
        // Set only when wider; m_fitting keeps this resize from being saved.
        if (widest > m_detailsView->columnWidth(position))
            m_detailsView->setColumnWidth(position, widest);
    }
    m_fitting = false;
}

void CDorvexView::OnHeaderResized(int section, int oldSize, int newSize)
{
    Q_UNUSED(oldSize);
    // Saves only resizes made by the user after a load, not those from RebuildColumns or
    // FitColumns, which set widths themselves.
    if (m_initialised != 1 || !m_document || m_fitting)
        return;
    CKRVColumnManager &columns = m_document->ColumnManager();
    // Sections cannot be moved, so the section number is the column's position in the manager's
    // layout.
    const int id = columns.GetColumnId(section);
    if (id < 0)
        return;
    CKRVColumnManager::tagCOLUMN_INFO info;
    columns.GetColumnInfo(id, info);
    // The width is bounded by BoundedLength before it is stored, and it is saved at once.
    info.length = CKRVColumnManager::BoundedLength(newSize);
    columns.SetColumnInfo(id, info);
    columns.Save();
}

void CDorvexView::ShowContextMenu(const QPoint &globalPos)
{
    // Built for each opening and destroyed when exec returns.
    QMenu menu(window());
    menu.setObjectName(QStringLiteral("monitorContextMenu"));
    // Each item stands for a command: it follows that command's enabling
    // and shows its prompt in the status bar.
    const auto addItem = [this, &menu](const QString &text, QAction *command) {
        QAction *item = menu.addAction(text);
        // Enabling is copied when the menu is built. Triggering an item triggers its command, so
        // the command's own checks run again.
        item->setEnabled(command->isEnabled());
        item->setStatusTip(command->statusTip());
        connect(item, &QAction::triggered, command, &QAction::trigger);
        return item;
    };
    addItem(QStringLiteral("&New database"), m_actions[CmdAdd])
        ->setObjectName(QStringLiteral("contextAddAction"));
    menu.addSeparator();
    addItem(QStringLiteral("&Show properties"), m_actions[CmdProperties]);
    addItem(QStringLiteral("&Rename database"), m_actions[CmdRename]);
    addItem(QStringLiteral("&Delete database"), m_actions[CmdDelete]);
    addItem(QStringLiteral("&Copy Database"), m_actions[CmdCopyDatabase]);
    menu.addSeparator();
    QString toggleText = QStringLiteral("&Enable checking");
    const int row = SelectedRow();
    // The label follows the selected row's image: a disabled row offers to enable, any other row
    // to disable; with no selection the default text stays.
    if (row >= 0)
        toggleText = m_model->Image(row) == STATUS_DISABLED ? QStringLiteral("Enable monitoring")
                                                            : QStringLiteral("Disable monitoring");
    addItem(toggleText, m_actions[CmdToggleDisabled])->setObjectName(QStringLiteral("contextToggleAction"));
    // The shared disable-for menu, enabled or disabled by UpdateCommands.
    menu.addMenu(m_disableForMenu);
    addItem(QStringLiteral("&Maintenance..."), m_actions[CmdMaintenance])
        ->setObjectName(QStringLiteral("contextMaintenanceAction"));
    // Network tools appear only once an action for them has been set.
    if (m_networkToolsAction) {
        menu.addSeparator();
        addItem(QStringLiteral("Network &Tools"), m_networkToolsAction);
    }
    // Listeners may add items to the menu before it opens.
    emit contextMenuAboutToShow(&menu);
    menu.exec(globalPos);
}

bool CDorvexView::eventFilter(QObject *watched, QEvent *event)
{
    // A key the label editor left unused travels on to the list; the Enter
    // that ends a rename must not open the properties as well.
    const QWidget *focus = QApplication::focusWidget();
    // Counts only key presses on the views themselves, not those going to a focused child such as
    // the inline editor.
    if (event->type() == QEvent::KeyPress && (watched == m_iconView || watched == m_detailsView) &&
        !(focus && focus != watched && static_cast<QWidget *>(watched)->isAncestorOf(focus))) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Keypad Enter carries KeypadModifier, so both Enter keys are accepted, but not together
        // with Ctrl, Shift or Alt.
        if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier) {
            // Both keys reach the operations directly; the list still gets
            // the key afterwards.
            if (key->key() == Qt::Key_Delete)
                OnDelete();
            else if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
                OnProperties();
        }
    }
    // The base filter does not consume the event, so the view still handles the key.
    return QWidget::eventFilter(watched, event);
}
