/*
 * Table-driven checks of CKRVDvxName. `rule` passes candidate record descriptions to Problem and
 * expects either an empty result or a message that contains the broken rule. `madeSafe` passes raw
 * text, often database connect strings, to MadeSafe and expects an exact name. Each made-safe name
 * is then checked against the rules: Problem accepts it, a second MadeSafe leaves it unchanged,
 * and DescriptionFromPath turns its stored path back into it. Both tests judge names for the test
 * home folder.
 */
#include "core/storage/CKRVDvxFile.h"
#include "core/storage/CKRVDvxName.h"
#include "support/DorvexTest.h"

class TestDvxName : public QObject {
    Q_OBJECT
private slots:
    void rule_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("brokenRule"); // a part of the message; empty: accepted

        // clang-format off
        QTest::newRow("plain")                  << "ORCL"                         << "";
        QTest::newRow("inner blank and dot")    << "Prod db.eu"                   << "";
        QTest::newRow("non-ASCII")              << QString::fromUtf8("Zürich Ω")  << "";
        // Only an ending counts. ".dvx" in the middle of a name is accepted, and so is a reserved
        // device word that is only the start of a longer word.
        QTest::newRow("dvx inside")             << "a.dvx.b"                      << "";
        QTest::newRow("reserved word inside")   << "CONSOLE"                      << "";
        QTest::newRow("empty")                  << ""                             << "empty";
        QTest::newRow("slash")                  << "a/b"                          << "'/'";
        QTest::newRow("backslash")              << "a\\b"                         << "'\\'";
        QTest::newRow("colon")                  << "old:Beta"                     << "':'";
        QTest::newRow("dot-dot")                << ".."                           << "blank or a dot";
        QTest::newRow("tab")                    << "a\tb"                         << "control character";
        QTest::newRow("newline")                << "a\nb"                         << "control character";
        QTest::newRow("dvx ending")             << "Beta.dvx"                     << "\".dvx\"";
        // The ending rule ignores case, so ".DVX" is refused just like ".dvx".
        QTest::newRow("dvx ending, other case") << "ORCL.DVX"                     << "\".dvx\"";
        QTest::newRow("leading blank")          << " ORCL"                        << "blank or a dot";
        QTest::newRow("trailing blank")         << "ORCL "                        << "blank or a dot";
        QTest::newRow("leading dot")            << ".hidden"                      << "blank or a dot";
        QTest::newRow("trailing dot")           << "ORCL."                        << "blank or a dot";
        // A reserved device name counts before the first dot or blank, in any case and with
        // superscript digits. The last of these rows is refused even though its text looks like
        // MadeSafe output.
        QTest::newRow("device")                 << "con"                          << "Windows reserves";
        QTest::newRow("device with extension")  << "LPT1.prod"                    << "Windows reserves";
        QTest::newRow("superscript device")     << QString::fromUtf8("COM¹")     << "Windows reserves";
        QTest::newRow("device before a blank")  << "com1 .x"                      << "Windows reserves";
        QTest::newRow("device, host and port")  << "com1.example.com_1521_x_"     << "Windows reserves";
        // 0xD800 alone is half of a UTF-16 pair with no partner, so it has no UTF-8 form.
        QTest::newRow("lone surrogate")         << QString(QChar(0xD800)) + "x"   << "broken character";
        // The file name and the temporary file's ending (".XXXXXX") fit in 255 bytes.
        QTest::newRow("longest that fits")      << QString(244, QLatin1Char('x')) << "";
        // 245 bytes plus ".dvx" and ".XXXXXX" (4 + 7) make 256, one more than 255. With 244 bytes
        // the total is exactly 255.
        QTest::newRow("one byte too long")      << QString(245, QLatin1Char('x')) << "too long";
        // Bytes count, not characters: 126 two-byte letters are 252 bytes.
        QTest::newRow("too long in bytes")      << QString(126, QChar(0xE9))      << "too long";
        // clang-format on
    }

    void rule()
    {
        QFETCH(QString, description);
        QFETCH(QString, brokenRule);
        const QString problem = CKRVDvxName::Problem(description, DorvexTest::Home().path());
        // An empty brokenRule means the description must pass. Otherwise only part of the message
        // is matched, so the wording around it can change.
        if (brokenRule.isEmpty())
            QCOMPARE(problem, QString());
        else
            QVERIFY2(problem.contains(brokenRule), qPrintable(problem));
    }

    void madeSafe_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");

        // clang-format off
        QTest::newRow("usable name unchanged") << "ORCL"                                    << "ORCL";
        // The ':' and '/' of an easy-connect string each become '_'. Inner dots stay, since only
        // leading and trailing dots break a rule.
        QTest::newRow("easy connect")          << "dbhost09:1521/hrpdb"                     << "dbhost09_1521_hrpdb";
        QTest::newRow("full host name")        << "dbhost01.corp.example.com:1521/ORCLPDB1" << "dbhost01.corp.example.com_1521_ORCLPDB1";
        QTest::newRow("dvx ending")            << "ORCL.dvx"                                << "ORCL_dvx";
        // Each blank or dot at either end is replaced one for one, not dropped, so " .x. " keeps
        // its five characters.
        QTest::newRow("edges")                 << " .x. "                                   << "__x__";
        QTest::newRow("control")               << "a\tb"                                    << "a_b";
        // A device name gets '_' right after it, before any dot or blank, and the rest is left as
        // it was.
        QTest::newRow("device")                << "NUL"                                     << "NUL_";
        QTest::newRow("device, host and port") << "com1.example.com:1521/x"                 << "com1_.example.com_1521_x";
        QTest::newRow("device with extension") << "nul.txt"                                 << "nul_.txt";
        QTest::newRow("device in upper case")  << "LPT1.DB"                                 << "LPT1_.DB";
        QTest::newRow("device before a blank") << "aux .x"                                  << "aux_ .x";
        QTest::newRow("superscript device")    << QString::fromUtf8("com².x")              << QString::fromUtf8("com²_.x");
        QTest::newRow("separators")            << "a:b/c\\d"                               << "a_b_c_d";
        QTest::newRow("trailing dots, blanks") << "prod. . "                                << "prod____";
        // Empty text becomes "_", since an empty name is refused.
        QTest::newRow("empty")                 << ""                                        << "_";
        QTest::newRow("lone surrogate")        << QString(QChar(0xD800)) + "x"              << "_x";
        // The cut keeps at most 244 UTF-8 bytes, the same limit that rule checks.
        QTest::newRow("cut to fit")            << QString(300, QLatin1Char('y'))            << QString(244, QLatin1Char('y'));
        // U+20AC takes 3 bytes. 81 × 3 = 243 fits, 82 × 3 = 246 does not, and no letter is split.
        QTest::newRow("cut by whole letters")  << QString(200, QChar(0x20AC))               << QString(81, QChar(0x20AC));
        // Each emoji is a surrogate pair of 4 bytes. 61 × 4 = 244 exactly, and a pair is never
        // split.
        QTest::newRow("cut by whole pairs")    << QString::fromUtf8("😀").repeated(100)     << QString::fromUtf8("😀").repeated(61);
        // The device fix comes before the cut. "con_." takes 5 bytes, which leaves 239 for the
        // x's.
        QTest::newRow("long, device in front") << "con." + QString(300, QLatin1Char('x'))   << "con_." + QString(239, QLatin1Char('x'));
        // The cut at 244 bytes leaves 243 a's and a trailing dot, and that dot then becomes '_'.
        // So the edge rule is applied after the cut.
        QTest::newRow("cut leaves a dot")      << QString(243, QLatin1Char('a')) + ".bcd"  << QString(243, QLatin1Char('a')) + "_";
        // The cut at 244 leaves 240 a's and ".dvx", a refused ending, so its dot becomes '_'.
        QTest::newRow("cut leaves .dvx")       << QString(240, QLatin1Char('a')) + ".dvxyz" << QString(240, QLatin1Char('a')) + "_dvx";
        // clang-format on
    }

    void madeSafe()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const QString folder = DorvexTest::Home().path();
        const QString safe = CKRVDvxName::MadeSafe(text, folder);
        QCOMPARE(safe, expected);
        // The result must pass every rule, and MadeSafe must return an already safe name
        // unchanged.
        QCOMPARE(CKRVDvxName::Problem(safe, folder), QString());
        QCOMPARE(CKRVDvxName::MadeSafe(safe, folder), safe);
        // What is stored under that name lists under it again.
        QCOMPARE(CKRVDvxFile::DescriptionFromPath(folder + QLatin1Char('/') + safe + QStringLiteral(".dvx")),
                 safe);
    }
};

DORVEX_TEST_MAIN(TestDvxName)
#include "test_dvxname.moc"
