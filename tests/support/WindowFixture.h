#pragma once

// Shared set-up of the window tests: a folder of .dvx records, settings
// pointed at it, and an answerer for the modal boxes the commands open.

#include "DorvexTest.h"
#include "ProbeFixture.h"
#include "core/storage/CKRVSettings.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>

#include <functional>

namespace WindowFixture {

// Forgets every setting and points the .dvx folder at a fresh folder.
inline QString FreshFolder(const QString &name = QStringLiteral("dvx"))
{
    CKRVSettings::Open()->clear();
    const QString folder = DorvexTest::UseRecordFolder(name);
    CKRVSettings::WriteInt(CKRVSettings::firstTime, 1);
    return folder;
}

// Watches for modal windows while it lives: records the text of every
// message box, then hands the window to answer (which must close it), or
// without one closes a message box with OK and rejects anything else.
class ModalAnswerer : public QObject {
public:
    explicit ModalAnswerer(std::function<void(QDialog *)> answer = {}) : m_answer(std::move(answer))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { Poll(); });
        m_timer.start(10);
    }
    QStringList texts;
    int dialogs = 0;

private:
    void Poll()
    {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || dialog == m_handled)
            return;
        m_handled = dialog;
        ++dialogs;
        auto *box = qobject_cast<QMessageBox *>(dialog);
        if (box)
            texts << box->text();
        if (m_answer) {
            m_answer(dialog);
        } else if (box) {
            box->done(QMessageBox::Ok);
        } else {
            dialog->reject();
        }
        m_handled = nullptr;
    }
    std::function<void(QDialog *)> m_answer;
    QPointer<QDialog> m_handled;
    QTimer m_timer;
};

} // namespace WindowFixture
