/*
 * Reads each option from CKRVSettings on every call. The older getters also store what they read
 * in the matching member before returning it. The newer getters keep nothing and bound the stored
 * value to the ranges in the header's constants, so any number in the store reaches callers within
 * range. The .dvx folder is chosen in order: the process-wide override, then dvxfileLocation, then
 * the per-user data folder, which is created when it is used.
 */
#include "CKRVOptionHandler.h"

#include "CKRVSettings.h"

#include <QDir>
#include <QMutex>
#include <QStandardPaths>

#include <algorithm>

namespace {
// Guards g_folderOverride, since SetFileLocationOverride and GetFileLocation may run on different
// threads.
QMutex g_overrideMutex;
QString g_folderOverride;

// "/srv/dvx" becomes "/srv/dvx/", while a path already ending in '/' or the native separator is
// returned unchanged.
QString WithTrailingSeparator(const QString &folder)
{
    if (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QDir::separator()))
        return folder;
    return folder + QLatin1Char('/');
}
} // namespace

int CKRVOptionHandler::GetShowTray()
{
    // The assignment yields the member, so the caller and m_showTray get the same value.
    return m_showTray = CKRVSettings::ReadInt(CKRVSettings::showTray);
}
int CKRVOptionHandler::GetShowPopup()
{
    return m_showPopup = CKRVSettings::ReadInt(CKRVSettings::showPopup);
}
int CKRVOptionHandler::GetShowMessages()
{
    return m_showMessages = CKRVSettings::ReadInt(CKRVSettings::showMessages);
}
int CKRVOptionHandler::GetLogToFile()
{
    return m_logToFile = CKRVSettings::ReadInt(CKRVSettings::logToFile);
}
QString CKRVOptionHandler::GetFileName()
{
    return m_fileName = CKRVSettings::ReadText(CKRVSettings::fileName);
}
int CKRVOptionHandler::GetTimeSlider()
{
    return m_timeSlider = CKRVSettings::ReadInt(CKRVSettings::timeSlider);
}
int CKRVOptionHandler::GetAskBeforeDelete()
{
    return m_askBeforeDelete = CKRVSettings::ReadInt(CKRVSettings::askBeforeDelete);
}
int CKRVOptionHandler::GetLockOnInvalidPw()
{
    return m_lockOnInvalidPw = CKRVSettings::ReadInt(CKRVSettings::lockOnInvalidPw);
}
int CKRVOptionHandler::GetIndicateOk()
{
    return m_indicateOk = CKRVSettings::ReadInt(CKRVSettings::indicateOk);
}
int CKRVOptionHandler::GetPosViewMode()
{
    return m_posViewMode = CKRVSettings::ReadInt(CKRVSettings::posViewMode);
}
QString CKRVOptionHandler::GetOciLibrary()
{
    return CKRVSettings::ReadText(CKRVSettings::ociLibrary);
}

int CKRVOptionHandler::GetProbeTimeout()
{
    // 0 or less is "not set"; beyond an hour the bound of a check (plus its
    // grace) would no longer fit a timer, and no log-on is worth the wait.
    const int seconds = CKRVSettings::ReadInt(CKRVSettings::probeTimeout);
    // 0 or -5 gives the key's default, 7200 gives 3600, and 30 stays 30.
    return seconds > 0 ? std::min(seconds, kMaxProbeTimeout) : CKRVSettings::probeTimeout.defaultValue;
}

int CKRVOptionHandler::GetParallelChecks()
{
    // A stored 0 reads as 1, and 100 reads as 64.
    return std::clamp(CKRVSettings::ReadInt(CKRVSettings::parallelChecks), kMinParallelChecks,
                      kMaxParallelChecks);
}

int CKRVOptionHandler::GetConfirmFailures()
{
    return std::clamp(CKRVSettings::ReadInt(CKRVSettings::confirmFailures), 0, kMaxConfirmFailures);
}

int CKRVOptionHandler::GetRetrySeconds()
{
    return std::clamp(CKRVSettings::ReadInt(CKRVSettings::retrySeconds), kMinRetrySeconds, kMaxRetrySeconds);
}

int CKRVOptionHandler::GetMailPolicy()
{
    // Only a stored 1 selects MailOncePerOutage; any other number, such as 2 or -1, reads as
    // MailEveryFailure.
    return CKRVSettings::ReadInt(CKRVSettings::mailPolicy) == MailOncePerOutage ? MailOncePerOutage
                                                                                : MailEveryFailure;
}

int CKRVOptionHandler::GetMailRepeatMinutes()
{
    return std::clamp(CKRVSettings::ReadInt(CKRVSettings::mailRepeatMinutes), 0, kMaxMailRepeatMinutes);
}

int CKRVOptionHandler::GetMailDigestSeconds()
{
    return std::clamp(CKRVSettings::ReadInt(CKRVSettings::mailDigestSeconds), 0, kMaxMailDigestSeconds);
}

int CKRVOptionHandler::GetMailOnRecovery()
{
    // Any nonzero value, such as -1 or 5, reads as 1.
    return CKRVSettings::ReadInt(CKRVSettings::mailOnRecovery) != 0 ? 1 : 0;
}

int CKRVOptionHandler::GetSchedulerPeriod()
{
    const int seconds = GetTimeSlider();
    // A stored 100000 gives 86400.
    if (seconds <= 0)
        return 10;
    // The timer counts milliseconds in an int: beyond a day it would overflow
    // and the scheduler would never run.
    return qMin(seconds, kMaxSchedulerPeriod);
}

QString CKRVOptionHandler::DefaultFileLocation()
{
    // Nothing is created here; only GetFileLocation creates this folder, and only when it falls
    // back to it.
    return WithTrailingSeparator(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

void CKRVOptionHandler::SetFileLocationOverride(const QString &folder)
{
    QMutexLocker lock(&g_overrideMutex);
    g_folderOverride = folder;
}

QString CKRVOptionHandler::GetFileLocation()
{
    // The override is copied under the lock, and the lock is released before the settings are
    // read.
    QString folder;
    {
        QMutexLocker lock(&g_overrideMutex);
        folder = g_folderOverride;
    }
    if (folder.isEmpty())
        folder = CKRVSettings::ReadText(CKRVSettings::dvxfileLocation);
    if (folder.isEmpty()) {
        folder = DefaultFileLocation();
        // A folder from the override or the setting is not created here.
        QDir().mkpath(folder); // the default folder is ours to create
    }
    // The trailing separator lets callers append a file name directly.
    return m_fileLocation = WithTrailingSeparator(folder);
}
