/*
 * Checks CKRVFolderLock, which guards a folder through the lock file kLockName inside it. One test
 * holds the lock from two objects in one process. The other plants a lock file in QLockFile's
 * layout, as another user would leave it, with a live, finished or other-host process id. It then
 * checks whether TryLock takes the file over or what Holder says instead. LockContent builds that
 * file from a real QLockFile's bytes, and OtherUser lowers the effective user id for the attempt
 * so that file permissions apply.
 */
#include "core/storage/CKRVFolderLock.h"
#include "support/DorvexTest.h"

#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QSysInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Appended to a folder path, so it begins with '/'.
const QString kLockName = QStringLiteral("/.dorvex-monitor.lock");

// The id of a process that has ended.
qint64 DeadPid()
{
    // The process is waited for until it ends, so its id belongs to a finished process. The
    // function returns 0 if the process cannot start, and the caller rejects that.
    QProcess process;
    process.start(QStringLiteral("true"), {});
    if (!process.waitForStarted())
        return 0;
    const qint64 pid = process.processId();
    process.waitForFinished();
    return pid;
}

// What a QLockFile of this process writes, with the process id and, for a
// lock of another machine, the host's name and id replaced.
QByteArray LockContent(const QString &scratch, qint64 pid, bool otherMachine)
{
    // A real lock on a scratch path gives the exact layout this Qt writes. The planted file then
    // differs from a genuine lock only in the lines changed below.
    QLockFile probe(scratch);
    if (!probe.tryLock(0))
        return QByteArray();
    QFile file(scratch);
    QList<QByteArray> lines =
        file.open(QIODevice::ReadOnly) ? file.readAll().split('\n') : QList<QByteArray>();
    probe.unlock();
    // Padding to five lines keeps the writes to indexes 2 and 3 in range even when the probe file
    // could not be read.
    while (lines.size() < 5)
        lines.append(QByteArray());
    lines[0] = QByteArray::number(pid);
    if (otherMachine) {
        lines[2] = "elsewhere.invalid";
        lines[3] = "0123456789abcdef0123456789abcdef";
    }
    return lines.join('\n');
}

// Runs as another user where this test runs as root (its effective id
// only, so that it can come back); elsewhere the lock file made read-only
// plays the other user's file.
class OtherUser {
public:
    OtherUser()
    {
        // Only the effective id changes, so the destructor can return to root. m_switched records
        // whether there is anything to restore.
        if (::geteuid() == 0 && ::seteuid(65534) == 0)
            m_switched = true;
    }
    ~OtherUser()
    {
        // Going on as another user would break later tests and folder removal, so the test stops
        // instead.
        if (m_switched && ::seteuid(0) != 0)
            qFatal("cannot become root again");
    }
    // The class cannot be copied, so only one object restores the id.
    OtherUser(const OtherUser &) = delete;
    OtherUser &operator=(const OtherUser &) = delete;

private:
    bool m_switched = false;
};

} // namespace

class TestFolderLock : public QObject {
    Q_OBJECT
private slots:
    void heldWhileTheHolderLives()
    {
        const QString folder = DorvexTest::MakeFolder(QStringLiteral("held"));
        CKRVFolderLock first(folder);
        QVERIFY(first.TryLock());
        // A second TryLock on the object that holds the lock still succeeds.
        QVERIFY(first.TryLock());
        QCOMPARE(first.FilePath(), folder + kLockName);
        CKRVFolderLock second(folder);
        // Another object in the same process is refused. Holder then names this process's id,
        // program file name and host, and says it is still running.
        QVERIFY(!second.TryLock());
        QVERIFY(second.HeldByOther());
        QCOMPARE(second.Holder(), QStringLiteral("process %1 (%2) on %3, still running")
                                      .arg(QCoreApplication::applicationPid())
                                      .arg(QFileInfo(QCoreApplication::applicationFilePath()).fileName(),
                                           QSysInfo::machineHostName()));
    }

    // A lock that another user left is not QLockFile's to take over: it may
    // not open that file for writing.
    void lockOfAnotherUser_data()
    {
        QTest::addColumn<bool>("alive");
        QTest::addColumn<bool>("otherMachine");
        QTest::addColumn<bool>("removable"); // the folder lets this user remove the file
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("holder"); // when not taken

        // clang-format off
        QTest::newRow("dead holder")                      << false << false << true  << true  << "";
        QTest::newRow("dead holder, lock not removable")  << false << false << false << false << ", no longer running; its lock %1 cannot be removed: Permission denied";
        QTest::newRow("live holder")                      << true  << false << true  << false << ", still running";
        QTest::newRow("holder on another machine")        << false << true  << true  << false << ", which may still be running (remove %1 once it is not)";
        // clang-format on
    }

    void lockOfAnotherUser()
    {
        QFETCH(bool, alive);
        QFETCH(bool, otherMachine);
        QFETCH(bool, removable);
        QFETCH(bool, taken);
        QFETCH(QString, holder);

        const bool root = ::geteuid() == 0;
        const QString folder = DorvexTest::MakeFolder(QStringLiteral("shared"));
        const QString path = folder + kLockName;
        // A live holder uses this test's own id, which is surely running. Otherwise the id of a
        // finished process is used.
        const qint64 pid = alive ? QCoreApplication::applicationPid() : DeadPid();
        QVERIFY(pid > 0);
        const QByteArray content =
            LockContent(DorvexTest::Home().path() + QStringLiteral("/scratch.lock"), pid, otherMachine);
        QVERIFY(!content.isEmpty());
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        const QByteArray home = QFile::encodeName(DorvexTest::Home().path());
        const QByteArray native = QFile::encodeName(folder);
        // As root, the file goes to uid 1 with mode 0644, and the home folder gets 0711 so the
        // lowered user can reach the folder. The folder's write bit for others then decides
        // removal. Without root, a 0444 file plays the foreign file and the folder's own write bit
        // decides.
        if (root) {
            QCOMPARE(::chown(QFile::encodeName(path).constData(), 1, 1), 0);
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0644), 0);
            QCOMPARE(::chmod(home.constData(), 0711), 0);
            QCOMPARE(::chmod(native.constData(), removable ? 0777 : 0755), 0);
        } else {
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0444), 0);
            QCOMPARE(::chmod(native.constData(), removable ? 0755 : 0555), 0);
        }

        CKRVFolderLock lock(folder);
        bool locked = false;
        QString said;
        {
            // Only TryLock and Holder run as the other user. The scope restores the id before the
            // permissions are reset.
            const OtherUser other;
            locked = lock.TryLock();
            if (!locked && lock.HeldByOther())
                said = lock.Holder();
        }
        ::chmod(native.constData(), 0755);
        ::chmod(home.constData(), 0700);

        // The permissions were reset before any comparison, so a failing check cannot leave
        // folders that cleanup cannot remove.
        QCOMPARE(locked, taken);
        if (taken) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            // A lock that is taken is rewritten, so its first line now holds this process's id.
            QCOMPARE(file.readLine().trimmed(), QByteArray::number(QCoreApplication::applicationPid()));
            return;
        }
        QVERIFY(lock.HeldByOther());
        QVERIFY2(said.startsWith(QStringLiteral("process %1 (").arg(pid)), qPrintable(said));
        // The %1 in holder stands for the lock file's path.
        QVERIFY2(said.endsWith(QString(holder).replace(QStringLiteral("%1"), path)), qPrintable(said));
        // A lock that is not taken stays in place.
        QVERIFY(QFile::exists(path));
    }
};

DORVEX_TEST_MAIN(TestFolderLock)
#include "test_folderlock.moc"
