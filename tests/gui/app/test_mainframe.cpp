// The main window: logging to pane and file with one box per file failure,
// the window's place and layout between runs, alerts on changes of state and
// the figures in the status bar and title, opening a dropped document, the
// about box and minimising without a system tray.

#include "core/document/CDorvexDoc.h"
#include "core/monitor/CKRVAlertPolicy.h"
#include "core/monitor/CKRVScheduler.h"
#include "core/storage/CKRVLogger.h"
#include "gui/app/CKRVAlertPopup.h"
#include "gui/app/CMainFrame.h"
#include "gui/view/CDorvexView.h"
#include "gui/view/CKRVLogModel.h"
#include "gui/view/CKRVMonitorModel.h"
#include "gui/view/CKRVSchemaBar.h"
#include "support/WindowFixture.h"

#include <QAction>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QToolBar>

#include <memory>

using ProbeFixture::Record;

// Every test starts from a fresh folder holding only Alpha, which checks database A. cleanup
// destroys the frame and document and puts back the shared scenario. The check timer is stopped in
// Open, so checks run only when a test starts them.
class TestMainFrame : public QObject {
    Q_OBJECT

    QString m_folder;
    QString m_scenario; // the one in force unless a test says otherwise
    std::unique_ptr<CDorvexDoc> m_doc;
    // The frame is built on m_doc's pointer, so it is always reset before the document, both in
    // Open and in cleanup.
    std::unique_ptr<CMainFrame> m_frame;

    // Resetting the frame first destroys the old window while its document still exists.
    // RestoreWindowPosition runs before show, so the first exposed geometry is the restored one.
    void Open()
    {
        m_frame.reset();
        m_doc = std::make_unique<CDorvexDoc>();
        m_frame = std::make_unique<CMainFrame>(m_doc.get());
        m_frame->View()->OnInitialUpdate();
        m_frame->View()->CheckTimer()->stop();
        m_frame->RestoreWindowPosition();
        m_frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_frame.get()));
    }
    // Collects only the message text of each pane row, without its stamp, in row order.
    QStringList PaneLines() const
    {
        QStringList lines;
        for (int row = 0; row < m_frame->LogPane()->LineCount(); ++row)
            lines << m_frame->LogPane()->Model()->Message(row);
        return lines;
    }
    QString LogFolder() const { return DorvexTest::Home().path() + QStringLiteral("/logs"); }

private slots:
    // A run that sets DORVEX_OCI_LIBRARY itself keeps that setting, so the same tests can run
    // without a usable client. In the shared scenario, A fails with 12541 and B answers after a
    // delay of 5.
    void initTestCase()
    {
        // Run once more with a client that is not there (see CMakeLists).
        if (qEnvironmentVariableIsEmpty("DORVEX_OCI_LIBRARY"))
            ProbeFixture::UseSimulator();
        m_scenario =
            ProbeFixture::UseScenario(QStringLiteral("[A]\nerror = 12541\ntext = ORA-12541: TNS:no listener\n"
                                                     "[B]\ndelay = 5\n"));
    }

    void init()
    {
        m_folder = WindowFixture::FreshFolder();
        ProbeFixture::Store(m_folder, Record("Alpha", "A"));
    }
    // Restored because some tests install other scenarios through UseScenario.
    void cleanup()
    {
        m_frame.reset();
        m_doc.reset();
        ProbeFixture::SwitchScenario(m_scenario);
    }

    // The log folder must exist before the first line is written, or the file part fails. The file
    // line is stamp, ": ", message and CRLF. Its first 19 characters must equal the stamp shown in
    // the pane.
    void linesReachPaneAndFile()
    {
        DorvexTest::MakeFolder(QStringLiteral("logs"));
        CKRVSettings::WriteInt(CKRVSettings::logToFile, 1);
        CKRVSettings::WriteText(CKRVSettings::fileName, LogFolder() + "/dorvex.log");
        Open();
        CMainFrame::LogMessage(QStringLiteral("[Alpha] Database A reports ORA-12541: TNS:no listener!"),
                               LOG_ERROR);
        QCOMPARE(PaneLines(), QStringList{"[Alpha] Database A reports ORA-12541: TNS:no listener!"});
        QFile file(LogFolder() + "/dorvex.log");
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.endsWith(": [Alpha] Database A reports ORA-12541: TNS:no listener!\r\n"));
        QCOMPARE(text.left(19), m_frame->LogPane()->Model()->Stamp(0).toUtf8());
    }

    // ModalAnswerer closes each box and records its text. Three lines written to a missing folder
    // raise one box between them, yet all three reach the pane.
    void oneBoxPerFileFailure()
    {
        CKRVSettings::WriteInt(CKRVSettings::logToFile, 1);
        const QString missing = DorvexTest::Home().path() + "/no-such-folder/dorvex.log";
        CKRVSettings::WriteText(CKRVSettings::fileName, missing);
        Open();
        WindowFixture::ModalAnswerer answerer;
        for (int i = 0; i < 3; ++i)
            CMainFrame::LogMessage(QStringLiteral("line %1").arg(i), LOG_INFO);
        QTRY_COMPARE(answerer.texts.size(), 1);
        QVERIFY(answerer.texts[0].contains("no-such-folder"));
        QCOMPARE(PaneLines().size(), 3);

        // Another failure gets its box; the same one again only after a line
        // has reached the file.
        const QString other = DorvexTest::Home().path() + "/other-missing/dorvex.log";
        CKRVSettings::WriteText(CKRVSettings::fileName, other);
        CMainFrame::LogMessage(QStringLiteral("line 3"), LOG_INFO);
        QTRY_COMPARE(answerer.texts.size(), 2);
        DorvexTest::MakeFolder(QStringLiteral("logs"));
        CKRVSettings::WriteText(CKRVSettings::fileName, LogFolder() + "/dorvex.log");
        CMainFrame::LogMessage(QStringLiteral("line 4"), LOG_INFO);
        CKRVSettings::WriteText(CKRVSettings::fileName, other);
        CMainFrame::LogMessage(QStringLiteral("line 5"), LOG_INFO);
        QTRY_COMPARE(answerer.texts.size(), 3);
        QTest::qWait(50);
        QCOMPARE(answerer.texts.size(), 3);
        QCOMPARE(PaneLines().size(), 6);
    }

    // The normal place is stored as left,top,right,bottom: 60+640 gives 700 and 70+420 gives 490.
    // It is stored even though the window closes while maximised, and the maximised state is
    // stored beside it.
    void windowComesBackWhereItWas()
    {
        Open();
        const QRect normal(QPoint(60, 70), QSize(640, 420));
        m_frame->setGeometry(normal);
        QTRY_COMPARE(m_frame->geometry(), normal);
        m_frame->showMaximized();
        QTRY_VERIFY(m_frame->isMaximized());
        m_frame->close();
        QCOMPARE(CKRVSettings::ReadText(CKRVSettings::appPosition), QStringLiteral("60,70,700,490"));

        // Back maximised, and un-maximising returns to the stored place.
        Open();
        QTRY_VERIFY(m_frame->isMaximized());
        QCOMPARE(m_frame->normalGeometry(), normal);
        m_frame->showNormal();
        QTRY_COMPARE(m_frame->geometry(), normal);
        m_frame->close();
        // Closing after showNormal records the window as not maximised, so the third Open restores
        // the plain rectangle.
        QCOMPARE(CKRVSettings::ReadInt(CKRVSettings::appMaximized), 0);

        Open();
        QVERIFY(!m_frame->isMaximized());
        QCOMPARE(m_frame->geometry(), normal);
    }

    // Stored at 9000,9000, the window would lie outside any screen, so the restored place is
    // dropped and the frame must fit the primary screen's available area.
    void placeOffTheScreensIsNotUsed()
    {
        CKRVSettings::WriteText(CKRVSettings::appPosition, QStringLiteral("9000,9000,9600,9400"));
        Open();
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY2(screen.contains(m_frame->geometry()), qPrintable(QStringLiteral("%1,%2 %3x%4 in %5x%6")
                                                                      .arg(m_frame->x())
                                                                      .arg(m_frame->y())
                                                                      .arg(m_frame->width())
                                                                      .arg(m_frame->height())
                                                                      .arg(screen.width())
                                                                      .arg(screen.height())));
    }

    // The log pane and toolbar are hidden through their actions and must stay hidden, with the Log
    // action unchecked, after the frame is rebuilt.
    void barsLayoutIsKept()
    {
        Open();
        QVERIFY(m_frame->LogPane()->isVisible());
        m_frame->Action(CMainFrame::CmdLog)->trigger();
        m_frame->Action(CMainFrame::CmdToolbar)->trigger();
        QVERIFY(!m_frame->LogPane()->isVisible());
        // Lines logged while the pane is hidden are there when it comes back.
        CMainFrame::LogMessage(QStringLiteral("while hidden"), LOG_INFO);
        m_frame->close();

        Open();
        QVERIFY(!m_frame->LogPane()->isVisible());
        QVERIFY(!m_frame->findChild<QToolBar *>("mainToolBar")->isVisible());
        QVERIFY(!m_frame->Action(CMainFrame::CmdLog)->isChecked());
        CMainFrame::LogMessage(QStringLiteral("while hidden"), LOG_INFO);
        m_frame->Action(CMainFrame::CmdLog)->trigger();
        QVERIFY(m_frame->LogPane()->isVisible());
        // The new frame's pane starts empty, so only the line logged after the second Open is
        // listed, not the one logged before closing.
        QCOMPARE(PaneLines(), QStringList{"while hidden"});
    }

    // Rounds of checks of Alpha (A) and Beta (B) through "Check all now":
    // per round each database's outcome (U up, D no listener, W up with a
    // warning), the alerts it raised (each a flash of the window), and what
    // the status bar then reads. The pop-up, when on, lists each database
    // that changed with its last change, updated in place.
    void alertsFollowChangesOfState_data()
    {
        // Each digit of alerts is that round's number of new alerts. In "02011", both databases go
        // down in round 2 (two alerts), then Alpha comes back in round 4 and Beta in round 5. With
        // confirmFailures 1, the first D only reads "unconfirmed", and a second D in a row
        // confirms it.
        QTest::addColumn<int>("confirmFailures");
        QTest::addColumn<bool>("popup");
        QTest::addColumn<QStringList>("rounds");
        QTest::addColumn<QString>("alerts");
        QTest::addColumn<QStringList>("counts");
        QTest::addColumn<QStringList>("popupRows");
        const QString up2 = QStringLiteral("2 up");
        const QString oneDown = QStringLiteral("1 down \u00b7 1 up");
        const QString twoDown = QStringLiteral("2 down");
        // clang-format off
        QTest::newRow("up, down, still down, up")  << 0 << true  << QStringList{"UU", "DU", "DU", "UU"}       << "0101"  << QStringList{up2, oneDown, oneDown, up2}               << QStringList{"Alpha|Up again"};
        QTest::newRow("a blip never confirms")     << 1 << true  << QStringList{"UU", "DU", "UU"}             << "000"   << QStringList{up2, "1 unconfirmed \u00b7 1 up", up2}      << QStringList();
        QTest::newRow("confirmed at the second")   << 1 << true  << QStringList{"UU", "DU", "DU", "DU", "UU"} << "00101" << QStringList{up2, "1 unconfirmed \u00b7 1 up", oneDown, oneDown, up2} << QStringList{"Alpha|Up again"};
        QTest::newRow("two databases at once")     << 0 << true  << QStringList{"UU", "DD", "DD", "UD", "UU"} << "02011" << QStringList{up2, twoDown, twoDown, oneDown, up2} << QStringList{"Alpha|Up again", "Beta|Up again"};
        QTest::newRow("a warning is up, no alert") << 0 << true  << QStringList{"UU", "WU", "UU"}             << "000"   << QStringList{up2, up2, up2}                         << QStringList();
        QTest::newRow("pop-up off: flash only")    << 0 << false << QStringList{"UU", "DU", "UU"}             << "011"   << QStringList{up2, oneDown, up2}                     << QStringList();
        // clang-format on
    }
    // The rounds are played through scenario files, which only the simulator reads.
    void alertsFollowChangesOfState()
    {
        if (qgetenv("DORVEX_OCI_LIBRARY") != DORVEX_OCISIM_PATH)
            QSKIP("needs the client simulator");
        QFETCH(int, confirmFailures);
        QFETCH(bool, popup);
        QFETCH(QStringList, rounds);
        QFETCH(QString, alerts);
        QFETCH(QStringList, counts);
        QFETCH(QStringList, popupRows);
        CKRVSettings::WriteInt(CKRVSettings::confirmFailures, confirmFailures);
        CKRVSettings::WriteInt(CKRVSettings::showPopup, popup ? 1 : 0);
        ProbeFixture::Store(m_folder, Record("Beta", "B"));
        Open();
        auto *label = m_frame->findChild<QLabel *>(QStringLiteral("countsLabel"));
        QVERIFY(label);
        // Each round checks two databases, so round index r waits for 2*(r+1) results in total. At
        // index 2, that is 6.
        QSignalSpy results(&m_doc->Scheduler(), &CKRVScheduler::resultHandled);
        QPointer<CKRVAlertPopup> shown;
        int alerted = 0;
        for (qsizetype round = 0; round < rounds.size(); ++round) {
            QString scenario;
            // A round such as "DU" yields an [A] section with error 12541 and an empty [B]
            // section. W adds warning 28002, and U adds nothing.
            for (int db = 0; db < 2; ++db) {
                scenario += QStringLiteral("[%1]\n").arg(QLatin1Char(db == 0 ? 'A' : 'B'));
                const QChar outcome = rounds[round].at(db);
                if (outcome == QLatin1Char('D'))
                    scenario += QStringLiteral("error = 12541\ntext = ORA-12541: TNS:no listener\n");
                else if (outcome == QLatin1Char('W'))
                    scenario += QStringLiteral("warning = 28002\n");
            }
            ProbeFixture::UseScenario(scenario);
            m_frame->View()->Action(CDorvexView::CmdCheckAll)->trigger();
            QTRY_COMPARE_WITH_TIMEOUT(results.size(), int(2 * (round + 1)), 20000);
            // AlertCount is cumulative, so the expected value is the running sum of the digits so
            // far.
            alerted += alerts.at(round).digitValue();
            const QByteArray where = "round " + QByteArray::number(round + 1);
            QTRY_COMPARE_WITH_TIMEOUT(m_frame->AlertCount(), alerted, 5000);
            QTRY_COMPARE(label->text(), counts.at(round));
            // With no trouble reported, the title holds exactly the status bar figures.
            QVERIFY2(m_frame->windowTitle() == counts.at(round), where.constData());
            // Open while it has news: the same window throughout, never modal.
            if (CKRVAlertPopup *now = m_frame->AlertPopup()) {
                QVERIFY(popup);
                QVERIFY2(!shown || shown == now, where.constData());
                QVERIFY(now->isVisible());
                QVERIFY(!now->isModal());
                shown = now;
            }
        }
        // The 100 ms wait lets a late alert arrive before the final count is compared.
        QTest::qWait(100);
        QCOMPARE(m_frame->AlertCount(), alerted);
        QStringList rows;
        if (m_frame->AlertPopup()) {
            for (const QString &row : m_frame->AlertPopup()->Rows())
                rows << row.section(QLatin1Char('|'), 0, 1);
        }
        QCOMPARE(rows, popupRows);
    }

    // The pop-up names each database with its error, and a database down
    // again while it is listed replaces its row; closing it forgets them.
    void popupListsChangesInPlace()
    {
        // Alpha's recovery replaces its Down row and moves it below Beta, so the rows are Beta
        // then Alpha. After the pop-up closes, the next alert opens one that lists Beta only.
        CKRVSettings::WriteInt(CKRVSettings::showPopup, 1);
        Open();
        m_frame->OnAlert(QStringLiteral("Alpha"), QStringLiteral("A"), CKRVAlertPolicy::AlertDown,
                         QStringLiteral("ORA-12541: TNS:no listener"));
        CKRVAlertPopup *popup = m_frame->AlertPopup();
        QVERIFY(popup);
        QTRY_VERIFY(popup->isVisible());
        m_frame->OnAlert(QStringLiteral("Beta"), QStringLiteral("B"), CKRVAlertPolicy::AlertLocked,
                         QStringLiteral("ORA-01017: invalid username/password; logon denied"));
        m_frame->OnAlert(QStringLiteral("Alpha"), QStringLiteral("A"), CKRVAlertPolicy::AlertRecovered,
                         QStringLiteral("was down for 5 min 0 s"));
        QCOMPARE(m_frame->AlertPopup(), popup);
        QCOMPARE(popup->Rows(), (QStringList{"Beta|Locked|ORA-01017: invalid username/password; logon denied",
                                             "Alpha|Up again|was down for 5 min 0 s"}));
        // The window stays usable meanwhile: no modal window is open.
        QVERIFY(!QApplication::activeModalWidget());
        popup->close();
        QTRY_VERIFY(!m_frame->AlertPopup());
        m_frame->OnAlert(QStringLiteral("Beta"), QStringLiteral("B"), CKRVAlertPolicy::AlertDown,
                         QStringLiteral("ORA-12541: TNS:no listener"));
        QVERIFY(m_frame->AlertPopup());
        QCOMPARE(m_frame->AlertPopup()->Rows(), QStringList{"Beta|Down|ORA-12541: TNS:no listener"});
    }

    // Without a tray, an alert must bring the window back, and it must come back maximised as it
    // was before it was minimised.
    void alertRestoresAMinimisedWindowAsItWas()
    {
        CKRVSettings::WriteInt(CKRVSettings::showPopup, 1);
        CKRVSettings::WriteInt(CKRVSettings::showTray, 0);
        Open();
        m_frame->showMaximized();
        QTRY_VERIFY(m_frame->isMaximized());
        m_frame->showMinimized();
        QTRY_VERIFY(m_frame->isMinimized());
        m_frame->OnAlert(QStringLiteral("Alpha"), QStringLiteral("A"), CKRVAlertPolicy::AlertDown,
                         QStringLiteral("ORA-12541: TNS:no listener"));
        QTRY_VERIFY(m_frame->AlertPopup() && m_frame->AlertPopup()->isVisible());
        QVERIFY(!m_frame->isMinimized());
        QVERIFY(m_frame->isMaximized());
    }

    // By the row names, the first byte announces a length: 3 followed by three bytes loads, while
    // 10 followed by only two does not.
    void droppedDocumentReloadsTheFolder_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("reloaded");
        // clang-format off
        QTest::newRow("one archive string")     << QByteArray("\x03" "abc", 4) << true;
        QTest::newRow("shorter than announced") << QByteArray("\x0a" "ab", 3)  << false;
        // clang-format on
    }
    // Beta is stored after Open, so the view can only gain its row by reloading the folder. The
    // row count goes from 2 to 3, and the dropped file itself never becomes a row.
    void droppedDocumentReloadsTheFolder()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, reloaded);
        Open();
        ProbeFixture::Store(m_folder, Record("Beta", "B"));
        const QString dropped = DorvexTest::MakeFolder(QStringLiteral("elsewhere")) + "/Dropped.dvx";
        QFile file(dropped);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();

        WindowFixture::ModalAnswerer answerer;
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(dropped)});
        const QPoint at(m_frame->width() / 2, m_frame->height() / 2);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // The drop is sent only after the drag enter was accepted, as a real drag would require.
        QApplication::sendEvent(m_frame.get(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_frame.get(), &drop);

        CKRVMonitorModel *model = m_frame->View()->Model();
        if (reloaded) {
            QTRY_COMPARE(model->RowCount(), 3);
            QCOMPARE(model->FindRow("Dropped"), -1);
            QVERIFY(answerer.texts.isEmpty());
        } else {
            // A failed load shows one box and leaves the model as Open built it.
            QTRY_COMPARE(answerer.texts.size(), 1);
            QCOMPARE(model->RowCount(), 2);
        }
    }

    // The monitor's own trouble (its checks do not complete) shows in the
    // status bar until it is over.
    void troubleShowsInTheStatusBar()
    {
        Open();
        auto *label = m_frame->findChild<QLabel *>(QStringLiteral("troubleLabel"));
        QVERIFY(label);
        QVERIFY(label->isHidden());
        CKRVScheduler &scheduler = m_frame->GetDocument()->Scheduler();
        emit scheduler.troubleChanged(
            QStringLiteral("no check has completed for 30 s while 4 wait for their result"));
        QTRY_VERIFY(label->isVisible());
        QCOMPARE(label->text(),
                 QStringLiteral("Monitor in trouble: no check has completed for 30 s while 4 wait "
                                "for their result"));
        // The title says it first, before the figures.
        QCOMPARE(m_frame->windowTitle(),
                 QStringLiteral("Monitor in trouble: no check has completed for "
                                "30 s while 4 wait for their result \u00b7 1 not checked"));
        // An empty string ends the trouble: the label hides and Trouble() is cleared.
        emit scheduler.troubleChanged(QString());
        QTRY_VERIFY(label->isHidden());
        QVERIFY(m_frame->Trouble().isEmpty());
    }

    // The answerer's callback copies the box text and closes it. The expected client text depends
    // on whether the simulator is loaded, and without it the path tried is shown too.
    void aboutNamesTheClient()
    {
        Open();
        QString text;
        WindowFixture::ModalAnswerer answerer([&](QDialog *dialog) {
            text = static_cast<QMessageBox *>(dialog)->text();
            dialog->done(QMessageBox::Ok);
        });
        m_frame->Action(CMainFrame::CmdAbout)->trigger();
        QVERIFY(text.contains("dorvex"));
        QVERIFY(text.contains(QStringLiteral("Qt %1").arg(qVersion())));
        const bool simulated = qgetenv("DORVEX_OCI_LIBRARY") == DORVEX_OCISIM_PATH;
        QVERIFY2(text.contains(simulated ? "Oracle client 19.3.0.0" : "no Oracle client found"),
                 qPrintable(text));
        // Without a client, where it was looked for.
        if (!simulated)
            QVERIFY2(text.contains("Tried: " + qgetenv("DORVEX_OCI_LIBRARY")), qPrintable(text));
    }

    // Ctrl+C and Ctrl+V act where the focus is: in the log pane on its
    // lines, in the list on databases.
    void keysFollowTheFocus()
    {
        // The pane copies selected lines as stamp, tab and message, newest first. Ctrl+V there
        // pastes nothing and opens no dialog. Ctrl+C in the icon view copies the selected Alpha,
        // which enables Paste.
        Open();
        m_frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_frame.get()));
        const QDateTime when(QDate(2024, 12, 24), QTime(18, 0, 0));
        m_frame->LogPane()->AddLine(when, QStringLiteral("first line"), LOG_INFO);
        m_frame->LogPane()->AddLine(when, QStringLiteral("second line"), LOG_ERROR);
        CDorvexView *view = m_frame->View();
        view->SelectRow(m_frame->View()->Model()->FindRow(QStringLiteral("Alpha")));
        QApplication::clipboard()->clear();

        QTableView *pane = m_frame->LogPane()->List();
        pane->setFocus();
        QTRY_VERIFY(pane->hasFocus());
        m_frame->LogPane()->SelectAll();
        QTest::keyClick(pane, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(),
                 QStringLiteral("2024-12-24 18:00:00\tsecond line\n2024-12-24 18:00:00\tfirst line\n"));
        // No database was copied, so there is nothing to paste either.
        QVERIFY(!view->Action(CDorvexView::CmdPaste)->isEnabled());
        WindowFixture::ModalAnswerer answerer;
        QTest::keyClick(pane, Qt::Key_V, Qt::ControlModifier);
        QTest::qWait(50);
        QCOMPARE(answerer.dialogs, 0);

        QWidget *list = view->findChild<QAbstractItemView *>(QStringLiteral("monitorIconView"));
        list->setFocus();
        QTRY_VERIFY(list->hasFocus());
        QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
        QVERIFY(view->Action(CDorvexView::CmdPaste)->isEnabled());
    }

    // Hovering a menu item puts its status tip in the bar, and "Ready" must return once the menu
    // hides.
    void statusBarSaysReadyAfterAMenu()
    {
        Open();
        QStatusBar *bar = m_frame->findChild<QStatusBar *>(QStringLiteral("mainStatusBar"));
        QCOMPARE(bar->currentMessage(), QStringLiteral("Ready"));
        auto *menu = m_frame->findChild<QMenu *>(QStringLiteral("fileMenu"));
        menu->popup(m_frame->mapToGlobal(QPoint(10, 10)));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        menu->setActiveAction(menu->actions().first());
        QCOMPARE(bar->currentMessage(), menu->actions().first()->statusTip());
        menu->hide();
        QTRY_COMPARE(bar->currentMessage(), QStringLiteral("Ready"));
    }

    // Each menu and bar as the user sees it: item texts with the key shown
    // behind the tab, "-" for a separator, a sub-menu by its title.
    void menusAndToolbar_data()
    {
        // Toolbar entries are compared by object name, since their texts are not what the user
        // reads there.
        QTest::addColumn<QString>("bar");
        QTest::addColumn<QStringList>("items");
        // clang-format off
        QTest::newRow("menu bar") << "mainMenuBar" << QStringList{"&File", "&Edit", "&View", "&Tools", "&Help"};
        QTest::newRow("file")    << "fileMenu"    << QStringList{"&New", "-", "&Delete", "&Rename\tF2", "Lock/Unlock", "Disable &for…", "Pr&operties\tAlt+Enter", "-", "E&xit"};
        QTest::newRow("disable for") << "disableForMenu" << QStringList{"1 &hour", "&4 hours", "Until &tomorrow 08:00", "For &good"};
        QTest::newRow("edit")    << "editMenu"    << QStringList{"&Copy Database\tCtrl+C", "&Paste Database\tCtrl+V", "-", "&Maintenance...", "Maintenance &windows...", "-", "C&lear log"};
        QTest::newRow("view")    << "viewMenu"    << QStringList{"&Toolbar", "&Statusbar", "Lo&g", "-", "Lar&ge icons", "S&mall icons", "&List", "&Details", "-", "Show &problems only\tCtrl+Shift+P", "Check &now\tF5", "Check &all now\tShift+F5", "-", "Column manager", "&Options\tAlt+P", "Mail O&ptions"};
        QTest::newRow("tools")   << "toolsMenu"   << QStringList{"&Network tools\tCtrl+T", "-", "Tnsnames Wizard", "Bulk Update Wizard"};
        QTest::newRow("help")    << "helpMenu"    << QStringList{"&About dorvex..."};
        QTest::newRow("tray")    << "trayMenu"    << QStringList{"&About", "-", "A&dd database", "O&ptions", "&Network Tools", "-", "&Open dorvex", "&Exit dorvex"};
        QTest::newRow("toolbar") << "mainToolBar" << QStringList{"addAction", "-", "deleteAction", "propertiesAction", "toggleDisabledAction", "-", "copyAction", "pasteAction", "-", "optionsAction", "-", "aboutAction"};
        // clang-format on
    }
    // Shortcuts are rendered with NativeText, as the menu shows them. In the tray menu, index 6 is
    // "&Open dorvex": About, separator, Add, Options, Network Tools, separator, Open.
    void menusAndToolbar()
    {
        QFETCH(QString, bar);
        QFETCH(QStringList, items);
        Open();
        QWidget *widget = m_frame->findChild<QWidget *>(bar);
        QVERIFY(widget);
        const bool toolbar = qobject_cast<QToolBar *>(widget) != nullptr;
        QStringList shown;
        for (QAction *action : widget->actions()) {
            if (action->isSeparator())
                shown << "-";
            else if (toolbar)
                shown << action->objectName();
            else if (action->menu())
                shown << action->menu()->title();
            else if (action->shortcut().isEmpty())
                shown << action->text();
            else
                shown << action->text() + '\t' + action->shortcut().toString(QKeySequence::NativeText);
        }
        QCOMPARE(shown, items);
        if (bar == "trayMenu")
            QCOMPARE(static_cast<QMenu *>(widget)->defaultAction(), widget->actions().at(6));
    }

    // The timer runs at 1 s, and each database's icon must reach its state within 5 s. A line from
    // a real check carries "(listener)", unlike the hand-written line in linesReachPaneAndFile.
    void checkRoadFromTimerToPaneAndFile()
    {
        if (qgetenv("DORVEX_OCI_LIBRARY") != DORVEX_OCISIM_PATH)
            QSKIP("needs the client simulator");
        DorvexTest::MakeFolder(QStringLiteral("logs"));
        CKRVSettings::WriteInt(CKRVSettings::logToFile, 1);
        CKRVSettings::WriteText(CKRVSettings::fileName, LogFolder() + "/dorvex.log");
        CKRVSettings::WriteInt(CKRVSettings::timeSlider, 1);
        ProbeFixture::Store(m_folder, Record("Beta", "B"));
        Open();
        m_frame->View()->CheckTimer()->start(1000);
        CKRVMonitorModel *model = m_frame->View()->Model();
        QTRY_COMPARE_WITH_TIMEOUT(model->Image(model->FindRow("Alpha")), int(STATUS_DOWN), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(model->Image(model->FindRow("Beta")), int(STATUS_UP), 5000);
        const QString failure =
            QStringLiteral("[Alpha] Database A reports (listener) ORA-12541: TNS:no listener!");
        QTRY_VERIFY(PaneLines().contains(failure));
        QFile file(LogFolder() + "/dorvex.log");
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains((": " + failure + "\r\n").toUtf8()));
    }

    // This runs only where no tray exists. Minimising twice with the tray option on must keep the
    // window visible, log "No system tray" just once and create no tray icon.
    void minimisingWithoutTrayKeepsTheWindow()
    {
        if (QSystemTrayIcon::isSystemTrayAvailable())
            QSKIP("this desktop has a system tray");
        CKRVSettings::WriteInt(CKRVSettings::showTray, 1);
        Open();
        for (int i = 0; i < 2; ++i) {
            m_frame->showMinimized();
            QTest::qWait(50);
            QVERIFY(m_frame->isVisible());
            m_frame->showNormal();
            QTest::qWait(20);
        }
        QCOMPARE(PaneLines().filter("No system tray").size(), 1);
        QVERIFY(!m_frame->TrayIcon());
    }
};

DORVEX_TEST_GUI_MAIN(TestMainFrame)
#include "test_mainframe.moc"
