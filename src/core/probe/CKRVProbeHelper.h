#pragma once

#include "CKRVProbeProtocol.h"

#include <QObject>
#include <QPointer>

class QProcess;

// One probe helper process (dorvex-probe) and the conversation with it. The
// only place that knows how a helper is started, spoken to and killed, so a
// port to another system stays here: QProcess starts it with pipes
// (CreateProcess on Windows) and kills it outright (SIGKILL, TerminateProcess);
// the helper dies with the monitor by itself on Linux (parent-death signal),
// and would be put in a job object on Windows.
//
// Signals arrive on the thread that owns the object (the UI thread). After
// ended() the object says nothing more; the pool deletes it.
class CKRVProbeHelper : public QObject {
    Q_OBJECT
public:
    enum State { Starting, Idle, Busy, Ended };

    explicit CKRVProbeHelper(const QString &program, QObject *parent = nullptr);
    // Kills the process if it still runs; never waits for it to answer.
    ~CKRVProbeHelper() override;

    void Launch();
    // Idle only: sends one check, the helper is busy until replied().
    bool Send(const CKRVProbeProtocol::Request &request);
    // Ends the process at once; emits nothing.
    void Kill();
    // Closes the helper's input: an idle helper ends by itself.
    void Retire();

    State GetState() const { return m_state; }
    qint64 RequestId() const { return m_requestId; }
    qint64 Pid() const;

signals:
    void ready(const CKRVProbeProtocol::Hello &hello);
    void replied(const CKRVProbeProtocol::Reply &reply);
    // The process ended, could not start, or broke the conversation. why:
    // "signal 11", "exit status 3", "cannot start: ...", "broke the
    // conversation: ..."; crashed: it ended by a signal.
    void ended(const QString &why, bool crashed);

private:
    void OnReadable();
    void OnFinished(int exitCode, int exitStatus);
    void OnError(int error);
    void Fail(const QString &why, bool crashed);

    QString m_program;
    QProcess *m_process = nullptr;
    CKRVProbeProtocol::Reader m_reader;
    State m_state = Starting;
    qint64 m_requestId = 0;
};
