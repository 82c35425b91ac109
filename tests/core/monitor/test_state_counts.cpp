// The state at a glance: how the list's entries are counted (a check under
// way counts as what the checks before it found) and how the figures read.

#include "core/monitor/CKRVStateCounts.h"
#include "core/storage/CKRVDvxArray.h"
#include "core/storage/CKRVDvxFile.h"
#include "support/DorvexTest.h"

class TestStateCounts : public QObject {
    Q_OBJECT

    // One entry per letter: U up, W up with a warning, D down, A
    // unconfirmed, L disabled, N never checked, and while a check runs:
    // u last up, d down, a unconfirmed, n never checked; + the "Add new" row.
    // In a maintenance window: M down, Q up, X disabled, m while a check runs.
    static CKRVDvxArray List(const QString &states)
    {
        CKRVDvxArray list;
        for (qsizetype i = 0; i < states.size(); ++i) {
            tagDVXARRAY entry;
            entry.description = QStringLiteral("DB%1").arg(i);
            QChar state = states.at(i);
            const qsizetype inWindow = QStringLiteral("MQXm").indexOf(state);
            if (inWindow >= 0) {
                entry.maintUntilUtcMs = 1772370000000;
                entry.maintId = QStringLiteral("0badcafe");
                state = QStringLiteral("DULd").at(inWindow);
            }
            const bool checked = state != QLatin1Char('N') && state != QLatin1Char('n');
            if (checked) {
                entry.lastChecked = QStringLiteral("12:00:00 01/03/2026");
                entry.lastCheckedUtcMs = 1772366400000;
            }
            switch (state.toLower().toLatin1()) {
            case 'u':
            case 'w':
                entry.status = STATUS_UP;
                entry.warningCode = state == QLatin1Char('W') ? 28002 : 0;
                break;
            case 'd':
                entry.status = STATUS_DOWN;
                entry.outage = {3, 1772366000000, true, 0, 0, 0};
                break;
            case 'a':
                entry.status = STATUS_UNCONFIRMED;
                entry.outage = {1, 1772366000000, false, 0, 0, 0};
                break;
            case 'l':
                entry.status = STATUS_DISABLED;
                break;
            case '+':
                entry.status = STATUS_NEW_ROW;
                break;
            default:
                entry.status = STATUS_UNCHECKED;
                break;
            }
            if (state.isLower())
                entry.status = STATUS_PROBING;
            tagDVXARRAY added;
            list.AppendFromFile(CKRVDvxFile(), added);
            list.SetAt(list.GetCount() - 1, entry);
        }
        return list;
    }

private slots:
    void counts_data()
    {
        QTest::addColumn<QString>("states");
        QTest::addColumn<QString>("trouble");
        QTest::addColumn<QString>("text");
        // clang-format off
        QTest::newRow("empty list")                   << ""           << ""                   << "no databases";
        QTest::newRow("only the add row")             << "+"          << ""                   << "no databases";
        QTest::newRow("every state, in order")        << "+UDDDAULLN" << ""                   << "3 down \u00b7 1 unconfirmed \u00b7 2 up \u00b7 2 disabled \u00b7 1 not checked";
        QTest::newRow("zero parts left out")          << "UUL"        << ""                   << "2 up \u00b7 1 disabled";
        QTest::newRow("a warning is up")              << "WU"         << ""                   << "2 up";
        QTest::newRow("checks under way keep states") << "udan"       << ""                   << "1 down \u00b7 1 unconfirmed \u00b7 1 up \u00b7 1 not checked";
        QTest::newRow("maintenance apart")            << "MQDUm"      << ""                   << "1 down \u00b7 3 in maintenance \u00b7 1 up";
        QTest::newRow("a lock outweighs a window")    << "XQ"         << ""                   << "1 in maintenance \u00b7 1 disabled";
        QTest::newRow("trouble first")                << "DU"         << "helpers failing"    << "Monitor in trouble: helpers failing \u00b7 1 down \u00b7 1 up";
        QTest::newRow("trouble with no databases")    << ""           << "folder gone"        << "Monitor in trouble: folder gone \u00b7 no databases";
        // clang-format on
    }
    void counts()
    {
        QFETCH(QString, states);
        QFETCH(QString, trouble);
        QFETCH(QString, text);
        QCOMPARE(CKRVStateCounts::Of(List(states)).Text(trouble), text);
    }
};

DORVEX_TEST_MAIN(TestStateCounts)
#include "test_state_counts.moc"
