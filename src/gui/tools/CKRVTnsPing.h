#pragma once

#include <QPointer>
#include <QWidget>

class ProcessRunner;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The Tnsping page: runs the Oracle client's tnsping for a name and shows its
// output while it runs.
class CKRVTnsPing : public QWidget {
    Q_OBJECT
public:
    explicit CKRVTnsPing(QWidget *parent = nullptr);
    ~CKRVTnsPing() override;

    void SetServiceName(const QString &name);
    bool IsRunning() const { return m_running; }

    // The page's main action ("Tns Ping").
    void TnsPing();
    void Clear();
    // Ends a running tnsping; nothing it still prints reaches the page.
    void StopChild();

private:
    void OnLine(const QString &line);
    void OnFinished(int code);
    void AppendOutput(const QString &text);
    void UpdateControls();

    QLineEdit *m_targetNameEdit;
    QPushButton *m_tnsPingButton;
    QPushButton *m_clearButton;
    QPlainTextEdit *m_outputEdit;
    QPointer<ProcessRunner> m_runner;
    bool m_running = false;
};
