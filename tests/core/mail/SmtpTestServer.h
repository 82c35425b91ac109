#pragma once

// The real SMTP server of the mail tests: tests/core/mail/smtp_server.py on the
// system Python with aiosmtpd, on a free loopback port.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

class SmtpTestServer {
public:
    ~SmtpTestServer() { Stop(); }

    // security: "none", "starttls" or "tls" (then certificate and key).
    bool Start(const QString &folder, const QString &user, const QString &password,
               const QString &security = QStringLiteral("none"), const QString &cert = QString(),
               const QString &key = QString())
    {
        m_folder = folder;
        m_arguments = QStringList{QStringLiteral(DORVEX_MAIL_TEST_DIR "/smtp_server.py"),
                                  QStringLiteral("--folder"),
                                  folder,
                                  QStringLiteral("--user"),
                                  user,
                                  QStringLiteral("--password"),
                                  password,
                                  QStringLiteral("--security"),
                                  security};
        if (!cert.isEmpty())
            m_arguments << QStringLiteral("--cert") << cert << QStringLiteral("--key") << key;
        return Launch(m_arguments);
    }

    // The server stopped before, up again on the same port and folder; the
    // messages it takes are numbered on from the earlier ones.
    bool Restart()
    {
        Stop();
        const int port = m_port;
        return Launch(QStringList(m_arguments) << QStringLiteral("--port") << QString::number(port)) &&
               m_port == port;
    }

    void Stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

    int Port() const { return m_port; }

    // The delivered messages, in order of arrival.
    QList<QJsonObject> Messages() const
    {
        QList<QJsonObject> messages;
        for (int n = 1;; ++n) {
            QFile file(m_folder + QStringLiteral("/%1.json").arg(n));
            if (!file.open(QIODevice::ReadOnly))
                return messages;
            messages.append(QJsonDocument::fromJson(file.readAll()).object());
        }
    }

    QByteArray Raw(int n) const
    {
        QFile file(m_folder + QStringLiteral("/%1.eml").arg(n));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    bool Launch(const QStringList &arguments)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"), arguments);
        if (!m_process.waitForStarted(5000))
            return false;
        QElapsedTimer timer;
        timer.start();
        while (!m_process.canReadLine() && timer.elapsed() < 10000) {
            if (!m_process.waitForReadyRead(500) && m_process.state() != QProcess::Running)
                return false;
        }
        m_port = m_process.readLine().trimmed().toInt();
        return m_port > 0;
    }

    QProcess m_process;
    QStringList m_arguments;
    QString m_folder;
    int m_port = 0;
};
