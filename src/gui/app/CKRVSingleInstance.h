#pragma once

#include <QObject>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

// The hand-over between a dorvex that is running on a folder and one started
// later on the same folder (from a menu, or by opening a .dvx file in the
// file manager): the later one sends its command line and ends, the running
// one opens what it was given and comes to the front.
class CKRVSingleInstance : public QObject {
    Q_OBJECT
public:
    // folder: the .dvx folder both would monitor; it names the channel.
    explicit CKRVSingleInstance(const QString &folder, QObject *parent = nullptr);

    // Sends arguments to the running dorvex and waits until it has taken
    // them; false when none answers within timeoutMs.
    bool HandOver(const QStringList &arguments, int timeoutMs = 5000) const;
    // Starts taking the command lines of later instances; false (with
    // ErrorString()) when the channel cannot be opened.
    bool Listen();
    QString ErrorString() const { return m_error; }
    QString ServerName() const { return m_name; }

signals:
    void argumentsReceived(const QStringList &arguments);

private:
    void OnNewConnection();
    void OnReadyRead(QLocalSocket *socket);

    QString m_name;
    QString m_error;
    QLocalServer *m_server = nullptr;
};
