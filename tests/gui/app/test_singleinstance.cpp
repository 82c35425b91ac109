// One dorvex per folder: a later start hands its command line to the running
// one and ends.

#include "core/storage/CKRVFolderLock.h"
#include "core/storage/CKRVSettings.h"
#include "gui/app/CKRVSingleInstance.h"
#include "support/DorvexTest.h"

#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QThread>

#include <csignal>

namespace {

const QString kDorvex = QStringLiteral(DORVEX_BINARY_DIR "/src/dorvex");

// HandOver blocks until the server has answered, and the server answers
// from this thread's event loop: the client runs on a thread of its own.
bool HandOverFromAnotherThread(const QString &folder, const QStringList &arguments, int timeoutMs)
{
    bool handedOver = false;
    std::unique_ptr<QThread> client(
        QThread::create([&] { handedOver = CKRVSingleInstance(folder).HandOver(arguments, timeoutMs); }));
    client->start();
    while (!client->wait(10))
        QCoreApplication::processEvents();
    return handedOver;
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT
    QString m_folder;

private slots:
    void init() { m_folder = DorvexTest::UseRecordFolder(QStringLiteral("dvx")); }

    void argumentsReachTheRunningOne()
    {
        CKRVSingleInstance running(m_folder);
        QVERIFY2(running.Listen(), qPrintable(running.ErrorString()));
        QSignalSpy received(&running, &CKRVSingleInstance::argumentsReceived);

        const QStringList arguments{QStringLiteral("/srv/shared/prod:db.dvx")};
        QVERIFY(HandOverFromAnotherThread(m_folder, arguments, 5000));
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.at(0).at(0).toStringList(), arguments);
        // A start without a file only brings the window up.
        QVERIFY(HandOverFromAnotherThread(m_folder, {}, 5000));
        QCOMPARE(received.size(), 2);
        QCOMPARE(received.at(1).at(0).toStringList(), QStringList());
    }

    void otherFoldersAndSilentPeersAreNotTheRunningOne()
    {
        CKRVSingleInstance running(m_folder);
        QVERIFY(running.Listen());
        QSignalSpy received(&running, &CKRVSingleInstance::argumentsReceived);
        const QString other = DorvexTest::MakeFolder(QStringLiteral("other"));
        QVERIFY(!HandOverFromAnotherThread(other, {QStringLiteral("x.dvx")}, 300));

        // A peer that connects and never finishes its message blocks nobody.
        QLocalSocket silent;
        silent.connectToServer(running.ServerName());
        QVERIFY(silent.waitForConnected(2000));
        silent.write("\x00\x00", 2);
        silent.flush();
        QVERIFY(HandOverFromAnotherThread(m_folder, {QStringLiteral("y.dvx")}, 5000));
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.at(0).at(0).toStringList(), QStringList{QStringLiteral("y.dvx")});
    }

    void secondDorvexHandsOverAndEnds()
    {
        if (!QFileInfo::exists(kDorvex))
            QSKIP("the dorvex executable is not built");
        CKRVSettings::WriteInt(CKRVSettings::firstTime, 1);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("DORVEX_OCI_LIBRARY"), QStringLiteral("/nonexistent/libclntsh.so"));

        QProcess first;
        first.setProcessEnvironment(env);
        first.start(kDorvex, QStringList());
        QVERIFY(first.waitForStarted());
        // Up once it answers (it holds the folder before that).
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(CKRVSingleInstance(m_folder).ServerName()), 20000);
        QVERIFY(!CKRVFolderLock(m_folder).TryLock());

        QProcess second;
        second.setProcessEnvironment(env);
        second.start(kDorvex, {m_folder + QStringLiteral("/missing.dvx")});
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);

        ::kill(pid_t(first.processId()), SIGTERM);
        QVERIFY(first.waitForFinished(10000));
    }
};

DORVEX_TEST_GUI_MAIN(TestSingleInstance)
#include "test_singleinstance.moc"
