/*
 * Runs the external tnsping utility for a SID or service name typed by the user and shows its
 * output lines, unwrapped in a fixed-width font. TnsPing starts one ProcessRunner and keeps it in
 * m_runner; lineRead appends lines through OnLine, and finished reports a non-zero code and
 * schedules the runner's deletion. m_running stops a second start and, through UpdateControls,
 * disables the edit and both buttons while the child runs. StopChild, called by the destructor and
 * by the window's done(), detaches the running child and deletes it, so none of its signals
 * reaches the page afterwards.
 */
#include "CKRVTnsPing.h"

#include "core/nettools/ProcessRunner.h"

#include <QApplication>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>

CKRVTnsPing::CKRVTnsPing(QWidget *parent)
    : QWidget(parent), m_targetNameEdit(new QLineEdit(this)),
      m_tnsPingButton(new QPushButton(QStringLiteral("Tns Ping"), this)),
      m_clearButton(new QPushButton(QStringLiteral("Clear"), this)), m_outputEdit(new QPlainTextEdit(this))
{
    setObjectName(QStringLiteral("tnsPingPage"));
    m_targetNameEdit->setObjectName(QStringLiteral("targetNameEdit"));
    m_tnsPingButton->setObjectName(QStringLiteral("tnsPingButton"));
    m_clearButton->setObjectName(QStringLiteral("clearButton"));
    m_outputEdit->setObjectName(QStringLiteral("outputEdit"));
    setFocusProxy(m_targetNameEdit);
    // The window routes Enter to the page's main action itself.
    m_tnsPingButton->setAutoDefault(false);
    m_clearButton->setAutoDefault(false);
    m_outputEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_outputEdit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    auto *layout = new QGridLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Please enter a valid Oracle SID or Service Name"), this), 0,
                      0, 1, 3);
    layout->addWidget(m_targetNameEdit, 1, 0);
    layout->addWidget(m_tnsPingButton, 1, 1);
    layout->addWidget(m_clearButton, 1, 2);
    layout->addWidget(m_outputEdit, 2, 0, 1, 3);
    layout->setColumnStretch(0, 1);
    layout->setRowStretch(2, 1);

    connect(m_tnsPingButton, &QPushButton::clicked, this, &CKRVTnsPing::TnsPing);
    connect(m_clearButton, &QPushButton::clicked, this, &CKRVTnsPing::Clear);
}

CKRVTnsPing::~CKRVTnsPing()
{
    StopChild();
}

void CKRVTnsPing::SetServiceName(const QString &name)
{
    m_targetNameEdit->setText(name);
}

void CKRVTnsPing::TnsPing()
{
    // One child at a time: a call while tnsping runs does nothing.
    if (m_running)
        return;
    const QString targetName = m_targetNameEdit->text();
    if (targetName.isEmpty()) {
        QMessageBox::warning(this, QApplication::applicationDisplayName(),
                             QStringLiteral("Please supply a sid or service name."));
        m_targetNameEdit->setFocus();
        return;
    }
    // Never through a shell: blanks separate the utility's arguments (so
    // "ORCL 5" still passes a count), every other character stays literal.
    const QStringList arguments =
        targetName.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    auto *runner = new ProcessRunner(QStringLiteral("tnsping"), arguments, 0, this);
    connect(runner, &ProcessRunner::lineRead, this, [this](const QString &line) { OnLine(line); });
    connect(runner, &ProcessRunner::finished, this, [this](int code) { OnFinished(code); });
    // A child that could not be started is deleted at once, after its error text is shown, and
    // never stored in m_runner.
    m_running = runner->Start();
    if (m_running) {
        m_runner = runner;
    } else {
        AppendOutput(runner->LastErrorText() + QLatin1Char('\n'));
        delete runner;
    }
    UpdateControls();
}

void CKRVTnsPing::Clear()
{
    m_outputEdit->clear();
}

void CKRVTnsPing::StopChild()
{
    if (m_runner) {
        // Disconnected before Stop, so no line or finished signal sent while the child stops calls
        // OnLine or OnFinished on this page.
        m_runner->disconnect(this);
        m_runner->Stop();
        delete m_runner;
    }
    // Reset even when no child exists, so the page counts as idle after any call.
    m_running = false;
}

void CKRVTnsPing::OnLine(const QString &line)
{
    AppendOutput(line + QLatin1Char('\n'));
}

void CKRVTnsPing::OnFinished(int code)
{
    m_running = false;
    // A zero exit code adds nothing; any other code is appended as the text GetSystemErrorText
    // gives for it.
    if (code != 0)
        AppendOutput(GetSystemErrorText(code));
    if (m_runner)
        m_runner->deleteLater();
    UpdateControls();
    // Focus goes back to the name edit so the next target can be typed at once.
    m_targetNameEdit->setFocus();
}

void CKRVTnsPing::AppendOutput(const QString &text)
{
    QScrollBar *bar = m_outputEdit->verticalScrollBar();
    // Moving the cursor to the end first makes the text append even after the user clicked
    // somewhere in the output; the scroll then shows the newest line.
    m_outputEdit->moveCursor(QTextCursor::End);
    m_outputEdit->insertPlainText(text);
    bar->setValue(bar->maximum());
}

void CKRVTnsPing::UpdateControls()
{
    m_targetNameEdit->setEnabled(!m_running);
    m_tnsPingButton->setEnabled(!m_running);
    // Clear is disabled too, so the output cannot be emptied while the child still writes into it.
    m_clearButton->setEnabled(!m_running);
}
