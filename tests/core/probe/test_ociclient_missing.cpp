#include "core/probe/CKRVOciClient.h"
#include "support/DorvexTest.h"

#include <QThread>

#include <atomic>
#include <vector>

// A machine without a usable Oracle client. CTest runs this once per way of
// getting there (see CMakeLists.txt): the message starts with OCITEST_PREFIX
// (default: the not-found text) and carries the cause OCITEST_EXPECT, or is
// exactly the prefix when no cause is expected.
class TestOciClientMissing : public QObject {
    Q_OBJECT

private slots:
    void everyLogonFailsClearly()
    {
        const QString expected = qEnvironmentVariable("OCITEST_EXPECT");
        const QString prefix = qEnvironmentVariableIsSet("OCITEST_PREFIX")
                                   ? qEnvironmentVariable("OCITEST_PREFIX")
                                   : QLatin1String(CKRVOciClient::kClientMissingText);
        CKRVOciClient &client = CKRVOciClient::Instance();
        QVERIFY(!client.Initialise());
        QVERIFY(!client.IsAvailable());
        QVERIFY(client.LibraryPath().isEmpty());

        for (int attempt = 0; attempt < 2; ++attempt) {
            CKRVOciError err;
            QVERIFY(!client.Logon("scott", "tiger", "ORCL", 5, &err));
            QVERIFY(err.clientMissing);
            QVERIFY(err.code != 0);
            QCOMPARE(err.text, client.LoadError());
            if (expected.isEmpty()) {
                QCOMPARE(err.text, prefix);
            } else {
                QVERIFY2(err.text.startsWith(prefix + " ("), qPrintable(err.text));
                QVERIFY2(err.text.contains(expected), qPrintable(err.text));
            }
        }
    }

    void threadsAllGetTheSameAnswer()
    {
        std::atomic<int> missing{0};
        std::vector<std::unique_ptr<QThread>> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back(QThread::create([&] {
                CKRVOciError err;
                if (!CKRVOciClient::Instance().Logon("scott", "tiger", "ORCL", 5, &err) && err.clientMissing)
                    ++missing;
            }));
            threads.back()->start();
        }
        for (auto &thread : threads)
            QVERIFY(thread->wait(10000));
        QCOMPARE(missing.load(), 4);
    }
};

DORVEX_TEST_MAIN(TestOciClientMissing)
#include "test_ociclient_missing.moc"
