#include "CKRVProbeServer.h"

#include "CKRVOciApi.h"
#include "CKRVOciClient.h"
#include "core/probe/CKRVDbUpProbe.h"
#include "core/storage/CKRVCloack.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QtEndian>

#include <algorithm>
#include <iterator>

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

// The USERENV parameters read after a log-on, oldest first: a server that
// does not know one (ORA-02003) is asked again without the newest.
const char *const kUserenv[] = {"INSTANCE_NAME", "SERVER_HOST", "DB_NAME", "DATABASE_ROLE", "CON_NAME"};
constexpr int kUserenvAlways = 3; // known to every server we meet
// The round trips of the facts at most (USERENV twice on an old server, the
// release, the open mode), and the least time worth starting them in.
constexpr int kFactsRoundTrips = 4;
constexpr double kFactsLeastMs = 1000;

QString UserenvQuery(int parameters)
{
    QStringList columns;
    for (int i = 0; i < parameters; ++i)
        columns.append(QStringLiteral("sys_context('USERENV', '%1')").arg(QLatin1String(kUserenv[i])));
    return QStringLiteral("select %1 from dual").arg(columns.join(QStringLiteral(", ")));
}

} // namespace

DatabaseFacts CKRVProbeServer::ReadFacts(CKRVOciSession &session)
{
    DatabaseFacts facts;
    QStringList row;
    CKRVOciError error;
    int parameters = int(std::size(kUserenv));
    while (!session.QueryRow(UserenvQuery(parameters), parameters, &row, &error)) {
        if (error.code != CKRVOci::ORA_INVALID_USERENV_PARAMETER || parameters == kUserenvAlways) {
            row.clear();
            break;
        }
        --parameters;
    }
    QString *const fields[] = {&facts.instance, &facts.host, &facts.dbName, &facts.role, &facts.container};
    for (qsizetype i = 0; i < row.size(); ++i)
        *fields[i] = row.at(i).left(kMaxFactLength);
    facts.release = session.ServerRelease();
    // Only with a grant on v$database (SELECT_CATALOG_ROLE, ...); without
    // one the mode stays unknown.
    if (session.QueryRow(QStringLiteral("select open_mode from v$database"), 1, &row, &error))
        facts.openMode = row.value(0).left(kMaxFactLength);
    return facts;
}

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
    // The facts share the check's bound: the helper must answer within it,
    // so their few round trips split what the log-on left of it, and a
    // log-on that used it up goes without them.
    const double leftMs = std::clamp(request.timeoutSec, 1, 3600) * 1000.0 - reply.elapsedMs;
    if (leftMs >= kFactsLeastMs) {
        session->SetCallTimeout(int(leftMs / kFactsRoundTrips));
        reply.facts = ReadFacts(*session);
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
