// A maintenance window added with dorvexctl while the headless monitor runs:
// the database is still checked, the real mail server hears nothing, the
// metrics say it is in maintenance, and once the window is gone the failure
// is confirmed and mailed as any other.

#include "core/mail/SmtpTestServer.h"
#include "core/storage/CKRVSettings.h"
#include "ctl/CtlProcess.h"
#include "support/DorvexTest.h"
#include "support/ProbeFixture.h"

#include <QProcess>
#include <QRegularExpression>

#include <csignal>

using ProbeFixture::Record;

using CtlProcess::Get;
using CtlProcess::kBinary;
using CtlProcess::Result;

// The monitor runs as a child process for the whole test function, so cleanupTestCase stops it if
// a failed check returned before the normal SIGTERM at the end. Scenario switches made here reach
// that process through the simulator, which the monitor's environment points at.
class TestMonitorMaintenance : public QObject {
    Q_OBJECT

    SmtpTestServer m_server;
    // The same folder goes into the monitor's settings as dvxfileLocation and into every dorvexctl
    // call as --folder, which is how a window added by the control tool reaches the running
    // monitor.
    QString m_folder;
    // m_up and m_down are the values UseScenario returns and SwitchScenario takes. With m_up, ORCL
    // answers. With m_down, it fails with error 12541.
    QString m_up;
    QString m_down;
    QProcess m_monitor;
    QString m_out; // the monitor's log so far
    // The monitor's stderr, kept separately from m_out because the metrics address is announced
    // there, not in the log.
    QString m_err;

    // Reads what the monitor wrote meanwhile; true when its log has a line
    // matching pattern.
    bool Logged(const QString &pattern)
    {
        // Reading drains the QProcess buffers, so new output is appended and the match runs on
        // everything read so far. A line read by an earlier call can still satisfy a later one.
        m_out += QString::fromUtf8(m_monitor.readAllStandardOutput());
        m_err += QString::fromUtf8(m_monitor.readAllStandardError());
        // MultilineOption lets a trailing $ match at every line end, so the patterns below anchor
        // to the end of one log line. Only stdout is searched.
        return QRegularExpression(pattern, QRegularExpression::MultilineOption).match(m_out).hasMatch();
    }

    // dorvexctl maint on the monitor's folder.
    Result Maint(const QStringList &args)
    {
        // For example, Maint({"remove", id}) runs dorvexctl with maint --folder <m_folder> remove
        // <id>.
        return CtlProcess::Run(QStringList{QStringLiteral("maint"), QStringLiteral("--folder"), m_folder} +
                               args);
    }

    // Counts plain-text occurrences, not pattern matches. The call to Logged with an empty pattern
    // only drains new output, and its result is ignored.
    int CountLogged(const QString &text)
    {
        Logged(QString());
        return int(m_out.count(text));
    }

private slots:
    void initTestCase()
    {
        // The monitor starts in the healthy scenario. m_down is prepared now so that one
        // SwitchScenario call can take ORCL down while the monitor runs.
        m_up = ProbeFixture::UseScenario(QStringLiteral("[ORCL]\n"));
        m_down = ProbeFixture::UseScenario(QStringLiteral("[ORCL]\nerror = 12541\n"));
        ProbeFixture::SwitchScenario(m_up);
        QVERIFY2(m_server.Start(DorvexTest::MakeFolder(QStringLiteral("mailbox")), QString(), QString()),
                 "cannot start tests/core/mail/smtp_server.py: is python3-aiosmtpd installed?");

        m_folder = DorvexTest::MakeFolder(QStringLiteral("dvx"));
        using namespace CKRVSettings;
        // With confirmFailures at 1, a failure outside a window is logged as failure 1 of 2 and
        // mailed once the next check fails too, which is the sequence checked at the end.
        WriteText(dvxfileLocation, m_folder);
        WriteInt(timeSlider, 1);
        WriteInt(confirmFailures, 1);
        WriteInt(mailPolicy, 1);
        WriteText(mailHostName, QStringLiteral("127.0.0.1"));
        WriteInt(mailPort, m_server.Port());
        WriteText(mailFromEmail, QStringLiteral("monitor@example.org"));
        // The record needs a recipient, or a confirmed outage would have nobody to mail and the
        // mail server check would prove nothing.
        Record orcl(QStringLiteral("ORCL"), QStringLiteral("ORCL"), 0);
        orcl.recipients = {QStringLiteral("dba@example.org")};
        ProbeFixture::Store(m_folder, orcl);
    }

    void cleanupTestCase()
    {
        // Stops the monitor the same way the test does, giving it up to 10 s to exit.
        if (m_monitor.state() != QProcess::NotRunning) {
            ::kill(pid_t(m_monitor.processId()), SIGTERM);
            m_monitor.waitForFinished(10000);
        }
    }

    void windowSilencesTheAlertsUntilRemoved()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Points the monitor at the client simulator, so the scenario files decide what each check
        // of ORCL sees.
        env.insert(QStringLiteral("DORVEX_OCI_LIBRARY"), QStringLiteral(DORVEX_OCISIM_PATH));
        m_monitor.setProcessEnvironment(env);
        // Port 0 lets the system choose a free port. The monitor reports the chosen one on stderr,
        // where the regular expression below picks it up.
        m_monitor.start(kBinary, {QStringLiteral("monitor"), QStringLiteral("--metrics-listen"),
                                  QStringLiteral("127.0.0.1:0")});
        QVERIFY(m_monitor.waitForStarted());
        static const QRegularExpression announced(
            QStringLiteral("metrics on http://127\\.0\\.0\\.1:(\\d+)/metrics"));
        QRegularExpressionMatch port;
        // The comma expression drains output, matches stderr and lets only hasMatch decide. QTRY
        // retries the whole expression until it holds or 10 s pass.
        QTRY_VERIFY2_WITH_TIMEOUT((Logged(QString()), port = announced.match(m_err), port.hasMatch()),
                                  qPrintable(m_err), 10000);
        const QUrl metrics(QStringLiteral("http://127.0.0.1:%1/metrics").arg(port.captured(1)));
        // Waiting for one healthy check first means the lines matched later come from the window
        // and not from startup.
        QTRY_VERIFY2_WITH_TIMEOUT(Logged(QStringLiteral("\\[ORCL\\] Database ORCL is running fine$")),
                                  qPrintable(m_out + m_err), 20000);

        // Added while it runs, from another dorvexctl.
        const Result added = Maint({"add", "--database", "ORCL", "--for", "1h", "--comment", "patching"});
        QCOMPARE(added.exitCode, 0);
        // dorvexctl prints the new window's id alone on stdout. It must be a single non-empty line
        // because it is inserted into the patterns and strings below.
        const QString id = added.out.trimmed();
        QVERIFY2(!id.isEmpty() && !id.contains(QLatin1Char('\n')), qPrintable(added.out + added.err));
        QTRY_VERIFY2_WITH_TIMEOUT(Logged(QStringLiteral("\\[ORCL\\] Maintenance window %1 begins: patching "
                                                        "\\(until \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d\\)$")
                                             .arg(id)),
                                  qPrintable(m_out), 10000);
        // The metrics endpoint is polled until the gauge reads 1, since the monitor may pick up
        // the window after the log line has been read.
        QByteArray text;
        QTRY_VERIFY2_WITH_TIMEOUT(
            (text = Get(metrics), text.contains("dorvex_maintenance{connect=\"ORCL\",database=\"ORCL\"} 1")),
            text.constData(), 10000);

        // The database goes down inside the window: still checked, every
        // failure planned, nobody told.
        ProbeFixture::SwitchScenario(m_down);
        const QString planned = QStringLiteral("[ORCL] Database ORCL reports (listener) ORA-12541: TNS:no "
                                               "listener! (planned: maintenance window %1)")
                                    .arg(id);
        // At least three planned failures show that checks go on inside the window rather than
        // being paused.
        QTRY_VERIFY2_WITH_TIMEOUT(CountLogged(planned) >= 3, qPrintable(m_out), 30000);
        text = Get(metrics);
        QVERIFY2(text.contains("dorvex_up{connect=\"ORCL\",database=\"ORCL\"} 0"), text.constData());
        QVERIFY2(text.contains("dorvex_maintenance{connect=\"ORCL\",database=\"ORCL\"} 1"), text.constData());
        // No "failure 1 of 2" line means failures inside the window never start the confirmation
        // count.
        QVERIFY2(!m_out.contains(QStringLiteral("failure 1 of 2")), qPrintable(m_out));
        QCOMPARE(m_server.Messages().size(), 0);

        // The window removed: the next check starts the outage, the one
        // after confirms it, and its mail reaches the server.
        const Result removed = Maint({"remove", id});
        QVERIFY2(removed.exitCode == 0, qPrintable(removed.err));
        // The id and the brackets are escaped because they are matched literally, and the trailing
        // $ is added after escaping so it still anchors.
        QTRY_VERIFY2_WITH_TIMEOUT(
            Logged(QRegularExpression::escape(QStringLiteral("[ORCL] Maintenance window %1 ends").arg(id)) +
                   QLatin1Char('$')),
            qPrintable(m_out), 10000);
        // The first failure after the window is counted afresh as 1 of 2. The mail waits for the
        // second.
        QTRY_VERIFY2_WITH_TIMEOUT(Logged(QStringLiteral("no listener! \\(failure 1 of 2\\)$")),
                                  qPrintable(m_out), 10000);
        // Allows time for the next check to confirm the failure and for the SMTP exchange to
        // finish.
        QTRY_COMPARE_WITH_TIMEOUT(m_server.Messages().size(), 1, 30000);
        QVERIFY(m_server.Messages()
                    .at(0)
                    .value(QStringLiteral("body"))
                    .toString()
                    .contains(QStringLiteral("ORA-12541")));
        // Polled for the same reason as the gauge of 1 above.
        QTRY_VERIFY2_WITH_TIMEOUT(
            (text = Get(metrics), text.contains("dorvex_maintenance{connect=\"ORCL\",database=\"ORCL\"} 0")),
            text.constData(), 10000);

        ::kill(pid_t(m_monitor.processId()), SIGTERM);
        QVERIFY(m_monitor.waitForFinished(10000));
        // The monitor must exit with code 0 on SIGTERM rather than be killed.
        QCOMPARE(m_monitor.exitCode(), 0);
    }
};

DORVEX_TEST_MAIN(TestMonitorMaintenance)
#include "test_monitor_maintenance.moc"
