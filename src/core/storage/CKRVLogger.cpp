#include "CKRVLogger.h"

#include "CKRVOptionHandler.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>

CKRVLogger &CKRVLogger::Instance()
{
    static CKRVLogger logger;
    return logger;
}

void CKRVLogger::Log(const QString &text, int kind)
{
    const QDateTime now = QDateTime::currentDateTime();
    CKRVLogger &logger = Instance();
    const QString line = OneLine(text);
    logger.AppendToFile(now, line);
    emit logger.lineLogged(now, line, kind);
}

QString CKRVLogger::OneLine(const QString &text)
{
    // A server reply or an error text may span lines; in the file a second
    // line would carry no stamp, and in the pane it would hide behind the first.
    static const QRegularExpression breaks(QStringLiteral("[ \\t]*[\\r\\n]+[ \\t]*"));
    QString line = text;
    line.replace(breaks, QStringLiteral(" "));
    return line;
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
