#include "CKRVOciClient.h"

#include "CKRVOciLibrary.h"
#include "core/storage/CKRVDvxFile.h"
#include "core/storage/CKRVOptionHandler.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <mutex>

using namespace CKRVOci;

struct CKRVOciClient::Private {
    std::once_flag once;
    bool available = false;
    QString loadError;
    CKRVOciLibrary library;
    void *env = nullptr;
};

struct CKRVOciSession::Private {
    const CKRVOciLibrary::Functions *fn = nullptr;
    void *error = nullptr;
    void *server = nullptr;
    void *svc = nullptr;
    void *session = nullptr;
    bool attached = false;
    bool sessionBegun = false;
};

namespace {

bool Succeeded(sword rc)
{
    return rc == OCI_SUCCESS || rc == OCI_SUCCESS_WITH_INFO;
}

const char *StatusName(sword rc)
{
    switch (rc) {
    case OCI_ERROR:
        return "error";
    case OCI_INVALID_HANDLE:
        return "invalid handle";
    case OCI_NO_DATA:
        return "no data";
    case OCI_NEED_DATA:
        return "need data";
    default:
        return "unexpected status";
    }
}

// The client's own error record of a failed call; when it has none, a text
// that at least names the call and its status.
CKRVOciError ReadError(const CKRVOciLibrary::Functions &fn, void *handle, ub4 type, sword rc,
                       const char *call)
{
    CKRVOciError error;
    if (handle && rc != OCI_INVALID_HANDLE) {
        sb4 code = 0;
        OraText buffer[3072] = {};
        if (Succeeded(fn.errorGet(handle, 1, nullptr, &code, buffer, sizeof buffer - 1, type))) {
            error.code = code;
            error.text = QString::fromUtf8(reinterpret_cast<const char *>(buffer)).trimmed();
        }
    }
    if (error.text.isEmpty())
        error.text = QStringLiteral("%1 failed with status %2 (%3)")
                         .arg(QLatin1String(call))
                         .arg(rc)
                         .arg(QLatin1String(StatusName(rc)));
    if (error.code == 0)
        error.code = -1;
    return error;
}

ub4 Milliseconds(int seconds)
{
    // ub4 milliseconds end at about 49 days.
    return ub4(std::clamp(seconds, 1, 86400 * 40)) * 1000u;
}

} // namespace

CKRVOciClient &CKRVOciClient::Instance()
{
    // Never destroyed: probe threads that were not waited for may still use
    // the client while the process exits, so the environment and the library
    // stay until the very end.
    static CKRVOciClient *const instance = new CKRVOciClient;
    return *instance;
}

CKRVOciClient::CKRVOciClient() : d(std::make_unique<Private>()) {}

CKRVOciClient::~CKRVOciClient() = default;

bool CKRVOciClient::Initialise()
{
    std::call_once(d->once, [this] {
        const QString configured = CKRVOciLibrary::ConfiguredPath();
        const QStringList candidates = CKRVOciLibrary::Candidates(
            configured, QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString(),
            qEnvironmentVariable("ORACLE_HOME"));
        // An Instant Client named by the user brings its companions along.
        if (!configured.isEmpty()) {
            const QFileInfo place(configured);
            d->library.SetCompanionFolder(place.isDir() ? place.absoluteFilePath() : place.absolutePath());
        }
        if (!d->library.Load(candidates)) {
            d->loadError = QLatin1String(kClientMissingText);
            // Say why when the user pointed us somewhere or a library was
            // found but refused; a plain "not found" needs no more.
            if (!configured.isEmpty() || d->library.FoundAny())
                d->loadError += QStringLiteral(" (%1)").arg(d->library.Error());
            return;
        }
        const auto &fn = d->library.Fn();
        // Threaded, so probes on different threads may use it at once.
        const sword rc = fn.envNlsCreate(&d->env, OCI_THREADED, nullptr, nullptr, nullptr, nullptr, 0,
                                         nullptr, CHARSET_AL32UTF8, CHARSET_AL32UTF8);
        if (!Succeeded(rc) || !d->env) {
            const CKRVOciError error = ReadError(fn, d->env, OCI_HTYPE_ENV, rc, "OCIEnvNlsCreate");
            d->loadError = QStringLiteral("Oracle client could not be initialised (%1): %2")
                               .arg(d->library.Path(), error.text);
            if (d->env)
                fn.handleFree(d->env, OCI_HTYPE_ENV);
            d->env = nullptr;
            return;
        }
        d->available = true;
    });
    return d->available;
}

bool CKRVOciClient::IsAvailable()
{
    return Initialise();
}

QString CKRVOciClient::LoadError()
{
    Initialise();
    return d->loadError;
}

QStringList CKRVOciClient::Tried()
{
    Initialise();
    return d->library.Tried();
}

QString CKRVOciClient::LibraryPath()
{
    return Initialise() ? d->library.Path() : QString();
}

QString CKRVOciClient::VersionText()
{
    return Initialise() ? d->library.VersionText() : QString();
}

QString CKRVOciClient::BoundedConnect(const QString &connect, int timeoutSec, int clientMajor)
{
    // A bound the author wrote stays (TRANSPORT_CONNECT_TIMEOUT bounds only
    // the TCP connect and is no such bound).
    static const QRegularExpression ownBound(QStringLiteral("[?&(\\s]connect_timeout\\s*="),
                                             QRegularExpression::CaseInsensitiveOption);
    if (timeoutSec <= 0 || connect.contains(ownBound))
        return connect;
    const QString trimmed = connect.trimmed();
    if (trimmed.startsWith(QLatin1Char('('))) {
        // A descriptor understands CONNECT_TIMEOUT since 11.2; a list of
        // descriptors or anything else is left to its author.
        static const QRegularExpression head(QStringLiteral("^\\(\\s*DESCRIPTION\\s*="),
                                             QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch match = head.match(trimmed);
        if (!match.hasMatch() || clientMajor < 11)
            return connect;
        QString bounded = trimmed;
        bounded.insert(match.capturedEnd(), QStringLiteral("(CONNECT_TIMEOUT=%1)").arg(timeoutSec));
        return bounded;
    }
    // Host and service ("host[:port]/service", "host:port"): Easy Connect,
    // whose parameters clients from 19 on read. A net service name never holds
    // "/" or ":", and is resolved by the client's own configuration.
    const bool easyConnect = trimmed.contains(QLatin1Char('/')) || trimmed.contains(QLatin1Char(':'));
    if (!easyConnect || clientMajor < 19)
        return connect;
    return trimmed + (trimmed.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) +
           QStringLiteral("connect_timeout=%1").arg(timeoutSec);
}

std::unique_ptr<CKRVOciSession> CKRVOciClient::Logon(const QString &userName, const QString &password,
                                                     const QString &connect, int timeoutSec,
                                                     CKRVOciError *err)
{
    CKRVOciError scratch;
    CKRVOciError &error = err ? *err : scratch;
    error = CKRVOciError();
    if (!Initialise()) {
        error.code = -1;
        error.text = d->loadError;
        error.clientMissing = true;
        return nullptr;
    }
    if (timeoutSec <= 0)
        timeoutSec = CKRVOptionHandler().GetProbeTimeout();
    const auto &fn = d->library.Fn();

    std::unique_ptr<CKRVOciSession> result(new CKRVOciSession);
    result->d = std::make_unique<CKRVOciSession::Private>();
    CKRVOciSession::Private &s = *result->d;
    s.fn = &fn;

    // Each log-on has handles of its own, so threads never share one.
    sword rc = fn.handleAlloc(d->env, &s.error, OCI_HTYPE_ERROR, 0, nullptr);
    if (!Succeeded(rc)) {
        error = ReadError(fn, d->env, OCI_HTYPE_ENV, rc, "OCIHandleAlloc");
        return nullptr;
    }
    auto fail = [&](sword status, const char *call) {
        error = ReadError(fn, s.error, OCI_HTYPE_ERROR, status, call);
        return nullptr;
    };
    for (auto [handle, type] : {std::pair{&s.server, OCI_HTYPE_SERVER}, std::pair{&s.svc, OCI_HTYPE_SVCCTX},
                                std::pair{&s.session, OCI_HTYPE_SESSION}}) {
        rc = fn.handleAlloc(d->env, handle, type, 0, nullptr);
        if (!Succeeded(rc)) {
            error = ReadError(fn, d->env, OCI_HTYPE_ENV, rc, "OCIHandleAlloc");
            return nullptr;
        }
    }
    const QByteArray connectText = BoundedConnect(connect, timeoutSec, d->library.MajorVersion()).toUtf8();
    rc = fn.serverAttach(s.server, s.error, reinterpret_cast<const OraText *>(connectText.constData()),
                         sb4(connectText.size()), OCI_DEFAULT);
    if (!Succeeded(rc))
        return fail(rc, "OCIServerAttach");
    s.attached = true;
    // The service context takes the server once it is attached, the order
    // the client's own users keep.
    rc = fn.attrSet(s.svc, OCI_HTYPE_SVCCTX, s.server, 0, OCI_ATTR_SERVER, s.error);
    if (!Succeeded(rc))
        return fail(rc, "OCIAttrSet");

    // Bound every round trip from here on. Clients that do not know an
    // attribute say ORA-24315; they simply go without that bound.
    ub4 timeoutMs = Milliseconds(timeoutSec);
    const struct {
        void *handle;
        ub4 type;
        ub4 attribute;
    } bounds[] = {{s.server, OCI_HTYPE_SERVER, OCI_ATTR_SEND_TIMEOUT},
                  {s.server, OCI_HTYPE_SERVER, OCI_ATTR_RECEIVE_TIMEOUT},
                  {s.svc, OCI_HTYPE_SVCCTX, OCI_ATTR_CALL_TIMEOUT}};
    for (const auto &bound : bounds) {
        rc = fn.attrSet(bound.handle, bound.type, &timeoutMs, sizeof timeoutMs, bound.attribute, s.error);
        if (!Succeeded(rc)) {
            const CKRVOciError attrError = ReadError(fn, s.error, OCI_HTYPE_ERROR, rc, "OCIAttrSet");
            if (attrError.code != ORA_ILLEGAL_ATTRIBUTE) {
                error = attrError;
                return nullptr;
            }
        }
    }

    // A wallet log-on ("/") sets neither user nor password: the client finds
    // both in its wallet for the connect identifier.
    const bool wallet = userName == QLatin1String(CKRVDvxFile::kWalletUser);
    if (!wallet) {
        // User and password travel as attributes of their own, so any
        // character in them ("/", "@", quotes) reaches the server as it is.
        const QByteArray user = userName.toUtf8();
        QByteArray secret = password.toUtf8();
        rc = fn.attrSet(s.session, OCI_HTYPE_SESSION, const_cast<char *>(user.constData()), ub4(user.size()),
                        OCI_ATTR_USERNAME, s.error);
        if (Succeeded(rc))
            rc = fn.attrSet(s.session, OCI_HTYPE_SESSION, secret.data(), ub4(secret.size()),
                            OCI_ATTR_PASSWORD, s.error);
        secret.fill('\0');
        if (!Succeeded(rc))
            return fail(rc, "OCIAttrSet");
    }

    rc = fn.sessionBegin(s.svc, s.error, s.session, wallet ? OCI_CRED_EXT : OCI_CRED_RDBMS, OCI_DEFAULT);
    if (!Succeeded(rc))
        return fail(rc, "OCISessionBegin");
    s.sessionBegun = true;
    if (rc == OCI_SUCCESS_WITH_INFO) {
        // Only a warning the client names counts; without a record the
        // log-on simply succeeded.
        const CKRVOciError warning = ReadError(fn, s.error, OCI_HTYPE_ERROR, rc, "OCISessionBegin");
        if (warning.code > 0)
            error = warning;
    }
    rc = fn.attrSet(s.svc, OCI_HTYPE_SVCCTX, s.session, 0, OCI_ATTR_SESSION, s.error);
    if (!Succeeded(rc))
        return fail(rc, "OCIAttrSet");
    return result;
}

CKRVOciSession::~CKRVOciSession()
{
    Logoff();
}

void CKRVOciSession::Logoff()
{
    if (!d || !d->fn)
        return;
    const auto &fn = *d->fn;
    // Errors while leaving are of no use to anybody: the handles go anyway.
    if (d->sessionBegun)
        fn.sessionEnd(d->svc, d->error, d->session, OCI_DEFAULT);
    if (d->attached)
        fn.serverDetach(d->server, d->error, OCI_DEFAULT);
    d->sessionBegun = false;
    d->attached = false;
    for (auto [handle, type] :
         {std::pair{&d->session, OCI_HTYPE_SESSION}, std::pair{&d->svc, OCI_HTYPE_SVCCTX},
          std::pair{&d->server, OCI_HTYPE_SERVER}, std::pair{&d->error, OCI_HTYPE_ERROR}}) {
        if (*handle)
            fn.handleFree(*handle, type);
        *handle = nullptr;
    }
}

bool CKRVOciSession::QueryFirstRow(const QString &sql, QString *col1, QString *col2, CKRVOciError *err)
{
    QStringList row;
    if (!QueryRow(sql, 2, &row, err))
        return false;
    if (col1)
        *col1 = row.value(0);
    if (col2)
        *col2 = row.value(1);
    return true;
}

bool CKRVOciSession::QueryRow(const QString &sql, int columns, QStringList *row, CKRVOciError *err)
{
    CKRVOciError scratch;
    CKRVOciError &error = err ? *err : scratch;
    error = CKRVOciError();
    if (!d || !d->sessionBegun || columns < 1 || columns > kMaxColumns) {
        error.code = -1;
        error.text = QStringLiteral("not logged on");
        return false;
    }
    const auto &fn = *d->fn;
    const QByteArray text = sql.toUtf8();
    void *stmt = nullptr;
    sword rc = fn.stmtPrepare2(d->svc, &stmt, d->error, reinterpret_cast<const OraText *>(text.constData()),
                               ub4(text.size()), nullptr, 0, OCI_NTV_SYNTAX, OCI_DEFAULT);
    if (!Succeeded(rc)) {
        error = ReadError(fn, d->error, OCI_HTYPE_ERROR, rc, "OCIStmtPrepare2");
        return false;
    }

    struct Column {
        char buffer[1024] = {};
        sb2 indicator = 0;
        ub2 length = 0;
        void *define = nullptr;
    };
    Column cells[kMaxColumns];
    const char *failedCall = nullptr;
    for (int i = 0; i < columns && !failedCall; ++i) {
        Column &c = cells[i];
        rc = fn.defineByPos(stmt, &c.define, d->error, ub4(i + 1), c.buffer, sb4(sizeof c.buffer), SQLT_STR,
                            &c.indicator, &c.length, nullptr, OCI_DEFAULT);
        if (!Succeeded(rc))
            failedCall = "OCIDefineByPos";
    }
    if (!failedCall) {
        rc = fn.stmtExecute(d->svc, stmt, d->error, 0, 0, nullptr, nullptr, OCI_DEFAULT);
        if (!Succeeded(rc))
            failedCall = "OCIStmtExecute";
    }
    if (!failedCall) {
        rc = fn.stmtFetch2(stmt, d->error, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT);
        if (rc == OCI_NO_DATA) {
            error.code = 1403;
            error.text = QStringLiteral("ORA-01403: no data found");
        } else if (!Succeeded(rc)) {
            failedCall = "OCIStmtFetch2";
        }
    }
    if (failedCall)
        error = ReadError(fn, d->error, OCI_HTYPE_ERROR, rc, failedCall);
    fn.stmtRelease(stmt, d->error, nullptr, 0, OCI_DEFAULT);
    if (error.code != 0)
        return false;
    if (row) {
        row->clear();
        for (int i = 0; i < columns; ++i)
            row->append(cells[i].indicator == -1 ? QString() : QString::fromUtf8(cells[i].buffer));
    }
    return true;
}

bool CKRVOciSession::SetCallTimeout(int ms)
{
    if (!d || !d->sessionBegun || ms <= 0)
        return false;
    ub4 value = ub4(ms);
    return Succeeded(
        d->fn->attrSet(d->svc, OCI_HTYPE_SVCCTX, &value, sizeof value, OCI_ATTR_CALL_TIMEOUT, d->error));
}

QString CKRVOciSession::ServerRelease()
{
    if (!d || !d->sessionBegun)
        return QString();
    const auto &fn = *d->fn;
    OraText banner[512] = {};
    if (fn.serverRelease2) {
        ub4 release = 0;
        if (Succeeded(fn.serverRelease2(d->svc, d->error, banner, sizeof banner - 1, ub1(OCI_HTYPE_SVCCTX),
                                        &release, OCI_DEFAULT)) &&
            release != 0) {
            // The major release in the top byte; the next field is four bits
            // wide before 18 and eight bits from 18 on.
            const ub4 major = release >> 24;
            const ub4 next = major >= 18 ? (release >> 16) & 0xFF : (release >> 20) & 0x0F;
            return QStringLiteral("%1.%2").arg(major).arg(next);
        }
    }
    if (!fn.serverVersion ||
        !Succeeded(fn.serverVersion(d->svc, d->error, banner, sizeof banner - 1, ub1(OCI_HTYPE_SVCCTX))))
        return QString();
    // "Oracle Database 11g ... Release 11.2.0.4.0 - 64bit Production"
    static const QRegularExpression number(QStringLiteral("(\\d+)\\.(\\d+)(?:\\.\\d+)*"));
    const QRegularExpressionMatch match =
        number.match(QString::fromUtf8(reinterpret_cast<const char *>(banner)));
    return match.hasMatch() ? match.captured(1) + QLatin1Char('.') + match.captured(2) : QString();
}
