/*
 * Exercises CKRVColumnManager's load, sort, lookup and save of a column layout kept under the
 * ColumnManager group of the user settings. The helpers write raw values there (Store), read them
 * back (StoredValue) and flatten a loaded layout into identifier order (Ids). init clears the
 * group before every test, so each test starts from the built-in defaults: eight visible columns
 * plus four history columns that only a load-all manager holds. Layouts loaded from stored
 * positions must come out sorted, with positions renumbered to their indexes, which
 * VerifyPositionsAreIndexes checks.
 */
#include "support/DorvexTest.h"

#include "core/storage/CKRVColumnManager.h"
#include "core/storage/CKRVSettings.h"

using Info = CKRVColumnManager::tagCOLUMN_INFO;
using Stored = QList<QPair<QString, QVariant>>; // value name in ColumnManager, value

// Registering the list type lets QTest carry it as a data column.
Q_DECLARE_METATYPE(Stored)

namespace {

// Each pair is written under the ColumnManager group, the same group that init clears.
void Store(const Stored &values)
{
    auto settings = CKRVSettings::Open();
    for (const auto &value : values)
        settings->setValue(QStringLiteral("ColumnManager/") + value.first, value.second);
}

// An absent value gives an invalid QVariant, which the save tests use to tell a value that was
// never written apart from zero.
QVariant StoredValue(const QString &name)
{
    return CKRVSettings::Open()->value(QStringLiteral("ColumnManager/") + name);
}

QList<int> Ids(const CKRVColumnManager &manager)
{
    QList<int> ids;
    for (const Info &info : manager.Columns())
        ids.append(info.id);
    return ids;
}

// After a load, positions are expected to be renumbered 0 to n-1 in list order, whatever values
// were stored.
void VerifyPositionsAreIndexes(const CKRVColumnManager &manager)
{
    for (int i = 0; i < manager.GetColumnCount(); ++i)
        QCOMPARE(manager.Columns().at(i).position, i);
}

} // namespace

class TestColumnManager : public QObject {
    Q_OBJECT

private slots:
    // Settings persist between tests, so the whole group is removed before each one.
    void init() { CKRVSettings::Open()->remove(QStringLiteral("ColumnManager")); }

    void emptySectionGivesDefaults_data()
    {
        QTest::addColumn<bool>("loadAll");
        // clang-format off
        QTest::newRow("visible only") << false;
        QTest::newRow("all")          << true;
        // clang-format on
    }
    // Both loads must match the defaults column by column; only the count differs.
    void emptySectionGivesDefaults()
    {
        QFETCH(bool, loadAll);
        // loadAll true also holds the hidden columns; false keeps only the visible ones.
        const CKRVColumnManager manager(loadAll);
        // Headed by their names, not their keys; the history columns are
        // hidden until chosen.
        const QStringList headers{QStringLiteral("Description"), QStringLiteral("Database"),
                                  QStringLiteral("Username"),    QStringLiteral("Last checked"),
                                  QStringLiteral("Elapsed"),     QStringLiteral("Interval"),
                                  QStringLiteral("Message"),     QStringLiteral("Hostname")};
        const QStringList historyHeaders{QStringLiteral("Uptime 24h"), QStringLiteral("Uptime 30d"),
                                         QStringLiteral("Avg ms 24h"), QStringLiteral("Down since")};
        // Eight visible defaults, plus the four hidden history columns when loading all.
        QCOMPARE(manager.GetColumnCount(), loadAll ? 12 : 8);
        for (int i = 0; i < manager.GetColumnCount(); ++i) {
            const Info &info = manager.Columns().at(i);
            QCOMPARE(info.id, i);
            QCOMPARE(info.position, i);
            QCOMPARE(info.headerText, i < 8 ? headers.at(i) : historyHeaders.at(i - 8));
            QCOMPARE(info.length, int(CKRVColumnManager::kBestFit)); // fitted to the content
            QCOMPARE(info.align, 0);
            QCOMPARE(info.visible, i < 8 ? 1 : 0);
            QVERIFY(info.defaultText.isEmpty());
        }
        // With no Message default text stored, the success template is a built-in text.
        // saveRoundTripsEveryField shows it follows the Message column's default text once that is
        // set.
        QCOMPARE(manager.GetSuccessTemplate(), QStringLiteral("Database %s on %h is running fine"));
    }

    // Stored values for identifiers 0..7 and the identifier order a load gives.
    void loadOrdersColumns_data()
    {
        QTest::addColumn<Stored>("stored");
        QTest::addColumn<bool>("loadAll");
        QTest::addColumn<QList<int>>("order");

        const QList<int> identity{0, 1, 2, 3, 4, 5, 6, 7};
        // clang-format off
        QTest::newRow("equal positions keep identifier order")             << Stored{{"DbNamePosition", 1}, {"UsernamePosition", 2}, {"LastCheckedPosition", 2}, {"ElapsedPosition", 3}} << false << identity;
        // Description keeps position 0, and the others reverse because positions 7 down to 1 are
        // stored for them.
        QTest::newRow("reversed positions")                                << Stored{{"DbNamePosition", 7}, {"UsernamePosition", 6}, {"LastCheckedPosition", 5}, {"ElapsedPosition", 4}, {"IntervalPosition", 3}, {"MessagePosition", 2}, {"HostnamePosition", 1}} << false << QList<int>{0, 7, 6, 5, 4, 3, 2, 1};
        // DescrVisible and DescrPosition are ignored. DbName at 0 ties Description at 0 and stays
        // behind it.
        QTest::newRow("description cannot be hidden or moved")             << Stored{{"DescrVisible", 0}, {"DescrPosition", 5}, {"DbNamePosition", 0}} << false << identity;
        // -2 sorts ahead of Description's position 0, so Description is not pinned to the first
        // place by the sort.
        QTest::newRow("a position below -1 goes ahead of the description") << Stored{{"HostnamePosition", -2}} << false << QList<int>{7, 0, 1, 2, 3, 4, 5, 6};
        // Username (2), Elapsed (0) and Message (-1) are dropped; only Hostname's stored 1 counts
        // as visible.
        QTest::newRow("only exactly 1 is visible")                         << Stored{{"UsernameVisible", 2}, {"ElapsedVisible", 0}, {"MessageVisible", -1}, {"HostnameVisible", 1}} << false << QList<int>{0, 1, 3, 5, 7};
        // A load-all manager keeps the hidden Username column, and its position 20 places it after
        // the history columns at 8 to 11.
        QTest::newRow("hidden columns held when loading all")              << Stored{{"UsernameVisible", 0}, {"UsernamePosition", 20}} << true << QList<int>{0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 2};
        // Text that is not a number, the empty string included, leaves visibility and position at
        // their defaults.
        QTest::newRow("unreadable numbers read as defaults")               << Stored{{"UsernameVisible", "yes"}, {"UsernamePosition", "later"}, {"DbNamePosition", ""}} << false << identity;
        // clang-format on
    }
    void loadOrdersColumns()
    {
        QFETCH(Stored, stored);
        QFETCH(bool, loadAll);
        QFETCH(QList<int>, order);
        Store(stored);
        const CKRVColumnManager manager(loadAll);
        QCOMPARE(Ids(manager), order);
        VerifyPositionsAreIndexes(manager);
        // Whatever is stored, the Description column stays visible.
        QCOMPARE(manager.Columns().value(order.indexOf(COLUMN_DESCRIPTION)).visible, 1);
    }

    void exchangeSortNeverSwapsEqualPositionsDirectly()
    {
        // A, B, C, D at positions 3, 2, 2, 1: a stable sort would give D, B, C, A.
        QList<Info> columns;
        for (int position : {3, 2, 2, 1}) {
            Info info;
            info.id = columns.size();
            info.position = position;
            columns.append(info);
        }
        // The expected D, C, B, A is what comparing each slot with every later one, swapping only
        // on a strictly smaller position, gives: A3 B2 C2 D1 becomes B A C D, then D A C B, then D
        // C A B, then D C B A.
        CKRVColumnManager::SortByPosition(columns);
        QList<int> ids;
        for (const Info &info : columns)
            ids.append(info.id);
        QCOMPARE(ids, (QList<int>{3, 2, 1, 0}));
    }

    // Hidden Username is absent from a visible-only manager, so it is unknown to both id and index
    // lookups.
    void lookupsOfHeldAndMissingColumns()
    {
        Store({{"UsernameVisible", 0}});
        CKRVColumnManager manager;
        // Hiding Username leaves seven columns, and the columns after it shift down: Last checked
        // moves to index 2 and Hostname to 6.
        QCOMPARE(manager.GetColumnCount(), 7);
        QVERIFY(!manager.HasColumn(COLUMN_USERNAME));
        QCOMPARE(manager.GetColumnPosition(COLUMN_USERNAME), -1);
        QCOMPARE(manager.GetColumnPosition(COLUMN_LAST_CHECKED), 2);
        QCOMPARE(manager.GetColumnId(2), int(COLUMN_LAST_CHECKED));
        // Index 7 is past the last of seven columns, so the id lookup gives -1.
        QCOMPARE(manager.GetColumnId(7), -1);
        QVERIFY(manager.HasColumn(COLUMN_HOSTNAME));

        Info info;
        manager.GetColumnInfoAt(6, info);
        QCOMPARE(info.id, int(COLUMN_HOSTNAME));
        QCOMPARE(info.headerText, QStringLiteral("Hostname"));

        // Looking up the hidden column, kColumnCount, id -1, index 7 or index -1 must leave the
        // caller's struct as it was.
        Info untouched;
        untouched.id = 42;
        untouched.headerText = QStringLiteral("mine");
        for (int id : {int(COLUMN_USERNAME), CKRVColumnManager::kColumnCount, -1})
            manager.GetColumnInfo(id, untouched);
        manager.GetColumnInfoAt(7, untouched);
        manager.GetColumnInfoAt(-1, untouched);
        QCOMPARE(untouched.id, 42);
        QCOMPARE(untouched.headerText, QStringLiteral("mine"));
    }

    void headerTextFallsBackToName_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("header");
        // clang-format off
        QTest::newRow("empty")              << QVariant(QString())                     << QStringLiteral("Database");
        QTest::newRow("absent")             << QVariant()                              << QStringLiteral("Database");
        // What earlier versions stored without being asked.
        QTest::newRow("the key, as stored") << QVariant(QStringLiteral("DbName"))      << QStringLiteral("Database");
        // Any other stored text, non-ASCII included, becomes the header.
        QTest::newRow("own label")          << QVariant(QStringLiteral("Datenbank √")) << QStringLiteral("Datenbank √");
        // clang-format on
    }
    // The value is stored only when the row has one, so the absent row reads a key that was never
    // written.
    void headerTextFallsBackToName()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, header);
        if (stored.isValid())
            Store({{"DbNameHeaderText", stored}});
        Info info;
        CKRVColumnManager(true).GetColumnInfo(COLUMN_DATABASE, info);
        QCOMPARE(info.headerText, header);
    }

    // Widths of -1 (best fit) written as signed or as unsigned 32-bit values
    // both read back as -1, and the manager's own save keeps them -1; other
    // widths come back within 0 to 1000, and one that is no number fits.
    void bestFitWidthSurvivesStore_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("length");
        // clang-format off
        QTest::newRow("signed -1")           << QVariant(-1)                           << -1;
        QTest::newRow("unsigned 4294967295") << QVariant(4294967295u)                  << -1;
        QTest::newRow("unsigned as text")    << QVariant(QStringLiteral("4294967295")) << -1;
        QTest::newRow("ordinary width")      << QVariant(250)                          << 250;
        // A width that is not a number falls back to best fit, not to 0.
        QTest::newRow("not a number")        << QVariant(QStringLiteral("wide"))       << -1;
        // Widths beyond what the layout dialog accepts would trap it.
        QTest::newRow("widest allowed")      << QVariant(1000)                         << 1000;
        // Widths clamp to 0 to 1000: 1500 gives 1000 and -7 gives 0, while -1 alone means best
        // fit.
        QTest::newRow("dragged wider")       << QVariant(1500)                         << 1000;
        QTest::newRow("other negative")      << QVariant(-7)                           << 0;
        // clang-format on
    }
    void bestFitWidthSurvivesStore()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, length);
        Store({{"ElapsedLength", stored}});
        CKRVColumnManager manager;
        Info info;
        manager.GetColumnInfo(COLUMN_ELAPSED, info);
        QCOMPARE(info.length, length);

        // Saving and reloading all columns must keep the clamped or best-fit value. Reading the
        // stored value as an int must also give it, so -1 is not written back in its unsigned
        // form.
        manager.Save();
        CKRVColumnManager reloaded(true);
        reloaded.GetColumnInfo(COLUMN_ELAPSED, info);
        QCOMPARE(info.length, length);
        QCOMPARE(
            CKRVSettings::ReadInt(*CKRVSettings::Open(), QStringLiteral("ColumnManager/ElapsedLength"), 0),
            length);
    }

    void saveRoundTripsEveryField()
    {
        // Loads all columns so that DbName's visibility, along with every Message field, can be
        // changed and saved.
        CKRVColumnManager dialog(true);
        Info info;
        dialog.GetColumnInfo(COLUMN_MESSAGE, info);
        info.headerText = QStringLiteral("Meldung");
        info.defaultText = QStringLiteral("%s läuft auf %h");
        info.align = 2;
        info.length = 321;
        // Message goes to position 1 and DbName to 6, so the two trade places. With all positions
        // distinct, the reload order depends on them alone.
        info.position = 1;
        dialog.SetColumnInfo(COLUMN_MESSAGE, info);
        dialog.GetColumnInfo(COLUMN_DATABASE, info);
        info.position = 6;
        info.visible = 5; // anything but 1 is stored as hidden
        dialog.SetColumnInfo(COLUMN_DATABASE, info);
        dialog.Save();

        // The visible value 5 was stored as 0.
        QCOMPARE(StoredValue(QStringLiteral("DbNameVisible")).toInt(), 0);
        const CKRVColumnManager all(true);
        // Message (id 6) now sits at index 1 and DbName (id 1) at index 6. The hidden DbName is
        // still held by a load-all manager.
        QCOMPARE(Ids(all), (QList<int>{0, 6, 2, 3, 4, 5, 1, 7, 8, 9, 10, 11}));
        Info message;
        all.GetColumnInfo(COLUMN_MESSAGE, message);
        QCOMPARE(message.headerText, QStringLiteral("Meldung"));
        QCOMPARE(message.defaultText, QStringLiteral("%s läuft auf %h"));
        QCOMPARE(message.align, 2);
        QCOMPARE(message.length, 321);
        // The success template now reads the Message column's default text.
        QCOMPARE(all.GetSuccessTemplate(), QStringLiteral("%s läuft auf %h"));
        // A visible-only manager leaves DbName out, which confirms it was saved as hidden.
        QVERIFY(!CKRVColumnManager().HasColumn(COLUMN_DATABASE));
    }

    void setColumnInfoOfMissingColumnChangesNothing()
    {
        Store({{"UsernameVisible", 0}});
        CKRVColumnManager manager;
        Info info;
        info.id = COLUMN_USERNAME;
        info.headerText = QStringLiteral("ghost");
        info.visible = 1;
        // Neither a column missing from this visible-only manager nor an id out of range adds a
        // column or takes the given fields.
        manager.SetColumnInfo(COLUMN_USERNAME, info);
        manager.SetColumnInfo(99, info);
        QVERIFY(!manager.HasColumn(COLUMN_USERNAME));
        QCOMPARE(manager.GetColumnCount(), 7);
        manager.Save();
        // Save writes nothing for a column the manager does not hold: no header text appears, and
        // the stored hidden flag stays 0.
        QVERIFY(!StoredValue(QStringLiteral("UsernameHeaderText")).isValid());
        QCOMPARE(StoredValue(QStringLiteral("UsernameVisible")).toInt(), 0);
    }

    // The view saves its visible columns only; a hidden column keeps its old
    // position and the exchange sort decides where it lands among the
    // columns that now share that position.
    void hiddenColumnKeepsPositionAfterViewSave()
    {
        Store({{"UsernameVisible", 0}, {"HostnamePosition", 0}});
        CKRVColumnManager view;
        // Hostname's stored 0 ties Description and lands just behind it. Username is hidden, so
        // seven columns remain.
        QCOMPARE(Ids(view), (QList<int>{0, 7, 1, 3, 4, 5, 6}));
        Info width;
        // Index 2 is DbName here, because Username is missing from the view.
        view.GetColumnInfo(view.GetColumnId(2), width);
        width.length = 180;
        view.SetColumnInfo(width.id, width);
        // Save writes the view's renumbered positions: DbName goes from 1 to 2, and Hostname from
        // 0 to 1.
        view.Save();

        // Username is not held by the view, so no position is written for it.
        QCOMPARE(StoredValue(QStringLiteral("UsernamePosition")), QVariant());
        QCOMPARE(StoredValue(QStringLiteral("DbNamePosition")).toInt(), 2);
        QCOMPARE(StoredValue(QStringLiteral("DbNameLength")).toInt(), 180);

        const CKRVColumnManager dialog(true);
        // Username has no stored position and reads its default 2, the same as DbName's saved 2.
        // Swapping Hostname (1) forward sends DbName to the back. From there it moves forward only
        // past larger positions, so it stops behind Username: 0, 7, 2, 1, 3 and so on.
        QCOMPARE(Ids(dialog), (QList<int>{0, 7, 2, 1, 3, 4, 5, 6, 8, 9, 10, 11}));
        VerifyPositionsAreIndexes(dialog);
    }

    void loadRereadsTheStore()
    {
        CKRVColumnManager manager;
        QCOMPARE(manager.GetColumnCount(), 8);
        Store({{"IntervalVisible", 0}, {"ElapsedVisible", 0}});
        // Each Load rereads the store and replaces the columns held, so the count follows the new
        // flags and the loadAll argument.
        manager.Load(false);
        QCOMPARE(manager.GetColumnCount(), 6);
        manager.Load(true);
        QCOMPARE(manager.GetColumnCount(), 12);
    }

    void columnNames()
    {
        QCOMPARE(CKRVColumnManager::ColumnName(COLUMN_LAST_CHECKED), QStringLiteral("Last checked"));
        QCOMPARE(CKRVColumnManager::ColumnKey(COLUMN_LAST_CHECKED), QStringLiteral("LastChecked"));
        QCOMPARE(CKRVColumnManager::ColumnName(COLUMN_DOWN_SINCE), QStringLiteral("Down since"));
        // Out-of-range ids give an empty key and an empty name rather than failing.
        QVERIFY(CKRVColumnManager::ColumnKey(CKRVColumnManager::kColumnCount).isEmpty());
        QVERIFY(CKRVColumnManager::ColumnName(-1).isEmpty());
    }
};

DORVEX_TEST_MAIN(TestColumnManager)
#include "test_columnmanager.moc"
