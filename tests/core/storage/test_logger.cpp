/*
 * Checks CKRVLogger through its shared instance. Log emits lineLogged with a time, the text and
 * its level for each message. When logToFile is set, Log also appends a stamped line to the file
 * named in CKRVSettings. Settings are read on every call, so tests switch them between calls
 * through LogTo. The tests cover the stamp format, joining multi-line text, an empty or unopenable
 * file name reported through fileAppendFailed, and whole lines written under concurrent logging.
 */
#include "core/storage/CKRVLogger.h"
#include "core/storage/CKRVSettings.h"
#include "support/DorvexTest.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QThread>

class TestLogger : public QObject {
    Q_OBJECT
private:
    QString m_folder;

    // Returns empty when the file cannot be opened, as for a log that was never created.
    static QByteArray Content(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    void LogTo(int logToFile, const QString &path)
    {
        CKRVSettings::WriteInt(CKRVSettings::logToFile, logToFile);
        CKRVSettings::WriteText(CKRVSettings::fileName, path);
    }

private slots:
    void init() { m_folder = DorvexTest::MakeFolder(QStringLiteral("log")); }

    void stamp_data()
    {
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<QString>("stamp");
        // clang-format off
        QTest::newRow("day padded with a blank") << QDateTime(QDate(2024, 3, 5), QTime(9, 7, 2))      << "2024-03- 5 09:07:02";
        QTest::newRow("two-digit day")           << QDateTime(QDate(2024, 12, 25), QTime(23, 59, 59)) << "2024-12-25 23:59:59";
        // clang-format on
    }

    void stamp()
    {
        QFETCH(QDateTime, when);
        QFETCH(QString, stamp);
        QCOMPARE(CKRVLogger::Stamp(when), stamp);
    }

    // Appended after what is there, settings read for every line, the text
    // written as it is.
    void appendsToFile()
    {
        const QString path = m_folder + QStringLiteral("/dorvex.log");
        QFile existing(path);
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("earlier line\r\n");
        existing.close();
        QSignalSpy lines(&CKRVLogger::Instance(), &CKRVLogger::lineLogged);

        LogTo(1, path);
        // '%', "%s" and "%1" must come out unchanged, so the text is never used as a format
        // string.
        CKRVLogger::Log(QStringLiteral("[A] 100% %s %1 done"), LOG_INFO);
        LogTo(0, path);
        // With logToFile at 0, the line is still signalled but not written.
        CKRVLogger::Log(QStringLiteral("not in the file"), LOG_ERROR);
        LogTo(1, path);
        CKRVLogger::Log(QStringLiteral("Description A automatically locked"), LOG_NOTICE);

        QCOMPARE(lines.count(), 3);
        // Each signal carries the time, the text and the level, in that order.
        QCOMPARE(lines.at(1).at(1).toString(), QStringLiteral("not in the file"));
        QCOMPARE(lines.at(1).at(2).toInt(), int(LOG_ERROR));
        // Lines end in CR LF after the kept earlier content. The stamps come from the signals' own
        // times, so the expected text does not depend on the clock.
        const QByteArray expected =
            "earlier line\r\n" + CKRVLogger::Stamp(lines.at(0).at(0).toDateTime()).toUtf8() +
            ": [A] 100% %s %1 done\r\n" + CKRVLogger::Stamp(lines.at(2).at(0).toDateTime()).toUtf8() +
            ": Description A automatically locked\r\n";
        QCOMPARE(Content(path), expected);
    }

    void severalLinesBecomeOne_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line");
        // clang-format off
        QTest::newRow("bare LF")                      << "[A] Couldn't send mail message!\nResponse:550 no" << "[A] Couldn't send mail message! Response:550 no";
        QTest::newRow("CR LF and a multi-line reply") << "[A] failed\r\nResponse:550-one\r\n550 two"        << "[A] failed Response:550-one 550 two";
        // The blanks around a break collapse to one blank, and a trailing break also leaves one
        // blank.
        QTest::newRow("lone CR, blanks around it")    << "[A] first  \r  second"                            << "[A] first second";
        QTest::newRow("trailing break")               << "[A] done\n"                                       << "[A] done ";
        // clang-format on
    }

    // A line break in a message must not start an unstamped line in the
    // file, nor a second line in the pane.
    void severalLinesBecomeOne()
    {
        QFETCH(QString, text);
        QFETCH(QString, line);
        const QString path = m_folder + QStringLiteral("/dorvex.log");
        LogTo(1, path);
        QSignalSpy lines(&CKRVLogger::Instance(), &CKRVLogger::lineLogged);
        CKRVLogger::Log(text, LOG_ERROR);
        QCOMPARE(lines.count(), 1);
        QCOMPARE(lines.at(0).at(1).toString(), line);
        QCOMPARE(Content(path),
                 CKRVLogger::Stamp(lines.at(0).at(0).toDateTime()).toUtf8() + ": " + line.toUtf8() + "\r\n");
    }

    void noFileWanted()
    {
        QSignalSpy failures(&CKRVLogger::Instance(), &CKRVLogger::fileAppendFailed);
        LogTo(1, QString());
        CKRVLogger::Log(QStringLiteral("pane only"), LOG_INFO);
        QCOMPARE(failures.count(), 0);
        // An empty file name creates nothing in the folder.
        QVERIFY(QDir(m_folder).isEmpty());
    }

    void fileCannotBeOpened()
    {
        const QString path = m_folder + QStringLiteral("/missing/dorvex.log");
        LogTo(1, path);
        QSignalSpy lines(&CKRVLogger::Instance(), &CKRVLogger::lineLogged);
        QSignalSpy failures(&CKRVLogger::Instance(), &CKRVLogger::fileAppendFailed);
        // A receiver that logs while it handles the failure, as a message box's
        // event loop does: the file lock must be free by then.
        bool nested = false;
        QObject receiver;
        // The guard lets the receiver log only once. Its own failed append then emits again
        // without logging anything more.
        connect(&CKRVLogger::Instance(), &CKRVLogger::fileAppendFailed, &receiver, [&nested] {
            if (!nested) {
                nested = true;
                CKRVLogger::Log(QStringLiteral("logged by the receiver"), LOG_NOTICE);
            }
        });

        CKRVLogger::Log(QStringLiteral("first"), LOG_INFO);
        CKRVLogger::Log(QStringLiteral("second"), LOG_INFO);

        // Two messages plus the receiver's one make three lines, and each fails to append, giving
        // three failures. The nested Log returned during the emit, so the file lock was free.
        QCOMPARE(lines.count(), 3);
        QCOMPARE(failures.count(), 3);
        QCOMPARE(failures.at(0).at(0).toString(), path);
        QVERIFY(!failures.at(0).at(1).toString().isEmpty());
    }

    // Lines from several threads never interleave within a line.
    void linesFromManyThreads()
    {
        const QString path = m_folder + QStringLiteral("/threads.log");
        LogTo(1, path);
        QList<QThread *> threads;
        // 4 threads × 100 messages give 400 lines, each message made of 20 repeats.
        for (int t = 0; t < 4; ++t) {
            threads << QThread::create([t] {
                for (int i = 0; i < 100; ++i)
                    CKRVLogger::Log(QStringLiteral("thread %1 line %2 ").arg(t).arg(i).repeated(20),
                                    LOG_INFO);
            });
            threads.last()->start();
        }
        for (QThread *thread : threads) {
            QVERIFY(thread->wait(30000));
            delete thread;
        }
        const QList<QByteArray> lines = Content(path).split('\n');
        QCOMPARE(lines.size(), 401); // the last line feed leaves an empty part
        // Each line must be one stamp, exactly 20 repeats of one message and the CR before the
        // split LF. Any interleaving breaks this shape.
        static const QRegularExpression shape(
            QStringLiteral("^\\d{4}-\\d\\d-[ \\d]\\d \\d\\d:\\d\\d:\\d\\d: (thread \\d line \\d+ ){20}\r$"));
        for (int i = 0; i < 400; ++i)
            QVERIFY2(shape.match(QString::fromUtf8(lines.at(i))).hasMatch(), lines.at(i).constData());
    }
};

DORVEX_TEST_MAIN(TestLogger)
#include "test_logger.moc"
