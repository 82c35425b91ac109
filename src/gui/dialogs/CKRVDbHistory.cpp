/*
 * Shows one database's stored check history: uptime figures, a chart of log-on times with outages
 * shaded, a table of outages, and CSV export. Reload reads the checks of the last 30 days and the
 * outages of the chosen range from the history store, keeps the range's checks in m_checks, and
 * rebuilds the label, chart and table from them. SetRange changes the range in hours and reloads.
 * Export writes m_checks, so it covers only the range on screen.
 */
#include "CKRVDbHistory.h"

#include "core/history/CKRVHistoryStats.h"
#include "core/history/CKRVHistoryStore.h"
#include "core/monitor/CKRVOracleNotices.h"

#include <QApplication>
#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>

namespace {

constexpr qint64 kHourMs = 3600000;
// Beyond this many runs of successful checks the log-on times are drawn as
// one line: a chart of thousands of pieces says no more and draws slowly.
constexpr int kMaxLinePieces = 200;

// Stamps are kept as UTC milliseconds since the epoch and shown in local time.
QString LocalStamp(qint64 utcMs)
{
    return QDateTime::fromMSecsSinceEpoch(utcMs).toLocalTime().toString(
        QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Whole minutes, truncated: 90 min gives "1 h 30 min" and 3000 min (50 h) gives "2 d 2 h"; a
// negative span shows "0 min".
QString Duration(qint64 ms)
{
    const qint64 minutes = ms / 60000;
    if (minutes < 60)
        return QStringLiteral("%1 min").arg(qMax<qint64>(minutes, 0));
    if (minutes < 48 * 60)
        return QStringLiteral("%1 h %2 min").arg(minutes / 60).arg(minutes % 60);
    return QStringLiteral("%1 d %2 h").arg(minutes / (24 * 60)).arg(minutes / 60 % 24);
}

// One CSV field, quoted when it must be. A spreadsheet would run a field
// that starts like a formula, and messages come from the database server:
// such a field gets a leading apostrophe.
QString CsvField(QString text)
{
    // The apostrophe goes in before quoting, so "=SUM(A1),x" becomes "\"'=SUM(A1),x\"" and its
    // inner quotes are doubled.
    if (!text.isEmpty() && QStringLiteral("=+-@\t\r").contains(text.front()))
        text.prepend(QLatin1Char('\''));
    if (text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) ||
        text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'))) {
        text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        text = QLatin1Char('"') + text + QLatin1Char('"');
    }
    return text;
}

// The share of the checks from sinceMs up to the end of the current hour,
// as the columns count it: a check stamped later (by a clock set back since)
// is in neither.
QString UptimeText(const QList<CheckRecord> &checks, qint64 sinceMs, qint64 untilMs)
{
    qint64 total = 0, ok = 0;
    for (const CheckRecord &c : checks) {
        if (c.utcMs >= sinceMs && c.utcMs < untilMs) {
            ++total;
            // A planned failure (in a maintenance window) is not downtime.
            ok += c.ok || c.planned ? 1 : 0;
        }
    }
    return total == 0 ? QStringLiteral("-")
                      : QStringLiteral("%1 %").arg(100.0 * double(ok) / double(total), 0, 'f', 2);
}

} // namespace

CKRVDbHistory::CKRVDbHistory(const QString &historyPath, const QString &fileName, const QString &description,
                             const DatabaseFacts &lastSeen, QWidget *parent)
    : QWidget(parent), m_historyPath(historyPath), m_fileName(fileName), m_description(description)
{
    setObjectName(QStringLiteral("historyPage"));

    m_rangeCombo = new QComboBox;
    m_rangeCombo->setObjectName(QStringLiteral("rangeCombo"));
    m_rangeCombo->addItems({tr("Last 24 hours"), tr("Last 7 days"), tr("Last 30 days")});
    m_exportButton = new QPushButton(tr("Export CSV…"));
    m_exportButton->setObjectName(QStringLiteral("exportButton"));
    m_uptimeLabel = new QLabel;
    m_uptimeLabel->setObjectName(QStringLiteral("uptimeLabel"));
    m_uptimeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *top = new QHBoxLayout;
    top->addWidget(m_rangeCombo);
    top->addWidget(m_uptimeLabel, 1);
    top->addWidget(m_exportButton);

    m_chartView = new QChartView;
    m_chartView->setObjectName(QStringLiteral("historyChart"));
    m_chartView->setRenderHint(QPainter::Antialiasing);
    m_chartView->setMinimumHeight(180);

    m_outageTable = new QTableWidget(0, 3);
    m_outageTable->setObjectName(QStringLiteral("outageTable"));
    m_outageTable->setHorizontalHeaderLabels({tr("Start"), tr("End"), tr("Duration")});
    m_outageTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_outageTable->verticalHeader()->hide();
    m_outageTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_outageTable->setMaximumHeight(140);

    auto *layout = new QVBoxLayout(this);
    // The "last answered" line appears only when facts about the server have been recorded.
    if (!lastSeen.IsEmpty()) {
        auto *seenLabel = new QLabel(tr("Last answered by %1").arg(CKRVOracleNotices::Describe(lastSeen)));
        seenLabel->setObjectName(QStringLiteral("lastSeenLabel"));
        seenLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(seenLabel);
    }
    layout->addLayout(top);
    layout->addWidget(m_chartView, 1);
    layout->addWidget(new QLabel(tr("Outages")));
    layout->addWidget(m_outageTable);

    connect(m_rangeCombo, &QComboBox::currentIndexChanged, this, &CKRVDbHistory::SetRange);
    connect(m_exportButton, &QPushButton::clicked, this, &CKRVDbHistory::OnExport);
    // Fills the page for the default range, the first combo item (24 hours).
    Reload();
}

// Indexed like the range combo's items, so a combo index is also an index into this list.
const QList<int> &CKRVDbHistory::RangesHours()
{
    static const QList<int> ranges{24, 7 * 24, 30 * 24};
    return ranges;
}

QChart *CKRVDbHistory::Chart() const
{
    return m_chartView->chart();
}

void CKRVDbHistory::SetRange(int index)
{
    if (index < 0 || index >= RangesHours().size())
        return;
    m_rangeHours = RangesHours().at(index);
    // Keeps the combo in step when SetRange is called directly rather than from the combo.
    if (m_rangeCombo->currentIndex() != index)
        m_rangeCombo->setCurrentIndex(index);
    Reload();
}

void CKRVDbHistory::Reload()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 since = now - m_rangeHours * kHourMs;
    // The uptime figures always cover 30 days, whatever the chart shows,
    // in whole hours as the columns count them.
    const qint64 monthStart = CKRVHistoryStats::MonthStartMs(now);
    // End of the current hour: at 10:25 this gives 11:00, so the current hour counts as a whole
    // one.
    const qint64 hourEnd = (now / kHourMs + 1) * kHourMs;
    QList<CheckRecord> month;
    // Cleared first so that a store that cannot be opened leaves an empty table, a "-" uptime and
    // the "no checks" title.
    m_outages.clear();
    {
        CKRVHistoryStore store(m_historyPath);
        if (store.Open(true)) {
            // 30 days back reaches past the month's first whole hour.
            month = store.Checks(m_fileName, now - 30 * 24 * kHourMs);
            m_outages = store.Outages(m_fileName, since);
        }
    }
    // Only one read is made, for 30 days; the chart and export use the part from the start of the
    // range onward.
    m_checks.clear();
    for (const CheckRecord &c : std::as_const(month)) {
        if (c.utcMs >= since)
            m_checks.append(c);
    }
    m_uptimeLabel->setText(tr("Uptime 24h: %1   7d: %2   30d: %3")
                               .arg(UptimeText(month, CKRVHistoryStats::DayStartMs(now), hourEnd),
                                    UptimeText(month, (now / kHourMs - 7 * 24 + 1) * kHourMs, hourEnd),
                                    UptimeText(month, monthStart, hourEnd)));

    auto *chart = new QChart;
    chart->legend()->hide();
    // A failed check breaks the line: no log-on time is drawn across an
    // outage.
    QList<QList<QPointF>> pieces(1);
    // Starting at 1 keeps the y axis from having zero height when there are no good checks or all
    // take 0 ms.
    double top = 1;
    for (const CheckRecord &c : std::as_const(m_checks)) {
        if (!c.ok) {
            // A run of failures opens only one new piece, because the last piece is already empty
            // after the first failure. For example, ok, ok, fail, fail, ok gives two pieces.
            if (!pieces.constLast().isEmpty())
                pieces.append(QList<QPointF>());
            continue;
        }
        pieces.last().append(QPointF(double(c.utcMs), c.elapsedMs));
        top = qMax(top, double(c.elapsedMs));
    }
    if (pieces.size() > kMaxLinePieces) {
        QList<QPointF> all;
        for (const QList<QPointF> &piece : std::as_const(pieces))
            all.append(piece);
        // Joining the pieces draws straight lines across outages, which is accepted above the
        // limit.
        pieces = {all};
    }
    // Ten percent of headroom above the slowest log-on, which is also the height of the outage
    // shading.
    top *= 1.1;
    auto *xAxis = new QDateTimeAxis;
    xAxis->setFormat(m_rangeHours <= 24 ? QStringLiteral("HH:mm") : QStringLiteral("dd/MM"));
    xAxis->setRange(QDateTime::fromMSecsSinceEpoch(since), QDateTime::fromMSecsSinceEpoch(now));
    auto *yAxis = new QValueAxis;
    yAxis->setRange(0, top);
    yAxis->setLabelFormat(QStringLiteral("%d"));
    yAxis->setTitleText(tr("ms"));
    chart->addAxis(xAxis, Qt::AlignBottom);
    chart->addAxis(yAxis, Qt::AlignLeft);

    for (const OutageRecord &o : std::as_const(m_outages)) {
        // An outage that began before the range is cut at its start; an open outage (endMs 0) runs
        // to now.
        const double from = double(qMax(o.startMs, since));
        const double to = double(o.endMs == 0 ? now : o.endMs);
        auto *upper = new QLineSeries;
        upper->append(from, top);
        upper->append(to, top);
        // An area with only an upper line fills down to zero, so each outage is a band the height
        // of the chart.
        auto *shade = new QAreaSeries(upper);
        shade->setName(tr("Outage"));
        shade->setColor(QColor(220, 40, 40, 70));
        shade->setBorderColor(Qt::transparent);
        chart->addSeries(shade);
        shade->attachAxis(xAxis);
        shade->attachAxis(yAxis);
    }
    const QColor lineColor(40, 140, 40);
    for (const QList<QPointF> &piece : std::as_const(pieces)) {
        // Empty pieces come from leading or trailing failures and are skipped; a single empty
        // piece is still added, so the chart has a log-on series even with no good checks.
        if (piece.isEmpty() && pieces.size() > 1)
            continue;
        auto *times = new QLineSeries;
        times->setName(tr("Log-on ms"));
        times->setColor(lineColor);
        times->replace(piece);
        chart->addSeries(times);
        times->attachAxis(xAxis);
        times->attachAxis(yAxis);
    }
    if (m_checks.isEmpty())
        chart->setTitle(tr("No checks kept for this period"));
    QChart *old = m_chartView->chart();
    m_chartView->setChart(chart);
    // setChart gives up ownership of the previous chart without deleting it, so the old chart is
    // deleted here.
    delete old;

    m_outageTable->setRowCount(int(m_outages.size()));
    for (int row = 0; row < m_outages.size(); ++row) {
        const OutageRecord &o = m_outages.at(row);
        m_outageTable->setItem(row, 0, new QTableWidgetItem(LocalStamp(o.startMs)));
        m_outageTable->setItem(row, 1,
                               new QTableWidgetItem(o.endMs == 0 ? tr("still down") : LocalStamp(o.endMs)));
        m_outageTable->setItem(row, 2,
                               new QTableWidgetItem(Duration((o.endMs == 0 ? now : o.endMs) - o.startMs)));
    }
    // With nothing in the range there is nothing to export.
    m_exportButton->setEnabled(!m_checks.isEmpty());
}

void CKRVDbHistory::WriteCsv(QIODevice &out, const QList<CheckRecord> &checks)
{
    // Lines end with CRLF, and times are written in UTC ISO form with milliseconds. Only message
    // and host, the free-text fields, go through CsvField.
    out.write("time,ok,elapsedMs,errorCode,message,host\r\n");
    for (const CheckRecord &c : checks) {
        const QStringList fields{
            QDateTime::fromMSecsSinceEpoch(c.utcMs, Qt::UTC).toString(Qt::ISODateWithMs),
            c.ok ? QStringLiteral("1") : QStringLiteral("0"),
            QString::number(c.elapsedMs),
            QString::number(c.errorCode),
            CsvField(c.message),
            CsvField(c.host),
        };
        out.write(fields.join(QLatin1Char(',')).toUtf8() + "\r\n");
    }
}

bool CKRVDbHistory::ExportTo(const QString &path, QString *error) const
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any existing file at the path as it was.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        WriteCsv(file, m_checks);
        if (file.commit())
            return true;
    }
    if (error)
        *error = file.errorString();
    return false;
}

void CKRVDbHistory::OnExport()
{
    const QString path = QFileDialog::getSaveFileName(
        this, tr("Export CSV"), m_description + QStringLiteral(".csv"), tr("CSV files (*.csv)"));
    // An empty path means the dialog was cancelled.
    if (path.isEmpty())
        return;
    QString error;
    if (!ExportTo(path, &error))
        QMessageBox::critical(this, QApplication::applicationDisplayName(),
                              tr("Could not write %1: %2").arg(QDir::toNativeSeparators(path), error));
}
