// What answered a check, taken over by the decision: the warning state (a
// primary not open READ WRITE, a slow log-on), and one notice for each
// change since the last success, with its alert's name, told to the channels
// as an alert of that name. Scenarios as the
// simulator scripts them: a switchover, a PDB left mounted, an instance
// moved, an old server without CON_NAME, no access to v$database.

#include "core/monitor/CKRVCheckDecision.h"
#include "core/storage/CKRVLogger.h"
#include "core/storage/CKRVSettings.h"
#include "support/DorvexTest.h"

using Effect = CKRVCheckDecision::Effect;

namespace {

// instance, host, container, role, open mode: "sales1 dbhost1 PDB PRIMARY READ_WRITE"
// ("-" for empty, "_" for a blank).
DatabaseFacts Facts(const QString &text)
{
    // Facts turns one space-separated line into the five fields in the order of the comment above.
    // Empty text returns default facts, which stand for a check whose facts query gave nothing
    // back.
    DatabaseFacts facts;
    if (text.isEmpty())
        return facts;
    // Each "-" becomes an empty string and each "_" becomes a space, so "PHYSICAL_STANDBY" yields
    // "PHYSICAL STANDBY" in the expected notice texts.
    QStringList parts = text.split(QLatin1Char(' '));
    for (QString &part : parts)
        part = part == QLatin1String("-") ? QString() : part.replace(QLatin1Char('_'), QLatin1Char(' '));
    // QStringList::value returns an empty string past the end, so a line with fewer than five
    // words leaves the later fields empty.
    facts.instance = parts.value(0);
    facts.host = parts.value(1);
    facts.container = parts.value(2);
    facts.role = parts.value(3);
    facts.openMode = parts.value(4);
    return facts;
}

// Sales, its check under way.
tagDVXARRAY Probing()
{
    // Decide is handed an entry in STATUS_PROBING, as it is while the check runs. Its description
    // and dbName make the "[Sales] Database SALES " head of every notice.
    tagDVXARRAY entry;
    entry.description = QStringLiteral("Sales");
    entry.dbName = QStringLiteral("SALES");
    entry.status = STATUS_PROBING;
    return entry;
}

} // namespace

class TestOracleNotices : public QObject {
    Q_OBJECT

private slots:
    // Set once for every function here. With it, the first-check row expects no Log effect at all,
    // so a plain success writes no log line and only notices are seen.
    void initTestCase() { CKRVSettings::WriteInt(CKRVSettings::showMessages, 1); }

    void changes_data()
    {
        // before becomes the entry's lastSeen, now the result's facts, and wasSlow says whether
        // the previous check was already slow.
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("wasSlow");
        QTest::addColumn<QString>("now");
        QTest::addColumn<int>("elapsedMs");
        QTest::addColumn<QStringList>("notices"); // "alert name: text"
        QTest::addColumn<QString>("warning");

        // Each notice text starts with the bracketed description and the database name from
        // Probing.
        const QString head = QStringLiteral("[Sales] Database SALES ");
        // clang-format off
        QTest::newRow("first check: nothing to compare")  << ""                                         << false << "sales1 dbhost1 - PRIMARY READ_WRITE"          << 40   << QStringList()                                                                                                   << "";
        // Identical facts give no notice and no warning.
        QTest::newRow("unchanged")                        << "sales1 dbhost1 - PRIMARY READ_WRITE"      << false << "sales1 dbhost1 - PRIMARY READ_WRITE"          << 40   << QStringList()                                                                                                   << "";
        QTest::newRow("switchover")                       << "sales1 dbhost1 - PHYSICAL_STANDBY MOUNTED" << false << "sales1 dbhost1 - PRIMARY READ_WRITE"         << 40   << QStringList{"OracleDatabaseRoleChanged: " + head + "changed its role from PHYSICAL STANDBY to PRIMARY"}        << "";
        // A standby that is MOUNTED gets no warning, because only a primary is expected to be READ
        // WRITE.
        QTest::newRow("standby mounted: by design")       << "sales2 dbhost2 - PHYSICAL_STANDBY MOUNTED" << false << "sales2 dbhost2 - PHYSICAL_STANDBY MOUNTED"   << 40   << QStringList()                                                                                                   << "";
        QTest::newRow("PDB left mounted")                 << "sales1 dbhost1 PDB PRIMARY READ_WRITE"    << false << "sales1 dbhost1 PDB PRIMARY MOUNTED"          << 40   << QStringList{"OracleDatabaseNotReadWrite: " + head + "is a primary open MOUNTED, not READ WRITE"}               << "primary open MOUNTED, not READ WRITE";
        // The warning stays while the primary is still MOUNTED, but the notice came with the
        // change and is not repeated.
        QTest::newRow("still mounted: no second notice")  << "sales1 dbhost1 PDB PRIMARY MOUNTED"       << false << "sales1 dbhost1 PDB PRIMARY MOUNTED"          << 40   << QStringList()                                                                                                   << "primary open MOUNTED, not READ WRITE";
        QTest::newRow("opened again")                     << "sales1 dbhost1 PDB PRIMARY MOUNTED"       << false << "sales1 dbhost1 PDB PRIMARY READ_WRITE"       << 40   << QStringList{"OracleDatabaseReadWrite: " + head + "is open READ WRITE again"}                                  << "";
        // Instance and host both changed, so two notices are expected, instance first. The lists
        // are compared in order.
        QTest::newRow("instance moved")                   << "sales1 dbhost1 - PRIMARY READ_WRITE"      << false << "sales2 dbhost2 - PRIMARY READ_WRITE"          << 40   << QStringList{"OracleInstanceChanged: " + head + "is now served by instance sales2 (was sales1)", "OracleHostChanged: " + head + "now runs on host dbhost2 (was dbhost1)"} << "";
        QTest::newRow("old server without CON_NAME")      << "legacy oldhost - PRIMARY READ_WRITE"      << false << "legacy oldhost - PRIMARY READ_WRITE"          << 40   << QStringList()                                                                                                   << "";
        // An empty open mode gives no "not READ WRITE" warning, even for a primary.
        QTest::newRow("no access to v$database")          << "plain simhost - PRIMARY -"                << false << "plain simhost - PRIMARY -"                    << 40   << QStringList()                                                                                                   << "";
        // An empty now yields default facts, so there is nothing to compare: no notice, and
        // lastSeen is kept as the check below asserts.
        QTest::newRow("facts refused this time")          << "sales1 dbhost1 - PRIMARY READ_WRITE"      << false << ""                                             << 40   << QStringList()                                                                                                   << "";
        // 2400 ms is over the 1000 ms bound set in changes, so the slow state starts with one
        // notice and a warning.
        QTest::newRow("slow log-on starts")               << "sales1 dbhost1 - PRIMARY READ_WRITE"      << false << "sales1 dbhost1 - PRIMARY READ_WRITE"          << 2400 << QStringList{"OracleSlowLogon: " + head + "logs on slowly: 2400 ms, over 1000 ms"}                          << "slow log-on: 2400 ms";
        // Already slow and still slow: the warning shows the new time, 1800 ms, and no notice is
        // raised.
        QTest::newRow("slow log-on goes on: quiet")       << "sales1 dbhost1 - PRIMARY READ_WRITE"      << true  << "sales1 dbhost1 - PRIMARY READ_WRITE"          << 1800 << QStringList()                                                                                                   << "slow log-on: 1800 ms";
        // 1000 ms is not over a bound of 1000 ms, so equal to the bound counts as in time and the
        // slow state ends.
        QTest::newRow("slow log-on ends")                 << "sales1 dbhost1 - PRIMARY READ_WRITE"      << true  << "sales1 dbhost1 - PRIMARY READ_WRITE"          << 1000 << QStringList{"OracleLogonInTime: " + head + "logs on in time again: 1000 ms"}                                << "";
        // clang-format on
    }

    void changes()
    {
        QFETCH(QString, before);
        QFETCH(bool, wasSlow);
        QFETCH(QString, now);
        QFETCH(int, elapsedMs);
        QFETCH(QStringList, notices);
        QFETCH(QString, warning);

        // The entry carries the previous facts and slow state. The result carries this check's
        // facts and time.
        tagDVXARRAY entry = Probing();
        entry.lastSeen = Facts(before);
        entry.slowLogon = wasSlow;
        ProbeResult result;
        result.elapsedMs = elapsedMs;
        result.facts = Facts(now);
        CKRVCheckDecision::Settings settings;
        settings.slowLogonMs = 1000;

        // 1000000 is the current time in ms that Decide stamps on the channel alerts, checked as
        // sinceUtcMs below.
        const CKRVCheckDecision decision = CKRVCheckDecision::Decide(&entry, result, settings, 1000000);
        QStringList seen;
        QStringList told; // each notice is a channel alert of its own kind too
        for (const Effect &effect : decision.effects) {
            // Every channel alert must go to both alertmanager and webhooks as firing. Its kind
            // and text are collected for comparison with the notices.
            if (effect.kind == Effect::ChannelAlert) {
                QVERIFY(effect.channel.alertmanager && effect.channel.webhooks && effect.channel.firing);
                QCOMPARE(effect.channel.sinceUtcMs, 1000000);
                told.append(effect.channel.kind + QStringLiteral(": ") + effect.text);
            }
            // Only Log effects count as notices here, and every one of them must be at notice
            // level.
            if (effect.kind != Effect::Log)
                continue;
            QCOMPARE(effect.level, int(LOG_NOTICE));
            seen.append(effect.alertName + QStringLiteral(": ") + effect.text);
        }
        // Comparing both lists with the same expectation requires one channel alert per notice, of
        // the same kind, in the same order.
        QCOMPARE(seen, notices);
        QCOMPARE(told, notices);
        // Even with a warning or notices, every row ends up.
        QCOMPARE(decision.entry.status, int(STATUS_UP));
        QCOMPARE(decision.entry.warning, warning);
        // A refused facts query keeps what was seen last.
        QVERIFY(decision.entry.lastSeen == (now.isEmpty() ? entry.lastSeen : result.facts));
    }

    // A database's own bound wins over the setting; 0 never warns.
    void ownBoundWins_data()
    {
        QTest::addColumn<int>("own");
        QTest::addColumn<int>("elapsedMs");
        QTest::addColumn<QString>("warning");
        // clang-format off
        QTest::newRow("the setting's")  << -1   << 2400 << "slow log-on: 2400 ms";
        QTest::newRow("a looser bound") << 3000 << 2400 << "";
        // The entry's own 500 ms is tighter than the setting, so 800 ms warns although it is under
        // 1000.
        QTest::newRow("a tighter bound") << 500 << 800  << "slow log-on: 800 ms";
        // An own bound of 0 turns the check off: even 9000 ms gives no warning.
        QTest::newRow("off")            << 0    << 9000 << "";
        // clang-format on
    }

    void ownBoundWins()
    {
        QFETCH(int, own);
        QFETCH(int, elapsedMs);
        QFETCH(QString, warning);
        tagDVXARRAY entry = Probing();
        entry.slowLogonMs = own;
        ProbeResult result;
        result.elapsedMs = elapsedMs;
        CKRVCheckDecision::Settings settings;
        settings.slowLogonMs = 1000;
        const CKRVCheckDecision decision = CKRVCheckDecision::Decide(&entry, result, settings, 1000000);
        QCOMPARE(decision.entry.warning, warning);
    }

    // A failure ends the warning state but keeps what answered last, so that
    // the next success compares with it.
    void failureKeepsTheLastFacts()
    {
        // The entry was last seen MOUNTED and is in the warning state when the failed result
        // arrives.
        tagDVXARRAY entry = Probing();
        entry.lastSeen = Facts(QStringLiteral("sales1 dbhost1 - PRIMARY MOUNTED"));
        entry.warning = QStringLiteral("primary open MOUNTED, not READ WRITE");
        ProbeResult result;
        // A result with an error code and a failure class counts as a failure. The expected
        // failureClass is copied from it.
        result.errorCode = 12541;
        result.failureClass = QStringLiteral("listener");
        const CKRVCheckDecision decision =
            CKRVCheckDecision::Decide(&entry, result, CKRVCheckDecision::Settings(), 1000000);
        // The warning is cleared, yet lastSeen equals the facts from before the failure.
        QCOMPARE(decision.entry.warning, QString());
        QCOMPARE(decision.entry.failureClass, QStringLiteral("listener"));
        QVERIFY(decision.entry.lastSeen == entry.lastSeen);
    }
};

DORVEX_TEST_MAIN(TestOracleNotices)
#include "test_oracle_notices.moc"
