#pragma once

#include <QString>

// Sends the notification mail of a failed check to the database's
// recipients. Called on a probe's worker thread; returns when the SMTP
// dialogue is over. Problems are reported as log lines, never thrown.
class CKRVMailHandling {
public:
    // nameOrPath: the database's file, or its description in the .dvx folder.
    static void SendMail(const QString &nameOrPath, const QString &message);
};
