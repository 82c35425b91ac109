#pragma once

#include "core/storage/CKRVDvxArray.h"

#include <QDateTime>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QWidget>

class CDorvexDoc;
class CKRVMonitorModel;
class CKRVMonitorSortModel;
class QAbstractItemView;
class QAction;
class QItemSelectionModel;
class QListView;
class QMenu;
class QModelIndex;
class QStackedWidget;
class QTreeView;

// The main window's client area: one row per monitored database under the
// "Add new" row, shown in four layouts (large icons, small icons, list,
// details) over one model and one selection. Owns the check timer that runs
// the document's scheduler.
class CDorvexView : public QWidget {
    Q_OBJECT
public:
    enum Command {
        CmdAdd,
        CmdDelete,
        CmdRename,
        CmdProperties,
        CmdToggleDisabled,
        CmdCopy,
        CmdPaste,
        CmdCopyDatabase,
        CmdLargeIcons,
        CmdSmallIcons,
        CmdList,
        CmdDetails,
        CmdCheckNow,
        CmdCheckAll,
        CmdProblemsOnly,
        CmdMaintenance,
        CmdMaintenanceWindows,
        CmdCount
    };
    enum ViewMode { ModeLargeIcons = 0, ModeSmallIcons = 1, ModeList = 2, ModeDetails = 3 };

    explicit CDorvexView(CDorvexDoc *document, QWidget *parent = nullptr);
    ~CDorvexView() override;

    CDorvexDoc *GetDocument() const { return m_document; }
    CKRVMonitorModel *Model() const { return m_model; }
    QAction *Action(Command command) const { return m_actions[command]; }
    // "Disable for…": a lock that undoes itself (after an hour, four hours,
    // tomorrow at 08:00) or one for good. The File menu and the context
    // menu show it beside Lock/Unlock.
    QMenu *DisableForMenu() const { return m_disableForMenu; }
    // When a lock taken now for "Until tomorrow 08:00" ends: 08:00 local
    // time of the day after now.
    static QDateTime TomorrowMorning(const QDateTime &now);
    // The frame's network tools command, offered in the context menu too.
    void SetNetworkToolsAction(QAction *action) { m_networkToolsAction = action; }

    // Columns, the folder load and the stored layout; run once the document
    // exists, and again when a document file is opened.
    void OnInitialUpdate();

    // Row operations. Rows are model rows: 0 is "Add new".
    int AddListEntry(const tagDVXARRAY &entry);
    void UpdateListEntry(int row, const tagDVXARRAY &entry);
    void UpdateListEntryByDescription(const QString &description, const tagDVXARRAY &entry);
    void RefreshAllRows();
    void RebuildColumns();
    // Rebuilds the monitor list and the rows from the .dvx folder; addOnly
    // keeps what is there and appends the databases not yet listed.
    void LoadFolder(bool addOnly);
    // Rereads one database's file into its entry and row (after a dialog or a
    // wizard changed the file). False when the file could not be read; the
    // error has been shown then.
    bool LoadRefresh(const QString &description);

    // The first selected row, -1 without one.
    int SelectedRow() const;
    bool IsDatabaseRowSelected() const;
    QString SelectedDescription() const;
    void SelectRow(int row);
    void EnsureRowVisible(int row);
    int GetViewMode() const { return m_viewMode; }
    bool IsInitialised() const { return m_initialised != 0; }
    // The document's check timer.
    QTimer *CheckTimer();

public slots:
    // Add, Properties (also double click and Enter), Copy Database and Paste
    // open the database property sheet; they live in
    // CDorvexViewSheetCommands.cpp.
    void OnAdd();
    void OnProperties();
    void OnCopyDatabase();
    void OnPaste();

    void OnCopy();
    void OnDelete();
    void OnRename();
    void OnToggleDisabled();
    // Locks the selected database for seconds from now, for good when 0.
    void OnDisableFor(qint64 seconds);
    void OnDisableUntilTomorrow();
    // "Check now": the selected database, or every one without a
    // selection; "Check all now": every one.
    void OnCheckNow();
    void OnCheckAll();
    // "Maintenance...": plans a maintenance window for the selected
    // database (or its host, or the whole folder); "Maintenance windows...":
    // lists the folder's windows to remove or end one. They live in
    // CDorvexViewMaintenance.cpp.
    void OnMaintenance();
    void OnMaintenanceWindows();
    // "Show problems only": only the databases down, unconfirmed or with a
    // warning are listed.
    void SetProblemsOnly(bool on);
    void SetViewMode(int mode);
    void UpdateCommands();
    // One scheduler run: starts the checks that are due.
    void OnCheckTimer();

signals:
    // The selection or the rows changed; the frame refreshes its commands.
    void commandsChanged();
    // The context menu is filled and about to open (lets tests read it).
    void contextMenuAboutToShow(QMenu *menu);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void CreateActions();
    void CreateDisableForMenu();
    // Locks the selected database until untilUtcMs (0: for good).
    void DisableUntil(qint64 untilUtcMs);
    void ShowContextMenu(const QPoint &globalPos);
    void OnRenameRequested(int row, const QString &newText);
    // Opens the label editor of a row with text in it.
    void EditLabel(int row, const QString &text);
    void OnHeaderResized(int section, int oldSize, int newSize);
    // Best-fit columns take the width of their widest text, the header's
    // included, and grow as wider texts arrive in rows first to last, until
    // the user gives them a width.
    void FitColumns(int first, int last);
    void OnActivated(const QModelIndex &index);
    QAbstractItemView *CurrentItemView() const;
    int ToModelRow(const QModelIndex &index) const;
    // A file error of the checks: each distinct text is shown once, all in
    // one box, so a run of failures never stacks modal boxes.
    void ReportFileError(const QString &text);

    CDorvexDoc *m_document;
    CKRVMonitorModel *m_model;
    CKRVMonitorSortModel *m_sortModel;
    QItemSelectionModel *m_selection;
    QStackedWidget *m_stack;
    QListView *m_iconView;
    QTreeView *m_detailsView;
    QAction *m_actions[CmdCount] = {};
    QAction *m_networkToolsAction = nullptr;
    QMenu *m_disableForMenu = nullptr;
    int m_viewMode = ModeLargeIcons;
    int m_initialised = 0;
    bool m_fitting = false; // a width set by FitColumns is not the user's
    QString m_copiedDescription;
    QString m_copiedPath;
    QPointer<QMessageBox> m_fileErrorBox;
    QSet<QString> m_reportedFileErrors;
    // Files a folder load left out and has named in the log (once a run).
    QSet<QString> m_reportedUnreadable;
};
