/*
 * Runs a ping series: a one-shot timer on the UI thread starts each echo request, and the request
 * itself runs on a QtConcurrent worker. StartPing checks the time-out and host and arms the timer;
 * OnTimer starts one request through m_ping with a fresh stop flag; OnOutcome adds the answer to
 * m_series and the table and rearms the timer, so two requests never overlap. A series number,
 * raised whenever a request is abandoned, lets OnOutcome drop late answers of an abandoned
 * request. m_running says whether the timer is to be rearmed; SetPinging keeps the Start, Stop and
 * time-out controls in line with it.
 */
#include "CKRVPingPage.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QtConcurrent>

namespace {

// Range in milliseconds accepted by ReadTimeout; kInterval is the pause between one answer and the
// next request.
constexpr int kMinTimeout = 1000;
constexpr int kMaxTimeout = 10000;
constexpr int kInterval = 1000;

} // namespace

CKRVPingPage::CKRVPingPage(QWidget *parent)
    : QWidget(parent), m_hostNameEdit(new QLineEdit(this)), m_timeoutEdit(new QLineEdit(this)),
      m_startButton(new QPushButton(QStringLiteral("Start"), this)),
      m_stopButton(new QPushButton(QStringLiteral("Stop"), this)), m_resultList(new QTableWidget(0, 4, this)),
      m_contextMenu(new QMenu(this)),
      m_ping([](const QString &host, int timeoutMs, const std::atomic_bool &stop) {
          // The default request calls PingOnce with the host, the time-out and the stop flag of
          // the request; all other arguments are fixed here.
          return PingOnce(host, timeoutMs, 30, 32, 0, false, QString(), 0, PingSocketKind::Automatic, &stop);
      })
{
    setObjectName(QStringLiteral("pingPage"));
    m_hostNameEdit->setObjectName(QStringLiteral("hostNameEdit"));
    m_timeoutEdit->setObjectName(QStringLiteral("timeoutEdit"));
    m_startButton->setObjectName(QStringLiteral("startButton"));
    m_stopButton->setObjectName(QStringLiteral("stopButton"));
    m_resultList->setObjectName(QStringLiteral("resultList"));
    // setFocus on the page lands in the host edit, which the window relies on when it switches
    // tabs.
    setFocusProxy(m_hostNameEdit);
    m_startButton->setAutoDefault(false);
    m_stopButton->setAutoDefault(false);
    // Shows the starting time-out of 1000 ms; from then on the edit is read again at each Start
    // and each request.
    m_timeoutEdit->setText(QString::number(m_timeoutMs));
    // Wide enough for seven digits plus a margin; the largest valid value, 10000, has five.
    m_timeoutEdit->setMaximumWidth(fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 16);

    m_resultList->setHorizontalHeaderLabels({QStringLiteral("Host Name"), QStringLiteral("Ip Address"),
                                             QStringLiteral("RTT"), QStringLiteral("Summary")});
    m_resultList->verticalHeader()->hide();
    m_resultList->setShowGrid(true);
    m_resultList->setSortingEnabled(false);
    m_resultList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_resultList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_resultList->setWordWrap(false);
    m_resultList->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    SizeColumns();

    auto *layout = new QGridLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Please enter a servername or valid url to ping"), this), 0,
                      0, 1, 5);
    layout->addWidget(m_hostNameEdit, 1, 0);
    layout->addWidget(new QLabel(QStringLiteral("Timeout (ms)"), this), 1, 1);
    layout->addWidget(m_timeoutEdit, 1, 2);
    layout->addWidget(m_startButton, 1, 3);
    layout->addWidget(m_stopButton, 1, 4);
    layout->addWidget(m_resultList, 2, 0, 1, 5);
    layout->setColumnStretch(0, 1);
    layout->setRowStretch(2, 1);

    // Adds a context-menu entry with an object name and connects its triggered signal to a page
    // slot.
    auto addAction = [this](const QString &text, const char *name, void (CKRVPingPage::*slot)()) {
        QAction *action = m_contextMenu->addAction(text);
        action->setObjectName(QLatin1String(name));
        connect(action, &QAction::triggered, this, slot);
    };
    addAction(QStringLiteral("&Copy"), "copyAction", &CKRVPingPage::Copy);
    addAction(QStringLiteral("C&lear"), "clearAction", &CKRVPingPage::ClearRows);
    m_contextMenu->addSeparator();
    addAction(QStringLiteral("Start"), "startAction", &CKRVPingPage::StartPing);
    addAction(QStringLiteral("S&top"), "stopAction", &CKRVPingPage::StopPing);

    // Single-shot: only an answer rearms the timer, so the next request starts a second after the
    // previous one ended, whatever its round-trip time.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &CKRVPingPage::OnTimer);
    connect(m_startButton, &QPushButton::clicked, this, &CKRVPingPage::StartPing);
    connect(m_stopButton, &QPushButton::clicked, this, &CKRVPingPage::StopPing);
    // The page starts idle: Start enabled, Stop disabled.
    m_stopButton->setEnabled(false);
}

// A request still waiting is told to stop; its watcher, a child of the
// page, goes with the page and nothing reaches it.
CKRVPingPage::~CKRVPingPage()
{
    // The worker holds its own copy of the shared flag, so the flag outlives the page and the ping
    // function can still read it.
    if (m_stopRequest)
        m_stopRequest->store(true);
}

void CKRVPingPage::SetHostName(const QString &host)
{
    m_hostNameEdit->setText(host);
}

void CKRVPingPage::SetPingFunction(PingFunction function)
{
    m_ping = std::move(function);
}

bool CKRVPingPage::IsStartEnabled() const
{
    return m_startButton->isEnabled();
}

// Leaves timeoutMs untouched on failure: "abc", "500" and "20000" give false, " 2000 " gives 2000
// because blanks are trimmed first.
bool CKRVPingPage::ReadTimeout(int &timeoutMs) const
{
    bool ok = false;
    const int value = m_timeoutEdit->text().trimmed().toInt(&ok);
    if (!ok || value < kMinTimeout || value > kMaxTimeout)
        return false;
    timeoutMs = value;
    return true;
}

void CKRVPingPage::AbandonRequest()
{
    // The request that still waits ends at once, and its answer is no
    // longer shown: it must not overlap the next series' requests.
    if (m_stopRequest)
        m_stopRequest->store(true);
    // Dropping the pointer means a later Stop, Start or the destructor cannot touch the flag of a
    // request already abandoned.
    m_stopRequest.reset();
    // The answer of the abandoned request still carries the old number: a request started in
    // series 3 is dropped by OnOutcome once Stop has raised the number to 4.
    ++m_seriesNumber;
}

void CKRVPingPage::StartPing()
{
    m_timer.stop();
    AbandonRequest();
    m_running = false;
    m_series.Start();
    // The table is emptied before the input is checked, so a rejected Start also leaves an empty
    // list.
    m_resultList->setRowCount(0);

    // On an invalid time-out the series is not started: m_running stays false and the timer stays
    // stopped.
    if (!ReadTimeout(m_timeoutMs)) {
        QMessageBox::warning(
            this, QApplication::applicationDisplayName(),
            QStringLiteral("Please enter an integer between %1 and %2.").arg(kMinTimeout).arg(kMaxTimeout));
        m_timeoutEdit->setFocus();
        m_timeoutEdit->selectAll();
        return;
    }
    if (m_hostNameEdit->text().isEmpty()) {
        SetPinging(false);
        QMessageBox::warning(this, QApplication::applicationDisplayName(),
                             QStringLiteral("Please give a hostname"));
        m_hostNameEdit->setFocus();
        return;
    }
    // The first request goes out a full interval after Start; the buttons only switch when OnTimer
    // really sends it.
    m_running = true;
    m_timer.start(kInterval);
}

void CKRVPingPage::StopPing()
{
    m_timer.stop();
    AbandonRequest();
    m_running = false;
    SetPinging(false);
}

void CKRVPingPage::OnTimer()
{
    // An edited host or time-out takes effect at the next request.
    const QString host = m_hostNameEdit->text();
    // An invalid value in the edit is ignored here, so the last valid time-out stays in use.
    ReadTimeout(m_timeoutMs);
    // An emptied host ends the series quietly: nothing is sent and the timer is not rearmed.
    if (host.isEmpty()) {
        m_running = false;
        return;
    }
    SetPinging(true);

    // Taken at launch so OnOutcome can tell whether a Start or Stop came in while the request
    // waited.
    const quint64 series = m_seriesNumber;
    // A new flag for each request; the worker lambda keeps its own shared pointer, so the flag
    // stays valid after AbandonRequest resets m_stopRequest.
    m_stopRequest = std::make_shared<std::atomic_bool>(false);
    // The page is the watcher's parent; the finished handler frees it with deleteLater after
    // reading the result.
    auto *watcher = new QFutureWatcher<Outcome>(this);
    connect(watcher, &QFutureWatcher<Outcome>::finished, this, [this, watcher, series, host] {
        watcher->deleteLater();
        OnOutcome(series, host, watcher->result());
    });
    watcher->setFuture(
        QtConcurrent::run([ping = m_ping, host, timeoutMs = m_timeoutMs, stop = m_stopRequest] {
            Outcome outcome;
            outcome.result = ping(host, timeoutMs, *stop);
            if (outcome.result.status == PingResult::Replied)
                outcome.replyName = ReverseLookup(outcome.result.replyAddress);
            return outcome;
        }));
}

void CKRVPingPage::OnOutcome(quint64 series, const QString &host, const Outcome &outcome)
{
    // An answer of an abandoned series adds no row, but the signal is still sent, so whoever waits
    // for the request learns that it is done.
    if (series != m_seriesNumber) {
        emit requestFinished();
        return;
    }
    // Add returns false when the series is to end; the row it has just formed is the last one of
    // Rows().
    const bool goOn = m_series.Add(outcome.result, host, outcome.replyName);
    const tagPINGROW &row = m_series.Rows().constLast();
    const int index = m_resultList->rowCount();
    m_resultList->insertRow(index);
    const QStringList cells{row.hostName, row.ipAddress, row.rtt, row.summary};
    for (int column = 0; column < cells.size(); ++column) {
        auto *item = new QTableWidgetItem(cells[column]);
        item->setToolTip(cells[column]);
        m_resultList->setItem(index, column, item);
    }
    if (!goOn) {
        m_running = false;
        SetPinging(false);
    } else if (m_running) {
        m_timer.start(kInterval);
    }
    SizeColumns();
    m_resultList->scrollToItem(m_resultList->item(index, 0));
    emit requestFinished();
}

void CKRVPingPage::SizeColumns()
{
    // Fit header and contents, and let the summary take what is left over.
    QHeaderView *header = m_resultList->horizontalHeader();
    // Stretch is turned off while measuring so the last column is sized to its contents too;
    // turning it back on gives it the remaining width.
    header->setStretchLastSection(false);
    m_resultList->resizeColumnsToContents();
    header->setStretchLastSection(true);
}

void CKRVPingPage::SetPinging(bool pinging)
{
    m_startButton->setEnabled(!pinging);
    // The time-out edit is locked while requests run, so a new time-out can only be set between
    // series.
    m_timeoutEdit->setEnabled(!pinging);
    m_stopButton->setEnabled(pinging);
}

void CKRVPingPage::Copy()
{
    // The clipboard pointer is checked because QGuiApplication::clipboard() can return null.
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(m_series.CopyText());
}

// The series itself goes on, so later answers fill the emptied table again.
void CKRVPingPage::ClearRows()
{
    m_series.Clear();
    m_resultList->setRowCount(0);
}

void CKRVPingPage::contextMenuEvent(QContextMenuEvent *event)
{
    // popup() does not block; the chosen action runs through its triggered connection.
    m_contextMenu->popup(event->globalPos());
    event->accept();
}
