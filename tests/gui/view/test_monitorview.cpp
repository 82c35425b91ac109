// The monitor view on a folder of records with the client simulator: rows,
// status images (waiting, running, warning), the checks' road from the timer
// and from "Check now" to the rows, "Show problems only", the details'
// headers and widths, and the database commands that change files and rows.

#include "core/document/CDorvexDoc.h"
#include "core/folder/CKRVFolderSettings.h"
#include "core/history/CKRVHistory.h"
#include "core/history/CKRVHistoryStore.h"
#include "core/metrics/CKRVMetrics.h"
#include "core/monitor/CKRVScheduler.h"
#include "core/storage/CKRVColumnManager.h"
#include "core/storage/CKRVDvxArray.h"
#include "core/storage/CKRVDvxFile.h"
#include "core/storage/CKRVLogger.h"
#include "core/storage/CKRVSettings.h"
#include "gui/dialogs/CKRVMaintDlg.h"
#include "gui/dialogs/DialogDriver.h"
#include "gui/view/CDorvexView.h"
#include "gui/view/CKRVMonitorModel.h"
#include "support/WindowFixture.h"

#include <QAction>
#include <QCheckBox>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>

#include <algorithm>
#include <memory>

using ProbeFixture::Record;

class TestMonitorView : public QObject {
    Q_OBJECT

    QString m_folder;
    QString m_scenario; // the one in force unless a test says otherwise
    // The view works on this document; cleanup destroys the view first.
    std::unique_ptr<CDorvexDoc> m_doc;
    std::unique_ptr<CDorvexView> m_view;

    // A new document and view on every call, so they see the folder as it is at that moment;
    // OnInitialUpdate fills the rows.
    void Open()
    {
        m_doc = std::make_unique<CDorvexDoc>();
        m_view = std::make_unique<CDorvexView>(m_doc.get());
        m_view->resize(800, 400);
        m_view->OnInitialUpdate();
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    }
    CKRVMonitorModel *Model() const { return m_view->Model(); }
    // The first visible line edit in the shown view's viewport, or null when none is showing.
    QLineEdit *VisibleEditor() const
    {
        for (QLineEdit *editor : ShownView()->viewport()->findChildren<QLineEdit *>()) {
            if (editor->isVisible())
                return editor;
        }
        return nullptr;
    }
    // -1 when no row has that label; Image and Cell pass it on as it is.
    int Row(const QString &description) const { return Model()->FindRow(description); }
    int Image(const QString &description) const { return Model()->Image(Row(description)); }
    QString Cell(const QString &description, int id) const
    {
        // Columns can be hidden or moved, so the column id is first turned into its current
        // position.
        const int column = m_doc->ColumnManager().GetColumnPosition(id);
        return Model()->index(Row(description), column).data().toString();
    }
    QString Path(const QString &description) const
    {
        return m_folder + QLatin1Char('/') + description + ".dvx";
    }
    int StoredDisabled(const QString &description) const
    {
        CKRVDvxFile record;
        // -1 when the file cannot be read, for example once it is deleted, so a missing file is
        // told apart from 0 or 1.
        return record.Read(Path(description)) == 0 ? record.disabled : -1;
    }
    QAbstractItemView *ShownView() const
    {
        // The tree in details mode, the list view in every other mode.
        return m_view->GetViewMode() == CDorvexView::ModeDetails
                   ? static_cast<QAbstractItemView *>(m_view->findChild<QTreeView *>("monitorDetailsView"))
                   : static_cast<QAbstractItemView *>(m_view->findChild<QListView *>("monitorIconView"));
    }

    // The labels the shown layout lists, in its order.
    QStringList ShownLabels() const
    {
        QStringList labels;
        const QAbstractItemModel *shown = ShownView()->model();
        for (int row = 0; row < shown->rowCount(); ++row)
            labels << shown->index(row, 0).data().toString();
        return labels;
    }
    // Counts over all rows of the source model, including any a filter hides.
    int CountImages(int image) const
    {
        int count = 0;
        for (int row = 0; row < Model()->RowCount(); ++row)
            count += Model()->Image(row) == image ? 1 : 0;
        return count;
    }
    QString Tip(const QString &description) const
    {
        return Model()->index(Row(description), 0).data(Qt::ToolTipRole).toString();
    }

    // Types a new name into the row's label editor and ends it with Enter.
    void RenameRow(const QString &from, const QString &to)
    {
        // The rename itself runs queued, so callers wait with QTRY for its effect.
        m_view->SelectRow(Row(from));
        m_view->OnRename();
        QLineEdit *editor = ShownView()->viewport()->findChild<QLineEdit *>();
        QVERIFY(editor);
        editor->setText(to);
        QTest::keyClick(editor, Qt::Key_Return);
    }

private slots:
    // A row's tool tip says why its check failed and what answered the last
    // successful one, leaving out what the server did not say.
    void toolTipSaysWhyAndWhatAnswered()
    {
        // Only the model is used here, without a document or view.
        tagDVXARRAY entry;
        entry.description = QStringLiteral("Sales");
        entry.dbName = QStringLiteral("SALES");
        entry.message = QStringLiteral("ORA-12541: TNS:no listener");
        entry.failureClass = QStringLiteral("listener");
        entry.lastSeen.instance = QStringLiteral("sales1");
        entry.lastSeen.role = QStringLiteral("PRIMARY");
        entry.lastSeen.release = QStringLiteral("19.3");
        CKRVMonitorModel model;
        model.AppendRow(CKRVMonitorModel::RowFromEntry(entry, false));
        const QString tip = model.data(model.index(0, 0), Qt::ToolTipRole).toString();
        // The failure class comes in parentheses before the message.
        QVERIFY2(tip.contains(QStringLiteral("Message: (listener) ORA-12541: TNS:no listener")),
                 qPrintable(tip));
        // The last-seen details are joined by <br>: the tip is rich text.
        QVERIFY2(tip.contains(QStringLiteral("Instance: sales1<br>Role: PRIMARY<br>Release: 19.3")),
                 qPrintable(tip));
        // A field the entry leaves empty gets no line at all.
        QVERIFY(!tip.contains(QStringLiteral("Container")));
    }

    // A database in a maintenance window keeps the maintenance image
    // through its checks, whatever they find, is no problem, and its tip
    // says until when and why; a lock keeps its padlock.
    void maintenanceRow_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("comment");
        QTest::addColumn<int>("image");
        QTest::addColumn<QString>("tipEnd");
        // Stored in UTC and shown in local time, down to the minute.
        const QString until =
            QDateTime(QDate(2030, 1, 5), QTime(10, 0), Qt::UTC).toLocalTime().toString("yyyy-MM-dd HH:mm");
        const QString line = QStringLiteral("<br>Maintenance until ") + until;
        const int maintenance = CKRVMonitorModel::IMAGE_MAINTENANCE;
        // clang-format off
        QTest::newRow("down")              << int(STATUS_DOWN)        << "kernel <patch>" << maintenance       << line + ": kernel &lt;patch&gt;";
        QTest::newRow("unconfirmed")       << int(STATUS_UNCONFIRMED) << "kernel patch"   << maintenance       << line + ": kernel patch";
        // Without a comment the line ends at the time, with no colon.
        QTest::newRow("up, no comment")    << int(STATUS_UP)          << ""               << maintenance       << line;
        QTest::newRow("check under way")   << int(STATUS_PROBING)     << "kernel patch"   << maintenance       << line + ": kernel patch";
        // A lock keeps its own image, and its tip says nothing of maintenance.
        QTest::newRow("locked")            << int(STATUS_DISABLED)    << "kernel patch"   << int(STATUS_DISABLED) << "";
        // clang-format on
    }
    void maintenanceRow()
    {
        QFETCH(int, status);
        QFETCH(QString, comment);
        QFETCH(int, image);
        QFETCH(QString, tipEnd);
        tagDVXARRAY entry;
        entry.description = QStringLiteral("Sales");
        entry.status = status;
        // A failing last check and an outage are filled in, so the row would count as a problem if
        // it were not for the maintenance window.
        entry.lastChecked = QStringLiteral("12:00:00 01/03/2026");
        entry.lastCheckedUtcMs = 1772366400000;
        entry.message = status == STATUS_UP ? QString() : QStringLiteral("ORA-12541: TNS:no listener");
        entry.outage = {3, 1772366000000, status != STATUS_UNCONFIRMED, 0, 0, 0};
        entry.maintUntilUtcMs = QDateTime(QDate(2030, 1, 5), QTime(10, 0), Qt::UTC).toMSecsSinceEpoch();
        entry.maintId = QStringLiteral("0badcafe");
        entry.maintComment = comment;
        CKRVMonitorModel model;
        model.AppendRow(CKRVMonitorModel::RowFromEntry(entry, false));
        const QModelIndex index = model.index(0, 0);
        QCOMPARE(model.Image(0), image);
        // Never a problem, whatever the status.
        QVERIFY(!index.data(CKRVMonitorModel::ProblemRole).toBool());
        const QString tip = index.data(Qt::ToolTipRole).toString();
        if (tipEnd.isEmpty())
            QVERIFY2(!tip.contains(QLatin1String("Maintenance")), qPrintable(tip));
        else
            QVERIFY2(tip.endsWith(tipEnd), qPrintable(tip));
        if (image == CKRVMonitorModel::IMAGE_MAINTENANCE) {
            // The badge is blue, apart from every other state's colour.
            const QColor badge =
                index.data(Qt::DecorationRole).value<QIcon>().pixmap(16, 16).toImage().pixelColor(9, 10);
            QVERIFY2(badge.blue() > 150 && badge.red() < 100, qPrintable(badge.name()));
        }
    }

    void initTestCase()
    {
        // Each section of the scenario is named after a record's database: UP1 answers after a
        // delay of 5, while DOWN1, LOCKED and BADPW fail with the given error and text.
        ProbeFixture::UseSimulator();
        m_scenario = ProbeFixture::UseScenario(QStringLiteral(
            "[UP1]\ndelay = 5\n"
            "[DOWN1]\nerror = 12541\ntext = ORA-12541: TNS:no listener\n"
            "[LOCKED]\nerror = 28000\ntext = ORA-28000: the account is locked\n"
            "[BADPW]\nerror = 1017\ntext = ORA-01017: invalid username/password; logon denied\n"));
    }

    void init()
    {
        m_folder = WindowFixture::FreshFolder();
        // In deleteAsksFirst, 0 brings up the question and ticking "don't ask again" stores 1; so
        // with 1 here Delete goes ahead without a box.
        CKRVSettings::WriteInt(CKRVSettings::askBeforeDelete, 1);
        // Off, so a wrong password does not lock the database; rowsStayBoundToOddlyNamedFiles
        // turns it on.
        CKRVSettings::WriteInt(CKRVSettings::lockOnInvalidPw, 0);
        // The default period: a test that shortened it must not have checks
        // run under the next one's feet.
        CKRVSettings::WriteInt(CKRVSettings::timeSlider, 0);
        // Four records. Gamma is stored disabled, as loadsFolderBehindAddNewRow sees from its
        // image.
        ProbeFixture::Store(m_folder, Record("Beta", "UP1"));
        ProbeFixture::Store(m_folder, Record("Alpha", "DOWN1"));
        ProbeFixture::Store(m_folder, Record("Delta", "LOCKED"));
        ProbeFixture::Store(m_folder, Record("Gamma", "UP1", 5, 1));
    }

    void cleanup()
    {
        // The view goes before the document it works on. The scenario is restored because several
        // tests switch it.
        m_view.reset();
        m_doc.reset();
        ProbeFixture::SwitchScenario(m_scenario);
    }

    // Rows follow the folder whoever changes it: a record another program
    // removes, adds or disables shows at once, and a rename here is not
    // taken for a removal and an addition.
    void rowsFollowOtherPrograms()
    {
        Open();
        // Stopped so that no scheduled check changes rows during the test.
        m_view->CheckTimer()->stop();
        // These three changes go straight to the files, past the view.
        QVERIFY(QFile::remove(Path("Alpha")));
        ProbeFixture::Store(m_folder, Record("Epsilon", "UP1"));
        QVERIFY(CKRVDvxFile::ToggleDisabled(Path("Beta")));
        RenameRow("Delta", "Zeta");
        // The rename runs queued; this waits until the old label is gone.
        QTRY_COMPARE(Row("Delta"), -1);
        m_doc->RescanFolder();
        QCOMPARE(Row("Alpha"), -1);
        QVERIFY(Row("Epsilon") > 0);
        QVERIFY(Row("Zeta") > 0);
        QCOMPARE(Image("Beta"), int(STATUS_DISABLED));
        // Alpha left, Epsilon came, Delta became Zeta: four databases and "Add new".
        QCOMPARE(Model()->rowCount(), 5); // "Add new", Beta, Gamma, Epsilon, Zeta
    }

    void loadsFolderBehindAddNewRow()
    {
        // A file that is not a record is left out without a word.
        QFile junk(m_folder + "/Junk.dvx");
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not a record");
        junk.close();
        Open();
        // "Add new" and the four records; Junk.dvx is not listed.
        QCOMPARE(Model()->RowCount(), 5);
        // Sorted by label, with "Add new" always first.
        const QStringList expected{"Add new", "Alpha", "Beta", "Delta", "Gamma"};
        for (int row = 0; row < expected.size(); ++row)
            QCOMPARE(Model()->Label(row), expected[row]);
        QCOMPARE(Model()->Image(0), int(STATUS_NEW_ROW));
        QCOMPARE(Image("Gamma"), int(STATUS_DISABLED));
        // A database never checked has no status image.
        QCOMPARE(Image("Alpha"), int(CKRVMonitorModel::IMAGE_NONE));
        QCOMPARE(Cell("Alpha", COLUMN_DATABASE), QStringLiteral("DOWN1"));
        // A record stored without an interval lists "5".
        QCOMPARE(Cell("Alpha", COLUMN_INTERVAL), QStringLiteral("5"));
        // Empty until a check has timed something.
        QCOMPARE(Cell("Alpha", COLUMN_ELAPSED), QString());
        QVERIFY(m_view->IsInitialised());
    }

    void statusImagesOnInsertAndUpdate_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("inserted");
        QTest::addColumn<int>("updated");
        // clang-format off
        QTest::newRow("up")          << int(STATUS_UP)          << 0  << 0;
        QTest::newRow("down")        << int(STATUS_DOWN)        << 1  << 1;
        QTest::newRow("disabled")    << int(STATUS_DISABLED)    << 4  << 4;
        QTest::newRow("probing")     << int(STATUS_PROBING)     << 4  << 7;
        QTest::newRow("held")        << int(STATUS_HELD)        << 4  << -1;
        QTest::newRow("unconfirmed") << int(STATUS_UNCONFIRMED) << 9  << 9;
        QTest::newRow("unchecked")   << int(STATUS_UNCHECKED)   << -1 << -1;
        // clang-format on
    }
    void statusImagesOnInsertAndUpdate()
    {
        QFETCH(int, status);
        QFETCH(int, inserted);
        QFETCH(int, updated);
        Open();
        tagDVXARRAY entry;
        entry.description = QStringLiteral("Extra");
        entry.status = status;
        entry.elapsedMs = 42;
        // Appended after the five existing rows, hence row 5.
        const int row = m_view->AddListEntry(entry);
        QCOMPARE(row, 5);
        QCOMPARE(Model()->Image(row), inserted);
        // Inserting leaves the elapsed time out even though elapsedMs is 42; an update shows it as
        // "42 ms".
        QCOMPARE(Cell("Extra", COLUMN_ELAPSED), QString());
        m_view->UpdateListEntry(row, entry);
        QCOMPARE(Model()->Image(row), updated);
        QCOMPARE(Cell("Extra", COLUMN_ELAPSED), QStringLiteral("42 ms"));
        // Only the first exact match is updated; other spellings are not it.
        m_view->UpdateListEntryByDescription(QStringLiteral("extra"), tagDVXARRAY());
        QCOMPARE(Model()->Label(row), QStringLiteral("Extra"));
    }

    // An unconfirmed failure is told apart from an outage at a glance.
    void unconfirmedIsAmber()
    {
        Open();
        tagDVXARRAY entry;
        entry.description = QStringLiteral("Extra");
        entry.status = STATUS_UNCONFIRMED;
        const int row = m_view->AddListEntry(entry);
        const QIcon icon = Model()->data(Model()->index(row, 0), Qt::DecorationRole).value<QIcon>();
        QVERIFY(!icon.isNull());
        // Inside the badge, beside its mark.
        const QColor badge = icon.pixmap(16, 16).toImage().pixelColor(13, 11);
        QVERIFY2(badge.red() > 200 && badge.green() > 130 && badge.green() < 200 && badge.blue() < 90,
                 qPrintable(badge.name()));
    }

    void checksReachTheRows()
    {
        Open();
        m_view->CheckTimer()->stop();
        // Starts one round of checks at once, without waiting for the period.
        m_view->OnCheckTimer();
        // Running, or waiting for a helper that has not started yet.
        for (const char *name : {"Alpha", "Beta", "Delta"})
            QVERIFY(Image(name) == STATUS_PROBING || Image(name) == CKRVMonitorModel::IMAGE_WAITING);
        // A disabled database is left out of the round.
        QCOMPARE(Image("Gamma"), int(STATUS_DISABLED));

        QTRY_COMPARE(Image("Beta"), int(STATUS_UP));
        QTRY_COMPARE(Image("Alpha"), int(STATUS_DOWN));
        // The locked account fails the log-on and counts as down like the missing listener.
        QTRY_COMPARE(Image("Delta"), int(STATUS_DOWN));
        QCOMPARE(Image("Gamma"), int(STATUS_DISABLED));
        QCOMPARE(Cell("Alpha", COLUMN_MESSAGE), QStringLiteral("ORA-12541: TNS:no listener"));
        QCOMPARE(Cell("Delta", COLUMN_MESSAGE), QStringLiteral("ORA-28000: the account is locked"));
        QVERIFY(Cell("Beta", COLUMN_ELAPSED).endsWith(" ms"));
        QVERIFY(!Cell("Beta", COLUMN_LAST_CHECKED).isEmpty());
        // The host found on the first good check is kept in the file too.
        QCOMPARE(Cell("Beta", COLUMN_HOSTNAME), QStringLiteral("simhost"));
    }

    // With one helper the checks behind the running one wait: they show the
    // hourglass, and the gear only while their own check runs.
    void waitingChecksShowTheHourglass()
    {
        // With one helper the checks run one after another; 700 ms each keeps the waiting state
        // long enough to be seen.
        CKRVSettings::WriteInt(CKRVSettings::parallelChecks, 1);
        ProbeFixture::UseScenario(
            QStringLiteral("[UP1]\ndelay = 700\n[DOWN1]\ndelay = 700\n[LOCKED]\ndelay = 700\n"));
        Open();
        m_view->CheckTimer()->stop();
        m_view->Action(CDorvexView::CmdCheckAll)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(
            CountImages(STATUS_PROBING) == 1 && CountImages(CKRVMonitorModel::IMAGE_WAITING) == 2, 10000);
        for (const char *name : {"Alpha", "Beta", "Delta"}) {
            if (Image(name) == CKRVMonitorModel::IMAGE_WAITING)
                QVERIFY2(Tip(name).contains("waiting for a free helper"), qPrintable(Tip(name)));
        }
        QTRY_COMPARE_WITH_TIMEOUT(CountImages(STATUS_PROBING) + CountImages(CKRVMonitorModel::IMAGE_WAITING),
                                  0, 15000);
        QCOMPARE(Image("Beta"), int(STATUS_UP));
        // Set back by hand, because init does not reset it.
        CKRVSettings::WriteInt(CKRVSettings::parallelChecks, 4);
    }

    // A log-on that succeeded with a warning, or a primary found not open
    // READ WRITE, is up, with an image of its own (the badge half green,
    // half amber), the warning in the tip, and among the problems.
    void warningIsAmberGreen_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("tip");
        // clang-format off
        QTest::newRow("the log-on warns")     << "warning = 28002"   << "Warning: ORA-28002";
        QTest::newRow("a primary not opened") << "openmode = MOUNTED" << "Warning: primary open MOUNTED, not READ WRITE";
        // clang-format on
    }

    void warningIsAmberGreen()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, tip);
        ProbeFixture::UseScenario(QStringLiteral("[UP1]\n%1\n").arg(scenario));
        Open();
        m_view->CheckTimer()->stop();
        m_view->OnCheckTimer();
        QTRY_COMPARE(Image("Beta"), int(CKRVMonitorModel::IMAGE_UP_WARNING));
        QVERIFY2(Tip("Beta").contains(tip), qPrintable(Tip("Beta")));
        QVERIFY(Model()->data(Model()->index(Row("Beta"), 0), CKRVMonitorModel::ProblemRole).toBool());
        // The document still holds plain UP; only the image and the problem flag differ.
        QCOMPARE(m_doc->MonitorList().At(m_doc->MonitorList().FindIndex("Beta")).status, int(STATUS_UP));
        const QImage image = Model()
                                 ->data(Model()->index(Row("Beta"), 0), Qt::DecorationRole)
                                 .value<QIcon>()
                                 .pixmap(16, 16)
                                 .toImage();
        // Green is sampled at (8, 11) and amber at (14, 12), the badge's two halves.
        const QColor green = image.pixelColor(8, 11);
        const QColor amber = image.pixelColor(14, 12);
        QVERIFY2(green.green() > 120 && green.red() < 100, qPrintable(green.name()));
        QVERIFY2(amber.red() > 200 && amber.green() > 130 && amber.blue() < 90, qPrintable(amber.name()));
        // A healthy check afterwards is plain green again.
        ProbeFixture::SwitchScenario(m_scenario);
        m_view->Action(CDorvexView::CmdCheckAll)->trigger();
        QTRY_COMPARE(Image("Beta"), int(STATUS_UP));
    }

    // "Show problems only" lists the databases down, unconfirmed or with a
    // warning (and "Add new"); a row leaves when its database is fine again.
    void problemsOnlyShowsTheTrouble()
    {
        Open();
        m_view->CheckTimer()->stop();
        m_view->Action(CDorvexView::CmdCheckAll)->trigger();
        QTRY_COMPARE(Image("Alpha"), int(STATUS_DOWN));
        QTRY_COMPARE(Image("Delta"), int(STATUS_DOWN));
        QTRY_COMPARE(Image("Beta"), int(STATUS_UP));
        QAction *problemsOnly = m_view->Action(CDorvexView::CmdProblemsOnly);
        QCOMPARE(problemsOnly->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
        problemsOnly->trigger();
        QVERIFY(problemsOnly->isChecked());
        // Only the two databases that are down stay, with "Add new".
        QCOMPARE(ShownLabels(), (QStringList{"Add new", "Alpha", "Delta"}));
        // A check under way keeps the row: the last checks found it down.
        ProbeFixture::UseScenario(QStringLiteral(
            "[UP1]\n[DOWN1]\n[LOCKED]\nerror = 28000\ntext = ORA-28000: the account is locked\n"));
        m_view->Action(CDorvexView::CmdCheckAll)->trigger();
        // Right after the trigger the results are not in yet; a row being checked keeps its place.
        QCOMPARE(ShownLabels(), (QStringList{"Add new", "Alpha", "Delta"}));
        // Alpha leaves once its check comes back up.
        QTRY_COMPARE(ShownLabels(), (QStringList{"Add new", "Delta"}));
        problemsOnly->trigger();
        // Switched off again, all five rows show.
        QCOMPARE(ShownLabels().size(), 5);
    }

    // A database in a maintenance window is no problem: "Show problems
    // only" leaves it out though its checks fail. Its context menu plans a
    // window for it, stored in the folder's settings.
    void maintenanceIsNoProblem()
    {
        Open();
        m_view->CheckTimer()->stop();
        m_view->Action(CDorvexView::CmdCheckAll)->trigger();
        QTRY_COMPARE(Image("Alpha"), int(STATUS_DOWN));
        QTRY_COMPARE(Image("Delta"), int(STATUS_DOWN));
        QTRY_COMPARE(Image("Beta"), int(STATUS_UP));
        CKRVDvxArray &list = m_doc->MonitorList();
        tagDVXARRAY alpha = list.At(list.FindIndex("Alpha"));
        // Maintenance for the next hour, set both in the document's list and in the row.
        alpha.maintUntilUtcMs = QDateTime::currentMSecsSinceEpoch() + 3600000;
        alpha.maintComment = QStringLiteral("listener upgrade");
        list.SetByDescription("Alpha", alpha);
        m_view->UpdateListEntryByDescription("Alpha", alpha);
        QCOMPARE(Image("Alpha"), int(CKRVMonitorModel::IMAGE_MAINTENANCE));
        m_view->Action(CDorvexView::CmdProblemsOnly)->trigger();
        // Alpha is left out though its last check found it down.
        QCOMPARE(ShownLabels(), (QStringList{"Add new", "Delta"}));
        m_view->Action(CDorvexView::CmdProblemsOnly)->trigger();

        m_view->SelectRow(Row("Delta"));
        QString scope;
        // The maintenance item is triggered only after the menu has closed, from a zero timer run
        // inside the menu's own loop.
        connect(m_view.get(), &CDorvexView::contextMenuAboutToShow, this, [](QMenu *menu) {
            QAction *item = menu->findChild<QAction *>("contextMaintenanceAction");
            QVERIFY(item && item->isEnabled());
            QTimer::singleShot(0, menu, [menu, item] {
                menu->close();
                item->trigger();
            });
        });
        // Called once the maintenance dialog is modal: it records which scope is chosen and
        // presses OK.
        DialogDriver::WhenModal<CKRVMaintDlg>([&scope](CKRVMaintDlg *dialog) {
            auto *database = dialog->findChild<QRadioButton *>("scopeDatabaseRadio");
            scope = database->isChecked() ? database->text() : QStringLiteral("not chosen");
            dialog->findChild<QPushButton *>("okButton")->click();
        });
        // The signal is emitted directly instead of clicking; the selected row, Delta, is the
        // database the menu acts on.
        emit ShownView()->customContextMenuRequested(QPoint(5, 5));
        QTRY_VERIFY(!scope.isEmpty());
        QCOMPARE(scope, QStringLiteral("The database Delta"));
        CKRVFolderSettings settings;
        QVERIFY(CKRVFolderSettings::Load(m_folder, settings));
        QCOMPARE(settings.maintenance.size(), 1);
        QCOMPARE(settings.maintenance.constFirst().databases, QStringList{"Delta"});
        // The stored window is active now, so it starts at once.
        QVERIFY(settings.maintenance.constFirst().ActiveAt(QDateTime::currentDateTimeUtc()));
    }

    // F5 checks the selected database at once, due or not; without a
    // database selected, every one.
    void checkNowTakesTheSelection()
    {
        Open();
        m_view->CheckTimer()->stop();
        QCOMPARE(m_view->Action(CDorvexView::CmdCheckNow)->shortcut(), QKeySequence(Qt::Key_F5));
        m_view->SelectRow(Row("Beta"));
        m_view->Action(CDorvexView::CmdCheckNow)->trigger();
        QTRY_COMPARE(Image("Beta"), int(STATUS_UP));
        // 100 ms later Alpha is still unchecked: only the selection was checked.
        QTest::qWait(100);
        QCOMPARE(Image("Alpha"), int(CKRVMonitorModel::IMAGE_NONE));
        const QString checked = Cell("Beta", COLUMN_LAST_CHECKED);
        // Checked again though its interval is far from over.
        QTest::qWait(1100);
        m_view->Action(CDorvexView::CmdCheckNow)->trigger();
        QTRY_VERIFY(Cell("Beta", COLUMN_LAST_CHECKED) != checked && Image("Beta") == STATUS_UP);
        // Row 0 is "Add new", which has no database, so every database is checked.
        m_view->SelectRow(0);
        m_view->Action(CDorvexView::CmdCheckNow)->trigger();
        QTRY_COMPARE(Image("Alpha"), int(STATUS_DOWN));
        QTRY_COMPARE(Image("Delta"), int(STATUS_DOWN));
        // Even a check of everything leaves the disabled database alone.
        QCOMPARE(Image("Gamma"), int(STATUS_DISABLED));
    }

    // Out of the box the details read well: names for headers, and columns
    // as wide as their texts (a time in full, the message of a check once it
    // arrives), without the widths becoming the user's.
    void detailsFitTheirContent()
    {
        Open();
        m_view->CheckTimer()->stop();
        m_view->Action(CDorvexView::CmdDetails)->trigger();
        auto *details = m_view->findChild<QTreeView *>("monitorDetailsView");
        QStringList headers;
        for (int column = 0; column < Model()->columnCount(); ++column)
            headers << Model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
        QCOMPARE(headers, (QStringList{"Description", "Database", "Username", "Last checked", "Elapsed",
                                       "Interval", "Message", "Hostname"}));
        const QFontMetrics metrics(details->font());
        const auto width = [&](int id) {
            return details->columnWidth(m_doc->ColumnManager().GetColumnPosition(id));
        };
        // Wide enough for a full time before any check has run.
        QVERIFY(width(COLUMN_LAST_CHECKED) > metrics.horizontalAdvance("00:00:00 00/00/0000"));
        m_view->Action(CDorvexView::CmdCheckAll)->trigger();
        QTRY_COMPARE(Image("Delta"), int(STATUS_DOWN));
        // The message column has grown to fit the message that arrived.
        QVERIFY(width(COLUMN_MESSAGE) > metrics.horizontalAdvance("ORA-28000: the account is locked"));
        QVERIFY(width(COLUMN_LAST_CHECKED) > metrics.horizontalAdvance(Cell("Delta", COLUMN_LAST_CHECKED)));
        CKRVColumnManager::tagCOLUMN_INFO info;
        // A fresh manager reads the stored settings: best-fit is still stored, so the automatic
        // widths were not saved as the user's.
        CKRVColumnManager().GetColumnInfo(COLUMN_MESSAGE, info);
        QCOMPARE(info.length, int(CKRVColumnManager::kBestFit));
    }

    void timerRunsTheChecks()
    {
        CKRVSettings::WriteInt(CKRVSettings::timeSlider, 1);
        Open();
        QCOMPARE(m_view->CheckTimer()->interval(), 1000);
        QVERIFY(m_view->CheckTimer()->isActive());
        QTRY_COMPARE_WITH_TIMEOUT(Image("Beta"), int(STATUS_UP), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(Image("Alpha"), int(STATUS_DOWN), 5000);
    }

    // The history columns show what the file kept before the start, and
    // follow every check taken over since.
    void historyColumnsFollowChecks()
    {
        const QString path = CKRVHistoryStore::DefaultPath();
        // The history file and its "-wal" and "-shm" companions are removed, so the store starts
        // empty.
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(path + QLatin1String(suffix));
        const qint64 hourMs = 3600000;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // Builds a history record keyed by folder and file name, agoMs before now.
        auto check = [this, now](const QString &description, qint64 agoMs, bool ok, int elapsedMs) {
            CheckRecord r;
            r.fileName = CKRVHistoryStore::KeyFor(m_folder, CKRVHistoryStore::FileNameFor(description));
            r.description = description;
            r.utcMs = now - agoMs;
            r.ok = ok;
            r.elapsedMs = elapsedMs;
            return r;
        };
        {
            CKRVHistoryStore store(path);
            QVERIFY(store.Open());
            // Beta failed 3 h ago and succeeded 2 h ago in 40 ms; Alpha failed 2 h ago; Gamma
            // succeeded 1 h ago in 10 ms.
            QVERIFY(store.Append({check("Beta", 3 * hourMs, false, 0), check("Alpha", 2 * hourMs, false, 0),
                                  check("Beta", 2 * hourMs, true, 40), check("Gamma", hourMs, true, 10)}));
        }
        // The four history columns are turned on in the settings before Open builds the columns.
        for (const char *key : {"Uptime24h", "Uptime30d", "AvgMs24h", "DownSince"})
            CKRVSettings::Open()->setValue(QStringLiteral("ColumnManager/%1Visible").arg(QLatin1String(key)),
                                           1);
        Open();
        const QString downSince = QDateTime::fromMSecsSinceEpoch(now - 2 * hourMs)
                                      .toLocalTime()
                                      .toString(QStringLiteral("HH:mm:ss dd/MM/yyyy"));
        // Alpha has been down since its failure 2 h ago, shown in local time.
        QTRY_COMPARE(Cell("Alpha", COLUMN_DOWN_SINCE), downSince);
        // The figures come from the history's thread, each file's on its
        // own: Alpha's may be in before Beta's.
        QTRY_COMPARE(Cell("Beta", COLUMN_UPTIME_24H), QStringLiteral("50.00 %"));
        QCOMPARE(Cell("Beta", COLUMN_UPTIME_30D), QStringLiteral("50.00 %"));
        QCOMPARE(Cell("Beta", COLUMN_AVG_MS_24H), QStringLiteral("40 ms"));
        QCOMPARE(Cell("Beta", COLUMN_DOWN_SINCE), QString());

        m_view->OnCheckTimer();
        // The round adds a success for Beta, 2 of 3 = 66.67 %, and a failure for Alpha, 0 of 2 =
        // 0.00 % with no average.
        QTRY_COMPARE(Cell("Beta", COLUMN_UPTIME_24H), QStringLiteral("66.67 %"));
        QTRY_COMPARE(Cell("Alpha", COLUMN_UPTIME_24H), QStringLiteral("0.00 %"));
        // Still down: the run of failures began before the start.
        QCOMPARE(Cell("Alpha", COLUMN_DOWN_SINCE), downSince);
        QCOMPARE(Cell("Alpha", COLUMN_AVG_MS_24H), QString());
        // Delta had no history, but its failed check gives it a "Down since".
        QTRY_VERIFY(!Cell("Delta", COLUMN_DOWN_SINCE).isEmpty());

        // Sorted by the figures, not by their text ("Down since" is a time
        // of day first).
        const auto sortValue = [this](const QString &description, int id) {
            const int column = m_doc->ColumnManager().GetColumnPosition(id);
            return Model()->index(Row(description), column).data(CKRVMonitorModel::SortRole);
        };
        // The sort value is the time in milliseconds since the epoch, not the text.
        QCOMPARE(sortValue("Alpha", COLUMN_DOWN_SINCE).toLongLong(), now - 2 * hourMs);
        // Gamma is disabled and was not checked: its one success stays at 100 % and 10 ms.
        QTRY_COMPARE(sortValue("Gamma", COLUMN_UPTIME_30D).toDouble(), 100.0);
        QCOMPARE(sortValue("Gamma", COLUMN_AVG_MS_24H).toDouble(), 10.0);

        // Renamed, a database keeps its figures.
        const QString average = Cell("Beta", COLUMN_AVG_MS_24H);
        RenameRow("Beta", "Beta2");
        QTRY_VERIFY(Row("Beta2") > 0);
        QCOMPARE(Cell("Beta2", COLUMN_UPTIME_24H), QStringLiteral("66.67 %"));
        QCOMPARE(Cell("Beta2", COLUMN_AVG_MS_24H), average);
        const QString beta2 = CKRVHistoryStore::KeyFor(m_folder, "Beta2.dvx");
        // Under the new file's key the figures are 66.67 %, which rounds to 6667 hundredths.
        QCOMPARE(qRound(m_doc->History().Figures(beta2).uptime24h * 100), 6667);
        // Writes what is pending, so that a separate reader sees it.
        m_doc->History().Flush();
        CKRVHistoryStore reader(path);
        QVERIFY(reader.Open(true));
        // All three of Beta's checks moved to the new key; none are left under the old one.
        QCOMPARE(reader.Checks(beta2, 0).size(), 3);
        QVERIFY(reader.Checks(CKRVHistoryStore::KeyFor(m_folder, "Beta.dvx"), 0).isEmpty());
    }

    void toggleDisabledChangesFileAndRow()
    {
        Open();
        m_view->CheckTimer()->stop();
        m_view->OnCheckTimer();
        QTRY_COMPARE(Image("Beta"), int(STATUS_UP));

        // Locked by hand, the row still tells what its last check found.
        const QStringList found{Cell("Beta", COLUMN_LAST_CHECKED), Cell("Beta", COLUMN_ELAPSED),
                                Cell("Beta", COLUMN_MESSAGE)};
        QVERIFY(!found.at(0).isEmpty());
        m_view->SelectRow(Row("Beta"));
        QVERIFY(m_view->Action(CDorvexView::CmdToggleDisabled)->isEnabled());
        m_view->Action(CDorvexView::CmdToggleDisabled)->trigger();
        QCOMPARE(StoredDisabled("Beta"), 1);
        QCOMPARE(Image("Beta"), int(STATUS_DISABLED));
        QCOMPARE((QStringList{Cell("Beta", COLUMN_LAST_CHECKED), Cell("Beta", COLUMN_ELAPSED),
                              Cell("Beta", COLUMN_MESSAGE)}),
                 found);
        tagDVXARRAY entry;
        m_doc->MonitorList().GetByDescription("Beta", entry);
        // The document's entry is disabled too, not only the file and the row.
        QCOMPARE(entry.status, int(STATUS_DISABLED));

        // Unlocked, it waits for its next check, due at once.
        m_view->Action(CDorvexView::CmdToggleDisabled)->trigger();
        QCOMPARE(StoredDisabled("Beta"), 0);
        // Once unlocked the row starts over: no image, no time and no message until its next
        // check.
        QCOMPARE(Image("Beta"), int(CKRVMonitorModel::IMAGE_NONE));
        QCOMPARE(Cell("Beta", COLUMN_LAST_CHECKED), QString());
        QCOMPARE(Cell("Beta", COLUMN_MESSAGE), QString());
    }

    // "Disable for…" in the context menu locks the selected database with
    // an end; the round that reaches the end checks it again. A lock for
    // good stays; Unlock by hand ends any of them.
    void disableForLocksUntilItsEnd_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QDateTime>("until"); // invalid: for good
        // A fixed clock makes each end exact: 1 hour gives 16:20, 4 hours gives 19:20 and "until
        // tomorrow" gives 08:00 on the next day.
        const QDateTime now(QDate(2026, 12, 14), QTime(15, 20));
        // clang-format off
        QTest::newRow("1 hour")         << "disableHourAction"     << now.addSecs(3600);
        QTest::newRow("4 hours")        << "disable4HoursAction"   << now.addSecs(4 * 3600);
        QTest::newRow("until tomorrow") << "disableTomorrowAction" << QDateTime(QDate(2026, 12, 15), QTime(8, 0));
        QTest::newRow("for good")       << "disableForGoodAction"  << QDateTime();
        // clang-format on
    }
    void disableForLocksUntilItsEnd()
    {
        QFETCH(QString, choice);
        QFETCH(QDateTime, until);
        QDateTime now(QDate(2026, 12, 14), QTime(15, 20));
        Open();
        m_view->CheckTimer()->stop();
        // The scheduler reads now by reference, so assigning to now moves its time.
        m_doc->Scheduler().SetClock([&now] { return now; });
        m_view->SelectRow(Row("Beta"));

        QMenu *submenu = nullptr;
        connect(m_view.get(), &CDorvexView::contextMenuAboutToShow, this, [&](QMenu *menu) {
            const QList<QAction *> items = menu->actions();
            const auto toggle = std::find_if(items.cbegin(), items.cend(), [](QAction *item) {
                return item->objectName() == QLatin1String("contextToggleAction");
            });
            // Right after Lock/Unlock.
            if (toggle != items.cend() && toggle + 1 != items.cend())
                submenu = (*(toggle + 1))->menu();
            // Closed from inside the menu's loop, so emitting the signal returns.
            QTimer::singleShot(0, menu, &QMenu::close);
        });
        emit ShownView()->customContextMenuRequested(QPoint(5, 5));
        QVERIFY(submenu);
        QCOMPARE(submenu->title(), QStringLiteral("Disable &for…"));
        QVERIFY(submenu->isEnabled());
        QAction *chosen = submenu->findChild<QAction *>(choice);
        QVERIFY(chosen);
        QVERIFY(submenu->actions().contains(chosen));
        chosen->trigger();

        CKRVDvxFile stored;
        QCOMPARE(stored.Read(Path("Beta")), 0);
        QCOMPARE(stored.disabled, 1);
        // 0 stands for a lock without an end.
        QCOMPARE(stored.lockUntilUtcMs, until.isValid() ? until.toMSecsSinceEpoch() : 0);
        // The lock's start comes from the scheduler's clock, not from the wall clock.
        QCOMPARE(stored.lockedSinceUtcMs, now.toMSecsSinceEpoch());
        QCOMPARE(Image("Beta"), int(STATUS_DISABLED));
        const QString tipLine = QStringLiteral("Disabled until: ");
        QVERIFY2(until.isValid() ? Tip("Beta").contains(tipLine + until.toString("HH:mm dd/MM/yyyy"))
                                 : !Tip("Beta").contains(tipLine),
                 qPrintable(Tip("Beta")));

        // One second before the end, or 30 days on for a lock for good, a round still leaves it
        // locked.
        now = until.isValid() ? until.addSecs(-1) : now.addDays(30);
        m_view->OnCheckTimer();
        QCOMPARE(Image("Beta"), int(STATUS_DISABLED));
        if (until.isValid()) {
            // At the end itself the round unlocks and checks it: the end is included.
            now = until;
            m_view->OnCheckTimer();
            QTRY_COMPARE(Image("Beta"), int(STATUS_UP));
            QCOMPARE(StoredDisabled("Beta"), 0);
            return;
        }
        // A lock for good is ended by hand; this also clears the time it started.
        m_view->Action(CDorvexView::CmdToggleDisabled)->trigger();
        QCOMPARE(stored.Read(Path("Beta")), 0);
        QCOMPARE(stored.disabled, 0);
        QCOMPARE(stored.lockedSinceUtcMs, 0);
    }

    // Without a database selected there is nothing to lock.
    void disableForFollowsTheSelection()
    {
        Open();
        // The submenu is taken from the view, without opening the context menu.
        QMenu *submenu = m_view->DisableForMenu();
        m_view->SelectRow(0);
        QVERIFY(!submenu->isEnabled());
        // An item of the disabled submenu, triggered anyway, changes no file.
        submenu->actions().constFirst()->trigger();
        QCOMPARE(StoredDisabled("Alpha"), 0);
        QCOMPARE(StoredDisabled("Beta"), 0);
        m_view->SelectRow(Row("Alpha"));
        QVERIFY(submenu->isEnabled());
    }

    void toggleOfVanishedFileChangesNothing()
    {
        Open();
        m_view->SelectRow(Row("Beta"));
        // The file goes away after the row was loaded.
        QVERIFY(QFile::remove(Path("Beta")));
        WindowFixture::ModalAnswerer answerer;
        m_view->OnToggleDisabled();
        QCOMPARE(answerer.texts.size(), 1);
        // The box names the file that could not be toggled.
        QVERIFY(answerer.texts[0].contains("Beta.dvx"));
        // The row is left as it was.
        QCOMPARE(Image("Beta"), int(CKRVMonitorModel::IMAGE_NONE));
    }

    void deleteSelectsTheNextRow_data()
    {
        QTest::addColumn<QStringList>("deleted");
        QTest::addColumn<QString>("selected");
        // clang-format off
        QTest::newRow("middle") << QStringList{"Beta"}                            << "Delta";
        QTest::newRow("last")   << QStringList{"Gamma"}                           << "Delta";
        QTest::newRow("only")   << QStringList{"Gamma", "Delta", "Beta", "Alpha"} << "Add new";
        // clang-format on
    }
    void deleteSelectsTheNextRow()
    {
        QFETCH(QStringList, deleted);
        QFETCH(QString, selected);
        Open();
        for (const QString &description : deleted) {
            m_view->SelectRow(Row(description));
            // With askBeforeDelete at 1 the key deletes without a question.
            QTest::keyClick(ShownView(), Qt::Key_Delete);
            QVERIFY(!QFile::exists(Path(description)));
            QCOMPARE(Row(description), -1);
            QVERIFY(!m_doc->MonitorList().Contains(description));
        }
        QCOMPARE(m_view->SelectedDescription(), selected);
    }

    void deleteAsksFirst_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::addColumn<bool>("tick");
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<int>("askBeforeDelete");
        // clang-format off
        QTest::newRow("no")               << false << true  << false << 0;
        QTest::newRow("yes")              << true  << false << true  << 0;
        QTest::newRow("yes, never again") << true  << true  << true  << 1;
        // clang-format on
    }
    void deleteAsksFirst()
    {
        QFETCH(bool, yes);
        QFETCH(bool, tick);
        QFETCH(bool, deleted);
        QFETCH(int, askBeforeDelete);
        // 0 makes Delete ask first.
        CKRVSettings::WriteInt(CKRVSettings::askBeforeDelete, 0);
        Open();
        m_view->SelectRow(Row("Beta"));
        WindowFixture::ModalAnswerer answerer([&](QDialog *dialog) {
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Delete from monitor list"));
            QCOMPARE(dialog->findChild<QLabel *>("questionLabel")->text(),
                     QStringLiteral(
                         "Are you really sure you want to delete \"Beta\" (UP1) from the monitor list?"));
            dialog->findChild<QCheckBox *>("dontAskAgainCheckBox")->setChecked(tick);
            QTest::mouseClick(dialog->findChild<QPushButton *>(yes ? "yesButton" : "noButton"),
                              Qt::LeftButton);
        });
        m_view->Action(CDorvexView::CmdDelete)->trigger();
        QCOMPARE(answerer.dialogs, 1);
        QCOMPARE(QFile::exists(Path("Beta")), !deleted);
        QCOMPARE(Row("Beta") == -1, deleted);
        // 1 is stored only for "yes" with the box ticked; "no" with the tick leaves 0.
        QCOMPARE(CKRVSettings::ReadInt(CKRVSettings::askBeforeDelete), askBeforeDelete);
    }

    // A deleted or renamed database leaves the metrics: a scrape must not
    // go on reporting one that nobody checks any more.
    void metricsFollowTheList()
    {
        Open();
        QString error;
        // Port 0 lets the system pick a free port.
        QVERIFY2(m_doc->StartMetrics(QStringLiteral("127.0.0.1:0"), &error), qPrintable(error));
        m_view->CheckTimer()->stop();
        m_view->OnCheckTimer();
        const auto text = [this] { return QString::fromUtf8(m_doc->Metrics()->Text()); };
        QTRY_VERIFY(text().contains(QStringLiteral("dorvex_up{connect=\"UP1\",database=\"Beta\"} 1")));
        QTRY_VERIFY(text().contains(QStringLiteral("database=\"Alpha\"")));

        m_view->SelectRow(Row("Beta"));
        m_view->Action(CDorvexView::CmdDelete)->trigger();
        QCOMPARE(Row("Beta"), -1);
        RenameRow("Alpha", "Alpha2");
        QTRY_VERIFY2(!text().contains(QStringLiteral("Beta")) &&
                         !text().contains(QStringLiteral("\"Alpha\"")),
                     qPrintable(text()));
        // Alpha2, Delta and Gamma remain; the disabled Gamma is counted too.
        QVERIFY2(text().contains(QStringLiteral("dorvex_monitored_databases 3")), qPrintable(text()));
    }

    void renameInPlace_data()
    {
        QTest::addColumn<QString>("newName");
        QTest::addColumn<bool>("renamed");
        QTest::addColumn<QString>("message");
        // clang-format off
        QTest::newRow("new name")       << "Epsilon"   << true  << QString();
        // The same name is no rename and gives no message.
        QTest::newRow("same name")      << "Beta"      << false << QString();
        QTest::newRow("taken")          << "Alpha"     << false << "This description already exists";
        // The message names the rule the name broke; an emptied label is
        // dropped like Escape, without a message.
        QTest::newRow("path")           << "../Beta"   << false << "contains '/'";
        QTest::newRow("empty")          << ""          << false << QString();
        QTest::newRow("blanks")         << "  "        << false << "blank or a dot";
        QTest::newRow("colon")          << "old:Beta"  << false << "contains ':'";
        QTest::newRow("dvx ending")     << "Gamma.dvx" << false << "ends in \".dvx\"";
        QTest::newRow("trailing blank") << "Beta2 "    << false << "blank or a dot";
        // clang-format on
    }
    void renameInPlace()
    {
        QFETCH(QString, newName);
        QFETCH(bool, renamed);
        QFETCH(QString, message);
        Open();
        m_view->SelectRow(Row("Beta"));
        WindowFixture::ModalAnswerer answerer;
        // F2 opens the editor on the current label.
        QTest::keyClick(ShownView(), Qt::Key_F2);
        QLineEdit *editor = ShownView()->viewport()->findChild<QLineEdit *>();
        QVERIFY(editor);
        QCOMPARE(editor->text(), QStringLiteral("Beta"));
        editor->setText(newName);
        QTest::keyClick(editor, Qt::Key_Return);
        // The rename runs queued: a refusal is only known once its box came.
        if (!message.isEmpty()) {
            QTRY_COMPARE(answerer.dialogs, 1);
            // The editor opens again with what was typed, to be mended.
            QLineEdit *again = nullptr;
            QTRY_VERIFY((again = VisibleEditor()) != nullptr);
            QCOMPARE(again->text(), newName);
            QTest::keyClick(again, Qt::Key_Escape);
        }
        // A short wait, so that a queued rename that must not happen would have shown by now.
        QTest::qWait(50);

        const QString now = renamed ? newName : QStringLiteral("Beta");
        QTRY_VERIFY(Row(now) > 0);
        QCOMPARE(QFile::exists(Path("Beta")), !renamed);
        QVERIFY(QFile::exists(Path(now)));
        QVERIFY(QFile::exists(Path("Alpha")));
        QVERIFY(m_doc->MonitorList().Contains(now));
        if (renamed)
            QCOMPARE(Row("Beta"), -1);
        if (message.isEmpty())
            QVERIFY(answerer.texts.isEmpty());
        else
            QVERIFY2(answerer.texts.size() == 1 && answerer.texts[0].contains(message),
                     qPrintable(answerer.texts.join('|')));
        // Still four files: nothing copied or left over.
        QCOMPARE(QDir(m_folder).entryList({"*.dvx"}, QDir::Files).size(), 4);
    }

    void rowsStayBoundToOddlyNamedFiles()
    {
        // "Beta.dvx.dvx" lists as "Beta.dvx", next to the real Beta.dvx; a
        // path rebuilt from "Beta.dvx" would be Beta.dvx.dvx's neighbour.
        ProbeFixture::Store(m_folder, Record("Beta.dvx", "BADPW"));
        ProbeFixture::Store(m_folder, Record("prod:db", "UP1"));
        CKRVSettings::WriteInt(CKRVSettings::lockOnInvalidPw, 1);
        const QString odd = m_folder + "/Beta.dvx.dvx";

        Open();
        QVERIFY(Row("Beta.dvx") > 0);
        QVERIFY(Row("prod:db") > 0);
        // The path is the file the row was read from, not one rebuilt from its label.
        QCOMPARE(m_doc->MonitorList().PathOf("Beta.dvx"), odd);

        // The check finds a wrong password: the automatic lock goes to the
        // row's own file; the host of prod:db goes to its own file.
        m_view->CheckTimer()->stop();
        m_view->OnCheckTimer();
        QTRY_COMPARE(Image("Beta.dvx"), int(STATUS_DISABLED));
        QTRY_COMPARE(Image("prod:db"), int(STATUS_UP));
        QTRY_COMPARE(Image("Beta"), int(STATUS_UP));
        // Beta.dvx's bytes are kept, to show later that deleting the odd row left them untouched.
        QFile beta(Path("Beta"));
        QVERIFY(beta.open(QIODevice::ReadOnly));
        const QByteArray betaBytes = beta.readAll();
        beta.close();
        CKRVDvxFile record;
        QCOMPARE(record.Read(odd), 0);
        QCOMPARE(record.disabled, 1);
        QCOMPARE(record.Read(m_folder + "/prod:db.dvx"), 0);
        // The host found by the check went to prod:db's own file.
        QCOMPARE(record.serverName, QStringLiteral("simhost"));

        // Unlock by hand, then delete: only the row's own file goes.
        m_view->SelectRow(Row("Beta.dvx"));
        m_view->Action(CDorvexView::CmdToggleDisabled)->trigger();
        QCOMPARE(record.Read(odd), 0);
        QCOMPARE(record.disabled, 0);
        // askBeforeDelete at 1 from init, so no question comes.
        m_view->Action(CDorvexView::CmdDelete)->trigger();
        QVERIFY(!QFile::exists(odd));
        QCOMPARE(Row("Beta.dvx"), -1);
        QVERIFY(beta.open(QIODevice::ReadOnly));
        QCOMPARE(beta.readAll(), betaBytes);
        QVERIFY(Row("Beta") > 0);

        // Renamed to a usable name, the row follows its file.
        RenameRow("prod:db", "prod");
        QTRY_VERIFY(Row("prod") > 0);
        QVERIFY(!QFile::exists(m_folder + "/prod:db.dvx"));
        QCOMPARE(m_doc->MonitorList().PathOf("prod"), Path("prod"));
        m_view->SelectRow(Row("prod"));
        m_view->Action(CDorvexView::CmdToggleDisabled)->trigger();
        QCOMPARE(StoredDisabled("prod"), 1);
    }

    void fileErrorsShowOnceInOneBox()
    {
        Open();
        CKRVScheduler &scheduler = m_doc->Scheduler();
        // Each of two messages arrives three times.
        for (int i = 0; i < 3; ++i) {
            emit scheduler.fileError(QStringLiteral("Cannot open /x/Alpha.dvx: denied"));
            emit scheduler.fileError(QStringLiteral("Cannot open /x/Beta.dvx: denied"));
        }
        auto *box = m_view->findChild<QMessageBox *>("fileErrorBox");
        QVERIFY(box);
        QTRY_VERIFY(box->isVisible());
        // One box, each message once, separated by a blank line.
        QCOMPARE(m_view->findChildren<QMessageBox *>().size(), 1);
        QCOMPARE(box->text(),
                 QStringLiteral("Cannot open /x/Alpha.dvx: denied\n\nCannot open /x/Beta.dvx: denied"));
        box->done(QMessageBox::Ok);
        // The same failure again is no news; another one is.
        emit scheduler.fileError(QStringLiteral("Cannot open /x/Beta.dvx: denied"));
        QTRY_COMPARE(m_view->findChildren<QMessageBox *>().size(), 0);
        // A new message gets a new box holding only itself.
        emit scheduler.fileError(QStringLiteral("Cannot open /x/Delta.dvx: denied"));
        box = m_view->findChild<QMessageBox *>("fileErrorBox");
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("Cannot open /x/Delta.dvx: denied"));
        box->done(QMessageBox::Ok);
    }

    void unreadableFilesAreNamedInTheLog()
    {
        QFile junk(m_folder + "/Junk.dvx");
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not a record");
        junk.close();
        QStringList logged;
        QObject context;
        connect(&CKRVLogger::Instance(), &CKRVLogger::lineLogged, &context,
                [&logged](const QDateTime &, const QString &text, int) { logged << text; });
        Open();
        // An add-only load and a full load together log the unreadable file once.
        m_view->LoadFolder(true);
        m_view->LoadFolder(false);
        // Delivers any log lines still queued before they are counted.
        QCoreApplication::processEvents();
        QCOMPARE(logged.filter("Junk.dvx").size(), 1);
        QVERIFY2(logged.filter("Junk.dvx").constFirst().startsWith("Not listed: "),
                 qPrintable(logged.join('|')));
    }

    void renameKeepsADamagedFileAsItIs()
    {
        Open();
        m_view->CheckTimer()->stop();
        WindowFixture::ModalAnswerer answerer;
        // Damaged after the list was loaded: the rename must not write an
        // empty record over what is left of it.
        const QByteArray damaged("KRV*dorvex*1*0*21\n\x05\x00\x00", 21);
        QFile file(Path("Beta"));
        // Overwrites Beta's file after the list was loaded.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(damaged);
        file.close();
        RenameRow("Beta", "Zeta");
        QTRY_VERIFY(Row("Zeta") > 0);
        QFile moved(Path("Zeta"));
        QVERIFY(moved.open(QIODevice::ReadOnly));
        // The moved file is byte for byte what was written.
        QCOMPARE(moved.readAll(), damaged);
    }

    void escapeKeepsTheName()
    {
        Open();
        m_view->SelectRow(Row("Beta"));
        m_view->OnRename();
        QLineEdit *editor = ShownView()->viewport()->findChild<QLineEdit *>();
        QVERIFY(editor);
        editor->setText("Other");
        QTest::keyClick(editor, Qt::Key_Escape);
        // A queued rename would have run within this wait.
        QTest::qWait(20);
        QVERIFY(Row("Beta") > 0);
        QVERIFY(QFile::exists(Path("Beta")));
        QVERIFY(!QFile::exists(Path("Other")));
    }

    void commandsFollowTheSelection()
    {
        Open();
        // Commands that need a database selected.
        const CDorvexView::Command databaseCommands[] = {
            CDorvexView::CmdDelete,         CDorvexView::CmdRename, CDorvexView::CmdProperties,
            CDorvexView::CmdToggleDisabled, CDorvexView::CmdCopy,   CDorvexView::CmdCopyDatabase};
        // -1 is no selection and 0 is "Add new"; neither has a database.
        for (int row : {-1, 0}) {
            if (row == -1)
                ShownView()->selectionModel()->clearSelection();
            else
                m_view->SelectRow(row);
            for (auto command : databaseCommands)
                QVERIFY2(!m_view->Action(command)->isEnabled(),
                         qPrintable(m_view->Action(command)->objectName()));
            QVERIFY(m_view->Action(CDorvexView::CmdAdd)->isEnabled());
            // Paste stays disabled until something has been copied.
            QVERIFY(!m_view->Action(CDorvexView::CmdPaste)->isEnabled());
        }
        // A disabled command is not carried out, whichever way it comes.
        QTest::keyClick(ShownView(), Qt::Key_Delete);
        m_view->OnToggleDisabled();
        m_view->OnCopy();
        QCOMPARE(Model()->RowCount(), 5);
        QCOMPARE(StoredDisabled("Alpha"), 0);
        QVERIFY(!m_view->Action(CDorvexView::CmdPaste)->isEnabled());

        m_view->SelectRow(Row("Alpha"));
        for (auto command : databaseCommands)
            QVERIFY(m_view->Action(command)->isEnabled());
        // Copying a database enables Paste.
        m_view->Action(CDorvexView::CmdCopy)->trigger();
        QVERIFY(m_view->Action(CDorvexView::CmdPaste)->isEnabled());
    }

    void contextMenuNamesTheToggle_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("text");
        // clang-format off
        QTest::newRow("enabled")  << "Alpha"   << "Disable monitoring";
        QTest::newRow("disabled") << "Gamma"   << "Enable monitoring";
        QTest::newRow("none")     << QString() << "&Enable checking";
        // clang-format on
    }
    void contextMenuNamesTheToggle()
    {
        QFETCH(QString, selected);
        QFETCH(QString, text);
        Open();
        if (selected.isEmpty())
            ShownView()->selectionModel()->clearSelection();
        else
            m_view->SelectRow(Row(selected));
        QString shown;
        QString tip;
        bool enabled = false;
        connect(m_view.get(), &CDorvexView::contextMenuAboutToShow, this, [&](QMenu *menu) {
            QAction *toggle = menu->findChild<QAction *>("contextToggleAction");
            shown = toggle->text();
            enabled = toggle->isEnabled();
            tip = toggle->statusTip();
            QTimer::singleShot(0, menu, &QMenu::close);
        });
        emit ShownView()->customContextMenuRequested(QPoint(5, 5));
        QCOMPARE(shown, text);
        QCOMPARE(enabled, !selected.isEmpty());
        QCOMPARE(tip, QStringLiteral("Enable or disable the checking of the database."));
    }

    void sortingKeepsAddNewFirst()
    {
        // Stored before Open, so the view comes up in details.
        CKRVSettings::WriteInt(CKRVSettings::posViewMode, CDorvexView::ModeDetails);
        Open();
        auto *tree = m_view->findChild<QTreeView *>("monitorDetailsView");
        QVERIFY(tree->isVisible());
        for (Qt::SortOrder order : {Qt::DescendingOrder, Qt::AscendingOrder}) {
            // "Add new" stays on top in both orders; the second row is the first or last database
            // by name.
            tree->sortByColumn(0, order);
            QCOMPARE(tree->model()->index(0, 0).data().toString(), QStringLiteral("Add new"));
            const QString second = tree->model()->index(1, 0).data().toString();
            QCOMPARE(second, order == Qt::AscendingOrder ? QStringLiteral("Alpha") : QStringLiteral("Gamma"));
        }
        // Selection and commands work on the database, not the shown position.
        m_view->SelectRow(Row("Gamma"));
        QCOMPARE(m_view->SelectedDescription(), QStringLiteral("Gamma"));
    }

    // The layout dialog may move or hide the sorted column: the sort stays on
    // the same column, not on the same place.
    void sortFollowsItsColumn()
    {
        CKRVSettings::WriteInt(CKRVSettings::posViewMode, CDorvexView::ModeDetails);
        Open();
        auto *tree = m_view->findChild<QTreeView *>("monitorDetailsView");
        // The database column in shown order, leaving out row 0, "Add new".
        const auto databaseOrder = [&] {
            const int column = m_doc->ColumnManager().GetColumnPosition(COLUMN_DATABASE);
            QStringList shown;
            for (int row = 1; row < tree->model()->rowCount(); ++row)
                shown << tree->model()->index(row, column).data().toString();
            return shown;
        };
        tree->sortByColumn(m_doc->ColumnManager().GetColumnPosition(COLUMN_DATABASE), Qt::DescendingOrder);
        // Descending: UP1 for Beta and Gamma, then LOCKED, then DOWN1.
        const QStringList sorted{"UP1", "UP1", "LOCKED", "DOWN1"};
        QCOMPARE(databaseOrder(), sorted);

        // Hide the user name column: the database column moves one place on.
        CKRVColumnManager all(true);
        CKRVColumnManager::tagCOLUMN_INFO user;
        all.GetColumnInfo(COLUMN_USERNAME, user);
        user.visible = 0;
        all.SetColumnInfo(COLUMN_USERNAME, user);
        all.Save();
        m_doc->ColumnManager().Load(false);
        m_view->RebuildColumns();
        m_view->RefreshAllRows();
        // The sort indicator moved with the column to its new position.
        QCOMPARE(tree->header()->sortIndicatorSection(),
                 m_doc->ColumnManager().GetColumnPosition(COLUMN_DATABASE));
        QCOMPARE(tree->header()->sortIndicatorOrder(), Qt::DescendingOrder);
        QCOMPARE(databaseOrder(), sorted);
        QCOMPARE(tree->model()->index(0, 0).data().toString(), QStringLiteral("Add new"));
    }

    // Rows never checked keep the image's room, so that their names line up
    // with the others in every layout.
    void uncheckedRowsKeepTheIconSpace()
    {
        Open();
        const QVariant image = Model()->index(Row("Alpha"), 0).data(Qt::DecorationRole);
        QCOMPARE(Image("Alpha"), int(CKRVMonitorModel::IMAGE_NONE));
        const QIcon icon = qvariant_cast<QIcon>(image);
        QVERIFY(!icon.isNull());
        // A row never checked still has an icon, fully transparent, so its label starts where the
        // others do.
        const QImage pixels = icon.pixmap(QSize(32, 32)).toImage();
        QCOMPARE(pixels.size(), QSize(32, 32));
        for (int y = 0; y < pixels.height(); ++y)
            for (int x = 0; x < pixels.width(); ++x)
                QCOMPARE(qAlpha(pixels.pixel(x, y)), 0);
        // Other columns carry no image at all.
        QVERIFY(!Model()->index(Row("Alpha"), 1).data(Qt::DecorationRole).isValid());
    }

    // The first click of a double click on the selected row arms the list's
    // delayed rename; the sheet the double click opens must not leave a
    // rename editor behind.
    void doubleClickOnSelectedRowOpensNoEditor()
    {
        Open();
        m_view->SelectRow(Row("Beta"));
        QAbstractItemView *view = ShownView();
        const QPoint beta = view->visualRect(view->model()->index(Row("Beta"), 0)).center();
        bool sheetShown = false;
        // Keep the sheet open past the delayed rename's moment, as a user
        // reading it would.
        QTimer closer;
        // Waits for the sheet, then keeps it open past the double-click interval plus 300 ms, so
        // any delayed rename would be due while it is open.
        connect(&closer, &QTimer::timeout, this, [&] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            sheetShown = true;
            QTimer::singleShot(QApplication::doubleClickInterval() + 300, dialog, &QDialog::reject);
            closer.stop();
        });
        // Started before the clicks, since the double click opens the sheet in a modal loop.
        closer.start(10);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, beta);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, beta);
        QTRY_VERIFY(sheetShown);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        // Waits past the interval, so an editor armed by the first click would have opened by now.
        QTest::qWait(QApplication::doubleClickInterval() + 100);
        QVERIFY(!view->viewport()->findChild<QLineEdit *>());
    }

    void layoutIsKept_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("checked");
        QTest::addColumn<QString>("shown");
        // clang-format off
        QTest::newRow("list")           << int(CDorvexView::ModeList) << "listAction" << "monitorIconView";
        // 7 is no layout: details are shown and no layout action is checked, though GetViewMode
        // still returns 7.
        QTest::newRow("no such layout") << 7                          << QString()    << "monitorDetailsView";
        // clang-format on
    }
    void layoutIsKept()
    {
        QFETCH(int, stored);
        QFETCH(QString, checked);
        QFETCH(QString, shown);
        CKRVSettings::WriteInt(CKRVSettings::posViewMode, stored);
        Open();
        QCOMPARE(m_view->GetViewMode(), stored);
        QStringList marked;
        for (auto c : {CDorvexView::CmdLargeIcons, CDorvexView::CmdSmallIcons, CDorvexView::CmdList,
                       CDorvexView::CmdDetails}) {
            if (m_view->Action(c)->isChecked())
                marked << m_view->Action(c)->objectName();
        }
        QCOMPARE(marked, checked.isEmpty() ? QStringList() : QStringList{checked});
        QVERIFY(m_view->findChild<QWidget *>(shown)->isVisible());
        if (stored == CDorvexView::ModeList)
            QCOMPARE(m_view->findChild<QListView *>("monitorIconView")->flow(), QListView::TopToBottom);
        m_view->Action(CDorvexView::CmdDetails)->trigger();
        QVERIFY(m_view->findChild<QTreeView *>("monitorDetailsView")->isVisible());
        // Destroying the view stores the layout last shown.
        m_view.reset();
        QCOMPARE(CKRVSettings::ReadInt(CKRVSettings::posViewMode), int(CDorvexView::ModeDetails));
    }

    void columnWidthsStoredOnlyWhenBuilt()
    {
        Open();
        QHeaderView *header = m_view->findChild<QTreeView *>("monitorDetailsView")->header();
        const int column = m_doc->ColumnManager().GetColumnPosition(COLUMN_DATABASE);
        // A width the user sets is stored at once.
        header->resizeSection(column, 150);
        CKRVColumnManager stored;
        CKRVColumnManager::tagCOLUMN_INFO info;
        stored.GetColumnInfo(COLUMN_DATABASE, info);
        QCOMPARE(info.length, 150);
        // Wider than the layout dialog accepts: stored at its limit.
        header->resizeSection(column, 1500);
        CKRVColumnManager().GetColumnInfo(COLUMN_DATABASE, info);
        QCOMPARE(info.length, CKRVColumnManager::kMaxLength);
        header->resizeSection(column, 150);

        // Rebuilding sets the widths from the manager without storing them.
        CKRVColumnManager::tagCOLUMN_INFO changed;
        // Changed only in the document's manager in memory; the header follows it on rebuild, but
        // the stored width stays 150.
        m_doc->ColumnManager().GetColumnInfo(COLUMN_DATABASE, changed);
        changed.length = 90;
        m_doc->ColumnManager().SetColumnInfo(COLUMN_DATABASE, changed);
        m_view->RebuildColumns();
        QCOMPARE(header->sectionSize(column), 90);
        CKRVColumnManager reread;
        reread.GetColumnInfo(COLUMN_DATABASE, info);
        QCOMPARE(info.length, 150);
    }

    void addOnlyLoadKeepsRows()
    {
        Open();
        m_view->CheckTimer()->stop();
        m_view->OnCheckTimer();
        QTRY_COMPARE(Image("Beta"), int(STATUS_UP));
        ProbeFixture::Store(m_folder, Record("Aardvark", "UP1"));
        // The add-only load appends the new record at the end and keeps the rows' statuses.
        m_view->LoadFolder(true);
        QCOMPARE(Model()->RowCount(), 6);
        QCOMPARE(Model()->Label(5), QStringLiteral("Aardvark"));
        QCOMPARE(Image("Beta"), int(STATUS_UP));
        // The full load sorts again, bringing Aardvark to row 1, and starts every row over without
        // a status.
        m_view->LoadFolder(false);
        QCOMPARE(Model()->Label(1), QStringLiteral("Aardvark"));
        QCOMPARE(Image("Beta"), int(CKRVMonitorModel::IMAGE_NONE));
    }

    void loadRefreshRereadsOneEntry()
    {
        Open();
        CKRVDvxFile record;
        // The record is changed on disk after loading; LoadRefresh rereads that one entry.
        QCOMPARE(record.Read(Path("Beta")), 0);
        record.dbName = QStringLiteral("CHANGED");
        record.interval = 9;
        QCOMPARE(record.Write(Path("Beta")), 0);
        QVERIFY(m_view->LoadRefresh("Beta"));
        QCOMPARE(Cell("Beta", COLUMN_DATABASE), QStringLiteral("CHANGED"));
        QCOMPARE(Cell("Beta", COLUMN_INTERVAL), QStringLiteral("9"));
    }
};

DORVEX_TEST_GUI_MAIN(TestMonitorView)
#include "test_monitorview.moc"
