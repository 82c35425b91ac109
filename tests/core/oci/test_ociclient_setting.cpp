/*
 * Checks that, with no DORVEX_OCI_LIBRARY in the environment, the client layer loads the library
 * that the ociLibrary setting names, resolves to that same file, and logs on through it.
 */
#include "core/oci/CKRVOciClient.h"
#include "core/storage/CKRVSettings.h"
#include "support/DorvexTest.h"

#include <QFileInfo>

// The client named only by the setting ociLibrary (no environment variable).
class TestOciClientSetting : public QObject {
    Q_OBJECT

private slots:
    void loadsTheConfiguredLibrary()
    {
        // Unset so that only the setting can name the library for this run.
        qunsetenv("DORVEX_OCI_LIBRARY");
        // The scenario gives the simulator the databases that the log-on below expects to find.
        qputenv("DORVEX_OCISIM_SCENARIO", DORVEX_TEST_DATA_DIR "/ociclient/databases.ini");
        QVERIFY(CKRVSettings::WriteText(CKRVSettings::ociLibrary, QStringLiteral(DORVEX_OCISIM_PATH)));

        CKRVOciClient &client = CKRVOciClient::Instance();
        QVERIFY2(client.Initialise(), qPrintable(client.LoadError()));
        // Both paths are canonicalised, so a symlink or a relative part in either one does not
        // fail the comparison.
        QCOMPARE(QFileInfo(client.LibraryPath()).canonicalFilePath(),
                 QFileInfo(QStringLiteral(DORVEX_OCISIM_PATH)).canonicalFilePath());
        CKRVOciError err;
        QVERIFY2(client.Logon("scott", "tiger", "ORCL", 5, &err), qPrintable(err.text));
    }
};

DORVEX_TEST_MAIN(TestOciClientSetting)
#include "test_ociclient_setting.moc"
