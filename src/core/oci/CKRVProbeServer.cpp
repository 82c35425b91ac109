#include "CKRVProbeServer.h"

#include "CKRVOciClient.h"
#include "core/probe/CKRVDbUpProbe.h"
#include "core/storage/CKRVCloack.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QtEndian>

#include <algorithm>

using namespace CKRVProbeProtocol;

namespace {

bool ReadExactly(std::FILE *in, char *buffer, size_t size)
{
    return std::fread(buffer, 1, size, in) == size;
}

bool Send(std::FILE *out, const QJsonObject &message)
{
    const QByteArray frame = Frame(message);
    return std::fwrite(frame.constData(), 1, size_t(frame.size()), out) == size_t(frame.size()) &&
           std::fflush(out) == 0;
}

} // namespace

CKRVProbeProtocol::Hello CKRVProbeServer::Hello()
{
    CKRVOciClient &client = CKRVOciClient::Instance();
    CKRVProbeProtocol::Hello hello;
    hello.available = client.Initialise();
    hello.loadError = client.LoadError();
    hello.tried = client.Tried();
    hello.libraryPath = client.LibraryPath();
    hello.version = client.VersionText();
    hello.pid = QCoreApplication::instance() ? QCoreApplication::applicationPid() : 0;
    return hello;
}

CKRVProbeProtocol::Reply CKRVProbeServer::Check(const Request &request)
{
    Reply reply;
    reply.id = request.id;
    QString password = request.password;
    if (request.passwordCloaked)
        password = CKRVCloack().UncloakTrimmed(request.password, request.password.size() != 32);

    CKRVOciClient &client = CKRVOciClient::Instance();
    CKRVOciError error;
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<CKRVOciSession> session = client.Logon(request.userName, password, request.connect,
                                                           std::clamp(request.timeoutSec, 1, 3600), &error);
    reply.elapsedMs = double(timer.nsecsElapsed()) / 1e6;
    password.fill(QLatin1Char('\0'));

    if (!session) {
        // A failure never reads as success, whatever the layer reported.
        reply.errorCode = error.code != 0 ? error.code : -1;
        reply.errorText = error.text;
        reply.clientMissing = error.clientMissing;
        return reply;
    }
    if (error.code != 0) {
        reply.warningCode = error.code;
        reply.errorText = error.text;
    }
    if (request.detectHost) {
        QString terminal;
        QString program;
        CKRVOciError queryError;
        // A failed detection leaves the host unknown; the check still succeeded.
        if (session->QueryFirstRow(QString::fromLatin1(CKRVDbUpProbe::kHostQuery), &terminal, &program,
                                   &queryError))
            reply.detectedHost = CKRVDbUpProbe::DetectHost(terminal, program);
    }
    session->Logoff();
    return reply;
}

int CKRVProbeServer::Serve(std::FILE *in, std::FILE *out)
{
    if (!Send(out, ToJson(Hello())))
        return 1;
    Reader reader;
    for (;;) {
        char header[4];
        if (!ReadExactly(in, header, sizeof header))
            return 0; // the monitor closed our input: done
        const quint32 length = qFromBigEndian<quint32>(header);
        if (length > kMaxFrameBytes) {
            std::fprintf(stderr, "dorvex-probe: a request of %u bytes exceeds the bound\n", unsigned(length));
            return 2;
        }
        QByteArray frame(header, sizeof header);
        frame.resize(4 + qsizetype(length));
        if (!ReadExactly(in, frame.data() + 4, length))
            return 0;
        reader.Append(frame);
        QJsonObject message;
        QString error;
        Request request;
        if (reader.Next(&message, &error) != Reader::Message || !FromJson(message, &request, &error)) {
            std::fprintf(stderr, "dorvex-probe: %s\n", qPrintable(error));
            return 2;
        }
        if (!Send(out, ToJson(Check(request))))
            return 0;
    }
}
