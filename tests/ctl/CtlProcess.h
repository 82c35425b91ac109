#pragma once

// dorvexctl as the command-line tests run it, and what a monitor it started
// serves over HTTP.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtTest>

#ifdef QT_NETWORK_LIB
#include <QNetworkAccessManager>
#include <QNetworkReply>
#endif

namespace CtlProcess {

inline const QString kBinary = QStringLiteral(DORVEX_BINARY_DIR "/src/dorvexctl");

struct Result {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs dorvexctl with args to its end (a minute at most; exitCode -1 when
// it did not end, or crashed). eventLoop: this process's event loop goes on
// meanwhile, so that a receiver of the test can answer it.
inline Result Run(const QStringList &args, bool eventLoop = false)
{
    QProcess process;
    process.start(kBinary, args);
    const bool ended =
        eventLoop ? process.waitForStarted() &&
                        QTest::qWaitFor([&process] { return process.state() == QProcess::NotRunning; }, 60000)
                  : process.waitForFinished(60000);
    if (!ended)
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

#ifdef QT_NETWORK_LIB
// The body of a GET of url, empty when it failed or took over 10 s.
inline QByteArray Get(const QUrl &url)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setTransferTimeout(5000);
    QNetworkReply *reply = manager.get(request);
    QSignalSpy done(reply, &QNetworkReply::finished);
    done.wait(10000);
    const QByteArray body = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    reply->deleteLater();
    return body;
}
#endif

} // namespace CtlProcess
