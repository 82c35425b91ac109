// A folder of records that holds what no writer of records makes: FIFOs,
// devices, sockets, links that lead nowhere or elsewhere, a huge file, a name
// that is not UTF-8. Loading it must finish, list the good records, name each
// of the others with why, and no write may go through one of them.

#include "core/storage/CKRVDvxArray.h"
#include "core/storage/CKRVDvxFile.h"
#include "core/storage/CKRVFileException.h"
#include "support/DorvexTest.h"

#include <QFile>
#include <QLocalServer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Kinds of entry planted at Odd.dvx. Each data row names one by its int value.
enum Entry {
    Fifo,
    LinkToFifo,
    LinkToDevice,
    Socket,
    LinkToFolder,
    DanglingLink,
    LinkOutOfFolder,
    LinkWithinFolder,
    Oversized,
    NameNotUtf8,
};

// A small valid record. The dbName tells which record a later read found.
CKRVDvxFile Record(const QString &dbName)
{
    CKRVDvxFile record;
    record.dbName = dbName;
    record.userName = QStringLiteral("scott");
    record.password = QStringLiteral("CLOAKED");
    record.interval = 5;
    return record;
}

// An empty path gives empty bytes, so rows whose target is not outside the folder compare empty
// with empty.
QByteArray Bytes(const QString &path)
{
    if (path.isEmpty())
        return QByteArray();
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// lstat does not follow links, so the caller passes the FIFO's own path rather than a link to it.
bool IsFifo(const QString &path)
{
    struct stat info = {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
}

QStringList Descriptions(const CKRVDvxArray &list)
{
    QStringList out;
    for (int i = 0; i < list.GetCount(); ++i)
        out << list.At(i).description;
    return out;
}

} // namespace

class TestHostileFolder : public QObject {
    Q_OBJECT
private:
    QString m_folder;
    QString m_outside;

private slots:
    // Runs before each row, so every row starts with fresh folders and none of the earlier rows'
    // entries.
    void init()
    {
        m_folder = DorvexTest::UseRecordFolder(QStringLiteral("dvx"));
        m_outside = DorvexTest::MakeFolder(QStringLiteral("elsewhere"));
    }

    void entries_data()
    {
        QTest::addColumn<int>("entry");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<QString>("reported"); // in the line naming it; empty: not named
        QTest::addColumn<QString>("refusal");  // why a write there is refused; empty: it is written

        // clang-format off
        QTest::newRow("FIFO")                   << int(Fifo)             << false << "not a regular file but a FIFO"               << "not a regular file";
        QTest::newRow("link to a FIFO")         << int(LinkToFifo)       << false << "not a regular file but a FIFO"               << "not a regular file";
        // A load through the link reports the device. A write is refused first because the link
        // leads outside the folder.
        QTest::newRow("link to /dev/zero")      << int(LinkToDevice)     << false << "not a regular file but a device"             << "outside its folder";
        QTest::newRow("socket")                 << int(Socket)           << false << "not a regular file but a socket"             << "not a regular file";
        QTest::newRow("link to a folder")       << int(LinkToFolder)     << false << ""                                            << "not a regular file";
        // The write is refused, so nothing may appear at the link's outside target.
        QTest::newRow("dangling link")          << int(DanglingLink)     << false << "No such file or directory"                   << "which does not exist";
        // A link to a regular record is listed under the link's name. Only a write looks at where
        // it leads.
        QTest::newRow("link out of the folder") << int(LinkOutOfFolder)  << true  << ""                                            << "outside its folder";
        QTest::newRow("link within the folder") << int(LinkWithinFolder) << true  << ""                                            << "";
        // An oversized file is not listed, but a write replaces it.
        QTest::newRow("larger than any record") << int(Oversized)        << false << "more than any dorvex database file holds"    << "";
        // The report escapes the bad byte as \xFF and doubles the backslash.
        QTest::newRow("name not UTF-8")         << int(NameNotUtf8)      << false << "/Bad\\xFF\\\\.dvx: the file name is not valid UTF-8" << "";
        // clang-format on
    }

    void entries()
    {
        QFETCH(int, entry);
        QFETCH(bool, listed);
        QFETCH(QString, reported);
        QFETCH(QString, refusal);

        // Every row has one good record, which must be listed whatever lies beside it.
        QCOMPARE(Record(QStringLiteral("GOOD")).Write(m_folder + QStringLiteral("/Good.dvx")), 0);
        const QString path = m_folder + QStringLiteral("/Odd.dvx");
        const QByteArray native = QFile::encodeName(path);
        QString target; // where a link leads
        // Byte 0xFF never occurs in UTF-8, so this name cannot come from a QString.
        const QByteArray badName = QFile::encodeName(m_folder) + "/Bad\xFF\\.dvx";
        switch (Entry(entry)) {
        case Fifo:
            QCOMPARE(::mkfifo(native.constData(), 0600), 0);
            break;
        case LinkToFifo:
            target = m_folder + QStringLiteral("/pipe");
            QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
            break;
        case LinkToDevice:
            target = QStringLiteral("/dev/zero");
            break;
        case Socket:
            break;
        case LinkToFolder:
            target = m_folder + QStringLiteral("/sub");
            QVERIFY(QDir().mkdir(target));
            break;
        case DanglingLink:
            target = m_outside + QStringLiteral("/planted.dvx");
            break;
        case LinkOutOfFolder:
            target = m_outside + QStringLiteral("/record");
            QCOMPARE(Record(QStringLiteral("OUT")).Write(target), 0);
            break;
        case LinkWithinFolder:
            target = m_folder + QStringLiteral("/record");
            QCOMPARE(Record(QStringLiteral("IN")).Write(target), 0);
            break;
        case Oversized: {
            QFile huge(path);
            QVERIFY(huge.open(QIODevice::WriteOnly));
            // A short first line is written, then the file is grown to one byte past MaxFileBytes.
            QVERIFY(huge.write("KRV*dorvex*1*0*21\n") > 0);
            QVERIFY(huge.resize(CKRVDvxFile::MaxFileBytes() + 1));
            break;
        }
        case NameNotUtf8: {
            // Made through its bytes: no QString names this file.
            const int fd = ::open(badName.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            QVERIFY(fd >= 0);
            ::close(fd);
            break;
        }
        }
        // Declared outside the switch, so the socket file exists through both the load and the
        // write.
        QLocalServer socket;
        if (Entry(entry) == Socket)
            QVERIFY2(socket.listen(path), qPrintable(socket.errorString()));
        // The link is made at Odd.dvx after the switch has created any target it needs.
        if (!target.isEmpty())
            QVERIFY(QFile::link(target, path));
        // Only a target outside the folder is read here. It must come through a refused write
        // unchanged.
        const QByteArray targetBefore = Bytes(target.startsWith(m_outside) ? target : QString());

        // The load finishes, lists the good records and names each other
        // file once, with why.
        CKRVDvxArray list;
        QStringList unreadable;
        list.LoadFolder(m_folder, false, &unreadable);
        QStringList expected{QStringLiteral("Good")};
        if (listed)
            expected << QStringLiteral("Odd");
        QCOMPARE(Descriptions(list), expected);
        if (reported.isEmpty()) {
            QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join(QLatin1Char('|'))));
        } else {
            QCOMPARE(unreadable.size(), 1);
            QVERIFY2(unreadable.at(0).contains(reported), qPrintable(unreadable.at(0)));
            // The bad name is reported with escapes, so its path as a QString would not match.
            if (Entry(entry) != NameNotUtf8)
                QVERIFY2(unreadable.at(0).contains(path), qPrintable(unreadable.at(0)));
        }
        if (Entry(entry) == NameNotUtf8) {
            // QDir would not see it to remove it with the folder.
            QCOMPARE(::unlink(badName.constData()), 0);
            return;
        }

        // Whatever is there takes the name: a new record goes elsewhere.
        QCOMPARE(CKRVDvxFile::FreePathFor(QStringLiteral("Odd")), m_folder + QStringLiteral("/Odd1.dvx"));

        CKRVDvxFile record = Record(QStringLiteral("NEW"));
        QString error;
        const int written = record.Write(path, nullptr, &error);
        // A refused write returns -1 with its reason and changes nothing. No file appears at the
        // dangling link's target, outside bytes stay the same, and a FIFO is not replaced by a
        // regular file.
        if (!refusal.isEmpty()) {
            QCOMPARE(written, -1);
            QVERIFY2(error.contains(refusal), qPrintable(error));
            QVERIFY(!QFile::exists(m_outside + QStringLiteral("/planted.dvx")));
            QCOMPARE(Bytes(target.startsWith(m_outside) ? target : QString()), targetBefore);
            if (Entry(entry) == Fifo || Entry(entry) == LinkToFifo)
                QVERIFY(IsFifo(Entry(entry) == Fifo ? path : target));
            return;
        }
        // Otherwise the write succeeds and reading the path gives back the new record, including
        // in place of the oversized file.
        QCOMPARE(written, 0);
        QVERIFY(error.isEmpty());
        CKRVDvxFile back;
        QCOMPARE(back.Read(path), 0);
        QCOMPARE(back.dbName, QStringLiteral("NEW"));
        // Through a link within the folder, the record it leads to changes.
        if (Entry(entry) == LinkWithinFolder) {
            // The link itself survives, so the write went through it rather than replacing it.
            QVERIFY(QFileInfo(path).isSymLink());
            QCOMPARE(back.Read(target), 0);
            QCOMPARE(back.dbName, QStringLiteral("NEW"));
        }
    }

    // Opening a FIFO or a device directly is refused too, with the reason.
    void readRefusesWhatIsNoRecord_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("cause");
        // clang-format off
        QTest::newRow("device") << "/dev/zero" << "Cannot open /dev/zero: not a regular file but a device";
        QTest::newRow("folder") << "/tmp"      << "Cannot open /tmp: not a regular file but a folder";
        // clang-format on
    }

    void readRefusesWhatIsNoRecord()
    {
        QFETCH(QString, path);
        QFETCH(QString, cause);
        CKRVDvxFile record;
        try {
            record.Read(path);
            // Reaching this line means Read did not throw.
            QFAIL("read");
        } catch (const CKRVFileException &e) {
            QCOMPARE(e.Message(), cause);
        }
        QVERIFY(!record.TryRead(path));
    }
};

DORVEX_TEST_MAIN(TestHostileFolder)
#include "test_hostilefolder.moc"
