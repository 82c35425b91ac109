/*
 * Tests CKRVDvxArray, the in-memory list of entries loaded from .dvx record files in a per-test
 * folder. Store writes a record file named after its description. The tests then load the folder
 * and query, change, rename, remove and refresh entries by description, index or probe id. Besides
 * the fields from its file, each entry holds run-time state: status, probe id, last check and
 * message. The tests pin which loads and refreshes keep that state and which reset it from the
 * file.
 */
#include "core/storage/CKRVDvxArray.h"
#include "core/storage/CKRVDvxFile.h"
#include "core/storage/CKRVSettings.h"
#include "support/DorvexTest.h"

#include <QFile>

#include <stdexcept>

class TestDvxArray : public QObject {
    Q_OBJECT
private:
    // Set by init before every test; each record this class writes goes into it.
    QString m_folder;

    // The file name is the description plus .dvx, so the description passes through the file name
    // exactly. Write returning 0 means success.
    void Store(const QString &description, int disabled = 0, const QString &db = QStringLiteral("DB"))
    {
        CKRVDvxFile record;
        record.dbName = db;
        record.userName = QStringLiteral("u");
        record.password = QStringLiteral("P");
        record.interval = 5;
        record.disabled = disabled;
        QCOMPARE(record.Write(m_folder + QLatin1Char('/') + description + QStringLiteral(".dvx")), 0);
    }

    // Descriptions in list order, used to check how loads sort the entries.
    static QStringList Descriptions(const CKRVDvxArray &list)
    {
        QStringList out;
        for (int i = 0; i < list.GetCount(); ++i)
            out << list.At(i).description;
        return out;
    }

private slots:
    void init() { m_folder = DorvexTest::UseRecordFolder(QStringLiteral("list")); }

    void folderLoadOrderAndSkips()
    {
        Store(QStringLiteral("a"));
        Store(QStringLiteral("B"));
        Store(QStringLiteral("C"));
        QFile junk(m_folder + QStringLiteral("/Junk.dvx"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        // A .dvx file whose contents do not read as a record; it must be reported rather than
        // loaded.
        junk.write("KRV*dorvex*1*0*99\n");
        junk.close();
        // A folder and a non-.dvx file are skipped without appearing among the unreadable files,
        // as the count below shows.
        QDir(m_folder).mkdir(QStringLiteral("Sub.dvx"));
        QFile other(m_folder + QStringLiteral("/notes.txt"));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.close();

        Store(QStringLiteral("Locked"));
        // Owner write-only, so opening it for reading fails unless the process ignores
        // permissions; lockedReadable records which case applies.
        QFile::setPermissions(m_folder + QStringLiteral("/Locked.dvx"), QFileDevice::WriteOwner);
        const bool lockedReadable = QFile(m_folder + QStringLiteral("/Locked.dvx")).open(QIODevice::ReadOnly);

        CKRVDvxArray list;
        QStringList unreadable;
        const QList<tagDVXARRAY> rows = list.LoadFolder(m_folder, false, &unreadable);
        // Read permission is restored before any check, because a failing QCOMPARE returns from
        // the test early.
        QFile::setPermissions(m_folder + QStringLiteral("/Locked.dvx"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QStringList expected{"B", "C"};
        if (lockedReadable) // root reads it anyway
            expected << "Locked";
        // Sorting is by character code and case-sensitive: uppercase B, C and Locked come before
        // lowercase a.
        QCOMPARE(Descriptions(list), expected << "a");
        QCOMPARE(rows.size(), expected.size());
        // The returned rows follow the same sorted order as the list.
        QCOMPARE(rows.at(0).description, QStringLiteral("B"));
        // Every file left out is named once, with why.
        QCOMPARE(unreadable.size(), lockedReadable ? 1 : 2);
        // Junk is reported first and the locked file second, each time with the file name and the
        // reason.
        QVERIFY2(unreadable.at(0).contains(QStringLiteral("Junk.dvx")) &&
                     unreadable.at(0).contains(QStringLiteral("not a readable")),
                 qPrintable(unreadable.join('|')));
        if (!lockedReadable)
            QVERIFY(unreadable.at(1).startsWith(QStringLiteral("Cannot open ")) &&
                    unreadable.at(1).contains(QStringLiteral("Locked.dvx")));
    }

    void entriesKeepTheFileTheyCameFrom()
    {
        // Names a rebuilt path would get wrong: cut at ':' or '\\', or an
        // extra ".dvx" dropped.
        const QStringList odd{"prod:db", "a\\b", "Beta.dvx", "Beta", " lead"};
        for (const QString &description : odd)
            Store(description);
        CKRVDvxArray list;
        list.LoadFolder(m_folder, false);
        QCOMPARE(list.GetCount(), odd.size());
        for (const QString &description : odd) {
            const QString path = m_folder + QLatin1Char('/') + description + QStringLiteral(".dvx");
            // PathOf and the entry's filePath both give the exact file that was loaded.
            QCOMPARE(list.PathOf(description), path);
            tagDVXARRAY entry;
            list.GetByDescription(description, entry);
            QCOMPARE(entry.filePath, path);
        }

        // A refresh reads the entry's own file, not one named like it.
        Store(QStringLiteral("Beta.dvx"), 1, QStringLiteral("CHANGED"));
        tagDVXARRAY fresh;
        // Refreshing "Beta.dvx" rereads Beta.dvx.dvx, which now holds CHANGED and is disabled,
        // while "Beta" keeps its first contents.
        list.LoadRefresh(QStringLiteral("Beta.dvx"), fresh);
        QCOMPARE(fresh.dbName, QStringLiteral("CHANGED"));
        QCOMPARE(fresh.status, int(STATUS_DISABLED));
        tagDVXARRAY other;
        list.GetByDescription(QStringLiteral("Beta"), other);
        QCOMPARE(other.dbName, QStringLiteral("DB"));
        QCOMPARE(other.status, int(STATUS_UNCHECKED));

        tagDVXARRAY renamed;
        // Rename takes the new file path as given and drops the old description from the lookup.
        list.Rename(QStringLiteral("prod:db"), QStringLiteral("prod"), m_folder + QStringLiteral("/prod.dvx"),
                    renamed);
        QCOMPARE(renamed.filePath, m_folder + QStringLiteral("/prod.dvx"));
        QCOMPARE(list.PathOf(QStringLiteral("prod:db")), QString());
    }

    void statusFromDisabled_data()
    {
        QTest::addColumn<int>("disabled");
        QTest::addColumn<int>("status");
        // clang-format off
        QTest::newRow("monitored")   << 0 << int(STATUS_UNCHECKED);
        QTest::newRow("disabled")    << 1 << int(STATUS_DISABLED);
        QTest::newRow("old probing") << 2 << int(STATUS_PROBING);
        QTest::newRow("old held")    << 3 << int(STATUS_HELD);
        QTest::newRow("other")       << 9 << int(STATUS_UNCHECKED);
        // clang-format on
    }

    void statusFromDisabled()
    {
        QFETCH(int, disabled);
        QFETCH(int, status);
        Store(QStringLiteral("X"), disabled);
        CKRVDvxArray list;
        tagDVXARRAY entry;
        // LoadAppend finds the file Store wrote from the description alone.
        list.LoadAppend(QStringLiteral("X"), entry);
        QCOMPARE(entry.status, status);
        // A new entry has no timing and no probe yet, so both read -1, while file fields such as
        // interval and password are carried over.
        QCOMPARE(entry.elapsedMs, -1);
        QCOMPARE(entry.probeId, -1);
        QCOMPARE(entry.interval, 5);
        QCOMPARE(entry.password, QStringLiteral("P"));
    }

    void addOnlyLoadKeepsRunTimeState()
    {
        Store(QStringLiteral("A"));
        CKRVDvxArray list;
        list.LoadFolder(m_folder, false);
        tagDVXARRAY a;
        // Run-time state is set on the loaded entry and written back by description.
        list.GetAt(0, a);
        a.status = STATUS_UP;
        a.lastChecked = QStringLiteral("10:00:00 01/02/2026");
        list.SetByDescription(QStringLiteral("A"), a);

        Store(QStringLiteral("A"), 1, QStringLiteral("CHANGED")); // not reread by an add-only load
        Store(QStringLiteral("0new"));
        // An add-only load reads only files not yet in the list. A's new contents are ignored,
        // 0new is appended at the end outside sort order, and only the added entry is returned.
        const QList<tagDVXARRAY> added = list.LoadFolder(m_folder, true);
        QCOMPARE(added.size(), 1);
        QCOMPARE(Descriptions(list), QStringList({"A", "0new"}));
        QCOMPARE(list.At(0).status, int(STATUS_UP));
        QCOMPARE(list.At(0).dbName, QStringLiteral("DB"));

        // A full load rebuilds the list: it is sorted again, A is reread from its file, and its
        // run-time state, such as last checked, is cleared.
        list.LoadFolder(m_folder, false);
        QCOMPARE(Descriptions(list), QStringList({"0new", "A"}));
        QCOMPARE(list.At(1).dbName, QStringLiteral("CHANGED"));
        QCOMPARE(list.At(1).lastChecked, QString());
    }

    void operationsByDescription()
    {
        Store(QStringLiteral("A"));
        Store(QStringLiteral("B"));
        CKRVDvxArray list;
        list.LoadFolder(m_folder, false);

        tagDVXARRAY entry;
        entry.description = QStringLiteral("untouched");
        // A missing description leaves the caller's entry unchanged.
        list.GetByDescription(QStringLiteral("missing"), entry);
        QCOMPARE(entry.description, QStringLiteral("untouched"));
        QVERIFY(!list.Contains(QStringLiteral("a"))); // case-sensitive

        list.GetByDescription(QStringLiteral("B"), entry);
        entry.probeId = 4;
        entry.status = STATUS_PROBING;
        entry.lastChecked = QStringLiteral("t");
        list.SetByDescription(QStringLiteral("B"), entry);
        tagDVXARRAY renamed;
        // Rename keeps the run-time fields, so the check in progress can still be found under the
        // new name.
        list.Rename(QStringLiteral("B"), QStringLiteral("B2"), m_folder + QStringLiteral("/B2.dvx"), renamed);
        QCOMPARE(renamed.probeId, 4);
        QCOMPARE(renamed.lastChecked, QStringLiteral("t"));
        tagDVXARRAY found;
        QVERIFY(list.GetProbeEntry(4, found));
        QCOMPARE(found.description, QStringLiteral("B2"));
        // A still holds probe id -1, yet no match is reported, so -1 works as the no-probe value.
        QVERIFY(!list.GetProbeEntry(-1, found));

        // Removing an absent description changes nothing.
        list.RemoveByDescription(QStringLiteral("nothing"));
        QCOMPARE(list.GetCount(), 2);
        list.RemoveByDescription(QStringLiteral("A"));
        QCOMPARE(Descriptions(list), QStringList({"B2"}));
        // Both a past-the-end index and a negative index throw std::invalid_argument.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, list.GetAt(1, found));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, list.GetAt(-1, found));
    }

    void refreshTakesTheFileAndKeepsTheRunningCheck()
    {
        Store(QStringLiteral("A"));
        CKRVDvxArray list;
        list.LoadFolder(m_folder, false);
        tagDVXARRAY entry = list.At(0);
        // Marks a check as in progress on probe slot 2.
        entry.probeId = 2;
        entry.status = STATUS_PROBING;
        entry.lastChecked = QStringLiteral("then");
        list.SetByDescription(QStringLiteral("A"), entry);

        Store(QStringLiteral("A"), 0, QStringLiteral("NEWDB"));
        tagDVXARRAY fresh;
        list.LoadRefresh(QStringLiteral("A"), fresh);
        // The file's fields are taken, the probe slot and probing status are kept, and last
        // checked is cleared.
        QCOMPARE(fresh.dbName, QStringLiteral("NEWDB"));
        // The check under way keeps its slot: no second log-on starts.
        QCOMPARE(fresh.probeId, 2);
        QCOMPARE(fresh.status, int(STATUS_PROBING));
        QCOMPARE(fresh.lastChecked, QString());
        QCOMPARE(list.At(0).dbName, QStringLiteral("NEWDB"));

        // Disabled in its file meanwhile: disabled, and the slot stays held
        // until the scheduler cancels the check.
        Store(QStringLiteral("A"), 1, QStringLiteral("NEWDB"));
        // The file's disabled flag sets the status, but the probe slot stays 2.
        list.LoadRefresh(QStringLiteral("A"), fresh);
        QCOMPARE(fresh.probeId, 2);
        QCOMPARE(fresh.status, int(STATUS_DISABLED));
        Store(QStringLiteral("A"), 0, QStringLiteral("NEWDB"));
        // The file is enabled again, so entry A reads from an enabled record before the next part.
        list.LoadRefresh(QStringLiteral("A"), fresh);

        // RefreshFromFile keeps what the caller's entry holds.
        CKRVDvxFile record;
        // The record is read by description alone and then applied to the list's entry A.
        record.Read(QStringLiteral("A"));
        tagDVXARRAY kept;
        kept.lastChecked = QStringLiteral("kept");
        kept.message = QStringLiteral("msg");
        // lastChecked and message come from the caller's kept entry, not from the list's own
        // run-time state.
        list.RefreshFromFile(record, kept);
        QCOMPARE(list.At(0).lastChecked, QStringLiteral("kept"));
        QCOMPARE(list.At(0).message, QStringLiteral("msg"));
    }
};

DORVEX_TEST_MAIN(TestDvxArray)
#include "test_dvxarray.moc"
