/*
 * Asks whether to delete one database from the monitor list, naming it in the question, and offers
 * a box that turns the question off. The box's state is written only in accept, so No, Escape or
 * closing the window leave the setting as it was.
 */
#include "CKRVAskBeforeDel.h"

#include "core/storage/CKRVSettings.h"
#include "gui/res/CKRVIcons.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CKRVAskBeforeDel::CKRVAskBeforeDel(const QString &description, const QString &dbName, QWidget *parent)
    : QDialog(parent),
      m_dontAskAgain(new QCheckBox(QStringLiteral("Don't ask me this question again"), this)),
      m_question(new QLabel(this))
{
    setObjectName(QStringLiteral("askBeforeDelDialog"));
    setWindowTitle(QStringLiteral("Delete from monitor list"));

    auto *icon = new QLabel(this);
    icon->setPixmap(CKRVIcons::Pixmap(QStringLiteral("warning"), 32));
    icon->setAlignment(Qt::AlignTop);
    // Named, so that a click on the wrong row is caught here.
    const QString named = dbName.isEmpty() || dbName == description
                              ? QStringLiteral("\"%1\"").arg(description)
                              : QStringLiteral("\"%1\" (%2)").arg(description, dbName);
    m_question->setObjectName(QStringLiteral("questionLabel"));
    // Plain text, so a name that looks like markup is shown exactly as typed.
    m_question->setTextFormat(Qt::PlainText);
    // With description Sales and dbName sales_db the name reads "Sales" (sales_db); with dbName
    // empty or also Sales it is just "Sales".
    m_question->setText(
        QStringLiteral("Are you really sure you want to delete %1 from the monitor list?").arg(named));
    m_question->setWordWrap(true);
    QLabel *text = m_question;

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *yes = buttons->addButton(QStringLiteral("Yes"), QDialogButtonBox::AcceptRole);
    yes->setObjectName(QStringLiteral("yesButton"));
    // Default, so Enter answers Yes.
    yes->setDefault(true);
    QPushButton *no = buttons->addButton(QStringLiteral("No"), QDialogButtonBox::RejectRole);
    no->setObjectName(QStringLiteral("noButton"));
    // accept is virtual, so this connection reaches the override below, which stores the tick.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    m_dontAskAgain->setObjectName(QStringLiteral("dontAskAgainCheckBox"));

    auto *top = new QHBoxLayout;
    top->addWidget(icon);
    top->addWidget(text, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);
    layout->addWidget(line);
    layout->addWidget(m_dontAskAgain);
    setMinimumWidth(360);
}

// The whole sentence, with the quoted name, as shown.
QString CKRVAskBeforeDel::Question() const
{
    return m_question->text();
}

bool CKRVAskBeforeDel::DontAskAgain() const
{
    return m_dontAskAgain->isChecked();
}

void CKRVAskBeforeDel::accept()
{
    // Stored only on Yes; an unticked Yes never sets it back.
    if (m_dontAskAgain->isChecked())
        CKRVSettings::WriteInt(CKRVSettings::askBeforeDelete, 1);
    QDialog::accept();
}
