#pragma once

// Settings and a database record for tests that send notification mails.

#include "core/mail/CKRVMailQueue.h"
#include "core/storage/CKRVCloack.h"
#include "core/storage/CKRVDvxFile.h"
#include "core/storage/CKRVLogger.h"
#include "core/storage/CKRVSettings.h"
#include "support/DorvexTest.h"

#include <QSignalSpy>

namespace MailFixture {

struct Line {
    QString text;
    int kind;
};

// Mail settings for a server on 127.0.0.1; everything else as the sender's
// defaults, so each test states only what it is about.
inline void Configure(int port, int method = 0, const QString &user = QString(),
                      const QString &password = QString())
{
    using namespace CKRVSettings;
    Open()->remove(QString::fromLatin1(kMailSettings));
    WriteText(mailHostName, QStringLiteral("127.0.0.1"));
    WriteText(mailFromEmail, QStringLiteral("monitor@example.org"));
    WriteInt(mailPort, port);
    WriteInt(mailAuthent, method);
    WriteText(mailUsername, user);
    WriteText(mailPassword, password.isEmpty() ? QString() : CKRVCloack().Cloak(password));
}

// A record in a fresh .dvx folder: database ORCL on dbhost01.
inline void WriteRecord(const QStringList &recipients, const QString &description = QStringLiteral("ORCL"))
{
    const QString folder = DorvexTest::MakeFolder(QStringLiteral("dvx"));
    CKRVSettings::WriteText(CKRVSettings::dvxfileLocation, folder + QLatin1Char('/'));
    CKRVDvxFile record;
    record.description = description;
    record.dbName = QStringLiteral("ORCL");
    record.userName = QStringLiteral("system");
    record.serverName = QStringLiteral("dbhost01");
    record.interval = 5;
    for (const QString &address : recipients)
        record.recipients.append(tagMAILADDRESS_INFO{address, QString(), 0});
    record.recipientCount = qint32(record.recipients.size());
    QVERIFY(record.Write(folder + QLatin1Char('/') + description + QStringLiteral(".dvx")) == 0);
}

// One scheduler run as the monitor does it, until its single result is taken
// over and every mail it queued has gone.
template <class Scheduler> void RunAndDeliver(Scheduler &scheduler)
{
    QSignalSpy handled(&scheduler, &Scheduler::resultHandled);
    scheduler.Run();
    if (!QTest::qWaitFor([&] { return handled.count() == 1; }, 60000))
        qFatal("the check did not finish");
    if (!QTest::qWaitFor([] { return CKRVMailQueue::Instance().Pending() == 0; }, 60000))
        qFatal("the mail did not go");
}

inline QList<Line> Lines(const QSignalSpy &spy)
{
    QList<Line> lines;
    for (const QList<QVariant> &args : spy)
        lines.append(Line{args.at(1).toString(), args.at(2).toInt()});
    return lines;
}

// The log lines from now on, received on this thread: a QSignalSpy would be
// appended to from the mail thread while the test reads it.
class LogLines : public QObject {
public:
    LogLines()
    {
        connect(
            &CKRVLogger::Instance(), &CKRVLogger::lineLogged, this,
            [this](const QDateTime &, const QString &text, int kind) {
                lines.append(Line{text, kind});
            },
            Qt::QueuedConnection);
    }
    QStringList Texts() const
    {
        QStringList texts;
        for (const Line &line : lines)
            texts << line.text;
        return texts;
    }
    QList<Line> lines;
};

// The mails a queue finishes from now on (CKRVMailQueue::mailFinished),
// received on this thread.
class Finishes : public QObject {
public:
    struct Finish {
        quint64 id;
        int kind;
        bool accepted;
        qint64 acceptedAtUtcMs;
    };
    explicit Finishes(CKRVMailQueue &queue)
    {
        connect(
            &queue, &CKRVMailQueue::mailFinished, this,
            [this](quint64 id, int kind, bool accepted, qint64 at) {
                list.append(Finish{id, kind, accepted, at});
            },
            Qt::QueuedConnection);
    }
    qsizetype size() const { return list.size(); }
    const Finish &at(qsizetype i) const { return list.at(i); }
    QList<Finish> list;
};

} // namespace MailFixture
