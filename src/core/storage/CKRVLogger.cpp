#include "CKRVLogger.h"

#include "CKRVOptionHandler.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>

CKRVLogger &CKRVLogger::Instance()
{
    static CKRVLogger logger;
    return logger;
}

void CKRVLogger::Log(const QString &text, int kind)
{
    const QDateTime now = QDateTime::currentDateTime();
    CKRVLogger &logger = Instance();
    logger.AppendToFile(now, text);
    emit logger.lineLogged(now, text, kind);
}

QString CKRVLogger::Stamp(const QDateTime &localTime)
{
    const QDate d = localTime.date();
    const QTime t = localTime.time();
    return QString::asprintf("%4d-%02d-%2d %02d:%02d:%02d", d.year(), d.month(), d.day(), t.hour(),
                             t.minute(), t.second());
}

void CKRVLogger::AppendToFile(const QDateTime &when, const QString &text)
{
    CKRVOptionHandler options;
    if (!options.GetLogToFile())
        return;
    const QString path = options.GetFileName();
    if (path.isEmpty())
        return;

    static QMutex mutex;
    QString failure;
    {
        QMutexLocker lock(&mutex);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            failure = file.errorString();
        } else {
            const QByteArray line = QStringLiteral("%1: %2\r\n").arg(Stamp(when), text).toUtf8();
            if (file.write(line) != line.size() || !file.flush())
                failure = file.errorString();
        }
    }
    // Outside the lock: a receiver on this thread may open a message box whose
    // event loop logs the next line.
    if (!failure.isEmpty())
        emit fileAppendFailed(path, failure);
}
