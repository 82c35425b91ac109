#include "core/oci/CKRVOciLibrary.h"
#include "support/DorvexTest.h"

#include <QFile>

// An Instant Client unpacked in a folder of its own, without LD_LIBRARY_PATH:
// the client library needs a companion library by name. The slots run in
// order, the failing one first: a companion once loaded stays loaded.
class TestOciClientFolder : public QObject {
    Q_OBJECT
private:
    // A folder holding the client as libclntsh.so, and the companion if asked.
    static QString InstantClient(const QString &name, bool withCompanion)
    {
        const QString folder = DorvexTest::MakeFolder(name);
        if (!QFile::copy(QStringLiteral(DORVEX_OCISIM_IC_PATH), folder + QStringLiteral("/libclntsh.so")))
            return QString();
        if (withCompanion && !QFile::copy(QStringLiteral(DORVEX_OCISIM_COMPANION_PATH),
                                          folder + QStringLiteral("/libnnzdorvexsim.so")))
            return QString();
        return folder;
    }

private slots:
    // Found but not loadable: the loader's own text, and what to do.
    void missingCompanionIsNamed()
    {
        const QString folder = InstantClient(QStringLiteral("ic-alone"), false);
        QVERIFY(!folder.isEmpty());
        CKRVOciLibrary library;
        library.SetCompanionFolder(folder);
        QVERIFY(!library.Load(CKRVOciLibrary::Candidates(folder, QString(), QString())));
        QVERIFY(library.FoundAny());
        QVERIFY2(
            library.Error().contains(QStringLiteral("libnnzdorvexsim.so: cannot open shared object file")),
            qPrintable(library.Error()));
        QVERIFY2(library.Error().endsWith(
                     QStringLiteral("; install libnnzdorvexsim.so or put it beside the client library")),
                 qPrintable(library.Error()));
    }

    // The companion beside the client is loaded from there first.
    void companionBesideTheClient_data()
    {
        QTest::addColumn<bool>("namesTheFile");
        // clang-format off
        QTest::newRow("the folder named")       << false;
        QTest::newRow("the library file named") << true;
        // clang-format on
    }

    void companionBesideTheClient()
    {
        QFETCH(bool, namesTheFile);
        const QString folder = InstantClient(QStringLiteral("ic-%1").arg(namesTheFile), true);
        QVERIFY(!folder.isEmpty());
        const QString configured = namesTheFile ? folder + QStringLiteral("/libclntsh.so") : folder;
        CKRVOciLibrary library;
        library.SetCompanionFolder(folder);
        QVERIFY2(library.Load(CKRVOciLibrary::Candidates(configured, QString(), QString())),
                 qPrintable(library.Error()));
        QCOMPARE(library.Path(), folder + QStringLiteral("/libclntsh.so"));
        QCOMPARE(library.MajorVersion(), 19);
    }
};

DORVEX_TEST_MAIN(TestOciClientFolder)
#include "test_ociclient_folder.moc"
