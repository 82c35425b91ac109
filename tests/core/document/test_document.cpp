/*
 * Checks that CDorvexDoc::ReadStoredForm accepts or rejects a file holding one archive string, for
 * each data row, and that it fails on a path that cannot be opened. storedForm writes the row's
 * bytes to list.dvx in a test folder and then calls ReadStoredForm on that path. missingFile
 * passes a path that cannot exist.
 */
#include "core/document/CDorvexDoc.h"
#include "support/DorvexTest.h"

#include <QFile>

class TestDocument : public QObject {
    Q_OBJECT
private slots:
    void storedForm_data()
    {
        QTest::addColumn<QByteArray>("content");
        // readable is compared with both ReadStoredForm's result and whether the error text stays
        // empty, so a failure must always come with a message.
        QTest::addColumn<bool>("readable");
        // clang-format off
        QTest::newRow("empty file")              << QByteArray()                                         << false;
        QTest::newRow("short length")            << QByteArray("\x03" "abc")                             << true;
        // Bytes left over after the string do not make the file unreadable.
        QTest::newRow("more follows")            << QByteArray("\x01" "abc")                             << true;
        QTest::newRow("string cut short")        << QByteArray("\x05" "ab")                              << false;
        // These literals hold zero bytes, so the explicit size is needed; without it the
        // QByteArray would end at the first zero.
        QTest::newRow("16-bit length")           << QByteArray("\xff\x03\x00" "abc", 6)                  << true;
        QTest::newRow("16-bit length cut short") << QByteArray("\xff\x10\x00" "abc", 6)                  << false;
        QTest::newRow("32-bit length cut short") << QByteArray("\xff\xff\xff\x00\x00\x01\x00" "abc", 10) << false;
        QTest::newRow("UTF-16 text")             << QByteArray("\xff\xfe\xff\x02" "a\0b\0", 8)           << true;
        QTest::newRow("UTF-16 text cut short")   << QByteArray("\xff\xfe\xff\x02" "a\0b", 7)             << false;
        // clang-format on
    }

    // Opening a document reads one archive string and ignores it.
    void storedForm()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, readable);
        const QString path = DorvexTest::MakeFolder(QStringLiteral("doc")) + QStringLiteral("/list.dvx");
        QFile file(path);
        // In Qt, WriteOnly implies Truncate, so nothing written by an earlier row can remain in
        // the file.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        QString error;
        QCOMPARE(CDorvexDoc::ReadStoredForm(path, &error), readable);
        QCOMPARE(error.isEmpty(), readable);
    }

    void missingFile()
    {
        QString error;
        QVERIFY(!CDorvexDoc::ReadStoredForm(QStringLiteral("/nonexistent/list.dvx"), &error));
        // Failing alone is not enough: the error text has to name the path it could not read.
        QVERIFY(error.contains(QStringLiteral("/nonexistent/list.dvx")));
    }
};

DORVEX_TEST_MAIN(TestDocument)
#include "test_document.moc"
