// Composition of the notification mail: addresses, header fields, charsets
// and encodings, and the transparency rules of the SMTP data phase.

#include "core/mail/CKRVSmtpAddress.h"
#include "core/mail/CKRVSmtpConnection.h"
#include "core/mail/CKRVSmtpEncoding.h"
#include "core/mail/CKRVSmtpMessage.h"
#include "support/DorvexTest.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace {

// Tests how the notification mail is composed: recipient list parsing, address checks before SMTP
// commands, header order and values, the choice of body charset and transfer encoding,
// encoded-word subjects, display name quoting, header injection and dot stuffing. Split and Header
// take the text from Compose apart into unfolded header fields and a body, so each test can
// compare single fields, and DecodeWords reverses B-encoded subjects. Message builds one base
// message with two recipients, a sender and a Reply-To, and the tests vary its subject, body or
// sender. Every Compose call gets kDate, a fixed UTC instant, so the Date header depends only on
// the local time zone.
const QDateTime kDate(QDate(2026, 12, 13), QTime(18, 40, 24), QTimeZone::utc());

struct Parsed {
    QList<QByteArray> headerNames;
    QList<QByteArray> headerLines; // unfolded
    QByteArray body;
};

// The header ends at the first empty line, "\r\n\r\n", and the body is everything after those four
// bytes.
Parsed Split(const QByteArray &text)
{
    Parsed parsed;
    const qsizetype end = text.indexOf("\r\n\r\n");
    parsed.body = text.mid(end + 4);
    // Lines are split on LF and a trailing CR is dropped, so both CRLF and bare LF headers are
    // read.
    for (const QByteArray &line : text.left(end).split('\n')) {
        const QByteArray l = line.endsWith('\r') ? line.chopped(1) : line;
        // A line starting with a blank or tab continues the previous field and is joined to it
        // without the line break, keeping the leading blank, so two folded encoded words end up
        // separated by one space.
        if (l.startsWith(' ') || l.startsWith('\t')) {
            parsed.headerLines.last() += l;
            continue;
        }
        parsed.headerLines.append(l);
        // The name is the text before the first colon, which is how noHeaderInjection would see an
        // injected Bcc field.
        parsed.headerNames.append(l.left(l.indexOf(':')));
    }
    return parsed;
}

// Matches the first field whose line starts with the exact name followed by ": ". The "<absent>"
// marker lets tests compare a missing field like any other value, for example
// Content-Transfer-Encoding for a plain ASCII body.
QByteArray Header(const Parsed &parsed, const QByteArray &name)
{
    for (const QByteArray &line : parsed.headerLines) {
        if (line.startsWith(name + ": "))
            return line.mid(name.size() + 2);
    }
    return "<absent>";
}

// Decodes a run of RFC 2047 B-words, checking each word on its own: a word
// must hold whole characters, so each must decode without replacement marks.
QString DecodeWords(const QByteArray &value, int *words = nullptr)
{
    // Group 1 captures the charset and group 2 the base64 payload of each word. Text between
    // words, such as the blank left by folding, is skipped.
    static const QRegularExpression word(QStringLiteral("=\\?([^?]+)\\?B\\?([^?]*)\\?="));
    QString text;
    int count = 0;
    auto it = word.globalMatch(QString::fromLatin1(value));
    while (it.hasNext()) {
        const auto m = it.next();
        const QByteArray bytes = QByteArray::fromBase64(m.captured(2).toLatin1());
        // Any charset other than UTF-8 is decoded as Latin-1, which covers the ISO-8859-1 words.
        const QString part = m.captured(1).compare(QStringLiteral("UTF-8"), Qt::CaseInsensitive) == 0
                                 ? QString::fromUtf8(bytes)
                                 : QString::fromLatin1(bytes);
        // A word that ends inside a multi-byte sequence decodes with a replacement mark. The
        // marker string returned then fails the comparison with the subject.
        if (part.contains(QChar::ReplacementCharacter))
            return QStringLiteral("<split character>");
        text += part;
        ++count;
    }
    if (words)
        *words = count;
    return text;
}

CKRVSmtpMessage Message(const QString &subject, const QString &body)
{
    CKRVSmtpMessage message;
    message.AddRecipients(QStringLiteral("dba@example.org;Ops <ops@example.org>"));
    message.SetFrom(
        CKRVSmtpAddress(QStringLiteral("Dorvex Database Monitor"), QStringLiteral("mon@example.org")));
    message.SetReplyTo(CKRVSmtpAddress(QString(), QStringLiteral("noreply@example.org")));
    message.SetSubject(subject);
    message.SetBody(body);
    return message;
}

} // namespace

class TestSmtpMessage : public QObject {
    Q_OBJECT
private slots:
    // The rows show that blanks around items are trimmed, quotes are removed from names, both ','
    // and ';' separate items, and empty items are dropped, so ",;" gives an empty list.
    void recipientLists_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QStringList>("expected"); // "name|address"
        // clang-format off
        QTest::newRow("bare")                << "a@x.org"                  << QStringList{"|a@x.org"};
        QTest::newRow("display name")        << " Anna Berg <a@x.org> "    << QStringList{"Anna Berg|a@x.org"};
        QTest::newRow("quoted name")         << "\"Berg A\" <a@x.org>"     << QStringList{"Berg A|a@x.org"};
        QTest::newRow("both separators")     << "a@x.org, b@x.org;c@x.org" << QStringList{"|a@x.org", "|b@x.org", "|c@x.org"};
        QTest::newRow("empty items skipped") << ",a@x.org;; ,b@x.org,"     << QStringList{"|a@x.org", "|b@x.org"};
        QTest::newRow("nothing")             << ",;"                       << QStringList{};
        // clang-format on
    }
    void recipientLists()
    {
        QFETCH(QString, list);
        QFETCH(QStringList, expected);
        QStringList got;
        for (const CKRVSmtpAddress &a : CKRVSmtpAddress::ParseList(list))
            got.append(a.Name() + QLatin1Char('|') + a.Address());
        QCOMPARE(got, expected);
    }

    // An address goes into MAIL FROM or RCPT TO only if it cannot break the command. CR LF, '>', a
    // blank, non-ASCII characters or an empty string each make it unusable, as in the row that
    // would append a second RCPT TO.
    void addressesInCommands_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("usable");
        // clang-format off
        QTest::newRow("plain")            << "dba@example.org"                 << true;
        QTest::newRow("command smuggled") << "a@x.org>\r\nRCPT TO:<evil@y.org" << false;
        QTest::newRow("angle bracket")    << "a@x.org>"                        << false;
        QTest::newRow("blank inside")     << "a b@x.org"                       << false;
        QTest::newRow("non-ASCII")        << QStringLiteral("jörg@x.org")      << false;
        QTest::newRow("empty")            << ""                                << false;
        // clang-format on
    }
    void addressesInCommands()
    {
        QFETCH(QString, address);
        QFETCH(bool, usable);
        QCOMPARE(CKRVSmtpAddress(QString(), address).IsUsableInCommand(), usable);
    }

    // The fixed field order is checked as a whole. A plain ASCII body adds neither MIME-Version
    // nor Content-Transfer-Encoding, so seven fields are expected.
    void headerFieldsInOrder()
    {
        const Parsed p =
            Split(Message(QStringLiteral("Database status"), QStringLiteral("[ORCL] down")).Compose(kDate));
        const QList<QByteArray> names{"From",     "To",           "Subject", "Date",
                                      "X-Mailer", "Content-Type", "Reply-To"};
        QCOMPARE(p.headerNames, names);
        QCOMPARE(Header(p, "From"), QByteArray("Dorvex Database Monitor <mon@example.org>"));
        QCOMPARE(Header(p, "To"), QByteArray("dba@example.org, Ops <ops@example.org>"));
        QCOMPARE(Header(p, "Subject"), QByteArray("Database status"));
        // Local time with its offset: the test runs in Europe/Berlin.
        QCOMPARE(Header(p, "Date"), QByteArray("Sun, 13 Dec 2026 19:40:24 +0100"));
        QCOMPARE(Header(p, "Content-Type"), QByteArray("text/plain; charset=iso-8859-1"));
        QCOMPARE(Header(p, "Reply-To"), QByteArray("noreply@example.org"));
        QCOMPARE(p.body, QByteArray("[ORCL] down"));
    }

    // A German default locale must not translate day or month names. Six months before kDate,
    // Berlin is on summer time, so 18:40:24 UTC shows as 20:40:24 +0200.
    void dateIgnoresLocale()
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const QByteArray date = CKRVSmtpEncoding::Date(kDate.addMonths(-6));
        QLocale::setDefault(QLocale::c());
        QCOMPARE(date, QByteArray("Sat, 13 Jun 2026 20:40:24 +0200"));
    }

    // ASCII stays as it is, with no encoding headers. Latin-1 text stays iso-8859-1 in
    // quoted-printable (ü becomes =FC). Anything beyond Latin-1 switches to utf-8, with two octets
    // per Cyrillic letter and three for the euro sign. A blank before a line break becomes =20 so
    // that it survives transport.
    void bodyCharsets_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("encoding");
        QTest::addColumn<QByteArray>("bodyContains");
        // clang-format off
        QTest::newRow("ASCII stays as it is") << "ORA-12541: TNS:no listener"               << QByteArray("text/plain; charset=iso-8859-1") << QByteArray("<absent>")         << QByteArray("ORA-12541: TNS:no listener");
        QTest::newRow("Latin-1 text")         << QStringLiteral("Datenbank Müller gestört") << QByteArray("text/plain; charset=iso-8859-1") << QByteArray("quoted-printable") << QByteArray("M=FCller gest=F6rt");
        QTest::newRow("beyond Latin-1")       << QStringLiteral("ORA-01017: Ошибка €")      << QByteArray("text/plain; charset=utf-8")      << QByteArray("quoted-printable") << QByteArray("=D0=9E=D1=88=D0=B8=D0=B1=D0=BA=D0=B0 =E2=82=AC");
        QTest::newRow("trailing blank kept")  << QStringLiteral("é \nnext")                 << QByteArray("text/plain; charset=iso-8859-1") << QByteArray("quoted-printable") << QByteArray("=E9=20\r\nnext");
        // clang-format on
    }
    void bodyCharsets()
    {
        QFETCH(QString, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, encoding);
        QFETCH(QByteArray, bodyContains);
        const Parsed p = Split(Message(QStringLiteral("s"), body).Compose(kDate));
        QCOMPARE(Header(p, "Content-Type"), contentType);
        QCOMPARE(Header(p, "Content-Transfer-Encoding"), encoding);
        // MIME-Version 1.0 must be present exactly when a transfer encoding is set.
        QCOMPARE(Header(p, "MIME-Version"),
                 encoding == "<absent>" ? QByteArray("<absent>") : QByteArray("1.0"));
        QVERIFY2(p.body.contains(bodyContains), p.body.constData());
    }

    void longLinesAreWrapped()
    {
        // An Oracle error stack joined into one line can exceed what SMTP
        // servers accept (998 octets); quoted-printable lines stay short.
        const QString body =
            QStringLiteral("ORA-00600 ") + QString(1500, QLatin1Char('x')) + QStringLiteral("=end\nok");
        const Parsed p = Split(Message(QStringLiteral("s"), body).Compose(kDate));
        QCOMPARE(Header(p, "Content-Transfer-Encoding"), QByteArray("quoted-printable"));
        // Each body line, without its CR, stays within the 76 characters that quoted-printable
        // allows.
        for (const QByteArray &line : p.body.split('\n'))
            QVERIFY2(line.chopped(line.endsWith('\r') ? 1 : 0).size() <= 76, line.constData());
        // A literal '=' is encoded as =3D so that it is not read as an escape.
        QVERIFY(p.body.contains("=3Dend\r\nok"));
        QByteArray unwrapped = p.body;
        // Removing the soft line breaks "=\r\n" must restore the 1500 x's as one run, so the
        // wrapping adds nothing else.
        unwrapped.replace("=\r\n", "");
        QVERIFY(unwrapped.contains(QByteArray(1500, 'x')));
    }

    void lineBreaksBecomeCrLf()
    {
        // LF, CRLF and a lone CR each become exactly one CRLF, and an existing CRLF is not
        // doubled.
        const Parsed p = Split(Message(QStringLiteral("s"), QStringLiteral("a\nb\r\nc\rd")).Compose(kDate));
        QCOMPARE(p.body, QByteArray("a\r\nb\r\nc\r\nd"));
    }

    void encodedWordSubjects_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QByteArray>("charset");
        // clang-format off
        QTest::newRow("Latin-1")               << QStringLiteral("Störung auf Prod")               << QByteArray("ISO-8859-1");
        QTest::newRow("Cyrillic")              << QStringLiteral("Сбой базы данных ORCL")          << QByteArray("UTF-8");
        // Each repeat holds five CJK characters, a blank, an emoji stored as a surrogate pair and
        // another blank. Twelve repeats need several encoded words, and no word may split a
        // character.
        QTest::newRow("long, with surrogates") << QString(QStringLiteral("数据库故障 😱 ")).repeated(12) << QByteArray("UTF-8");
        // clang-format on
    }
    void encodedWordSubjects()
    {
        QFETCH(QString, subject);
        QFETCH(QByteArray, charset);
        const QByteArray raw = Message(subject, QStringLiteral("b")).Compose(kDate);
        const Parsed p = Split(raw);
        const QByteArray value = Header(p, "Subject");
        QVERIFY2(value.startsWith("=?" + charset + "?B?"), value.constData());
        QCOMPARE(DecodeWords(value), subject);
        // Every header line, counted with its trailing CR, stays within 78 characters after
        // folding.
        for (const QByteArray &line : raw.left(raw.indexOf("\r\n\r\n")).split('\n'))
            QVERIFY2(line.size() <= 78, line.constData());
    }

    // A name made only of atoms stays bare. Specials such as ',' and '(' force a quoted string,
    // embedded quotes are backslash-escaped, and an empty name gives the bare address without
    // angle brackets.
    void displayNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("from");
        // clang-format off
        QTest::newRow("atoms")           << "Dorvex Monitor"   << QByteArray("Dorvex Monitor <m@x.org>");
        QTest::newRow("specials quoted") << "Berg, Anna (DBA)" << QByteArray("\"Berg, Anna (DBA)\" <m@x.org>");
        QTest::newRow("quote escaped")   << "say \"hi\""       << QByteArray("\"say \\\"hi\\\"\" <m@x.org>");
        QTest::newRow("no name")         << ""                 << QByteArray("m@x.org");
        // clang-format on
    }
    void displayNames()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, from);
        QCOMPARE(CKRVSmtpAddress(name, QStringLiteral("m@x.org")).HeaderForm(), from);
    }

    void noHeaderInjection_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("displayName");
        // clang-format off
        QTest::newRow("subject")                     << "down\r\nBcc: victim@evil.org"                  << "Monitor";
        QTest::newRow("subject, bare LF, non-ASCII") << QStringLiteral("Störung\nBcc: victim@evil.org") << "Monitor";
        QTest::newRow("display name")                << "s"                                             << "Mon\nBcc: victim@evil.org";
        // clang-format on
    }
    void noHeaderInjection()
    {
        QFETCH(QString, subject);
        QFETCH(QString, displayName);
        CKRVSmtpMessage message = Message(subject, QStringLiteral("body"));
        message.SetFrom(CKRVSmtpAddress(displayName, QStringLiteral("m@x.org")));
        const Parsed p = Split(message.Compose(kDate));
        // A CR or LF in the subject or display name must not start a new field. The count stays at
        // the seven fields of a normal message.
        QVERIFY(!p.headerNames.contains("Bcc"));
        QCOMPARE(p.headerNames.size(), 7);
    }

    // SMTP data ends at a line holding only '.', so a dot at the start of any line, the first
    // included, is doubled. Dots elsewhere stay unchanged.
    void dotStuffing_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("stuffed");
        // clang-format off
        QTest::newRow("first line")                  << QByteArray(".profile\r\n")   << QByteArray("..profile\r\n");
        QTest::newRow("lone dot would end the data") << QByteArray("a\r\n.\r\nb")    << QByteArray("a\r\n..\r\nb");
        QTest::newRow("dots elsewhere")              << QByteArray("a.b\r\n x.\r\n") << QByteArray("a.b\r\n x.\r\n");
        // clang-format on
    }
    void dotStuffing()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, stuffed);
        QCOMPARE(CKRVSmtpConnection::DotStuffed(text), stuffed);
    }
};

DORVEX_TEST_MAIN(TestSmtpMessage)
#include "test_smtp_message.moc"
