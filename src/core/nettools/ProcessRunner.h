#pragma once

#include "CKRVLineSplitter.h"

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

// The system's message for an error code, cut before its first line break;
// "Unknown error" when there is none.
QString GetSystemErrorText(int code);

// Runs one outside program directly (never through a shell) and delivers its
// merged standard output and error line by line as it comes. Every signal
// carries the cookie given at construction.
class ProcessRunner : public QObject {
    Q_OBJECT
public:
    ProcessRunner(const QString &program, const QStringList &arguments, int cookie,
                  QObject *parent = nullptr);
    ~ProcessRunner() override;

    // Starts the child. False when it cannot be started; LastError() and
    // LastErrorText() then tell why and no signal follows.
    bool Start();
    // Ends the child without any further signal.
    void Stop();

    int LastError() const { return m_lastError; }
    QString LastErrorText() const { return m_lastErrorText; }

    // A program name without a folder is looked up on PATH, then in
    // $ORACLE_HOME/bin. Empty when it is found nowhere.
    static QString FindProgram(const QString &name);
    // Why FindProgram found nothing: the program and the folders searched.
    static QString NotFoundText(const QString &name);

signals:
    void processStarted(qint64 processId, int cookie);
    void lineRead(const QString &line, int cookie);
    // code 0: the output ended normally; otherwise an error code.
    void finished(int code, int cookie);

private:
    void ReadBlocks();
    void OnFinished();
    void OnError(QProcess::ProcessError error);

    QString m_program;
    QStringList m_arguments;
    int m_cookie;
    QProcess m_process;
    CKRVLineSplitter m_splitter;
    int m_lastError = 0;
    QString m_lastErrorText;
    int m_readError = 0;
    bool m_done = false;
};
