#include "CKRVScheduler.h"

#include "CKRVAlertPolicy.h"
#include "CKRVCheckDecision.h"
#include "core/channels/CKRVChannelDispatcher.h"
#include "core/folder/CKRVFolderSettings.h"
#include "core/mail/CKRVMailQueue.h"
#include "core/probe/CKRVProbePool.h"
#include "core/storage/CKRVDvxArray.h"
#include "core/storage/CKRVDvxFile.h"
#include "core/storage/CKRVFileException.h"
#include "core/storage/CKRVLogger.h"
#include "core/storage/CKRVOptionHandler.h"

#include <QRegularExpression>

CKRVScheduler::CKRVScheduler(CKRVDvxArray &list, QObject *parent)
    : QObject(parent), m_list(list), m_pool(new CKRVProbePool(this)),
      m_clock([] { return QDateTime::currentDateTime(); })
{
    RegisterProbeTypes();
    m_pool->SetCapacity(CKRVOptionHandler().GetParallelChecks());
    m_pool->SetStillWanted([this](int slot, std::shared_ptr<CKRVDbUpProbe> &probe) {
        const int index = m_list.FindProbeIndex(slot);
        if (index == -1 || m_list.At(index).status != STATUS_PROBING)
            return false;
        // Edited while it waited (a new password, another identifier): the
        // log-on uses what the entry holds now.
        const tagDVXARRAY &entry = m_list.At(index);
        const ProbeParams &was = probe->Params();
        if (was.userName != entry.userName || was.password != entry.password || was.dbName != entry.dbName ||
            was.serverName != entry.serverName || was.description != entry.description) {
            probe = ProbeOf(entry, slot);
            m_probeSlots[slot] = probe;
        }
        return true;
    });
    connect(m_pool, &CKRVProbePool::finished, this, &CKRVScheduler::OnProbeFinished);
    connect(m_pool, &CKRVProbePool::dropped, this, &CKRVScheduler::Dropped);
    // The row shows the gear from now on, no longer the hourglass.
    connect(m_pool, &CKRVProbePool::sent, this, [this](int slot) {
        // Only a check that was shown waiting; one sent at once was never.
        if (!m_shownWaiting.remove(slot))
            return;
        const int index = m_list.FindProbeIndex(slot);
        if (index != -1 && m_list.At(index).status == STATUS_PROBING)
            emit entryChanged(m_list.At(index).description);
    });
    // Said as soon as the helpers find out, not at the next tick.
    connect(m_pool, &CKRVProbePool::problemChanged, this, [this](const QString &problem) {
        if (!problem.isEmpty() && !m_stopped)
            ClientMissing(problem, Now());
    });
    connect(m_pool, &CKRVProbePool::helperReplaced, this, [this](const QString &reason) {
        emit helperReplaced(reason);
        if (reason != QLatin1String("cancel"))
            CheckTrouble();
    });
    m_sinceCompletion.start();
    connect(&CKRVMailQueue::Instance(), &CKRVMailQueue::mailFinished, this, &CKRVScheduler::OnMailFinished,
            Qt::QueuedConnection);
}

CKRVScheduler::~CKRVScheduler()
{
    Stop();
}

void CKRVScheduler::Stop()
{
    m_stopped = true;
    m_pool->Stop();
}

int CKRVScheduler::Waiting() const
{
    return m_pool->Waiting();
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

void CKRVScheduler::SetFolder(const QString &folder)
{
    if (folder == m_folder)
        return;
    m_folder = folder;
    m_windowsRead.clear();
    m_calendar.SetWindows({});
    m_announcedWindow.clear();
}

void CKRVScheduler::ReadWindows()
{
    if (m_folder.isEmpty())
        return;
    const QList<CKRVMaintWindow> &windows = CKRVFolderSettings::Current(m_folder).maintenance;
    // The settings hand out the list they read until their file changes, and
    // the copy kept here shares its data: the same data is the same windows.
    if (windows.constData() == m_windowsRead.constData())
        return;
    bool same = windows.size() == m_windowsRead.size();
    for (qsizetype i = 0; same && i < windows.size(); ++i)
        same = windows.at(i).ToJson() == m_windowsRead.at(i).ToJson();
    m_windowsRead = windows;
    // A calendar rebuilt works every window's next occurrence out again:
    // only when the windows themselves changed, not at every change of the
    // file (a label, a channel).
    if (!same)
        m_calendar.SetWindows(windows);
}

void CKRVScheduler::UpdateMaintenance(const QDateTime &now, QSet<QString> &ended)
{
    ReadWindows();
    const bool anyWindow = !m_calendar.Windows().isEmpty();
    if (!anyWindow && !m_anyInMaintenance && m_announcedWindow.isEmpty())
        return;
    bool any = false;
    for (int i = 0; i < m_list.GetCount(); ++i) {
        const tagDVXARRAY &entry = m_list.At(i);
        if (entry.status == STATUS_NEW_ROW)
            continue;
        const std::optional<CKRVMaintCalendar::Active> active =
            anyWindow ? m_calendar.ActiveFor(entry.description, entry.serverName, now) : std::nullopt;
        const qint64 untilMs = active ? active->end.toMSecsSinceEpoch() : 0;
        any = any || untilMs != 0;
        // What the log last said of it, should the entry have been read
        // again since.
        const QString wasId =
            entry.InMaintenance() ? entry.maintId : m_announcedWindow.value(entry.description);
        if (active ? untilMs == entry.maintUntilUtcMs && active->id == entry.maintId &&
                         active->comment == entry.maintComment
                   : wasId.isEmpty())
            continue;
        tagDVXARRAY changed = entry;
        if (!wasId.isEmpty() && (!active || active->id != wasId)) {
            OnProbeLog(LOG_NOTICE,
                       QStringLiteral("[%1] Maintenance window %2 ends").arg(changed.description, wasId));
            m_announcedWindow.remove(changed.description);
            if (!active)
                ended.insert(changed.description);
        }
        if (active && active->id != wasId) {
            m_announcedWindow.insert(changed.description, active->id);
            const QString until = active->end.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
            OnProbeLog(LOG_NOTICE, active->comment.isEmpty()
                                       ? QStringLiteral("[%1] Maintenance window %2 begins (until %3)")
                                             .arg(changed.description, active->id, until)
                                       : QStringLiteral("[%1] Maintenance window %2 begins: %3 (until %4)")
                                             .arg(changed.description, active->id, active->comment, until));
        }
        changed.maintUntilUtcMs = untilMs;
        changed.maintId = active ? active->id : QString();
        changed.maintComment = active ? active->comment : QString();
        m_list.SetAt(i, changed);
        emit entryChanged(changed.description);
        emit maintenanceChanged(changed);
    }
    m_anyInMaintenance = any;
}

bool CKRVScheduler::IsDue(const tagDVXARRAY &entry, const QDateTime &now, int retrySeconds)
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
    return ageSec >= CKRVAlertPolicy::DueAfterSeconds(entry, retrySeconds);
}

bool CKRVScheduler::IsSlotRunning(int probeId) const
{
    // A slot is busy until its result has been handled, so a result waiting in
    // the event queue never lets a second probe start for the same entry.
    return probeId >= 0 && probeId < m_probeSlots.size() && m_probeSlots.at(probeId) != nullptr;
}

bool CKRVScheduler::IsWaiting(int probeId) const
{
    return m_inFlight.contains(probeId) && !m_pool->IsRunning(probeId);
}

void CKRVScheduler::CheckNow(const QStringList &descriptions)
{
    if (m_inRun)
        return;
    m_forceAll = descriptions.isEmpty();
    m_forced = QSet<QString>(descriptions.cbegin(), descriptions.cend());
    Run();
    m_forceAll = false;
    m_forced.clear();
}

void CKRVScheduler::Run()
{
    if (m_inRun || m_stopped)
        return;
    m_inRun = true;
    CancelStale();

    const QDateTime now = Now();
    // Before the due test: a database whose lock ended is checked in this
    // round.
    KeepLocks(now);
    // Before anything is checked, and even when nothing can be: the rows
    // and the metrics say which databases are in a window.
    QSet<QString> windowEnded;
    UpdateMaintenance(now, windowEnded);
    const int retrySeconds = CKRVOptionHandler().GetRetrySeconds();
    m_pool->SetCapacity(CKRVOptionHandler().GetParallelChecks());
    if (!m_pool->Problem().isEmpty()) {
        ClientMissing(m_pool->Problem(), now);
        m_inRun = false;
        emit runFinished();
        return;
    }
    const int round = ++m_round;
    int started = 0;
    // The silence that means trouble is counted from when checks were
    // first outstanding, not from the last one before an idle spell.
    if (m_inFlight.isEmpty())
        m_sinceCompletion.restart();
    for (int i = 0; i < m_list.GetCount(); ++i) {
        tagDVXARRAY entry = m_list.At(i);
        if (entry.probeId != -1 && IsSlotRunning(entry.probeId))
            continue;
        if (entry.status == STATUS_DISABLED || entry.status == STATUS_NEW_ROW)
            continue;
        // "Check now" of some databases checks those alone; the others wait
        // for the timer as before.
        const bool named = m_forced.contains(entry.description);
        if (!m_forced.isEmpty() && !named)
            continue;
        // A database whose window has just ended is looked at now: if it is
        // still down, its outage starts when the window ends.
        if (!m_forceAll && !named && !windowEnded.contains(entry.description) &&
            !IsDue(entry, now, retrySeconds))
            continue;

        const int slot = entry.probeId == -1 ? int(m_probeSlots.size()) : entry.probeId;
        entry.probeId = slot;
        entry.status = STATUS_PROBING;

        m_list.SetAt(i, entry);

        auto probe = ProbeOf(entry, slot);
        if (slot == m_probeSlots.size())
            m_probeSlots.append(probe);
        else
            m_probeSlots[slot] = probe;
        m_inFlight.insert(slot);
        m_roundOf.insert(slot, round);
        ++started;
        m_pool->Start(slot, probe);
        // Once the pool has it, so the row can tell waiting from running.
        if (IsWaiting(slot))
            m_shownWaiting.insert(slot);
        emit entryChanged(entry.description);
    }
    if (started > 0)
        m_roundLeft.insert(round, started);
    else if (m_inFlight.isEmpty())
        m_lastRoundCompleted = now; // nothing due and nothing outstanding
    CheckTrouble();
    m_inRun = false;
    emit runFinished();
}

void CKRVScheduler::KeepLocks(const QDateTime &now)
{
    const CKRVLockKeeper::Outcome outcome = m_locks.Round(m_list, now);
    for (const QString &description : outcome.changed)
        emit entryChanged(description);
    for (const QString &error : outcome.fileErrors)
        emit fileError(error);
}

void CKRVScheduler::CancelStale()
{
    if (m_inFlight.isEmpty())
        return;
    // One pass over the list, not one per check handed out: this runs at
    // every tick, with thousands of checks outstanding.
    QSet<int> wanted;
    for (int i = 0; i < m_list.GetCount(); ++i) {
        const tagDVXARRAY &entry = m_list.At(i);
        if (entry.probeId != -1 && entry.status == STATUS_PROBING)
            wanted.insert(entry.probeId);
    }
    const QList<int> handed(m_inFlight.cbegin(), m_inFlight.cend());
    for (int slot : handed) {
        if (wanted.contains(slot))
            continue;
        m_pool->Cancel(slot);
        Dropped(slot);
    }
}

std::shared_ptr<CKRVDbUpProbe> CKRVScheduler::ProbeOf(const tagDVXARRAY &entry, int slot)
{
    ProbeParams params;
    params.probeId = slot;
    params.description = entry.description;
    params.userName = entry.userName;
    params.dbName = entry.dbName;
    params.serverName = entry.serverName;
    // The stored form: the helper uncloaks it, so no plain password exists
    // in this process at all.
    params.password = entry.password;
    params.passwordCloaked = true;
    params.detectHost = entry.serverName.isEmpty();
    return std::make_shared<CKRVDbUpProbe>(params);
}

void CKRVScheduler::Dropped(int slot)
{
    if (slot < 0 || slot >= m_probeSlots.size() || !m_probeSlots.at(slot))
        return;
    m_probeSlots[slot].reset();
    m_inFlight.remove(slot);
    m_shownWaiting.remove(slot);
    SlotDone(slot);
    emit resultHandled(slot, false);
}

void CKRVScheduler::SlotDone(int slot)
{
    const auto round = m_roundOf.constFind(slot);
    if (round == m_roundOf.constEnd())
        return;
    const int run = round.value();
    m_roundOf.erase(round);
    auto left = m_roundLeft.find(run);
    if (left == m_roundLeft.end() || --left.value() > 0)
        return;
    m_roundLeft.erase(left);
    m_lastRoundCompleted = Now();
    emit roundCompleted(m_lastRoundCompleted);
}

void CKRVScheduler::CheckTrouble()
{
    const int periodSec = CKRVOptionHandler().GetSchedulerPeriod();
    const int timeoutSec = CKRVOptionHandler().GetProbeTimeout();
    const int helpers = m_pool->Capacity();
    const int lost = m_pool->LostWithin(timeoutSec);
    QString why;
    if (!m_inFlight.isEmpty() && m_sinceCompletion.elapsed() >= 3LL * periodSec * 1000)
        why = QStringLiteral("no check has completed for %1 s while %2 wait for their result")
                  .arg(m_sinceCompletion.elapsed() / 1000)
                  .arg(m_inFlight.size());
    else if (lost * 2 > helpers)
        why = QStringLiteral("%1 probe helpers of %2 were killed or died within %3 s")
                  .arg(lost)
                  .arg(helpers)
                  .arg(timeoutSec);
    SetTrouble(why);
}

void CKRVScheduler::SetTrouble(const QString &why)
{
    if (why == m_trouble)
        return;
    const bool entering = m_trouble.isEmpty();
    m_trouble = why;
    if (!why.isEmpty() && entering)
        CKRVLogger::Log(QStringLiteral("The monitor is in trouble: %1").arg(why), LOG_ERROR);
    else if (why.isEmpty())
        CKRVLogger::Log(QStringLiteral("The monitor is out of trouble: checks complete again"), LOG_NOTICE);
    emit troubleChanged(why);
}

void CKRVScheduler::ClientMissing(const QString &reason, const QDateTime &now)
{
    // Our machine's problem, not the databases': no red rows, no alert, no
    // mail, and one notice an hour rather than one line per database.
    for (int i = 0; i < m_list.GetCount(); ++i) {
        tagDVXARRAY entry = m_list.At(i);
        if (entry.status == STATUS_DISABLED || entry.status == STATUS_NEW_ROW || IsSlotRunning(entry.probeId))
            continue;
        if (entry.status == STATUS_UNCHECKED && entry.message == reason)
            continue;
        entry.status = STATUS_UNCHECKED;
        entry.message = reason;
        m_list.SetAt(i, entry);
        emit entryChanged(entry.description);
    }
    if (!m_clientNoticeAt.isValid() || m_clientNoticeAt.secsTo(now) >= 3600 || now < m_clientNoticeAt) {
        m_clientNoticeAt = now;
        OnProbeLog(LOG_NOTICE, QStringLiteral("No database is checked: %1").arg(reason));
    }
}

void CKRVScheduler::OnProbeFinished(int probeId, const ProbeResult &result)
{
    if (probeId < 0 || probeId >= m_probeSlots.size() || !m_probeSlots.at(probeId)) {
        qWarning("CKRVScheduler: result for unknown probe slot %d dropped", probeId);
        return;
    }

    using Effect = CKRVCheckDecision::Effect;
    const int index = m_list.FindProbeIndex(probeId);
    const tagDVXARRAY *entry = index == -1 ? nullptr : &m_list.At(index);
    const CKRVCheckDecision::Settings settings = CKRVCheckDecision::Settings::Read(result);
    const qint64 nowMs = Now().toMSecsSinceEpoch();
    CKRVCheckDecision decision = CKRVCheckDecision::Decide(entry, result, settings, nowMs);

    // Between reading the entry and storing it back only files are touched:
    // every signal waits until the entry is stored, because a receiver may
    // open a modal box whose event loop runs commands and further results.
    QStringList fileErrors;
    if (!decision.effects.isEmpty() && decision.effects.constFirst().kind == Effect::LockFile) {
        // The one write whose failure changes what the check means: the
        // database stays monitored, and the check counts as any failure.
        // A file another program replaced meanwhile is another database's:
        // its account is not the one that refused the password.
        const QString &path = decision.effects.constFirst().path;
        QString lockError = CKRVDvxFile::IdentityProblem(path, entry->dbName);
        if (lockError.isEmpty()) {
            try {
                CKRVDvxFile::SetDisabled(path, nowMs);
            } catch (const CKRVFileException &e) {
                lockError = e.Message();
            }
        }
        if (!lockError.isEmpty()) {
            fileErrors << lockError;
            decision = CKRVCheckDecision::Decide(entry, result, settings, nowMs, lockError);
        }
    }
    quint64 outageMail = 0;
    if (decision.newOutageMail)
        decision.entry.outage.pendingMail = outageMail = CKRVMailQueue::NewId();

    m_probeSlots[probeId].reset();
    m_inFlight.remove(probeId);
    m_shownWaiting.remove(probeId);
    if (decision.completed)
        m_sinceCompletion.restart();

    for (const Effect &effect : std::as_const(decision.effects)) {
        switch (effect.kind) {
        case Effect::LockFile:
            break; // written above
        case Effect::WriteHost: {
            const QString error = HostUpdate(effect.path, decision.entry.dbName, effect.text);
            if (!error.isEmpty())
                fileErrors << error;
            break;
        }
        case Effect::StoreEntry:
            m_list.SetAt(index, decision.entry);
            break;
        case Effect::Log:
            OnProbeLog(effect.level, effect.text);
            if (!effect.alertName.isEmpty())
                emit databaseChanged(decision.entry.description, effect.alertName, effect.text);
            break;
        case Effect::EntryChanged:
            emit entryChanged(decision.entry.description);
            break;
        case Effect::ResultTaken:
            emit resultTaken(decision.entry, result);
            break;
        case Effect::WithdrawMail:
            CKRVMailQueue::Instance().Withdraw(effect.mailId);
            break;
        case Effect::QueueMail:
            // The mail takes its recipients from the row's own file now, so
            // a rename or a deletion while it waits does not lose it.
            CKRVMailQueue::Instance().Enqueue(effect.path, effect.text, CKRVMailQueue::Kind(effect.mailKind),
                                              effect.retry, effect.outageMail ? outageMail : 0,
                                              effect.failureClass);
            break;
        case Effect::Alert:
            emit alertRaised(decision.entry.description, decision.entry.dbName, effect.alertKind,
                             effect.text);
            break;
        case Effect::ChannelAlert:
            DispatchChannelAlert(decision.entry, effect, nowMs);
            break;
        }
    }
    for (const QString &error : std::as_const(fileErrors))
        emit fileError(error);
    SlotDone(probeId);
    emit resultHandled(probeId, decision.applies);
    if (decision.completed)
        CheckTrouble();
}

void CKRVScheduler::OnMailFinished(quint64 id, int /*kind*/, bool accepted, qint64 /*acceptedAtUtcMs*/)
{
    if (id == 0)
        return;
    // Found by the id, not the name: a rename keeps it, and an entry deleted,
    // reloaded or past its outage meanwhile no longer holds it.
    for (int i = 0; i < m_list.GetCount(); ++i) {
        if (m_list.At(i).outage.pendingMail != id)
            continue;
        tagDVXARRAY entry = m_list.At(i);
        entry.outage.pendingMail = 0;
        // On the scheduler's clock, which the repeat is measured against.
        if (accepted)
            entry.outage.lastMailUtcMs = Now().toMSecsSinceEpoch();
        m_list.SetAt(i, entry);
        return;
    }
}

QString CKRVScheduler::HostUpdate(const QString &path, const QString &dbName, const QString &detectedHost)
{
    if (QString problem = CKRVDvxFile::IdentityProblem(path, dbName); !problem.isEmpty())
        return QStringLiteral("The host was not written: %1").arg(problem);
    try {
        CKRVDvxFile record;
        // A record that did not read completely is never written back: that
        // would replace the file with the part that could be read.
        if (record.Read(path) != 0 || !record.serverName.isEmpty())
            return QString();
        record.serverName = detectedHost;
        if (QString error; record.Write(path, nullptr, &error) != 0)
            return CKRVFileException(path, error, CKRVFileException::Action::Write).Message();
    } catch (const CKRVFileException &e) {
        return e.Message();
    }
    return QString();
}

void CKRVScheduler::DispatchChannelAlert(const tagDVXARRAY &entry, const CKRVCheckDecision::Effect &effect,
                                         qint64 nowMs)
{
    CKRVChannelAlert alert;
    alert.firing = effect.channel.firing;
    alert.description = entry.description;
    alert.connect = entry.dbName;
    alert.host = entry.serverName;
    alert.startsUtcMs = effect.channel.sinceUtcMs;
    alert.endsUtcMs = alert.firing ? 0 : nowMs;
    alert.errorCode = effect.channel.errorCode;
    alert.message = effect.text;
    alert.failures = effect.channel.failures;
    alert.reason = effect.channel.reason;
    alert.kind = effect.channel.kind;
    if (!alert.kind.isEmpty()) {
        // A change is told once and resolves itself, as the test alert
        // does: nothing would ever end it otherwise.
        alert.endsUtcMs = nowMs + CKRVChannelDispatcher::kNoticeMs;
    }
    CKRVChannelDispatcher::Instance().Dispatch(effect.path, alert, effect.channel.alertmanager,
                                               effect.channel.webhooks, entry.interval);
}

void CKRVScheduler::OnProbeLog(int kind, const QString &text)
{
    CKRVLogger::Log(text, kind);
}
