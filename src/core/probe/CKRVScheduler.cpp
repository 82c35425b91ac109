#include "CKRVScheduler.h"

#include "CKRVProbeWorker.h"
#include "core/storage/CKRVDvxArray.h"
#include "core/storage/CKRVDvxFile.h"
#include "core/storage/CKRVFileException.h"
#include "core/storage/CKRVLogger.h"
#include "core/storage/CKRVOptionHandler.h"

#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>

namespace {
const QString kLastCheckedFormat = QStringLiteral("HH:mm:ss dd/MM/yyyy");
} // namespace

// Hands a probe's reports from the worker thread to the scheduler as queued
// signals carrying values. Outlives the scheduler when a probe is still
// running at shut-down, so it is cut off under a lock first: after Detach()
// nothing more reaches the scheduler.
class CKRVScheduler::Relay : public QObject, public CKRVDbUpProbe::Sink {
    Q_OBJECT
public:
    void Detach()
    {
        QMutexLocker lock(&m_mutex);
        m_detached = true;
        disconnect();
    }

    void ProbeLog(int kind, const QString &text) override
    {
        QMutexLocker lock(&m_mutex);
        if (!m_detached)
            emit probeLog(kind, text);
    }

    void ProbeFinished(int probeId, const ProbeResult &result) override
    {
        QMutexLocker lock(&m_mutex);
        if (!m_detached)
            emit probeFinished(probeId, result);
    }

signals:
    void probeLog(int kind, const QString &text);
    void probeFinished(int probeId, const ProbeResult &result);

private:
    QMutex m_mutex;
    bool m_detached = false;
};

CKRVScheduler::CKRVScheduler(CKRVDvxArray &list, QObject *parent)
    : QObject(parent), m_list(list), m_relay(std::make_shared<Relay>()),
      m_worker(std::make_unique<CKRVProbeWorker>(m_relay)),
      m_clock([] { return QDateTime::currentDateTime(); })
{
    RegisterProbeTypes();
    connect(m_relay.get(), &Relay::probeLog, this, &CKRVScheduler::OnProbeLog, Qt::QueuedConnection);
    connect(m_relay.get(), &Relay::probeFinished, this, &CKRVScheduler::OnProbeFinished,
            Qt::QueuedConnection);
}

CKRVScheduler::~CKRVScheduler()
{
    m_relay->Detach();
    m_worker.reset();
}

int CKRVScheduler::TimerPeriodMs()
{
    return CKRVOptionHandler().GetSchedulerPeriod() * 1000;
}

void CKRVScheduler::SetClock(Clock clock)
{
    m_clock = std::move(clock);
}

QDateTime CKRVScheduler::Now() const
{
    return m_clock();
}

bool CKRVScheduler::IsDue(const tagDVXARRAY &entry, const QDateTime &now)
{
    if (entry.lastChecked.isEmpty())
        return true;
    qint64 lastMs = entry.lastCheckedUtcMs;
    if (lastMs == 0) {
        // Only the text is known (an entry not checked by this scheduler):
        // read it as local time, "%d:%d:%d %d/%d/%d".
        static const QRegularExpression pattern(
            QStringLiteral("^\\s*(\\d+):(\\d+):(\\d+)\\s+(\\d+)/(\\d+)/(\\d+)"));
        const QRegularExpressionMatch m = pattern.match(entry.lastChecked);
        if (!m.hasMatch())
            return true;
        const QDateTime last(QDate(m.captured(6).toInt(), m.captured(5).toInt(), m.captured(4).toInt()),
                             QTime(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()));
        if (!last.isValid())
            return true;
        lastMs = last.toMSecsSinceEpoch();
    }
    // Whole seconds on both sides, as the shown time has them: a check taken
    // over late in a second is due at the tick that reaches the interval by
    // the clock, not one period later.
    const qint64 ageSec = now.toSecsSinceEpoch() - lastMs / 1000;
    // A last check in the future means the clock went back: check now rather
    // than wait until the clock has caught up.
    if (ageSec < 0)
        return true;
    return ageSec >= qint64(entry.interval) * 60;
}

bool CKRVScheduler::IsSlotRunning(int probeId) const
{
    // A slot is busy until its result has been handled, so a result waiting in
    // the event queue never lets a second probe start for the same entry.
    return probeId >= 0 && probeId < m_probeSlots.size() && m_probeSlots.at(probeId) != nullptr;
}

void CKRVScheduler::Run()
{
    if (m_inRun)
        return;
    m_inRun = true;

    const QDateTime now = Now();
    for (int i = 0; i < m_list.GetCount(); ++i) {
        tagDVXARRAY entry = m_list.At(i);
        if (entry.probeId != -1 && IsSlotRunning(entry.probeId))
            continue;
        if (entry.status == STATUS_DISABLED || entry.status == STATUS_NEW_ROW)
            continue;
        if (!IsDue(entry, now))
            continue;

        const int slot = entry.probeId == -1 ? int(m_probeSlots.size()) : entry.probeId;
        entry.probeId = slot;
        entry.status = STATUS_PROBING;

        ProbeParams params;
        params.probeId = slot;
        params.description = entry.description;
        params.userName = entry.userName;
        params.dbName = entry.dbName;
        params.serverName = entry.serverName;
        // Uncloaked by the probe when its turn comes: no plain password
        // waits in the queue, and the UI thread does not pay for the cipher.
        params.password = entry.password;
        params.passwordCloaked = true;
        params.detectHost = entry.serverName.isEmpty();

        m_list.SetAt(i, entry);
        emit entryChanged(entry.description);

        auto probe = std::make_shared<CKRVDbUpProbe>(params);
        if (slot == m_probeSlots.size())
            m_probeSlots.append(probe);
        else
            m_probeSlots[slot] = probe;
        m_worker->Start(std::move(probe));
    }

    m_inRun = false;
    emit runFinished();
}

void CKRVScheduler::OnProbeFinished(int probeId, const ProbeResult &result)
{
    if (probeId < 0 || probeId >= m_probeSlots.size()) {
        qWarning("CKRVScheduler: result for unknown probe slot %d dropped", probeId);
        return;
    }

    // Between reading the entry and storing it back only files are touched:
    // every signal waits until the entry is stored, because a receiver may
    // open a modal box whose event loop runs commands and further results.
    const int index = m_list.FindProbeIndex(probeId);
    const bool applies = index != -1 && m_list.At(index).status == STATUS_PROBING;
    tagDVXARRAY entry;
    QStringList fileErrors;
    bool locked = false;
    if (applies) {
        entry = m_list.At(index);
        const QDateTime now = Now();
        entry.lastChecked = now.toLocalTime().toString(kLastCheckedFormat);
        entry.lastCheckedUtcMs = now.toMSecsSinceEpoch();
        entry.elapsedMs = qint32(result.elapsedMs);
        entry.message = result.message;

        if (result.errorCode == 1017 && CKRVOptionHandler().GetLockOnInvalidPw() != 0) {
            entry.status = STATUS_DOWN;
            try {
                locked = CKRVDvxFile::ToggleDisabled(entry.description);
                if (locked)
                    entry.status = STATUS_DISABLED;
            } catch (const CKRVFileException &e) {
                fileErrors << e.Message();
            }
        } else {
            entry.status = result.errorCode != 0 ? STATUS_DOWN : STATUS_UP;
        }

        if (!result.detectedHost.isEmpty()) {
            entry.serverName = result.detectedHost;
            const QString error = HostUpdate(entry, result.detectedHost);
            if (!error.isEmpty())
                fileErrors << error;
        }

        m_list.SetAt(index, entry);
    }

    m_probeSlots[probeId].reset();

    if (applies) {
        // The probe's error line is already logged: its report was queued
        // before this result.
        if (locked)
            OnProbeLog(
                LOG_NOTICE,
                QStringLiteral("Description %1 automatically locked because of invalid username/password")
                    .arg(entry.description));
        emit entryChanged(entry.description);
        emit resultTaken(entry, result);
        if (result.errorCode != 0)
            emit alertRaised();
        for (const QString &error : std::as_const(fileErrors))
            emit fileError(error);
    }
    emit resultHandled(probeId, applies);
}

QString CKRVScheduler::HostUpdate(tagDVXARRAY &entry, const QString &detectedHost)
{
    try {
        CKRVDvxFile record;
        const QString path = CKRVDvxFile::PathFor(entry.description);
        // A record that did not read completely is never written back: that
        // would replace the file with the part that could be read.
        if (record.Read(path) != 0 || !record.serverName.isEmpty())
            return QString();
        record.serverName = detectedHost;
        record.Write(path);
        entry.serverName = detectedHost;
    } catch (const CKRVFileException &e) {
        return e.Message();
    }
    return QString();
}

void CKRVScheduler::OnProbeLog(int kind, const QString &text)
{
    CKRVLogger::Log(text, kind);
}

#include "CKRVScheduler.moc"
