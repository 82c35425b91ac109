#include "core/probe/CKRVDbUpProbe.h"
#include "core/storage/CKRVColumnManager.h"
#include "core/storage/CKRVLogger.h"
#include "core/storage/CKRVSettings.h"
#include "support/DorvexTest.h"
#include "support/ProbeFixture.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace {

class Collector : public CKRVDbUpProbe::Sink {
public:
    void ProbeLog(int kind, const QString &text) override { log.append({kind, text}); }
    void ProbeFinished(int probeId, const ProbeResult &r) override
    {
        finishedId = probeId;
        result = r;
        ++finished;
    }
    QList<QPair<int, QString>> log;
    ProbeResult result;
    int finishedId = -1;
    int finished = 0;
};

// A mail server that lets the client connect, says nothing for a while and
// hangs up: the failure mail of a check takes that long.
class SlowMailServer : public QThread {
public:
    explicit SlowMailServer(int silentMs) : m_silentMs(silentMs)
    {
        m_server.listen(QHostAddress::LocalHost);
        m_server.moveToThread(this);
    }
    quint16 Port() const { return m_server.serverPort(); }

protected:
    void run() override
    {
        if (m_server.waitForNewConnection(10000)) {
            QTcpSocket *client = m_server.nextPendingConnection();
            QThread::msleep(m_silentMs);
            client->abort();
            delete client;
        }
        m_server.close();
    }

private:
    QTcpServer m_server;
    int m_silentMs;
};

} // namespace

class TestDbUpProbe : public QObject {
    Q_OBJECT
private:
    QString m_folder;
    QMutex m_mutex;
    QStringList m_logged; // lines that reached the logger (the mail sender's)

    ProbeParams Params(const QString &dbName, const QString &serverName = QString())
    {
        ProbeParams params;
        params.probeId = 4;
        params.description = QStringLiteral("Sales");
        params.userName = QStringLiteral("scott");
        params.password = QStringLiteral("tiger");
        params.dbName = dbName;
        params.serverName = serverName;
        params.detectHost = serverName.isEmpty();
        return params;
    }

    void SetMessageTemplate(const QString &text)
    {
        CKRVColumnManager columns(true);
        CKRVColumnManager::tagCOLUMN_INFO info;
        columns.GetColumnInfo(COLUMN_MESSAGE, info);
        info.defaultText = text;
        columns.WriteColumn(info);
    }

    QStringList Logged()
    {
        QMutexLocker lock(&m_mutex);
        return m_logged;
    }

private slots:
    void initTestCase()
    {
        ProbeFixture::UseSimulator();
        ProbeFixture::UseScenario(QStringLiteral(
            "[ORCL]\nuser = scott\npassword = tiger\nterminal = UNKNOWN\nprogram = oracle@dbhost (PMON)\n"
            "[WIN]\nterminal = WINSRV01\n"
            "[MULTI]\nerror = 12514\ntext = ORA-12514: TNS:listener does not currently know of "
            "service\\nrequested in connect descriptor\n"));
        m_folder = DorvexTest::UseRecordFolder(QStringLiteral("dvx"));
        connect(
            &CKRVLogger::Instance(), &CKRVLogger::lineLogged, this,
            [this](const QDateTime &, const QString &text, int) {
                QMutexLocker lock(&m_mutex);
                m_logged.append(text);
            },
            Qt::DirectConnection);
    }

    void init()
    {
        CKRVSettings::WriteInt(CKRVSettings::showMessages, 0);
        CKRVSettings::WriteInt(CKRVSettings::indicateOk, 0);
        CKRVSettings::WriteText(CKRVSettings::mailHostName, QString());
        SetMessageTemplate(QString());
        QMutexLocker lock(&m_mutex);
        m_logged.clear();
    }

    void detectHost_data()
    {
        QTest::addColumn<QString>("terminal");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("host");
        QTest::newRow("unix process") << "UNKNOWN"
                                      << "oracle@dbhost (PMON)"
                                      << "dbhost";
        QTest::newRow("windows terminal") << "WINSRV01"
                                          << "ORACLE.EXE (PMON)"
                                          << "WINSRV01";
        QTest::newRow("no blank") << "UNKNOWN"
                                  << "oracle@dbhost"
                                  << "";
        QTest::newRow("no at sign") << "UNKNOWN"
                                    << "dbhost (PMON)"
                                    << "dbhost";
        QTest::newRow("blank before at sign") << "UNKNOWN"
                                              << "ora cle@dbhost (PMON)"
                                              << "";
        QTest::newRow("terminal compared exactly") << "unknown"
                                                   << "oracle@dbhost (PMON)"
                                                   << "unknown";
    }

    void detectHost()
    {
        QFETCH(QString, terminal);
        QFETCH(QString, program);
        QFETCH(QString, host);
        QCOMPARE(CKRVDbUpProbe::DetectHost(terminal, program), host);
    }

    void success_data()
    {
        QTest::addColumn<int>("showMessages");
        QTest::addColumn<int>("indicateOk");
        QTest::addColumn<QString>("messageTemplate");
        QTest::addColumn<QString>("dbName");
        QTest::addColumn<QString>("serverName");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("detectedHost");

        const QStringList fine{QStringLiteral("[Sales] Database ORCL is running fine")};
        QTest::newRow("plain") << 0 << 0 << ""
                               << "ORCL"
                               << "dbhost" << fine << ""
                               << "";
        QTest::newRow("errors only") << 1 << 0 << ""
                                     << "ORCL"
                                     << "dbhost" << QStringList() << ""
                                     << "";
        QTest::newRow("indicate ok") << 0 << 1 << ""
                                     << "ORCL"
                                     << "dbhost" << fine << "Database ORCL on dbhost is running fine"
                                     << "";
        // The host found in this very check is not in the message yet.
        QTest::newRow("first check detects host") << 0 << 1 << ""
                                                  << "ORCL"
                                                  << "" << fine << "Database ORCL on  is running fine"
                                                  << "dbhost";
        QTest::newRow("own template") << 1 << 1 << "%s@%h: %s ok"
                                      << "WIN"
                                      << "srv" << QStringList() << "WIN@srv: WIN ok"
                                      << "";
        QTest::newRow("terminal is the host") << 1 << 0 << ""
                                              << "WIN"
                                              << "" << QStringList() << ""
                                              << "WINSRV01";
        QTest::newRow("indicateOk other than 1") << 1 << 2 << ""
                                                 << "ORCL"
                                                 << "dbhost" << QStringList() << ""
                                                 << "";
    }

    void success()
    {
        QFETCH(int, showMessages);
        QFETCH(int, indicateOk);
        QFETCH(QString, messageTemplate);
        QFETCH(QString, dbName);
        QFETCH(QString, serverName);
        QFETCH(QStringList, log);
        QFETCH(QString, message);
        QFETCH(QString, detectedHost);
        CKRVSettings::WriteInt(CKRVSettings::showMessages, showMessages);
        CKRVSettings::WriteInt(CKRVSettings::indicateOk, indicateOk);
        SetMessageTemplate(messageTemplate);

        CKRVDbUpProbe probe(Params(dbName, serverName));
        probe.MarkStarted();
        Collector sink;
        QCOMPARE(probe.Run(sink), 0);

        QStringList lines;
        for (const auto &line : sink.log) {
            QCOMPARE(line.first, int(LOG_INFO));
            lines << line.second;
        }
        QCOMPARE(lines, log);
        QCOMPARE(sink.finished, 1);
        QCOMPARE(sink.finishedId, 4);
        QCOMPARE(sink.result.errorCode, 0);
        QCOMPARE(sink.result.message, message);
        QCOMPARE(sink.result.detectedHost, detectedHost);
        QVERIFY(!probe.IsRunning());
        QVERIFY(probe.Params().password.isEmpty());
    }

    void failure_data()
    {
        QTest::addColumn<QString>("dbName");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("wrong password")
            << "ORCL"
            << "lion" << 1017 << "ORA-01017: invalid username/password; logon denied";
        // The log line and the Message column take the text without line feeds.
        QTest::newRow("two-line text")
            << "MULTI"
            << "tiger" << 12514
            << "ORA-12514: TNS:listener does not currently know of servicerequested in "
               "connect descriptor";
    }

    void failure()
    {
        QFETCH(QString, dbName);
        QFETCH(QString, password);
        QFETCH(int, code);
        QFETCH(QString, text);
        ProbeParams params = Params(dbName, QStringLiteral("dbhost"));
        params.password = password;
        CKRVDbUpProbe probe(params);
        Collector sink;
        probe.Run(sink);

        QCOMPARE(sink.result.errorCode, code);
        QCOMPARE(sink.result.message, text);
        QCOMPARE(sink.result.detectedHost, QString());
        QCOMPARE(sink.log.size(), 1);
        QCOMPARE(sink.log.at(0).first, int(LOG_ERROR));
        QCOMPARE(sink.log.at(0).second, QStringLiteral("[Sales] Database %1 reports %2!").arg(dbName, text));
    }

    void failureMail_data()
    {
        QTest::addColumn<bool>("mail");
        QTest::newRow("mailed") << true;
        QTest::newRow("one-off check") << false;
    }

    // The sender is reached (it finds no mail options) unless switched off.
    void failureMail()
    {
        QFETCH(bool, mail);
        ProbeFixture::Record record(QStringLiteral("Sales"), QStringLiteral("ORCL"));
        record.recipients = {QStringLiteral("dba@example.com")};
        ProbeFixture::Store(m_folder, record);
        ProbeParams params = Params(QStringLiteral("ORCL"), QStringLiteral("dbhost"));
        params.password = QStringLiteral("lion");
        CKRVDbUpProbe probe(params);
        probe.SetMailOnFailure(mail);
        Collector sink;
        probe.Run(sink);
        QCOMPARE(sink.result.errorCode, 1017);
        const QString notice = QStringLiteral(
            "[Sales] First setup the mail options before sending is possible. Goto view/mail options menu");
        QCOMPARE(Logged().contains(notice), mail);
    }

    // A slow mail dialogue does not count as log-on time.
    void elapsedIsTheLogonOnly()
    {
        ProbeFixture::UseScenario(QStringLiteral("[SLOWMAIL]\ndelay = 50\nerror = 1017\n"));
        SlowMailServer server(600);
        server.start();
        CKRVSettings::WriteText(CKRVSettings::mailHostName, QStringLiteral("127.0.0.1"));
        CKRVSettings::WriteInt(CKRVSettings::mailPort, server.Port());
        CKRVSettings::WriteText(CKRVSettings::mailFromEmail, QStringLiteral("dorvex@example.com"));
        ProbeFixture::Record record(QStringLiteral("Sales"), QStringLiteral("SLOWMAIL"));
        record.recipients = {QStringLiteral("dba@example.com")};
        ProbeFixture::Store(m_folder, record);

        CKRVDbUpProbe probe(Params(QStringLiteral("SLOWMAIL"), QStringLiteral("dbhost")));
        Collector sink;
        QElapsedTimer wall;
        wall.start();
        probe.Run(sink);
        const qint64 wallMs = wall.elapsed();
        QVERIFY(server.wait(10000));

        QCOMPARE(sink.result.errorCode, 1017);
        QVERIFY2(wallMs >= 600, qPrintable(QString::number(wallMs)));
        QVERIFY2(sink.result.elapsedMs >= 45 && sink.result.elapsedMs < 500,
                 qPrintable(QString::number(sink.result.elapsedMs)));
    }
};

DORVEX_TEST_MAIN(TestDbUpProbe)
#include "test_dbupprobe.moc"
