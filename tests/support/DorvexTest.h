#pragma once

// Test set-up shared by every dorvex test: each test process gets its own
// temporary configuration and data folders (never the user's real ones), a
// fixed locale, and the offscreen platform for widgets.

#if __has_include(<QApplication>)
#include <QApplication>
#endif
#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#if __has_include("core/storage/CKRVSettings.h")
#include "core/storage/CKRVSettings.h"
#endif

namespace DorvexTest {

// The temporary home of this test process (created on first use).
inline QTemporaryDir &Home()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/dorvex-test-XXXXXX"));
    return dir;
}

// Call before the application object exists.
inline void IsolateEnvironment()
{
    const QString root = Home().path();
    for (const char *sub : {"config", "config-system", "data", "cache", "runtime"})
        QDir().mkpath(root + QLatin1Char('/') + QLatin1String(sub));
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_CONFIG_DIRS", (root + QStringLiteral("/config-system")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (root + QStringLiteral("/data")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (root + QStringLiteral("/cache")).toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", (root + QStringLiteral("/runtime")).toLocal8Bit());
    QFile::setPermissions(root + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("LC_ALL", "C.UTF-8");
    qputenv("TZ", qEnvironmentVariableIsEmpty("TZ") ? QByteArray("UTC") : qgetenv("TZ"));
    // QStandardPaths follows the XDG variables above; its test mode would
    // point at ~/.qttest instead, outside this temporary home.
}

inline void NameApplication()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Korvanta"));
    QCoreApplication::setApplicationName(QStringLiteral("dorvex"));
    QLocale::setDefault(QLocale::c());
}

// A fresh folder under the test's home, e.g. for .dvx files.
inline QString MakeFolder(const QString &name)
{
    const QString path = Home().path() + QLatin1Char('/') + name;
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

#if __has_include("core/storage/CKRVSettings.h")
// A fresh folder under the test's home that the settings name as the folder
// of the .dvx files.
inline QString UseRecordFolder(const QString &name)
{
    const QString folder = MakeFolder(name);
    CKRVSettings::WriteText(CKRVSettings::dvxfileLocation, folder);
    return folder;
}
#endif

} // namespace DorvexTest

// main() of a test without widgets.
#define DORVEX_TEST_MAIN(TestObject)                                                                         \
    int main(int argc, char *argv[])                                                                         \
    {                                                                                                        \
        DorvexTest::IsolateEnvironment();                                                                    \
        QCoreApplication app(argc, argv);                                                                    \
        DorvexTest::NameApplication();                                                                       \
        TestObject tc;                                                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }

#if __has_include(<QApplication>)
// main() of a test that drives widgets (offscreen unless told otherwise).
#define DORVEX_TEST_GUI_MAIN(TestObject)                                                                     \
    int main(int argc, char *argv[])                                                                         \
    {                                                                                                        \
        DorvexTest::IsolateEnvironment();                                                                    \
        QApplication app(argc, argv);                                                                        \
        DorvexTest::NameApplication();                                                                       \
        TestObject tc;                                                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }
#endif
