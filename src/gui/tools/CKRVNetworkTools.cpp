/*
 * Builds the network tools window: a tab widget with a Tnsping page and a Ping page, and a Close
 * button below it. Return or Enter goes to RunMainAction, which starts the active page's work or,
 * on a Ping page with a running series, stops it. Every way of closing the dialog passes through
 * done(), which stops both pages' work before the dialog finishes.
 */
#include "CKRVNetworkTools.h"

#include "CKRVPingPage.h"
#include "CKRVTnsPing.h"

#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

CKRVNetworkTools::CKRVNetworkTools(const QString &caption, QWidget *parent, int firstPage)
    : QDialog(parent), m_tabs(new QTabWidget(this)), m_tnsPing(new CKRVTnsPing(m_tabs)),
      m_ping(new CKRVPingPage(m_tabs))
{
    setObjectName(QStringLiteral("networkToolsDialog"));
    setWindowTitle(caption);
    m_tabs->setObjectName(QStringLiteral("toolsTabWidget"));
    m_tabs->addTab(m_tnsPing, QStringLiteral("Tnsping"));
    m_tabs->addTab(m_ping, QStringLiteral("Ping"));
    // Any firstPage other than PingPage (1) opens the Tnsping tab; the enum values equal the tab
    // indices given by the two addTab calls, so that order must stay.
    m_tabs->setCurrentIndex(firstPage == PingPage ? PingPage : TnsPingPage);
    // The page's focus goes to its name edit, so the user can type at once; the connection below
    // does the same on every tab change.
    m_tabs->currentWidget()->setFocus();
    connect(m_tabs, &QTabWidget::currentChanged, this,
            [this](int index) { m_tabs->widget(index)->setFocus(); });

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    QPushButton *close = buttons->button(QDialogButtonBox::Close);
    close->setObjectName(QStringLiteral("closeButton"));
    // Not auto-default, so Return is not taken as a press of Close; keyPressEvent gives it to the
    // active page instead.
    close->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addWidget(buttons);
    resize(640, 420);
}

void CKRVNetworkTools::SetHostName(const QString &host)
{
    m_ping->SetHostName(host);
}

void CKRVNetworkTools::SetServiceName(const QString &name)
{
    m_tnsPing->SetServiceName(name);
}

void CKRVNetworkTools::RunMainAction()
{
    if (m_tabs->currentWidget() == m_tnsPing) {
        // A tnsping that is still running is left alone, so Enter never starts a second child.
        if (!m_tnsPing->IsRunning())
            m_tnsPing->TnsPing();
    } else if (m_ping->IsStartEnabled()) {
        m_ping->StartPing();
    } else {
        m_ping->StopPing();
    }
}

void CKRVNetworkTools::done(int result)
{
    // Nothing of a running tnsping or ping series may reach a closed window.
    m_tnsPing->StopChild();
    // Both pages are stopped whichever tab is shown, before the base class hides the window.
    m_ping->StopPing();
    QDialog::done(result);
}

void CKRVNetworkTools::keyPressEvent(QKeyEvent *event)
{
    // Keypad Enter carries KeypadModifier, so it is accepted too; Return with Ctrl, Shift or Alt
    // goes on to QDialog.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            RunMainAction();
            event->accept();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}
