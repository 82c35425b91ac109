// Alerts end to end: checks refused or accepted by the Oracle client
// simulator, taken over by the scheduler at a clock the test moves on, and
// the mails they cause as a real SMTP server receives them. The policy's
// whole table is test_check_decision's; this is the one run that goes all
// the way: an unconfirmed failure, a confirmed outage mailed once and
// recorded as taken, and its recovery mailed.

#include "MailFixture.h"
#include "SmtpTestServer.h"
#include "core/mail/CKRVMailQueue.h"
#include "core/monitor/CKRVScheduler.h"
#include "core/storage/CKRVDvxArray.h"
#include "support/ProbeFixture.h"

class TestMailAlerts : public QObject {
    Q_OBJECT

    SmtpTestServer m_server;
    QString m_down;
    QString m_up;

    struct Step {
        int status = 0;
        bool alert = false;
        QStringList lines;
    };

    // One check of ORCL at now, with the simulator answering as given.
    static Step Check(CKRVScheduler &scheduler, CKRVDvxArray &list, const QString &scenario)
    {
        ProbeFixture::SwitchScenario(scenario);
        QSignalSpy alerted(&scheduler, &CKRVScheduler::alertRaised);
        QSignalSpy logged(&CKRVLogger::Instance(), &CKRVLogger::lineLogged);
        MailFixture::RunAndDeliver(scheduler);
        Step step;
        step.status = list.At(0).status;
        step.alert = !alerted.isEmpty();
        for (const MailFixture::Line &line : MailFixture::Lines(logged))
            step.lines << line.text;
        return step;
    }

    QStringList Bodies(qsizetype from) const
    {
        QStringList bodies;
        const QList<QJsonObject> messages = m_server.Messages();
        for (qsizetype i = from; i < messages.size(); ++i)
            bodies << messages.at(i)["body"].toString().trimmed();
        return bodies;
    }

private slots:
    void initTestCase()
    {
        ProbeFixture::UseSimulator();
        m_down = ProbeFixture::UseScenario(QStringLiteral("[ORCL]\nerror = 12541\n"));
        m_up = ProbeFixture::UseScenario(QStringLiteral("[ORCL]\n"));
        QVERIFY2(m_server.Start(DorvexTest::MakeFolder(QStringLiteral("mailbox")), QString(), QString()),
                 "cannot start tests/core/mail/smtp_server.py: is python3-aiosmtpd installed?");
    }

    // A run of checks five minutes apart: D for a refused log-on, U for one
    // that succeeds. Per check the status it leaves, whether it alerted, and
    // the mails it caused ("F" failure, "R" recovery).
    void outages_data()
    {
        QTest::addColumn<int>("confirmFailures");
        QTest::addColumn<int>("mailPolicy");
        QTest::addColumn<int>("mailRepeatMinutes");
        QTest::addColumn<int>("mailOnRecovery");
        QTest::addColumn<QString>("checks");
        QTest::addColumn<QString>("statuses"); // U up, D down, A unconfirmed (amber)
        QTest::addColumn<QString>("alerts");   // 1 = alerted (confirmed, recovered)
        QTest::addColumn<QString>("mails");    // per check: -, F or R

        // clang-format off
        QTest::newRow("confirmed outage, one mail") << 1 << 1 << 0 << 1 << "DDDDU" << "ADDDU" << "01001" << "-F--R";
        // clang-format on
    }
    void outages()
    {
        QFETCH(int, confirmFailures);
        QFETCH(int, mailPolicy);
        QFETCH(int, mailRepeatMinutes);
        QFETCH(int, mailOnRecovery);
        QFETCH(QString, checks);
        QFETCH(QString, statuses);
        QFETCH(QString, alerts);
        QFETCH(QString, mails);

        MailFixture::Configure(m_server.Port());
        const QString folder = DorvexTest::UseRecordFolder(QStringLiteral("dvx"));
        ProbeFixture::Record orcl(QStringLiteral("ORCL"), QStringLiteral("ORCL"), 5, 0,
                                  QStringLiteral("dbhost01"));
        orcl.recipients = QStringList{QStringLiteral("dba@example.org")};
        ProbeFixture::Store(folder, orcl);
        CKRVSettings::WriteInt(CKRVSettings::confirmFailures, confirmFailures);
        CKRVSettings::WriteInt(CKRVSettings::mailPolicy, mailPolicy);
        CKRVSettings::WriteInt(CKRVSettings::mailRepeatMinutes, mailRepeatMinutes);
        CKRVSettings::WriteInt(CKRVSettings::mailOnRecovery, mailOnRecovery);

        CKRVDvxArray list;
        list.LoadFolder(folder, false);
        CKRVScheduler scheduler(list);
        const QDateTime start(QDate(2026, 3, 2), QTime(22, 0, 0));
        QDateTime now = start;
        scheduler.SetClock([&now] { return now; });

        QString seenStatuses, seenAlerts, seenMails;
        QStringList lines;
        for (const QChar check : checks) {
            const qsizetype before = m_server.Messages().size();
            const Step step = Check(scheduler, list, check == QLatin1Char('D') ? m_down : m_up);
            seenStatuses += step.status == STATUS_UP            ? QLatin1Char('U')
                            : step.status == STATUS_DOWN        ? QLatin1Char('D')
                            : step.status == STATUS_UNCONFIRMED ? QLatin1Char('A')
                                                                : QLatin1Char('?');
            seenAlerts += step.alert ? QLatin1Char('1') : QLatin1Char('0');
            const QStringList bodies = Bodies(before);
            QVERIFY2(bodies.size() <= 1, qPrintable(bodies.join(QLatin1Char('|'))));
            if (bodies.isEmpty())
                seenMails += QLatin1Char('-');
            else if (bodies.at(0).contains(QLatin1String("up again")))
                seenMails += QLatin1Char('R');
            else
                seenMails += QLatin1Char('F');
            lines += step.lines;
            now = now.addSecs(300);
        }
        QCOMPARE(seenStatuses, statuses);
        QCOMPARE(seenAlerts, alerts);
        QCOMPARE(seenMails, mails);

        // Unconfirmed failures say where in the row they stand.
        const int needed = confirmFailures + 1;
        if (needed > 1)
            QVERIFY(lines.contains(
                QStringLiteral(
                    "[ORCL] Database ORCL reports (listener) ORA-12541: TNS:no listener! (failure 1 of %1)")
                    .arg(needed)));
        else
            QVERIFY(lines.contains(
                QStringLiteral("[ORCL] Database ORCL reports (listener) ORA-12541: TNS:no listener!")));

        // A confirmed outage ends with a notice of how long it lasted, from
        // its first failed check.
        if (statuses.contains(QLatin1Char('D')) && checks.endsWith(QLatin1Char('U'))) {
            const qsizetype firstDown = checks.indexOf(QLatin1Char('D'));
            const qsizetype up = checks.size() - 1;
            const QString downtime = QStringLiteral("%1 min 0 s").arg((up - firstDown) * 5);
            QVERIFY2(
                lines.contains(QStringLiteral("[ORCL] Database ORCL is up again after %1").arg(downtime)),
                qPrintable(lines.join(QLatin1Char('\n'))));
            if (mailOnRecovery) {
                const QString since =
                    start.addSecs(firstDown * 300).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
                QCOMPARE(Bodies(m_server.Messages().size() - 1).constFirst(),
                         QStringLiteral("[ORCL] Database ORCL reports: up again after %1, down since %2")
                             .arg(downtime, since));
            }
        } else {
            for (const QString &line : std::as_const(lines))
                QVERIFY2(!line.contains(QLatin1String("up again")), qPrintable(line));
        }
    }
};

DORVEX_TEST_MAIN(TestMailAlerts)
#include "test_mail_alerts.moc"
