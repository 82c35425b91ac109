/*
 * Tests the mail options dialog, the recipient address dialog and the recipient list helpers of
 * CKRVDbMail, reaching every widget by object name. Each test starts from a cleared settings
 * store. StoreServer presets the host and sender that adding a recipient needs, and StoredKeys
 * lists the mail group so a refused or cancelled dialog can be shown to have written nothing.
 * PressOk gets true exactly where a refusal message is expected and returns that message, or an
 * empty string when none appeared. Nested WhenModal handlers answer chains of dialogs in the order
 * they open, and one test sends a mail to a local SMTP test server.
 */
#include "DialogDriver.h"
#include "core/mail/SmtpTestServer.h"
#include "core/storage/CKRVCloack.h"
#include "core/storage/CKRVSettings.h"
#include "gui/dialogs/CKRVDbMail.h"
#include "gui/dialogs/CKRVDbMailDescr.h"
#include "gui/dialogs/CKRVMailOptions.h"
#include "support/DorvexTest.h"

#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextDocument>

namespace {

using DialogDriver::Child;
using DialogDriver::PressOk;
using DialogDriver::Type;

// Keys directly inside the mail settings group. An empty list means no dialog wrote any mail
// setting.
QStringList StoredKeys()
{
    auto settings = CKRVSettings::Open();
    settings->beginGroup(QLatin1String(CKRVSettings::kMailSettings));
    return settings->childKeys();
}

// With host and sender stored, AddRecipient goes straight to the address dialog, and OK in the
// mail options passes without a refusal.
void StoreServer()
{
    CKRVSettings::WriteText(CKRVSettings::mailHostName, QStringLiteral("smtp.example.com"));
    CKRVSettings::WriteText(CKRVSettings::mailFromEmail, QStringLiteral("monitor@example.com"));
}

// Item texts in row order, so both order and duplicates count when lists are compared.
QStringList Lines(const QListWidget &list)
{
    QStringList lines;
    for (int row = 0; row < list.count(); ++row)
        lines << list.item(row)->text();
    return lines;
}

} // namespace

class TestMailOptions : public QObject {
    Q_OBJECT

private slots:
    void init() { CKRVSettings::Open()->clear(); }

    void firstRunShowsDefaults()
    {
        CKRVMailOptions dialog;
        dialog.show();
        QCOMPARE(Child<QLineEdit>(&dialog, "subjectEdit")->text(), QStringLiteral("Database status"));
        QCOMPARE(Child<QLineEdit>(&dialog, "displayNameEdit")->text(),
                 QStringLiteral("Dorvex Database Monitor"));
        // The example address is a grey hint, never a value.
        for (const char *name : {"fromAddressEdit", "replyAddressEdit"}) {
            QCOMPARE(Child<QLineEdit>(&dialog, name)->text(), QString());
            QCOMPARE(Child<QLineEdit>(&dialog, name)->placeholderText(),
                     CKRVMailOptions::PlaceholderAddress());
        }
        QCOMPARE(Child<QLineEdit>(&dialog, "hostNameEdit")->text(), QString());
        // Port defaults to 25 and auth to None, which keeps both credentials fields disabled.
        // Focus starts on subjectEdit.
        QCOMPARE(Child<QLineEdit>(&dialog, "portEdit")->text(), QStringLiteral("25"));
        QCOMPARE(Child<QComboBox>(&dialog, "authCombo")->currentText(), QStringLiteral("None"));
        QCOMPARE(Child<QComboBox>(&dialog, "securityCombo")->currentIndex(), 0);
        QVERIFY(!Child<QLineEdit>(&dialog, "userNameEdit")->isEnabled());
        QVERIFY(!Child<QLineEdit>(&dialog, "passwordEdit")->isEnabled());
        QCOMPARE(dialog.focusWidget(), Child<QLineEdit>(&dialog, "subjectEdit"));
    }

    void tipsShowMarkUpAndTheIcon()
    {
        CKRVMailOptions dialog;
        // The subject tool tip is rich text that explains placeholders such as %h and embeds an
        // image.
        const QString tip = Child<QLineEdit>(&dialog, "subjectEdit")->toolTip();
        QVERIFY(Qt::mightBeRichText(tip));
        QVERIFY(tip.contains(
            QStringLiteral("<b>%h</b>: replaced by servername (the database's connect identifier")));
        // The icon must resolve the way a tool tip's document loads images.
        const QRegularExpressionMatch src =
            QRegularExpression(QStringLiteral("<img src=\"([^\"]+)\"")).match(tip);
        QVERIFY(src.hasMatch());
        QTextDocument document;
        document.setHtml(tip);
        // Asking a QTextDocument for the img src as an image resource must give a valid, non-null
        // pixmap, so the path resolves.
        const QVariant image = document.resource(QTextDocument::ImageResource, QUrl(src.captured(1)));
        QVERIFY(image.isValid());
        QVERIFY(!qvariant_cast<QPixmap>(image).isNull());
    }

    void unwritableSettingsKeepTheDialogOpen()
    {
        // While blocked lives, OK with otherwise valid values must show a message containing
        // "could not be saved" and leave the dialog visible.
        const DialogDriver::BlockedSettingsFile blocked(CKRVSettings::Open()->fileName());
        CKRVMailOptions dialog;
        dialog.show();
        Type(Child<QLineEdit>(&dialog, "fromAddressEdit"), QStringLiteral("dorvex@corp.example"));
        Type(Child<QLineEdit>(&dialog, "hostNameEdit"), QStringLiteral("mail.corp.example"));
        Type(Child<QLineEdit>(&dialog, "portEdit"), QStringLiteral("25"));
        const QString message = PressOk(dialog, true);
        QVERIFY2(message.contains(QStringLiteral("could not be saved")), qPrintable(message));
        QVERIFY(dialog.isVisible());
    }

    void okWritesEverySetting()
    {
        CKRVMailOptions dialog;
        dialog.show();
        Type(Child<QLineEdit>(&dialog, "subjectEdit"), QStringLiteral("%s on %h is down"));
        Type(Child<QLineEdit>(&dialog, "displayNameEdit"), QStringLiteral("DBA team"));
        Type(Child<QLineEdit>(&dialog, "fromAddressEdit"), QStringLiteral("dorvex@corp.example"));
        Type(Child<QLineEdit>(&dialog, "replyAddressEdit"), QString());
        Type(Child<QLineEdit>(&dialog, "hostNameEdit"), QStringLiteral("mail.corp.example"));
        Type(Child<QLineEdit>(&dialog, "portEdit"), QStringLiteral("465"));
        // Security index 2 is stored as mailSecurity 2. Auth index 2 enables the credentials
        // fields checked next.
        Child<QComboBox>(&dialog, "securityCombo")->setCurrentIndex(2);
        auto *auth = Child<QComboBox>(&dialog, "authCombo");
        auth->setCurrentIndex(2);
        QVERIFY(Child<QLineEdit>(&dialog, "userNameEdit")->isEnabled());
        QVERIFY(Child<QLineEdit>(&dialog, "passwordEdit")->isEnabled());
        Type(Child<QLineEdit>(&dialog, "userNameEdit"), QStringLiteral("mailer"));
        // 40 characters are typed, but uncloaking the stored value is expected to give only the
        // first 32, up to "012345".
        Type(Child<QLineEdit>(&dialog, "passwordEdit"),
             QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789ABCD"));
        // "None" again disables the credentials but keeps and writes them.
        auth->setCurrentIndex(0);
        QVERIFY(!Child<QLineEdit>(&dialog, "userNameEdit")->isEnabled());
        // A valid form is accepted silently: no message and result Accepted.
        QCOMPARE(PressOk(dialog, false), QString());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));

        using namespace CKRVSettings;
        QCOMPARE(ReadText(mailSubject), QStringLiteral("%s on %h is down"));
        QCOMPARE(ReadText(mailSenderName), QStringLiteral("DBA team"));
        QCOMPARE(ReadText(mailFromEmail), QStringLiteral("dorvex@corp.example"));
        // The reply key exists with an empty value rather than being absent.
        QVERIFY(Open()->contains(mailReplyEmail.path()));
        QCOMPARE(ReadText(mailReplyEmail), QString());
        QCOMPARE(ReadText(mailHostName), QStringLiteral("mail.corp.example"));
        QCOMPARE(ReadInt(mailPort), 465);
        QCOMPARE(ReadInt(mailSecurity), 2);
        QCOMPARE(ReadText(mailUsername), QStringLiteral("mailer"));
        // The stored password is cloaked, so CKRVCloack uncloaks it before the comparison.
        QCOMPARE(CKRVCloack().UncloakTrimmed(ReadText(mailPassword), true),
                 QStringLiteral("abcdefghijklmnopqrstuvwxyz012345"));
        // mailAuthent follows the None index 0 chosen last, even though the username and password
        // are still written.
        QCOMPARE(ReadInt(mailAuthent), 0);
    }

    void storedValuesKeptWithTheUntouchedPassword()
    {
        // Preset as the stored password text, with auth and security both set to 1.
        const QString stored = QStringLiteral("0011223344556677");
        CKRVSettings::WriteText(CKRVSettings::mailPassword, stored);
        CKRVSettings::WriteInt(CKRVSettings::mailAuthent, 1);
        CKRVSettings::WriteInt(CKRVSettings::mailSecurity, 1);
        StoreServer();
        CKRVMailOptions dialog;
        dialog.show();
        // Security 1 shows as STARTTLS. Auth 1 enables the password field, which stays empty and
        // shows a placeholder instead of the stored value.
        QCOMPARE(Child<QComboBox>(&dialog, "securityCombo")->currentText(), QStringLiteral("STARTTLS"));
        auto *password = Child<QLineEdit>(&dialog, "passwordEdit");
        QVERIFY(password->isEnabled());
        QVERIFY(password->text().isEmpty());
        QVERIFY(!password->placeholderText().isEmpty());
        QCOMPARE(PressOk(dialog, false), QString());
        // OK without typing a password leaves the stored text unchanged, along with auth and
        // security.
        QCOMPARE(CKRVSettings::ReadText(CKRVSettings::mailPassword), stored);
        QCOMPARE(CKRVSettings::ReadInt(CKRVSettings::mailAuthent), 1);
        QCOMPARE(CKRVSettings::ReadInt(CKRVSettings::mailSecurity), 1);
    }

    void typedMethodMatchingNoItemStoresMinusOne()
    {
        StoreServer();
        CKRVMailOptions dialog;
        dialog.show();
        auto *auth = Child<QComboBox>(&dialog, "authCombo");
        // Typing into the editable auth combo a method that matches none of its items enables the
        // credentials. OK then stores mailAuthent as -1.
        Type(auth, QStringLiteral("NTLM"));
        QVERIFY(Child<QLineEdit>(&dialog, "userNameEdit")->isEnabled());
        QCOMPARE(PressOk(dialog, false), QString());
        QCOMPARE(CKRVSettings::ReadInt(CKRVSettings::mailAuthent), -1);

        // -1 reads back as a typed method, not as "None".
        CKRVMailOptions again;
        again.show();
        QVERIFY(Child<QLineEdit>(&again, "userNameEdit")->isEnabled());
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("expectedMessage");
        QTest::addColumn<QString>("expectedFocus");

        // clang-format off
        QTest::newRow("port letters")        << ""            << ""     << "2x5"    << "Please enter an integer."                     << "portEdit";
        QTest::newRow("port 0")              << "a@b.example" << "smtp" << "0"      << "Please enter an integer between 1 and 65535." << "portEdit";
        QTest::newRow("port beyond 16 bits") << "a@b.example" << "smtp" << "108489" << "Please enter an integer between 1 and 65535." << "portEdit";
        QTest::newRow("from before host")    << ""            << ""     << "25"     << "Please provide a mail address."               << "fromAddressEdit";
        QTest::newRow("host")                << "a@b.example" << ""     << "25"     << "Please provide a mail host name."             << "hostNameEdit";
        // clang-format on
    }

    void refusals()
    {
        QFETCH(QString, from);
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(QString, expectedMessage);
        QFETCH(QString, expectedFocus);
        CKRVMailOptions dialog;
        dialog.show();
        Type(Child<QLineEdit>(&dialog, "fromAddressEdit"), from);
        Type(Child<QLineEdit>(&dialog, "hostNameEdit"), host);
        Type(Child<QLineEdit>(&dialog, "portEdit"), port);
        // A refusal keeps the dialog open, moves focus to the offending field and writes no key at
        // all.
        QCOMPARE(PressOk(dialog, true), expectedMessage);
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.focusWidget()->objectName(), expectedFocus);
        QCOMPARE(StoredKeys(), QStringList());
    }

    // An empty reply address means "reply to the sender": OK must keep it
    // empty, not store the hint.
    void emptyReplyAddressStaysEmpty()
    {
        StoreServer();
        CKRVMailOptions dialog;
        dialog.show();
        // StoreServer supplies host and sender so OK passes. The reply field starts empty, its key
        // is written empty, and from keeps the stored value.
        QCOMPARE(Child<QLineEdit>(&dialog, "replyAddressEdit")->text(), QString());
        QCOMPARE(PressOk(dialog, false), QString());
        QVERIFY(CKRVSettings::Open()->contains(CKRVSettings::mailReplyEmail.path()));
        QCOMPARE(CKRVSettings::ReadText(CKRVSettings::mailReplyEmail), QString());
        QCOMPARE(CKRVSettings::ReadText(CKRVSettings::mailFromEmail), QStringLiteral("monitor@example.com"));
    }

    void cancelWritesNothing()
    {
        CKRVMailOptions dialog;
        dialog.show();
        Type(Child<QLineEdit>(&dialog, "hostNameEdit"), QStringLiteral("smtp"));
        Type(Child<QLineEdit>(&dialog, "passwordEdit"), QStringLiteral("pw"));
        // Escape closes the dialog as Rejected even after host and password were typed, and no key
        // is written.
        QTest::keyClick(Child<QLineEdit>(&dialog, "hostNameEdit"), Qt::Key_Escape);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(StoredKeys(), QStringList());
    }

    // The "+" of a recipient list: first the mail options when the server
    // or the sender is missing, then the address.
    void addRecipient_data()
    {
        // serverStored presets host and sender, acceptOptions says whether the mail options dialog
        // is accepted, and typedAddress is keyed into the address dialog.
        QTest::addColumn<bool>("serverStored");
        QTest::addColumn<bool>("acceptOptions");
        QTest::addColumn<QString>("typedAddress");
        QTest::addColumn<QStringList>("expectedLines");

        const QStringList before{"a@example.com"};
        // clang-format off
        QTest::newRow("server stored")                << true  << false << "b@example.com" << QStringList{"a@example.com", "b@example.com"};
        // Duplicates are appended, an empty address adds nothing, and cancelled options end the
        // add without asking for an address.
        QTest::newRow("duplicate kept")               << true  << false << "a@example.com" << QStringList{"a@example.com", "a@example.com"};
        QTest::newRow("empty address adds nothing")   << true  << false << ""              << before;
        QTest::newRow("no server, options confirmed") << false << true  << "b@example.com" << QStringList{"a@example.com", "b@example.com"};
        QTest::newRow("no server, options cancelled") << false << false << "b@example.com" << before;
        // clang-format on
    }

    void addRecipient()
    {
        QFETCH(bool, serverStored);
        QFETCH(bool, acceptOptions);
        QFETCH(QString, typedAddress);
        QFETCH(QStringList, expectedLines);
        if (serverStored)
            StoreServer();
        QListWidget list;
        list.addItem(QStringLiteral("a@example.com"));

        auto hint = std::make_shared<QString>();
        auto recipientAsked = std::make_shared<bool>(false);
        // Arms the address dialog handler. It is called directly when the server is stored,
        // otherwise only inside the options handler just before its OK, since the address dialog
        // opens after the options are accepted.
        const auto answerRecipient = [typedAddress, recipientAsked] {
            DialogDriver::WhenModal<CKRVDbMailDescr>([typedAddress, recipientAsked](CKRVDbMailDescr *dialog) {
                *recipientAsked = true;
                QTest::keyClicks(Child<QLineEdit>(dialog, "mailAddressEdit"), typedAddress);
                QTest::mouseClick(Child<QPushButton>(dialog, "okButton"), Qt::LeftButton);
            });
        };
        if (serverStored) {
            answerRecipient();
        } else {
            // Without a server the chain is the hint box, then the mail options, then the address
            // dialog if the options are accepted. Each handler arms the next one before the click
            // that opens it.
            DialogDriver::WhenModal<QMessageBox>([=](QMessageBox *box) {
                *hint = box->text();
                DialogDriver::WhenModal<CKRVMailOptions>([=](CKRVMailOptions *options) {
                    if (!acceptOptions) {
                        // Returning before answerRecipient leaves recipientAsked false.
                        options->reject();
                        return;
                    }
                    Type(Child<QLineEdit>(options, "hostNameEdit"), QStringLiteral("smtp.example.com"));
                    Type(Child<QLineEdit>(options, "fromAddressEdit"), QStringLiteral("monitor@example.com"));
                    answerRecipient();
                    QTest::mouseClick(Child<QPushButton>(options, "okButton"), Qt::LeftButton);
                });
                // The default button of the hint box leads on to the mail options dialog armed
                // just above.
                box->defaultButton()->click();
            });
        }
        CKRVDbMail::AddRecipient(nullptr, &list);

        QCOMPARE(Lines(list), expectedLines);
        // After an add, the current row is the last one, which holds the new address.
        if (expectedLines.size() > 1)
            QCOMPARE(list.currentRow(), expectedLines.size() - 1);
        QCOMPARE(*recipientAsked, serverStored || acceptOptions);
        if (!serverStored)
            QCOMPARE(*hint, QStringLiteral(
                                "Before you can send mails, you'll first have to setup the mailoptions."));
        // Cancelled options must leave the host unstored.
        if (!serverStored && !acceptOptions)
            QVERIFY(CKRVSettings::ReadText(CKRVSettings::mailHostName).isEmpty());
    }

    void whatIsNotAnAddressIsRefused_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("address");
        const QString empty = QStringLiteral("Please provide a mail address.");
        const QString blanks = QStringLiteral("\"%1\" is not a mail address: it may hold no blanks, control "
                                              "characters or angle brackets.");
        const QString form = QStringLiteral("\"%1\" is not a mail address: it must read local@domain.");
        // clang-format off
        QTest::newRow("blanks")                       << "   "                        << empty                       << "";
        QTest::newRow("separators only")              << " , ; "                      << empty                       << "";
        // A blank outside angle brackets makes the text no address.
        QTest::newRow("a name, no address")           << "john doe"                   << blanks.arg("john doe")      << "";
        QTest::newRow("no domain")                    << "john@"                      << form.arg("john@")           << "";
        QTest::newRow("no local part")                << "@example.com"               << form.arg("@example.com")    << "";
        QTest::newRow("two at signs")                 << "a@b@example.com"            << form.arg("a@b@example.com") << "";
        // In a list split by ";" the part that fails is the one named: here bob, not the valid
        // first address.
        QTest::newRow("second of a list")             << "a@example.com; bob"         << form.arg("bob")             << "";
        // Surrounding blanks are trimmed, and a display name with the address in angle brackets is
        // kept whole.
        QTest::newRow("surrounding blanks dropped")   << "  b@example.com "           << ""                          << "b@example.com";
        QTest::newRow("name and address")             << "Ops Team <ops@example.com>" << ""                          << "Ops Team <ops@example.com>";
        // An empty field closes the dialog with no refusal and an empty MailAddress.
        QTest::newRow("empty adds nothing, silently") << ""                           << ""                          << "";
        // clang-format on
    }

    void whatIsNotAnAddressIsRefused()
    {
        QFETCH(QString, typed);
        QFETCH(QString, refusal);
        QFETCH(QString, address);
        CKRVDbMailDescr dialog;
        dialog.show();
        Type(Child<QLineEdit>(&dialog, "mailAddressEdit"), typed);
        // The dialog stays open exactly when a refusal is expected, and MailAddress is then empty.
        QCOMPARE(PressOk(dialog, !refusal.isEmpty()), refusal);
        QCOMPARE(dialog.isVisible(), !refusal.isEmpty());
        QCOMPARE(dialog.MailAddress(), address);
    }

    // The test mail goes to the real SMTP server with the values typed, not
    // yet stored, and the dialog shows what the server said.
    void testMailWithTheTypedValues()
    {
        SmtpTestServer server;
        QVERIFY2(server.Start(DorvexTest::MakeFolder(QStringLiteral("mailbox")), QStringLiteral("mailuser"),
                              QStringLiteral("s3cret pass")),
                 "cannot start tests/core/mail/smtp_server.py: is python3-aiosmtpd installed?");
        CKRVMailOptions dialog;
        dialog.show();
        Type(Child<QLineEdit>(&dialog, "hostNameEdit"), QStringLiteral("127.0.0.1"));
        Type(Child<QLineEdit>(&dialog, "portEdit"), QString::number(server.Port()));
        Type(Child<QLineEdit>(&dialog, "fromAddressEdit"), QStringLiteral("monitor@example.org"));
        // Auth index 2 enables the credentials, which must match the user and password the server
        // was started with.
        Child<QComboBox>(&dialog, "authCombo")->setCurrentIndex(2);
        Type(Child<QLineEdit>(&dialog, "userNameEdit"), QStringLiteral("mailuser"));
        Type(Child<QLineEdit>(&dialog, "passwordEdit"), QStringLiteral("s3cret pass"));
        Type(Child<QLineEdit>(&dialog, "testAddressEdit"), QStringLiteral("dba@example.org"));
        auto *send = Child<QPushButton>(&dialog, "sendTestButton");
        QTest::mouseClick(send, Qt::LeftButton);
        auto *answer = Child<QLabel>(&dialog, "testAnswerLabel");
        // The test waits up to 30 seconds for send to be enabled again before reading the server's
        // reply in testAnswerLabel, which must carry code 250.
        QTRY_VERIFY_WITH_TIMEOUT(send->isEnabled(), 30000);
        QVERIFY2(answer->text().startsWith(QStringLiteral("The mail server took the test mail: 250")),
                 qPrintable(answer->text()));
        const QList<QJsonObject> messages = server.Messages();
        QCOMPARE(messages.size(), 1);
        // The server got exactly one message, addressed to the test address, after a login as
        // mailuser. The dialog is still open and no host was stored.
        QCOMPARE(messages.at(0)["rcpt_tos"].toArray().toVariantList(), QVariantList{"dba@example.org"});
        QCOMPARE(messages.at(0)["login"].toString(), QStringLiteral("mailuser"));
        QVERIFY(dialog.isVisible());
        QVERIFY(CKRVSettings::ReadText(CKRVSettings::mailHostName).isEmpty());

        // What is not an address never reaches the server.
        Type(Child<QLineEdit>(&dialog, "testAddressEdit"), QStringLiteral("john doe"));
        // Armed before the click because the refusal box opens modally inside it. The server's
        // message count must stay at 1.
        std::shared_ptr<QString> refusal = DialogDriver::AnswerMessageBox();
        QTest::mouseClick(send, Qt::LeftButton);
        QCOMPARE(*refusal,
                 QStringLiteral("\"john doe\" is not a mail address: it may hold no blanks, control "
                                "characters or angle brackets."));
        QCOMPARE(server.Messages().size(), 1);
    }

    void removeRecipient_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("expectedSelection");

        // clang-format off
        QTest::newRow("first of three selects the new first") << 3 << 0  << 0;
        QTest::newRow("last of three selects the new last")   << 3 << 2  << 1;
        QTest::newRow("only line leaves nothing selected")    << 1 << 0  << -1;
        QTest::newRow("nothing selected removes nothing")     << 2 << -1 << -1;
        // clang-format on
    }

    void removeRecipient()
    {
        QFETCH(int, count);
        QFETCH(int, selected);
        QFETCH(int, expectedSelection);
        QListWidget list;
        for (int i = 0; i < count; ++i)
            list.addItem(QStringLiteral("r%1@example.com").arg(i));
        // A row of -1 leaves no row current, the case in which RemoveRecipient must remove
        // nothing.
        list.setCurrentRow(selected);
        CKRVDbMail::RemoveRecipient(&list);
        QCOMPARE(list.count(), selected < 0 ? count : count - 1);
        // The selected row is read from selectedItems, with -1 when nothing is selected.
        QCOMPARE(list.selectedItems().isEmpty() ? -1 : list.row(list.selectedItems().first()),
                 expectedSelection);
    }
};

DORVEX_TEST_GUI_MAIN(TestMailOptions)
#include "test_mailoptions.moc"
