/*
 * Tests the column layout dialog by opening it, driving it as a user would through DialogDriver
 * (mouse clicks and typed text), and then reading what reached the settings. Results are read
 * either through a freshly built CKRVColumnManager or as raw keys under the ColumnManager group.
 * init clears the settings before each test, so defaults apply and an empty key list proves that
 * nothing was written. A message box that an action raises must be armed with AnswerMessageBox
 * before the click that opens it, because the click returns only after the box is answered.
 */
#include "DialogDriver.h"
#include "core/storage/CKRVColumnManager.h"
#include "core/storage/CKRVSettings.h"
#include "gui/view/CKRVColumnLayoutMgr.h"
#include "support/DorvexTest.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

namespace {

using DialogDriver::Child;
using DialogDriver::PressOk;
using DialogDriver::Type;

// Clicks six pixels in from the left edge, on the indicator, rather than at the widget's centre.
// The centre of a wide radio button or check box can fall past its label.
void Click(QAbstractButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

// Clicks the row with the mouse instead of setting the current row, so the dialog handles a real
// selection change and can refuse it. The column id is used as the row, which matches the list
// order checked in opensOnDescription.
void Select(CKRVColumnLayoutMgr &dialog, int id)
{
    auto *list = Child<QListWidget>(&dialog, "fieldList");
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(id)).center());
}

CKRVColumnManager::tagCOLUMN_INFO Stored(int id)
{
    // A new manager reads the stored values rather than anything the dialog still holds in memory.
    CKRVColumnManager columns(true);
    CKRVColumnManager::tagCOLUMN_INFO info;
    columns.GetColumnInfo(id, info);
    return info;
}

QStringList StoredKeys()
{
    auto settings = CKRVSettings::Open();
    // Lists the keys of the ColumnManager group only; an empty list means the dialog stored
    // nothing.
    settings->beginGroup(QLatin1String(CKRVSettings::kColumnManager));
    return settings->childKeys();
}

} // namespace

class TestColumnLayout : public QObject {
    Q_OBJECT

private slots:
    // Clearing the settings gives every test the default layout and makes the empty-key checks
    // meaningful.
    void init() { CKRVSettings::Open()->clear(); }

    void opensOnDescription()
    {
        CKRVColumnLayoutMgr dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *list = Child<QListWidget>(&dialog, "fieldList");
        QStringList names;
        for (int row = 0; row < list->count(); ++row)
            names << list->item(row)->text();
        QCOMPARE(names, (QStringList{"Description", "Database", "Username", "Last checked", "Elapsed",
                                     "Interval", "Message", "Hostname", "Uptime 24h", "Uptime 30d",
                                     "Avg ms 24h", "Down since"}));
        QCOMPARE(list->currentRow(), 0);
        QCOMPARE(Child<QLineEdit>(&dialog, "labelEdit")->text(), QStringLiteral("Description"));
        // Fitted to the content until a width is given, in pixels.
        QVERIFY(!Child<QLineEdit>(&dialog, "widthEdit")->isEnabled());
        QVERIFY(Child<QRadioButton>(&dialog, "bestFitRadio")->isChecked());
        bool pixels = false;
        for (const QLabel *label : dialog.findChildren<QLabel *>())
            pixels = pixels || label->text() == QStringLiteral("Pixels");
        QVERIFY(pixels);
        QVERIFY(Child<QRadioButton>(&dialog, "alignLeftRadio")->isChecked());
        QVERIFY(Child<QCheckBox>(&dialog, "visibleCheck")->isChecked());
        QVERIFY(!Child<QLineEdit>(&dialog, "defaultTextEdit")->isEnabled());
        QCOMPARE(dialog.focusWidget(), list);
    }

    void editsKeptAcrossSelectionAndSavedOnOk()
    {
        CKRVColumnLayoutMgr dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        // Edits made to Hostname must survive leaving the column and coming back. The dialog
        // therefore keeps per-column edits until OK is pressed.
        Select(dialog, COLUMN_HOSTNAME);
        Type(Child<QLineEdit>(&dialog, "labelEdit"), QStringLiteral("Server"));
        Click(Child<QRadioButton>(&dialog, "alignRightRadio"));
        Select(dialog, COLUMN_USERNAME);
        QCOMPARE(Child<QLineEdit>(&dialog, "labelEdit")->text(), QStringLiteral("Username"));
        Select(dialog, COLUMN_HOSTNAME);
        QCOMPARE(Child<QLineEdit>(&dialog, "labelEdit")->text(), QStringLiteral("Server"));
        QVERIFY(Child<QRadioButton>(&dialog, "alignRightRadio")->isChecked());

        Select(dialog, COLUMN_ELAPSED);
        Click(Child<QRadioButton>(&dialog, "bestFitRadio"));
        QVERIFY(!Child<QLineEdit>(&dialog, "widthEdit")->isEnabled());

        Select(dialog, COLUMN_MESSAGE);
        QVERIFY(Child<QLineEdit>(&dialog, "defaultTextEdit")->isEnabled());
        Type(Child<QLineEdit>(&dialog, "defaultTextEdit"), QStringLiteral("%s fine on %h"));
        Click(Child<QRadioButton>(&dialog, "specifyWidthRadio"));
        Type(Child<QLineEdit>(&dialog, "widthEdit"), QStringLiteral("250"));

        Select(dialog, COLUMN_DESCRIPTION);
        Click(Child<QCheckBox>(&dialog, "visibleCheck"));
        // OK stores the column on show too.
        QTest::mouseClick(Child<QPushButton>(&dialog, "okButton"), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));

        QCOMPARE(Stored(COLUMN_HOSTNAME).headerText, QStringLiteral("Server"));
        // Right alignment is stored as 2.
        QCOMPARE(Stored(COLUMN_HOSTNAME).align, 2);
        // Best fit is stored as a length of -1.
        QCOMPARE(Stored(COLUMN_ELAPSED).length, -1);
        QCOMPARE(Stored(COLUMN_MESSAGE).defaultText, QStringLiteral("%s fine on %h"));
        QCOMPARE(Stored(COLUMN_MESSAGE).length, 250);
        // The raw key checks confirm the names under which visibility and length are written.
        QCOMPARE(CKRVSettings::Open()->value(QStringLiteral("ColumnManager/DescrVisible")).toInt(), 0);
        QCOMPARE(CKRVSettings::Open()->value(QStringLiteral("ColumnManager/ElapsedLength")).toInt(), -1);
    }

    // The label and the Database visibility are both changed; Escape then rejects the dialog, and
    // no key at all may exist afterwards.
    void cancelWritesNothing()
    {
        CKRVColumnLayoutMgr dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        Type(Child<QLineEdit>(&dialog, "labelEdit"), QStringLiteral("Name"));
        Select(dialog, COLUMN_DATABASE);
        Click(Child<QCheckBox>(&dialog, "visibleCheck"));
        QTest::keyClick(Child<QLineEdit>(&dialog, "labelEdit"), Qt::Key_Escape);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(StoredKeys(), QStringList());
    }

    // 1001 is one past the upper bound of 1000. Text that is not a number and an empty field both
    // get the plain integer message.
    void refusedWidthNeverStored_data()
    {
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("expectedMessage");

        // clang-format off
        QTest::newRow("1001")         << "1001" << "Please enter an integer between 0 and 1000.";
        QTest::newRow("not a number") << "wide" << "Please enter an integer.";
        QTest::newRow("empty")        << ""     << "Please enter an integer.";
        // clang-format on
    }

    void refusedWidthNeverStored()
    {
        QFETCH(QString, width);
        QFETCH(QString, expectedMessage);
        CKRVColumnLayoutMgr dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        Select(dialog, COLUMN_DATABASE);
        Type(Child<QLineEdit>(&dialog, "labelEdit"), QStringLiteral("DB"));
        Click(Child<QRadioButton>(&dialog, "specifyWidthRadio"));
        Type(Child<QLineEdit>(&dialog, "widthEdit"), width);

        // Moving to another column is refused: it stays on the bad width.
        std::shared_ptr<QString> message = DialogDriver::AnswerMessageBox();
        // The message box is already armed, so this click returns once it is answered. The
        // selection, the typed label and the focus then show that the column change was refused.
        Select(dialog, COLUMN_USERNAME);
        QCOMPARE(*message, expectedMessage);
        QCOMPARE(Child<QListWidget>(&dialog, "fieldList")->currentRow(), int(COLUMN_DATABASE));
        QCOMPARE(Child<QLineEdit>(&dialog, "labelEdit")->text(), QStringLiteral("DB"));
        QCOMPARE(dialog.focusWidget(), Child<QLineEdit>(&dialog, "widthEdit"));

        message = DialogDriver::AnswerMessageBox();
        // OK is refused the same way and the dialog stays open. Even the valid label "DB" is not
        // stored while the width is bad.
        QTest::mouseClick(Child<QPushButton>(&dialog, "okButton"), Qt::LeftButton);
        QCOMPARE(*message, expectedMessage);
        QVERIFY(dialog.isVisible());
        QCOMPARE(StoredKeys(), QStringList());

        // Best fit does not use the width, so it is not checked.
        Click(Child<QRadioButton>(&dialog, "bestFitRadio"));
        QTest::mouseClick(Child<QPushButton>(&dialog, "okButton"), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(Stored(COLUMN_DATABASE).length, -1);
        QCOMPARE(Stored(COLUMN_DATABASE).headerText, QStringLiteral("DB"));
    }
};

DORVEX_TEST_GUI_MAIN(TestColumnLayout)
#include "test_columnlayout.moc"
