#pragma once

// Shared set-up of the probe tests: .dvx records in a temporary folder, a
// scenario for the Oracle client simulator, and the simulator's counters.

#include "DorvexTest.h"
#include "core/storage/CKRVCloack.h"
#include "core/storage/CKRVDvxFile.h"
#include "core/storage/CKRVSettings.h"

#include <QFile>
#include <QLibrary>
#include <QSaveFile>

namespace ProbeFixture {

struct Record {
    Record(const QString &description_, const QString &dbName_, int interval_ = 5, int disabled_ = 0,
           const QString &serverName_ = QString())
        : description(description_), dbName(dbName_), interval(interval_), disabled(disabled_),
          serverName(serverName_)
    {
    }
    QString description;
    QString dbName;
    QString userName = QStringLiteral("scott");
    QString password = QStringLiteral("tiger");
    int interval = 5;
    int disabled = 0;
    QString serverName;
    QStringList recipients;
};

inline void Store(const QString &folder, const Record &r)
{
    CKRVDvxFile record;
    record.description = r.description;
    record.dbName = r.dbName;
    record.userName = r.userName;
    record.password = CKRVCloack().Cloak(r.password);
    record.interval = r.interval;
    record.disabled = r.disabled;
    record.serverName = r.serverName;
    for (const QString &address : r.recipients) {
        tagMAILADDRESS_INFO info;
        info.address = address;
        record.recipients.append(info);
    }
    QCOMPARE(record.Write(folder + QLatin1Char('/') + r.description + QStringLiteral(".dvx")), 0);
}

// Makes the scenario at path the one in force. The simulator is always
// pointed at one file, whose contents are replaced as a whole: probe helpers
// that are already running inherited the variable when they started, and
// see the new scenario because the file changed.
inline void SwitchScenario(const QString &path)
{
    const QString active = DorvexTest::Home().path() + QStringLiteral("/scenario-active.ini");
    QFile source(path);
    QSaveFile file(active);
    if (source.open(QIODevice::ReadOnly) && file.open(QIODevice::WriteOnly)) {
        file.write(source.readAll());
        file.commit();
    }
    qputenv("DORVEX_OCISIM_SCENARIO", active.toLocal8Bit());
}

// Writes a scenario under a fresh name, puts it in force and returns its
// path (to switch back to it later).
inline QString UseScenario(const QString &text)
{
    static int serial = 0;
    const QString path = DorvexTest::Home().path() + QStringLiteral("/scenario-%1.ini").arg(++serial);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(text.toUtf8());
    file.close();
    SwitchScenario(path);
    return path;
}

// Call before the first log-on of the process.
inline void UseSimulator()
{
    qputenv("DORVEX_OCI_LIBRARY", DORVEX_OCISIM_PATH);
}

inline int SimCounter(const char *name)
{
    auto fn = reinterpret_cast<int (*)()>(QLibrary::resolve(QStringLiteral(DORVEX_OCISIM_PATH), name));
    return fn ? fn() : -1;
}

// The most log-ons of one connect identifier in progress at one moment.
inline int SimMaxConcurrentOf(const QString &identifier)
{
    auto fn = reinterpret_cast<int (*)(const char *)>(
        QLibrary::resolve(QStringLiteral(DORVEX_OCISIM_PATH), "dorvex_ocisim_max_concurrent_of"));
    return fn ? fn(identifier.toUtf8().constData()) : -1;
}

inline void SimReset()
{
    auto fn = reinterpret_cast<void (*)()>(
        QLibrary::resolve(QStringLiteral(DORVEX_OCISIM_PATH), "dorvex_ocisim_reset"));
    if (fn)
        fn();
}

} // namespace ProbeFixture
