#pragma once

#include "core/storage/DatabaseFacts.h"

#include "core/history/CheckRecord.h"

#include <QList>
#include <QWidget>

class QChart;
class QChartView;
class QComboBox;
class QIODevice;
class QLabel;
class QPushButton;
class QTableWidget;

// The History tab of an existing database's property sheet: its log-on
// times over the last 24 hours, 7 or 30 days with the outages shaded, its
// uptime, the list of its outages and an export of its checks as CSV. Reads
// the history file on its own read-only connection. The uptime is counted
// over whole UTC hours, as the list's columns count it, so that both show
// the same figure.
class CKRVDbHistory : public QWidget {
    Q_OBJECT
public:
    // fileName: the database's .dvx file name, which the history is kept
    // under; description: what the tab calls it; lastSeen: what answered
    // its last successful check, for the header.
    CKRVDbHistory(const QString &historyPath, const QString &fileName, const QString &description,
                  const DatabaseFacts &lastSeen = DatabaseFacts(), QWidget *parent = nullptr);

    // The ranges offered, in hours: 24, 7 * 24, 30 * 24.
    static const QList<int> &RangesHours();
    // Shows the range at index of RangesHours().
    void SetRange(int index);

    // Writes the checks shown as CSV: a header line, then time (ISO 8601,
    // UTC), ok, elapsed ms, error number, message, host.
    static void WriteCsv(QIODevice &out, const QList<CheckRecord> &checks);
    bool ExportTo(const QString &path, QString *error) const;

    const QList<CheckRecord> &Checks() const { return m_checks; }
    const QList<OutageRecord> &Outages() const { return m_outages; }
    QChart *Chart() const;

private:
    void Reload();
    void OnExport();

    QString m_historyPath;
    QString m_fileName;
    QString m_description;
    int m_rangeHours = 24;
    QList<CheckRecord> m_checks;
    QList<OutageRecord> m_outages;

    QComboBox *m_rangeCombo = nullptr;
    QChartView *m_chartView = nullptr;
    QLabel *m_uptimeLabel = nullptr;
    QTableWidget *m_outageTable = nullptr;
    QPushButton *m_exportButton = nullptr;
};
