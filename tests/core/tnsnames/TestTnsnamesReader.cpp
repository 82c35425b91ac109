/*
 * Checks the tnsnames reader. ParseTnsnamesText turns text into TnsEntry values (alias, host,
 * service and the full alias list), lowercased and in file order. ReadTnsnamesFile reads a path,
 * follows IFILE lines, and reports through an optional TnsFileError and an optional problem list.
 * A failure of the file asked for gives an error and an empty result, while a failing included
 * file only adds its message to the problems. Flatten turns a result into one string so each data
 * row compares a single value.
 */
#include "core/tnsnames/TnsnamesReader.h"
#include "support/DorvexTest.h"

#include <QFile>

#include <sys/stat.h>

namespace {

// "alias|host|service" per entry, ";" between entries.
QString Flatten(const QList<TnsEntry> &entries)
{
    // Keeps the reader's order; an empty list gives an empty string, which the empty rows expect.
    // The alias list is left out, since aliasLists checks it.
    QStringList parts;
    for (const TnsEntry &e : entries)
        parts << e.tnsName + QLatin1Char('|') + e.hostName + QLatin1Char('|') + e.serviceName;
    return parts.join(QLatin1Char(';'));
}

// A known-good entry, placed after broken or included text to show that parsing goes on past it.
const char kOneLine[] =
    "orcl=(description=(address=(protocol=tcp)(host=srv1)(port=1521))(connect_data=(sid=orcl)))\n";

} // namespace

// Each x_data slot supplies the rows that QtTest runs x with, one call per row.
class TestTnsnamesReader : public QObject {
    Q_OBJECT
private slots:
    void shapes_data();
    void shapes();
    void workedExampleFile();
    void windowsFile();
    void includedFiles();
    void unreadableFile_data();
    void unreadableFile();
    void thousandsOfEntries();
    void aliasLists_data();
    void aliasLists();
    void singleQuotedInclude();
    void specialFiles_data();
    void specialFiles();
};

void TestTnsnamesReader::shapes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // clang-format off
    QTest::newRow("one line")                               << QString::fromLatin1(kOneLine) << "orcl|srv1|orcl";
    // Alias, host and service all come back lowercased, ORCL.World included.
    QTest::newRow("upper case lowered")                     << "ORCL = (DESCRIPTION = (ADDRESS = (HOST = DBSRV01)) (CONNECT_DATA = (SERVICE_NAME = ORCL.World)))" << "orcl|dbsrv01|orcl.world";
    // SID wins over SERVICE_NAME even when it comes second.
    QTest::newRow("sid over service name")                  << "x = (description = (address = (host = h)) (connect_data = (service_name = b)(sid = a)))" << "x|h|a";
    // An entry lacking a host, or lacking both SID and SERVICE_NAME, is dropped rather than
    // returned with blanks.
    QTest::newRow("fields missing are skipped")             << "nohost = (description = (address = (port = 1)) (connect_data = (sid = a)))\n" "nosid = (description = (address = (host = h)) (connect_data = (server = dedicated)))\n" "ok = (description = (address = (host = h)) (connect_data = (sid = s)))\n" << "ok|h|s";
    // '#' starts a comment up to the end of the line, so a bracket inside it does not count toward
    // nesting.
    QTest::newRow("parenthesis in comment")                 << "a = (description = (address = (host = h1)) (connect_data = (sid = s1)))\n" "# (old entry\n" "b = (description = (address = (host = h2)) (connect_data = (sid = s2)))\n" << "a|h1|s1;b|h2|s2";
    QTest::newRow("indented and trailing comments")         << "   # (indented comment\n" "a = (description = # the (first) one\n" "  (address = (host = h1)) # ) stray\n" "  # (connect_data = (sid = wrong))\n" "  (connect_data = (sid = s1)))\n" << "a|h1|s1";
    // Parameters match whole names: host sidney.example.com is not taken for a SID, nor the alias
    // myhost for a host.
    QTest::newRow("keywords inside names")                  << "myhost = (description = (address = (host = sidney.example.com)(port = 1521))\n" "  (connect_data = (server = dedicated)(service_name = hostsvc)))\n" << "myhost|sidney.example.com|hostsvc";
    // HOSTNAME, SID_LIST, SERVICE_NAMES and INSTANCE_NAME are different parameters and are
    // skipped.
    QTest::newRow("lookalike parameters")                   << "a = (description = (address = (hostname = x)(host = h)) (connect_data = (sid_list = y)" "(service_names = z)(instance_name = i)(service_name = s)))" << "a|h|s";
    QTest::newRow("two entries share a line")               << "a=(description=(address=(host=h1))(connect_data=(sid=s1))) b=(description=(address=(host=h2))\n" "(connect_data=(sid=s2)))\n" << "a|h1|s1;b|h2|s2";
    // When several addresses or descriptions are listed, only the first host is kept.
    QTest::newRow("address list takes first host")          << "rac =\n (DESCRIPTION =\n  (ADDRESS_LIST =\n   (LOAD_BALANCE = on)\n" "   (ADDRESS = (PROTOCOL = TCP)(HOST = node1)(PORT = 1521))\n" "   (ADDRESS = (PROTOCOL = TCP)(HOST = node2)(PORT = 1521)))\n" "  (CONNECT_DATA = (SERVICE_NAME = rac.example.com)))\n" << "rac|node1|rac.example.com";
    QTest::newRow("description list")                       << "dg = (DESCRIPTION_LIST = (FAILOVER = on)\n" "  (DESCRIPTION = (ADDRESS = (HOST = primary)(PORT = 1521)) " "(CONNECT_DATA = (SERVICE_NAME = dg)))\n" "  (DESCRIPTION = (ADDRESS = (HOST = standby)(PORT = 1521)) " "(CONNECT_DATA = (SERVICE_NAME = dg))))\n" << "dg|primary|dg";
    // In easy-connect values the host stands before ':' or after '//', and the service after '/'
    // up to '?', ':' or the end. Worked: [fe80::1]:1521/v6svc:dedicated/inst1 gives host fe80::1
    // and service v6svc. nosvc has no service and is dropped.
    QTest::newRow("easy connect values")                    << "ez1 = dbsrv05:1521/HR.example.com\n" "ez2 = //dbsrv06/fin   # comment\n" "ez3 = tcps://dbsrv07:2484/pay?wallet_location=/tmp\n" "ez4 = [fe80::1]:1521/v6svc:dedicated/inst1\n" "nosvc = dbsrv08:1521\n" << "ez1|dbsrv05|hr.example.com;ez2|dbsrv06|fin;ez3|dbsrv07|pay;ez4|fe80::1|v6svc";
    QTest::newRow("alias list offers first alias")          << "a.world, a = (description = (address = (host = h)) (connect_data = (sid = s)))" << "a.world|h|s";
    // Double quotes are removed, and brackets or '#' inside them are plain text, as the next row
    // shows.
    QTest::newRow("quoted values")                          << "q = (description = (address = (host = \"db.example.com\")) " "(connect_data = (service_name = \"Q1\")))" << "q|db.example.com|q1";
    QTest::newRow("quoted value with brackets")             << "tls = (description = (address = (protocol = tcps)(host = h)(port = 2484))\n" "  (security = (ssl_server_cert_dn = \"CN=db (prod) #1,O=x\"))\n" "  (connect_data = (service_name = s)))\n" << "tls|h|s";
    // Duplicate aliases are not merged.
    QTest::newRow("duplicates kept in file order")          << "b = (d = (a = (host = h)) (c = (sid = s)))\nb = (d = (a = (host = h)) (c = (sid = s)))\n" "a = (d = (a = (host = h)) (c = (sid = s)))\n" << "b|h|s;b|h|s;a|h|s";
    QTest::newRow("ifile line does not glue to next entry") << "IFILE = /nonexistent/dorvex/other.ora\n" + QString::fromLatin1(kOneLine) << "orcl|srv1|orcl";
    // An entry never closed is dropped once a new alias starts a line, and parsing resumes from
    // there. At the end of the text (next row) an open entry gives nothing.
    QTest::newRow("unclosed entry resyncs at next alias")   << "broken = (description = (address = (host = h0)) (connect_data = (sid = s0))\n" "good = (description = (address = (host = h1)) (connect_data = (sid = s1)))\n" << "good|h1|s1";
    QTest::newRow("unbalanced tail gives nothing")          << QString::fromLatin1(kOneLine) + "tail = (description = (address = (host = h)) (connect_data =\n" "   (sid = s))\n" << "orcl|srv1|orcl";
    // A value may continue on the next line.
    QTest::newRow("value continued on next line")           << "split = (description = (address = (protocol = tcp)(host =\n   srv9)(port = 1521))\n" "  (connect_data = (sid = s9)))\n" << "split|srv9|s9";
    // A stray ')' and a bracketed group with no alias before it are skipped.
    QTest::newRow("stray text and brackets")                << ") garbage\n(orphan = (host = x)(sid = y))\n" + QString::fromLatin1(kOneLine) << "orcl|srv1|orcl";
    QTest::newRow("single-quoted values")                   << "q = (description = (address = (host = 'db1')) (connect_data = (service_name = 'svc1')))" << "q|db1|svc1";
    QTest::newRow("single quote holding brackets")          << "t = (description = (address = (host = h)) (security = (ssl_server_cert_dn = 'CN=x (y)'))\n" "  (connect_data = (sid = s)))" << "t|h|s";
    // A backslash makes the next character plain: h\\#1 in the source is h\#1 in the text and
    // gives h#1.
    QTest::newRow("backslash escapes")                      << "e = (description = (address = (host = h\\#1)) (connect_data = (service_name = a\\)b)))" << "e|h#1|a)b";
    // The '=' may stand on a later indented line, with the body on the line after it.
    QTest::newRow("equals on the next, indented line")      << "cont\n  = (description = (address = (host = h)) (connect_data = (sid = s)))\n" "cont2\n  =\n  (description = (address = (host = h2)) (connect_data = (sid = s2)))\n" << "cont|h|s;cont2|h2|s2";
    QTest::newRow("stray word before an entry")             << "stray\n" + QString::fromLatin1(kOneLine) << "orcl|srv1|orcl";
    // Empty text, or text made only of comments, gives no entries.
    QTest::newRow("empty")                                  << "" << "";
    QTest::newRow("only comments")                          << "# a\n#(b\n   # c)\n\n" << "";
    // clang-format on
}

void TestTnsnamesReader::shapes()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(Flatten(ParseTnsnamesText(text)), expected);
}

void TestTnsnamesReader::workedExampleFile()
{
    TnsFileError error;
    const auto entries =
        ReadTnsnamesFile(QStringLiteral(DORVEX_TEST_DATA_DIR "/tnsnames/worked.ora"), &error);
    QVERIFY(!error.IsError());
    // worked.ora's alias and service name are both sales.world.
    QCOMPARE(Flatten(entries), QStringLiteral("sales.world|dbsrv01|sales.world"));
}

void TestTnsnamesReader::windowsFile()
{
    const QString path = DorvexTest::MakeFolder(QStringLiteral("crlf")) + QStringLiteral("/tnsnames.ora");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // \xEF\xBB\xBF is the UTF-8 byte order mark. Neither it nor the carriage returns may end up in
    // a name, and the comment after '#' ends at the \r\n.
    file.write("\xEF\xBB\xBF"
               "A =\r\n (DESCRIPTION = # windows\r\n  (ADDRESS = (HOST = h1)(PORT = 1521))\r\n"
               "  (CONNECT_DATA = (SID = s1))\r\n )\r\n\r\nB = h2:1521/s2\r\n");
    file.close();
    // The easy-connect entry after the blank CRLF line must still parse, lowercased like the block
    // above it.
    QCOMPARE(Flatten(ReadTnsnamesFile(path)), QStringLiteral("a|h1|s1;b|h2|s2"));
}

void TestTnsnamesReader::includedFiles()
{
    const QString root = QStringLiteral(DORVEX_TEST_DATA_DIR "/tnsnames/ifile");
    TnsFileError error;
    QStringList problems;
    // problems collects messages about included files. error concerns only the file asked for, so
    // a missing include leaves it clear.
    const auto entries = ReadTnsnamesFile(root + QStringLiteral("/tnsnames.ora"), &error, &problems);
    QVERIFY(!error.IsError());
    // Included entries appear where their IFILE line stands; each file once.
    QCOMPARE(Flatten(entries), QStringLiteral("first|h1|s1;shared2|h2|s2;shared3|h3|s3;last|h4|s4"));
    QCOMPARE(problems, QStringList{root + QStringLiteral("/missing.ora was not found.")});
}

void TestTnsnamesReader::unreadableFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("message");
    const QString folder = DorvexTest::MakeFolder(QStringLiteral("unreadable"));
    // clang-format off
    QTest::newRow("missing file")   << folder + "/tnsnames.ora"    << folder + "/tnsnames.ora was not found.";
    QTest::newRow("missing folder") << folder + "/no/tnsnames.ora" << folder + "/no/tnsnames.ora contains an incorrect path.";
    QTest::newRow("a folder")       << folder                      << "Access to " + folder + " was denied.";
    // clang-format on
}

void TestTnsnamesReader::unreadableFile()
{
    QFETCH(QString, path);
    QFETCH(QString, message);
    TnsFileError error;
    // On error the result is empty and the message names the path as given.
    QVERIFY(ReadTnsnamesFile(path, &error).isEmpty());
    QVERIFY(error.IsError());
    QCOMPARE(error.Message(), message);
}

void TestTnsnamesReader::thousandsOfEntries()
{
    const int count = 5000;
    QString text;
    for (int i = 0; i < count; ++i) {
        // Every third i adds a comment holding '('. Even i use the upper-case multi-line form and
        // odd i the compact CRLF form, so the two styles alternate through the text.
        if (i % 3 == 0)
            text += QStringLiteral("# entry %1 (generated\n").arg(i);
        if (i % 2 == 0)
            text += QStringLiteral(
                        "DB%1.WORLD =\n  (DESCRIPTION =\n    (ADDRESS = (PROTOCOL = TCP)(HOST = host%1)"
                        "(PORT = 1521))\n    (CONNECT_DATA = (SERVICE_NAME = svc%1))\n  )\n\n")
                        .arg(i);
        else
            text += QStringLiteral(
                        "db%1.world=(description=(address=(host=host%1))(connect_data=(sid=svc%1)))\r\n")
                        .arg(i);
    }
    const auto entries = ParseTnsnamesText(text);
    // Exactly 5000 entries shows that no comment line either yields or swallows an entry.
    QCOMPARE(entries.size(), count);
    // count / 2 + 1 is 2501. Index 0 checks the upper-case form lowered to db0.world, while 1,
    // 2501 and 4999 check the compact one; entry i must still sit at index i at the end.
    for (int i : {0, 1, count / 2 + 1, count - 1}) {
        QCOMPARE(entries[i].tnsName, QStringLiteral("db%1.world").arg(i));
        QCOMPARE(entries[i].hostName, QStringLiteral("host%1").arg(i));
        QCOMPARE(entries[i].serviceName, QStringLiteral("svc%1").arg(i));
    }
}

void TestTnsnamesReader::aliasLists_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("aliases");
    const QString body = QStringLiteral("(description = (address = (host = h)) (connect_data = (sid = s)))");
    // clang-format off
    QTest::newRow("one alias")                << "A = " + body                        << QStringList{"a"};
    QTest::newRow("list on one line")         << "A.WORLD, A, a2 = " + body           << QStringList{"a.world", "a", "a2"};
    QTest::newRow("list over indented lines") << "a.world,\n  a ,\n  a2\n  = " + body << QStringList{"a.world", "a", "a2"};
    // clang-format on
}

// Any alias of a list can be the connect identifier a database is stored
// under, so every one of them must reach the caller.
void TestTnsnamesReader::aliasLists()
{
    QFETCH(QString, text);
    QFETCH(QStringList, aliases);
    const QList<TnsEntry> entries = ParseTnsnamesText(text);
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.at(0).aliases, aliases);
    QCOMPARE(entries.at(0).tnsName, aliases.first());
}

void TestTnsnamesReader::singleQuotedInclude()
{
    const QString folder = DorvexTest::MakeFolder(QStringLiteral("quoted"));
    QFile included(folder + QStringLiteral("/other.ora"));
    QVERIFY(included.open(QIODevice::WriteOnly));
    included.write("inc = (description = (address = (host = h)) (connect_data = (sid = s)))\n");
    included.close();
    QFile main(folder + QStringLiteral("/tnsnames.ora"));
    QVERIFY(main.open(QIODevice::WriteOnly));
    // The path is wrapped in single quotes, which must be stripped before the file is opened.
    main.write("IFILE = '" + included.fileName().toUtf8() + "'\n");
    main.close();
    QStringList problems;
    // error may be nullptr; an empty problem list shows the include was found and read.
    QCOMPARE(Flatten(ReadTnsnamesFile(main.fileName(), nullptr, &problems)), QStringLiteral("inc|h|s"));
    QCOMPARE(problems, QStringList());
}

void TestTnsnamesReader::specialFiles_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("message");
    const QString folder = DorvexTest::MakeFolder(QStringLiteral("special"));
    const QString fifo = folder + QStringLiteral("/fifo.ora");
    // A FIFO with mode 0600 and no writer; opening it for reading would wait for a writer.
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    QFile large(folder + QStringLiteral("/large.ora"));
    QVERIFY(large.open(QIODevice::WriteOnly));
    // One byte past kMaxTnsnamesBytes, so the size check refuses it.
    QVERIFY(large.resize(kMaxTnsnamesBytes + 1)); // sparse: no 16 MB written
    large.close();
    // clang-format off
    QTest::newRow("FIFO without a writer") << fifo             << fifo + " is not a regular file.";
    // /dev/zero never ends, so reading it whole would fill memory.
    QTest::newRow("device without an end") << "/dev/zero"      << "/dev/zero is not a regular file.";
    QTest::newRow("larger than the cap")   << large.fileName() << large.fileName() + " is larger than 16 MB.";
    // clang-format on
}

// Neither the file chosen nor one it includes may hang the reader or fill
// the memory.
void TestTnsnamesReader::specialFiles()
{
    QFETCH(QString, path);
    QFETCH(QString, message);
    TnsFileError error;
    // Read directly, the same path fails as an error.
    QVERIFY(ReadTnsnamesFile(path, &error).isEmpty());
    QCOMPARE(error.Message(), message);

    const QString folder = DorvexTest::MakeFolder(QStringLiteral("including"));
    QFile main(folder + QStringLiteral("/tnsnames.ora"));
    QVERIFY(main.open(QIODevice::WriteOnly));
    // The same path is then used as the IFILE of a good file. The failure becomes only a problem
    // with the same message, and the entry after it still comes back.
    main.write("IFILE = " + path.toUtf8() + "\n" + kOneLine);
    main.close();
    QStringList problems;
    QCOMPARE(Flatten(ReadTnsnamesFile(main.fileName(), &error, &problems)), QStringLiteral("orcl|srv1|orcl"));
    // error still holds the failure from the first call, so this check shows that ReadTnsnamesFile
    // clears it.
    QVERIFY(!error.IsError());
    QCOMPARE(problems, QStringList{message});
}

DORVEX_TEST_MAIN(TestTnsnamesReader)
#include "TestTnsnamesReader.moc"
