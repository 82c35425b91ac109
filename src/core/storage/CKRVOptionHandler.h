#pragma once

#include <QString>

// Typed getters of the Settings section. Every getter reads the store at the
// moment of the call; the value read is kept in a member of the object.
class CKRVOptionHandler {
public:
    int GetShowTray();
    int GetShowPopup();
    int GetShowMessages();
    int GetLogToFile();
    QString GetFileName();
    int GetTimeSlider();
    // The folder of the .dvx files, always with a trailing separator.
    QString GetFileLocation();
    int GetAskBeforeDelete();
    int GetLockOnInvalidPw();
    int GetIndicateOk();
    int GetPosViewMode();
    // Our additions.
    QString GetOciLibrary();
    int GetProbeTimeout();
    // Seconds between two scheduler runs: timeSlider, or 10 when it is 0 or
    // less, and at most a day.
    int GetSchedulerPeriod();
    static constexpr int kMaxSchedulerPeriod = 86400;

    // The default .dvx folder: dorvex's per-user data folder.
    static QString DefaultFileLocation();
    // A process-wide folder that replaces dvxfileLocation (dorvexctl's
    // --folder); empty to use the setting again.
    static void SetFileLocationOverride(const QString &folder);

private:
    int m_showTray = 0;
    int m_showPopup = 0;
    int m_showMessages = 0;
    int m_logToFile = 0;
    QString m_fileName;
    int m_timeSlider = 0;
    QString m_fileLocation;
    int m_askBeforeDelete = 0;
    int m_lockOnInvalidPw = 0;
    int m_indicateOk = 0;
    int m_posViewMode = 0;
};
