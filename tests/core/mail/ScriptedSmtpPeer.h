#pragma once

// An SMTP peer that follows a script, for what a real server won't easily
// do: refuse a given step, fall silent, run odd dialogues. It serves one
// connection on its own thread (the client under test blocks its caller).
// The first scripted reply is the greeting, each further one answers the
// next command (the DATA content counts as one); an empty reply means "stop
// answering". A QUIT after the script gets "221 bye".

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

class ScriptedSmtpPeer : public QThread {
public:
    explicit ScriptedSmtpPeer(const QList<QByteArray> &script) : m_script(script) {}
    ~ScriptedSmtpPeer() override { wait(); }

    // Starts listening; returns the port.
    int Listen()
    {
        start();
        m_ready.acquire();
        return m_port;
    }

    // What the client sent, one entry per command line or DATA content.
    QList<QByteArray> Transcript()
    {
        wait(kLimitMs);
        QMutexLocker locker(&m_mutex);
        return m_transcript;
    }

protected:
    void run() override
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        m_port = server.serverPort();
        m_ready.release();
        if (!server.waitForNewConnection(kLimitMs))
            return;
        std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
        qsizetype next = 0;
        bool answering = Reply(*socket, next);
        bool inData = false;
        QByteArray data;
        while (socket->state() == QAbstractSocket::ConnectedState) {
            if (!socket->canReadLine() && !socket->waitForReadyRead(kLimitMs))
                break;
            while (socket->canReadLine()) {
                const QByteArray line = socket->readLine();
                if (inData) {
                    if (line != ".\r\n") {
                        data += line;
                        continue;
                    }
                    inData = false;
                    Record(data);
                } else {
                    Record(line.chopped(line.endsWith("\r\n") ? 2 : 0));
                }
                if (!answering)
                    continue;
                if (next >= m_script.size() && line.startsWith("QUIT")) {
                    socket->write("221 bye\r\n");
                    socket->waitForBytesWritten(kLimitMs);
                    socket->disconnectFromHost();
                    return;
                }
                inData = next < m_script.size() && m_script.at(next).startsWith("354");
                data.clear();
                answering = Reply(*socket, next);
            }
        }
    }

private:
    static constexpr int kLimitMs = 10000;

    bool Reply(QTcpSocket &socket, qsizetype &next)
    {
        if (next >= m_script.size() || m_script.at(next).isEmpty())
            return false;
        socket.write(m_script.at(next++) + "\r\n");
        socket.waitForBytesWritten(kLimitMs);
        return true;
    }

    void Record(const QByteArray &entry)
    {
        QMutexLocker locker(&m_mutex);
        m_transcript.append(entry);
    }

    const QList<QByteArray> m_script;
    QSemaphore m_ready;
    int m_port = 0;
    QMutex m_mutex;
    QList<QByteArray> m_transcript;
};
