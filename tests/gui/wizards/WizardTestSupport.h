#pragma once

// Helpers of the wizard GUI tests: walking the pages and answering the
// modal boxes they raise.

#include "core/storage/CKRVDvxFile.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>
#include <QWizard>
#include <QtTest>

#include <functional>
#include <memory>

namespace WizardTest {

inline void Press(QWizard &wizard, QWizard::WizardButton which)
{
    QAbstractButton *button = wizard.button(which);
    QVERIFY(button && button->isVisible() && button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
}

// Answers the next message box with OK and keeps its text; empty while none
// has been shown.
class BoxAnswer {
public:
    BoxAnswer() : m_text(std::make_shared<QString>())
    {
        auto text = m_text;
        auto *timer = new QTimer;
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, timer, [text, timer] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                *text = box->text();
                timer->stop();
                timer->deleteLater();
                box->accept();
            }
        });
        timer->start();
        m_timer = timer;
    }
    ~BoxAnswer() { delete m_timer.data(); }
    QString Text() const { return *m_text; }

private:
    std::shared_ptr<QString> m_text;
    QPointer<QTimer> m_timer;
};

// Runs act on the next modal dialog of type T once it is open.
template <typename T> void OnNextDialog(std::function<void(T *)> act)
{
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [act, timer] {
        if (auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            act(dialog);
        }
    });
    timer->start();
}

// With DORVEX_WIZARD_SHOTS=<folder> (e.g. under xvfb-run on the xcb
// platform) every call saves a picture of the wizard for a look at it.
inline void Snap(QWidget &wizard, const QString &name)
{
    const QString folder = qEnvironmentVariable("DORVEX_WIZARD_SHOTS");
    if (folder.isEmpty())
        return;
    QTest::qWait(50);
    wizard.grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

inline CKRVDvxFile ReadRecord(const QString &nameOrPath)
{
    CKRVDvxFile record;
    if (record.Read(nameOrPath) != 0)
        qWarning("could not read %s", qPrintable(nameOrPath));
    return record;
}

inline QStringList Addresses(const CKRVDvxFile &record)
{
    QStringList addresses;
    for (const tagMAILADDRESS_INFO &r : record.recipients)
        addresses << r.address;
    return addresses;
}

} // namespace WizardTest
