#pragma once

// Puts the stand-in tnsping script of the test data on PATH (in front of the
// rest) or hides every tnsping, for the runner and page tests.

#include "DorvexTest.h"

#include <QFile>

namespace StandInTnsping {

inline const QByteArray &OriginalPath()
{
    static const QByteArray path = qgetenv("PATH");
    return path;
}

// A folder holding an executable copy of the stand-in as "tnsping".
inline QString MakeFolderWithStandIn(const QString &name)
{
    const QString folder = DorvexTest::MakeFolder(name);
    const QString target = folder + QStringLiteral("/tnsping");
    QFile::copy(QStringLiteral(DORVEX_TEST_DATA_DIR "/tools/tnsping"), target);
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return folder;
}

inline void Install()
{
    const QString folder = MakeFolderWithStandIn(QStringLiteral("standin"));
    qputenv("PATH", folder.toLocal8Bit() + ':' + OriginalPath());
    qunsetenv("ORACLE_HOME");
}

// No tnsping anywhere: PATH names an empty folder only.
inline void Hide()
{
    qputenv("PATH", DorvexTest::MakeFolder(QStringLiteral("empty")).toLocal8Bit());
    qunsetenv("ORACLE_HOME");
}

} // namespace StandInTnsping
