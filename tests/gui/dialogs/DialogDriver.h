#pragma once

// Answers the modal dialogs that a dialog under test opens from inside its
// own event handling (message boxes, nested dialogs).

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <functional>
#include <memory>

namespace DialogDriver {

// Runs action once on the next modal dialog of type T (polled, so that it
// also finds a dialog opened by a dialog that is itself modal).
template <typename T> void WhenModal(std::function<void(T *)> action)
{
    auto *timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        action(dialog);
    });
    timer->start();
}

// Confirms the next message box and hands back its text (read once the
// box is gone, e.g. after the click that opened it returned).
inline std::shared_ptr<QString> AnswerMessageBox()
{
    auto text = std::make_shared<QString>();
    WhenModal<QMessageBox>([text](QMessageBox *box) {
        *text = box->text();
        if (QPushButton *ok = box->defaultButton())
            ok->click();
        else
            box->accept();
    });
    return text;
}

// The child of parent with that object name; a missing one ends the test.
template <typename T> T *Child(QWidget *parent, const char *name)
{
    T *child = parent->findChild<T *>(QLatin1String(name));
    if (!child)
        qFatal("no child %s", name);
    return child;
}

// Replaces a field's text by typing, as a user would.
inline void Type(QWidget *field, const QString &text)
{
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
}

// Presses the dialog's OK button and returns the text of the message box it
// raised, if one was expected.
inline QString PressOk(QDialog &dialog, bool expectMessage)
{
    std::shared_ptr<QString> message;
    if (expectMessage)
        message = AnswerMessageBox();
    QTest::mouseClick(Child<QPushButton>(&dialog, "okButton"), Qt::LeftButton);
    return message ? *message : QString();
}

// While it lives, a folder stands where the settings file belongs, so no
// write of the settings succeeds, not even for root.
class BlockedSettingsFile {
public:
    explicit BlockedSettingsFile(const QString &path) : m_path(path)
    {
        QFile::remove(m_path);
        QDir().mkpath(m_path);
    }
    ~BlockedSettingsFile() { QDir().rmdir(m_path); }
    BlockedSettingsFile(const BlockedSettingsFile &) = delete;
    BlockedSettingsFile &operator=(const BlockedSettingsFile &) = delete;

private:
    QString m_path;
};

} // namespace DialogDriver
