#pragma once

// A small HTTP server on loopback for the channels' tests: it records every
// request it gets and answers each with the next status of its script (200
// once the script is used up), or not at all while it is silent.

#include <QByteArray>
#include <QHash>
#include <QJsonDocument>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

class HttpReceiver : public QObject {
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
        QJsonDocument Json() const { return QJsonDocument::fromJson(body); }
    };

    HttpReceiver()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Read(socket); });
                connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                    m_buffers.remove(socket);
                    socket->deleteLater();
                });
            }
        });
    }

    bool Start() { return m_server.listen(QHostAddress::LocalHost, 0); }
    int Port() const { return m_server.serverPort(); }
    QString Url(const QString &path = QStringLiteral("/hook")) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(Port()).arg(path);
    }

    // The statuses of the next answers, in order.
    void Script(const QList<int> &statuses) { m_script = statuses; }
    // Silent: requests are read and recorded, and never answered.
    void SetSilent(bool silent) { m_silent = silent; }

    QList<Request> requests;

private:
    void Read(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        Request request;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        const QList<QByteArray> first = lines.constFirst().trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines.at(i).indexOf(':');
            if (colon > 0)
                request.headers.insert(lines.at(i).left(colon).trimmed().toLower(),
                                       lines.at(i).mid(colon + 1).trimmed());
        }
        const qsizetype length = request.headers.value("content-length").toLongLong();
        if (buffer.size() < headerEnd + 4 + length)
            return;
        request.body = buffer.mid(headerEnd + 4, length);
        buffer.clear();
        requests.append(request);
        if (m_silent)
            return;
        const int status = m_script.isEmpty() ? 200 : m_script.takeFirst();
        socket->write(QByteArrayLiteral("HTTP/1.1 ") + QByteArray::number(status) +
                      QByteArrayLiteral(" Scripted\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n"
                                        "Connection: close\r\n\r\nok"));
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<int> m_script;
    bool m_silent = false;
};
