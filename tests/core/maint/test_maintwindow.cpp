/*
 * Checks maintenance windows: one-off windows given by UTC bounds, and weekly or monthly ones
 * given by local start time, duration and zone, which must handle clock changes and short months.
 * Each window is asked whether an instant lies within it and when that span ends, and when it next
 * starts after an instant. Windows must read back the same after being written as JSON, bad JSON
 * must be refused with a set message, and duration text must parse and format back to the same
 * seconds. The calendar picks, for a database and host at one instant, the matching window in
 * force that ends last. The helpers in the anonymous namespace build windows from short text so
 * each data row fits on one line.
 */
#include "core/maint/CKRVMaintCalendar.h"
#include "core/maint/CKRVMaintWindow.h"

#include <QJsonDocument>
#include <QTest>

namespace {

// setTimeZone keeps the date and time fields and only sets the zone, so text without an offset is
// still read as UTC; with a trailing Z nothing changes.
QDateTime Utc(const char *text)
{
    QDateTime t = QDateTime::fromString(QLatin1String(text), Qt::ISODate);
    t.setTimeZone(QTimeZone::utc());
    return t;
}

// Sets only the id and the two bounds; the calendar tests rely on a window whose scope is left at
// its default applying to every database.
CKRVMaintWindow Once(const char *from, const char *until)
{
    CKRVMaintWindow w;
    w.id = QStringLiteral("once");
    w.from = Utc(from);
    w.until = Utc(until);
    return w;
}

// Days go through ParseDays and the duration through ParseDuration, the same parsers the tests
// check; the start time must be HH:mm, and the zone is stored as given, even empty.
CKRVMaintWindow Repeating(CKRVMaintWindow::Repeat repeat, const char *days, int monthDay, const char *at,
                          const char *duration, const char *zone)
{
    CKRVMaintWindow w;
    w.id = QStringLiteral("repeat");
    w.repeat = repeat;
    w.days = CKRVMaintText::ParseDays(QLatin1String(days));
    w.monthDay = monthDay;
    w.at = QTime::fromString(QLatin1String(at), QStringLiteral("HH:mm"));
    w.durationSecs = CKRVMaintText::ParseDuration(QLatin1String(duration));
    w.zone = zone;
    return w;
}

CKRVMaintWindow Weekly(const char *days, const char *at, const char *duration, const char *zone)
{
    return Repeating(CKRVMaintWindow::Repeat::Weekly, days, 0, at, duration, zone);
}

CKRVMaintWindow Monthly(int day, const char *at, const char *duration, const char *zone)
{
    return Repeating(CKRVMaintWindow::Repeat::Monthly, "", day, at, duration, zone);
}

} // namespace

class TestMaintWindow : public QObject {
    Q_OBJECT

private slots:
    void windowsAgainstInstants_data();
    void windowsAgainstInstants();
    void nextOccurrence_data();
    void nextOccurrence();
    void keptWindowsReadBackTheSame();
    void brokenWindowsAreRefused_data();
    void brokenWindowsAreRefused();
    void textForms_data();
    void textForms();
    void calendarFollowsScopeAndClock();
    void calendarAsksEveryDatabaseAtOneInstant();
};

void TestMaintWindow::windowsAgainstInstants_data()
{
    QTest::addColumn<CKRVMaintWindow>("window");
    QTest::addColumn<QDateTime>("at");
    QTest::addColumn<QDateTime>("end"); // invalid: not in force

    // Both bounds are in UTC; the rows below show the start is included and the end is not.
    const auto once = Once("2026-12-20T08:00:00Z", "2026-12-20T10:00:00Z");
    // Berlin moves from 02:00 CET to 03:00 CEST on 2027-03-28 and back from
    // 03:00 CEST to 02:00 CET on 2027-10-31.
    const auto springSunday = Weekly("Sun", "01:30", "2h", "Europe/Berlin");
    // On 2027-03-28 local 02:30 does not exist; the rows show it is taken at the old offset,
    // 01:30Z, so the hour runs to 02:30Z, and 01:29Z is still outside.
    const auto inTheGap = Weekly("Sun", "02:30", "1h", "Europe/Berlin");
    const auto autumnNight = Weekly("Sat", "23:00", "5h", "Europe/Berlin");
    const auto overMidnight = Weekly("Fri", "23:00", "2h", "UTC");
    const auto lastOfMonth = Monthly(31, "23:00", "90m", "UTC");
    // clang-format off
    QTest::newRow("once, just before")            << once          << Utc("2026-12-20T07:59:59Z") << QDateTime();
    QTest::newRow("once, at its start")           << once          << Utc("2026-12-20T08:00:00Z") << Utc("2026-12-20T10:00:00Z");
    QTest::newRow("once, last second")            << once          << Utc("2026-12-20T09:59:59Z") << Utc("2026-12-20T10:00:00Z");
    QTest::newRow("once, at its end")             << once          << Utc("2026-12-20T10:00:00Z") << QDateTime();
    // Local 01:30 CET is 00:30Z; the two hours are elapsed time, so the window ends at 02:30Z even
    // though the clocks jump forward inside it.
    QTest::newRow("weekly, spring change, in")    << springSunday  << Utc("2027-03-28T02:00:00Z") << Utc("2027-03-28T02:30:00Z");
    QTest::newRow("weekly, spring change, after") << springSunday  << Utc("2027-03-28T02:30:00Z") << QDateTime();
    QTest::newRow("weekly, winter, local 01:30")  << springSunday  << Utc("2027-01-10T00:30:00Z") << Utc("2027-01-10T02:30:00Z");
    QTest::newRow("weekly, summer, local 01:30")  << springSunday  << Utc("2027-06-12T23:30:00Z") << Utc("2027-06-13T01:30:00Z");
    QTest::newRow("weekly, start in the gap")     << inTheGap      << Utc("2027-03-28T01:45:00Z") << Utc("2027-03-28T02:30:00Z");
    QTest::newRow("weekly, before the gap start") << inTheGap      << Utc("2027-03-28T01:29:00Z") << QDateTime();
    // Saturday 23:00 CEST is 21:00Z on 2027-10-30; five elapsed hours end at 02:00Z on the 31st,
    // across the change back.
    QTest::newRow("weekly, autumn change")        << autumnNight   << Utc("2027-10-31T01:30:00Z") << Utc("2027-10-31T02:00:00Z");
    // 2027-01-01 is a Friday, so 23:00Z plus 2h ends at 01:00Z on Saturday; Sunday has no window.
    QTest::newRow("weekly, over midnight")        << overMidnight  << Utc("2027-01-02T00:30:00Z") << Utc("2027-01-02T01:00:00Z");
    QTest::newRow("weekly, other day")            << overMidnight  << Utc("2027-01-03T00:30:00Z") << QDateTime();
    // Day 31 falls on the last day of shorter months, April 30 and February 28 in 2027, and 23:00
    // plus 90 minutes ends at 00:30 the next day.
    QTest::newRow("monthly 31st in March")        << lastOfMonth   << Utc("2027-03-31T23:00:00Z") << Utc("2027-04-01T00:30:00Z");
    QTest::newRow("monthly 31st falls on Apr 30") << lastOfMonth   << Utc("2027-04-30T23:30:00Z") << Utc("2027-05-01T00:30:00Z");
    QTest::newRow("monthly 31st falls on Feb 28") << lastOfMonth   << Utc("2027-02-28T23:10:00Z") << Utc("2027-03-01T00:30:00Z");
    QTest::newRow("monthly, not on the 30th")     << lastOfMonth   << Utc("2027-03-30T23:30:00Z") << QDateTime();
    // clang-format on
}

// Every row must first describe a valid window. An in-force span must end exactly where the row
// says and start no later than the instant asked.
void TestMaintWindow::windowsAgainstInstants()
{
    QFETCH(CKRVMaintWindow, window);
    QFETCH(QDateTime, at);
    QFETCH(QDateTime, end);
    QVERIFY2(window.Problem().isEmpty(), qPrintable(window.Problem()));
    const auto span = window.ActiveAt(at);
    QCOMPARE(span.has_value(), end.isValid());
    if (span) {
        QCOMPARE(span->end, end);
        QVERIFY(span->start <= at);
    }
}

void TestMaintWindow::nextOccurrence_data()
{
    QTest::addColumn<CKRVMaintWindow>("window");
    QTest::addColumn<QDateTime>("after");
    QTest::addColumn<QDateTime>("start"); // invalid: none

    // Day names are matched without regard to case.
    const auto weekend = Weekly("sat,SUN", "02:00", "2h", "UTC");
    // clang-format off
    QTest::newRow("one-off ahead")          << Once("2027-01-05T08:00:00Z", "2027-01-05T09:00:00Z") << Utc("2027-01-01T00:00:00Z") << Utc("2027-01-05T08:00:00Z");
    QTest::newRow("one-off over")           << Once("2027-01-05T08:00:00Z", "2027-01-05T09:00:00Z") << Utc("2027-01-06T00:00:00Z") << QDateTime();
    // From Wednesday 2027-01-06 the first weekend start is Saturday the 9th at 02:00.
    QTest::newRow("weekend from Wednesday") << weekend << Utc("2027-01-06T12:00:00Z") << Utc("2027-01-09T02:00:00Z");
    // Saturday's 02:00 to 04:00 is over at 05:00, so the next is Sunday's.
    QTest::newRow("weekend from Saturday")  << weekend << Utc("2027-01-09T05:00:00Z") << Utc("2027-01-10T02:00:00Z");
    // While a span is in force, Next returns that span itself, not the one after it.
    QTest::newRow("in force: the current")  << weekend << Utc("2027-01-10T03:00:00Z") << Utc("2027-01-10T02:00:00Z");
    // June has no 31st, so the monthly window starts on June 30.
    QTest::newRow("monthly 31st from June") << Monthly(31, "01:00", "1h", "UTC") << Utc("2027-06-01T00:00:00Z") << Utc("2027-06-30T01:00:00Z");
    // clang-format on
}

void TestMaintWindow::nextOccurrence()
{
    QFETCH(CKRVMaintWindow, window);
    QFETCH(QDateTime, after);
    QFETCH(QDateTime, start);
    const auto span = window.Next(after);
    QCOMPARE(span.has_value(), start.isValid());
    if (span)
        QCOMPARE(span->start, start);
}

// Each window is written to JSON text, parsed back and written again; the two texts must match
// byte for byte, and the schedule and scope texts too. The cases cover quotes in a comment, a
// colon in a database name, an empty zone, host scope and a one-off window.
void TestMaintWindow::keptWindowsReadBackTheSame()
{
    auto weekly = Weekly("Sat,Sun", "02:00", "2h", "Europe/Berlin");
    weekly.scope = CKRVMaintWindow::Scope::Databases;
    weekly.databases = {QStringLiteral("sales"), QStringLiteral("a:b")};
    weekly.comment = QStringLiteral("patching \"PSU\"");
    weekly.author = QStringLiteral("oracle@dbhost");
    auto monthly = Monthly(31, "23:00", "90m", "");
    monthly.scope = CKRVMaintWindow::Scope::Host;
    monthly.host = QStringLiteral("dbhost09");
    for (const auto &w : {weekly, monthly, Once("2027-01-05T08:00:00Z", "2027-01-05T09:00:00Z")}) {
        const QByteArray stored = QJsonDocument(w.ToJson()).toJson();
        QString error;
        const auto back = CKRVMaintWindow::FromJson(QJsonDocument::fromJson(stored).object(), &error);
        QVERIFY2(back, qPrintable(error));
        QCOMPARE(QJsonDocument(back->ToJson()).toJson(), stored);
        QCOMPARE(back->ScheduleText(), w.ScheduleText());
        QCOMPARE(back->ScopeText(), w.ScopeText());
    }
}

void TestMaintWindow::brokenWindowsAreRefused_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("error");
    // clang-format off
    QTest::newRow("ends before start") << QByteArray(R"({"id":"a","scope":"all","repeat":"once","from":"2027-01-02T00:00:00Z","until":"2027-01-01T00:00:00Z"})") << "The window ends before it starts.";
    QTest::newRow("no days")           << QByteArray(R"({"id":"a","scope":"all","repeat":"weekly","days":"","at":"02:00","durationSeconds":60})")       << "The window needs one or more days of the week.";
    // One unknown day name gives the same message as no days at all, so the whole list is refused.
    QTest::newRow("unknown day")       << QByteArray(R"({"id":"a","scope":"all","repeat":"weekly","days":"Sat,Sonday","at":"02:00","durationSeconds":60})") << "The window needs one or more days of the week.";
    QTest::newRow("day 32")            << QByteArray(R"({"id":"a","scope":"all","repeat":"monthly","monthDay":32,"at":"02:00","durationSeconds":60})")   << "The day of the month must be 1 to 31.";
    // 700000 seconds is more than the 604800 of seven days.
    QTest::newRow("week-long weekly")  << QByteArray(R"({"id":"a","scope":"all","repeat":"weekly","days":"Mon","at":"02:00","durationSeconds":700000})")  << "A weekly window lasts at most 7 days.";
    QTest::newRow("unknown zone")      << QByteArray(R"({"id":"a","scope":"all","repeat":"weekly","days":"Mon","at":"02:00","durationSeconds":60,"zone":"Mars/Olympus"})") << "Unknown time zone: Mars/Olympus.";
    QTest::newRow("no start time")     << QByteArray(R"({"id":"a","scope":"all","repeat":"weekly","days":"Mon","at":"2am","durationSeconds":60})")       << "The window needs a start time (HH:MM).";
    // A host of only a blank counts as no host.
    QTest::newRow("empty host")        << QByteArray(R"({"id":"a","scope":"host","host":" ","repeat":"once","from":"2027-01-01T00:00:00Z","until":"2027-01-02T00:00:00Z"})") << "The window names no host.";
    QTest::newRow("unknown scope")     << QByteArray(R"({"id":"a","scope":"planet","repeat":"once"})")                                                 << "unknown scope \"planet\"";
    QTest::newRow("no id")             << QByteArray(R"({"scope":"all","repeat":"once","from":"2027-01-01T00:00:00Z","until":"2027-01-02T00:00:00Z"})")  << "no id";
    // clang-format on
}

// FromJson must return nothing and fill the error string with the exact message.
void TestMaintWindow::brokenWindowsAreRefused()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, error);
    QString got;
    QVERIFY(!CKRVMaintWindow::FromJson(QJsonDocument::fromJson(json).object(), &got));
    QCOMPARE(got, error);
}

// A valid duration is one positive whole number with one unit of s, m, h or d, in either case;
// anything else, including a number that large, gives -1.
void TestMaintWindow::textForms_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("seconds");
    // clang-format off
    QTest::newRow("seconds")     << "90s"  << qint64(90);
    QTest::newRow("minutes")     << "45m"  << qint64(2700);
    QTest::newRow("hours")       << "2H"   << qint64(7200);
    QTest::newRow("days")        << "1d"   << qint64(86400);
    QTest::newRow("no unit")     << "90"   << qint64(-1);
    QTest::newRow("zero")        << "0m"   << qint64(-1);
    QTest::newRow("negative")    << "-5m"  << qint64(-1);
    QTest::newRow("two numbers") << "1h30m" << qint64(-1);
    QTest::newRow("too long")    << "99999999999d" << qint64(-1);
    // clang-format on
}

void TestMaintWindow::textForms()
{
    QFETCH(QString, text);
    QFETCH(qint64, seconds);
    QCOMPARE(CKRVMaintText::ParseDuration(text), seconds);
    // For valid values, the formatted text must parse back to the same number of seconds.
    if (seconds > 0)
        QCOMPARE(CKRVMaintText::ParseDuration(CKRVMaintText::FormatDuration(seconds)), seconds);
}

void TestMaintWindow::calendarFollowsScopeAndClock()
{
    auto salesOnly = Once("2027-01-05T08:00:00Z", "2027-01-05T09:00:00Z");
    salesOnly.id = QStringLiteral("s");
    salesOnly.scope = CKRVMaintWindow::Scope::Databases;
    salesOnly.databases = {QStringLiteral("sales")};
    auto hostLong = Once("2027-01-05T08:30:00Z", "2027-01-05T12:00:00Z");
    hostLong.id = QStringLiteral("h");
    hostLong.scope = CKRVMaintWindow::Scope::Host;
    hostLong.host = QStringLiteral("DBHOST09");
    // Ends before it starts, so SetWindows drops it and two windows remain.
    auto broken = Once("2027-01-05T09:00:00Z", "2027-01-05T08:00:00Z");

    CKRVMaintCalendar calendar;
    calendar.SetWindows({salesOnly, hostLong, broken});
    QCOMPARE(calendar.Windows().size(), 2);

    const QString sales = QStringLiteral("sales");
    // At 07:00 neither window has begun.
    QVERIFY(!calendar.ActiveFor(sales, QStringLiteral("dbhost09"), Utc("2027-01-05T07:00:00Z")));
    // An empty host leaves the host window out, so at 08:10 only the sales window applies.
    QCOMPARE(calendar.ActiveFor(sales, QString(), Utc("2027-01-05T08:10:00Z"))->id, QStringLiteral("s"));
    // Of two in force, the one that ends last.
    QCOMPARE(calendar.ActiveFor(sales, QStringLiteral("dbhost09"), Utc("2027-01-05T08:40:00Z"))->id,
             QStringLiteral("h"));
    // Database names are matched with case, while the host window matched "dbhost09" against
    // "DBHOST09" without it.
    QVERIFY(!calendar.ActiveFor(QStringLiteral("Sales"), QString(), Utc("2027-01-05T08:40:00Z")));
    QVERIFY(!calendar.ActiveFor(QStringLiteral("hr"), QString(), Utc("2027-01-05T08:40:00Z")));
    // Both windows are over at 12:00, since the end is not included.
    QVERIFY(!calendar.ActiveFor(sales, QStringLiteral("dbhost09"), Utc("2027-01-05T12:00:00Z")));
    // The clock went back into the windows: they are in force again.
    QCOMPARE(calendar.ActiveFor(sales, QString(), Utc("2027-01-05T08:10:00Z"))->end,
             Utc("2027-01-05T09:00:00Z"));
}

// The monitor asks for every database of its list at one instant: windows
// naming the same database, or several, and one for the whole folder, each
// database gets the one of them that ends last, and the next instant is
// worked out afresh.
void TestMaintWindow::calendarAsksEveryDatabaseAtOneInstant()
{
    auto first = Once("2027-01-05T08:00:00Z", "2027-01-05T10:00:00Z");
    first.id = QStringLiteral("first");
    first.scope = CKRVMaintWindow::Scope::Databases;
    first.databases = {QStringLiteral("sales"), QStringLiteral("hr")};
    auto later = Once("2027-01-05T08:00:00Z", "2027-01-05T11:00:00Z");
    later.id = QStringLiteral("later");
    later.scope = CKRVMaintWindow::Scope::Databases;
    later.databases = {QStringLiteral("hr"), QStringLiteral("crm")};
    auto all = Once("2027-01-05T09:30:00Z", "2027-01-05T10:30:00Z");
    all.id = QStringLiteral("all");

    CKRVMaintCalendar calendar;
    calendar.SetWindows({first, later, all});
    const QDateTime nine = Utc("2027-01-05T09:00:00Z");
    // At 09:00 the whole-folder window has not begun (it starts 09:30): sales has only "first", hr
    // has both named windows and gets "later" ending 11:00, crm has only "later", erp has none.
    QCOMPARE(calendar.ActiveFor(QStringLiteral("sales"), QString(), nine)->id, QStringLiteral("first"));
    QCOMPARE(calendar.ActiveFor(QStringLiteral("hr"), QString(), nine)->id, QStringLiteral("later"));
    QCOMPARE(calendar.ActiveFor(QStringLiteral("crm"), QString(), nine)->end, Utc("2027-01-05T11:00:00Z"));
    QVERIFY(!calendar.ActiveFor(QStringLiteral("erp"), QString(), nine));
    const QDateTime tenPast = Utc("2027-01-05T10:10:00Z");
    // At 10:10 "first" has ended, so sales and erp get "all" until 10:30, while hr keeps "later"
    // because 11:00 is after 10:30.
    QCOMPARE(calendar.ActiveFor(QStringLiteral("sales"), QString(), tenPast)->id, QStringLiteral("all"));
    QCOMPARE(calendar.ActiveFor(QStringLiteral("hr"), QString(), tenPast)->id, QStringLiteral("later"));
    QCOMPARE(calendar.ActiveFor(QStringLiteral("erp"), QString(), tenPast)->id, QStringLiteral("all"));
}

QTEST_GUILESS_MAIN(TestMaintWindow)
#include "test_maintwindow.moc"
