// The log pane: newest line on top with its stamp, lines from any thread,
// columns that follow the widest line, selection and copy, clearing.

#include "core/storage/CKRVLogger.h"
#include "core/storage/CKRVSettings.h"
#include "gui/view/CKRVLogModel.h"
#include "gui/view/CKRVSchemaBar.h"
#include "support/WindowFixture.h"

#include <QClipboard>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <QThread>

#include <memory>

class TestLogPane : public QObject {
    Q_OBJECT

    std::unique_ptr<CKRVSchemaBar> m_pane;

private slots:
    void init()
    {
        WindowFixture::FreshFolder();
        // A new pane for each test, so lines and column widths do not carry over.
        m_pane = std::make_unique<CKRVSchemaBar>();
        m_pane->resize(600, 200);
        m_pane->show();
    }
    void cleanup() { m_pane.reset(); }

    void newestLineOnTop()
    {
        const QDateTime when(QDate(2024, 3, 5), QTime(9, 7, 2));
        m_pane->AddLine(when, QStringLiteral("first"), LOG_INFO);
        // The "%" comes through as it is, so messages are not used as format strings.
        m_pane->AddLine(when, QStringLiteral("second 100% done"), LOG_ERROR);
        CKRVLogModel *model = m_pane->Model();
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(model->index(0, 1).data().toString(), QStringLiteral("second 100% done"));
        QCOMPARE(model->index(1, 1).data().toString(), QStringLiteral("first"));
        QCOMPARE(model->index(0, 0).data().toString(), QStringLiteral("2024-03- 5 09:07:02"));
        QCOMPARE(model->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QStringLiteral("Timestamp"));
        QCOMPARE(model->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Message"));
        // Only the horizontal bits are compared, so any vertical alignment is allowed.
        for (int column : {0, 1})
            QCOMPARE(model->headerData(column, Qt::Horizontal, Qt::TextAlignmentRole).toInt() &
                         Qt::AlignHorizontal_Mask,
                     int(Qt::AlignLeft));
    }

    // The pane keeps the last logPaneLines lines (the file keeps them all):
    // past the cap the oldest leave in batches, never a newer one, and the
    // selection stays on the line it was on.
    void keepsTheLastLinesAtItsCap()
    {
        // The pane reads its cap when it is built, hence the rebuild after writing the setting.
        CKRVSettings::WriteInt(CKRVSettings::logPaneLines, 64);
        m_pane = std::make_unique<CKRVSchemaBar>();
        m_pane->resize(600, 200);
        m_pane->show();
        CKRVLogModel *model = m_pane->Model();
        QCOMPARE(model->Cap(), 64);
        const QDateTime when(QDate(2024, 3, 5), QTime(9, 7, 2));
        int added = 0;
        const auto add = [&](int lines) {
            for (int i = 0; i < lines; ++i)
                m_pane->AddLine(when, QStringLiteral("line %1").arg(added++), LOG_INFO);
        };
        add(64);
        QCOMPARE(m_pane->LineCount(), 64);
        m_pane->List()->selectRow(10); // "line 53"
        // Oldest lines leave in batches of a 32nd of the cap, here 64 / 32 = 2, so 1064 lines
        // leave 64 or 65.
        add(1000);
        // At least the cap, at most a batch (a 32nd) above it.
        QVERIFY2(m_pane->LineCount() >= 64 && m_pane->LineCount() < 66,
                 qPrintable(QString::number(m_pane->LineCount())));
        for (int row = 0; row < m_pane->LineCount(); ++row)
            QCOMPARE(model->Message(row), QStringLiteral("line %1").arg(added - 1 - row));
        QVERIFY(m_pane->List()->selectionModel()->selectedRows().isEmpty());
        m_pane->List()->selectRow(0);
        add(1);
        // The new line goes on top, so the selected line moves from row 0 to row 1.
        QCOMPARE(m_pane->List()->selectionModel()->selectedRows().value(0).row(), 1);
        // A smaller cap takes effect at once.
        model->SetCap(10);
        QCOMPARE(m_pane->LineCount(), 10);
        QCOMPARE(model->Message(9), QStringLiteral("line %1").arg(added - 10));
    }

    void linesFromWorkerThreads()
    {
        // 4 × 50 = 200 lines in all, logged through the static AddMessage from threads other than
        // the pane's.
        constexpr int threads = 4;
        constexpr int lines = 50;
        QList<QThread *> workers;
        for (int t = 0; t < threads; ++t) {
            workers << QThread::create([t] {
                for (int i = 0; i < lines; ++i)
                    CKRVSchemaBar::AddMessage(QStringLiteral("thread %1 line %2").arg(t).arg(i), LOG_INFO);
            });
            workers.last()->start();
        }
        for (QThread *worker : workers) {
            QVERIFY(worker->wait(10000));
            delete worker;
        }
        // Lines from other threads arrive later through the event loop, hence the wait.
        QTRY_COMPARE(m_pane->LineCount(), threads * lines);
        // Each thread's lines arrive in the order they were logged.
        QList<int> next(threads, 0);
        // Walks from the bottom, the oldest line, upwards. Lines of different threads may
        // interleave, but each thread's numbers must come 0, 1, 2 and so on.
        for (int row = m_pane->LineCount() - 1; row >= 0; --row) {
            const QStringList parts = m_pane->Model()->Message(row).split(QLatin1Char(' '));
            QCOMPARE(parts.size(), 4);
            // "thread t line i" splits into four words: t at index 1, i at index 3.
            const int t = parts[1].toInt();
            QCOMPARE(parts[3].toInt(), next[t]);
            ++next[t];
        }
    }

    void columnsFollowTheWidestLine()
    {
        QTableView *list = m_pane->List();
        // The message column only ever grows: a shorter line and clearing leave it as wide as the
        // widest line so far.
        const int before = list->columnWidth(1);
        const QString wide = QString(200, QLatin1Char('W'));
        m_pane->AddLine(QDateTime::currentDateTime(), wide, LOG_INFO);
        const int grown = list->columnWidth(1);
        QVERIFY(grown > before);
        QVERIFY(grown >= list->fontMetrics().horizontalAdvance(wide));
        // The stamp column is wide enough for a full stamp.
        QVERIFY(list->columnWidth(0) >=
                list->fontMetrics().horizontalAdvance(QStringLiteral("2024-03- 5 09:07:02")));
        m_pane->AddLine(QDateTime::currentDateTime(), QStringLiteral("short"), LOG_INFO);
        QCOMPARE(list->columnWidth(1), grown);
        m_pane->ClearLog();
        QCOMPARE(m_pane->LineCount(), 0);
        QCOMPARE(list->columnWidth(1), grown);
    }

    // The stamps stay in sight: a click on a long message does not scroll
    // the pane sideways, and clearing it starts at the left again.
    void clickKeepsTheStampsInSight()
    {
        // Narrow enough that the 300-character message runs past the right edge and a horizontal
        // scroll bar appears.
        m_pane->resize(300, 200);
        QTableView *list = m_pane->List();
        m_pane->AddLine(QDateTime::currentDateTime(), QString(300, QLatin1Char('W')), LOG_ERROR);
        m_pane->AddLine(QDateTime::currentDateTime(), QStringLiteral("short"), LOG_INFO);
        QScrollBar *sideways = list->horizontalScrollBar();
        // The scroll range is set once layout has run, hence the wait.
        QTRY_VERIFY(sideways->maximum() > 0);
        QCOMPARE(sideways->value(), 0);
        const QRect message = list->visualRect(m_pane->Model()->index(1, 1));
        // The click point is kept 5 px inside the viewport, since the long message's centre lies
        // past its right edge.
        QTest::mouseClick(
            list->viewport(), Qt::LeftButton, {},
            QPoint(qMin(message.center().x(), list->viewport()->width() - 5), message.center().y()));
        QCOMPARE(list->selectionModel()->selectedRows().size(), 1);
        QCOMPARE(sideways->value(), 0);

        // Scrolled fully right before clearing, to show that clearing brings it back to 0.
        sideways->setValue(sideways->maximum());
        m_pane->ClearLog();
        QCOMPARE(sideways->value(), 0);
    }

    void selectAndCopy()
    {
        const QDateTime when(QDate(2024, 12, 24), QTime(18, 0, 0));
        // Added in the order one, two, three; the text lists them newest first, as stamp, tab and
        // message, each line ending in "\n".
        for (const char *text : {"one", "two", "three"})
            m_pane->AddLine(when, QString::fromLatin1(text), LOG_INFO);
        m_pane->SelectAll();
        const QString all = QStringLiteral("2024-12-24 18:00:00\tthree\n"
                                           "2024-12-24 18:00:00\ttwo\n"
                                           "2024-12-24 18:00:00\tone\n");
        QCOMPARE(m_pane->SelectedText(), all);
        m_pane->CopySelection();
        QCOMPARE(QApplication::clipboard()->text(), all);
        m_pane->Deselect();
        QCOMPARE(m_pane->SelectedText(), QString());
    }

    void clearLeavesTheFile()
    {
        // File logging is switched on and aimed at a fresh file before anything is logged.
        const QString file = DorvexTest::MakeFolder(QStringLiteral("logs")) + QStringLiteral("/dorvex.log");
        CKRVSettings::WriteInt(CKRVSettings::logToFile, 1);
        CKRVSettings::WriteText(CKRVSettings::fileName, file);
        CKRVSchemaBar::AddMessage(QStringLiteral("kept 1"), LOG_INFO);
        CKRVSchemaBar::AddMessage(QStringLiteral("kept 2"), LOG_ERROR);
        // From the GUI thread the lines reach the pane at once, without the wait
        // linesFromWorkerThreads needs.
        QCOMPARE(m_pane->LineCount(), 2);
        m_pane->ClearLog();
        QCOMPARE(m_pane->LineCount(), 0);
        QFile log(file);
        QVERIFY(log.open(QIODevice::ReadOnly));
        // Splitting on '\n' gives the two lines and an empty piece after the last line end; each
        // line keeps the "\r" of its "\r\n".
        const QList<QByteArray> lines = log.readAll().split('\n');
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].endsWith(": kept 1\r"));
        QVERIFY(lines[1].endsWith(": kept 2\r"));
    }
};

DORVEX_TEST_GUI_MAIN(TestLogPane)
#include "test_logpane.moc"
