// A stand-in for the Oracle client library, for tests, benchmarks and
// demonstrations on machines without Oracle software. It exports the entry
// points dorvex's client layer resolves, with the client's calling
// conventions: opaque handles, sword return codes, errors read back from the
// error handle with OCIErrorGet. The databases it knows are scripted by a
// scenario file (README.md).

#include "OciSimCounters.h"
#include "OciSimScenario.h"
#include "core/oci/CKRVOciApi.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>
#include <vector>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#if defined(_WIN32)
// On Windows each entry point is exported from the DLL under its unmangled C name, the names the
// client layer resolves.
#define OCISIM_EXPORT extern "C" __declspec(dllexport)
#else
// Elsewhere default visibility keeps the entry points exported even when the library is built with
// hidden visibility.
#define OCISIM_EXPORT extern "C" __attribute__((visibility("default")))
#endif

using namespace CKRVOci;

namespace {

using Clock = std::chrono::steady_clock;

// No stall lasts longer than this, so a test that forgets a timeout ends.
constexpr long kLongestStallMs = 600000;

// Common base of every simulated handle: the type tag lets Get refuse a pointer passed with the
// wrong handle type, and the virtual destructor lets OCIHandleFree and OCIStmtRelease delete
// through a Handle pointer and still run Stmt's destructor.
struct Handle {
    explicit Handle(ub4 t) : type(t) {}
    virtual ~Handle() = default;
    ub4 type;
    // The counter block captured by Register, so HandleRemoved later decrements the same block the
    // handle was added to.
    OciSimCounters::Client counters; // where it was counted
};

struct Env : Handle {
    explicit Env(ub4 m) : Handle(OCI_HTYPE_ENV), mode(m) {}
    ub4 mode;
    // Filled only when the scenario's envError makes creation fail; OCIErrorGet reads it when
    // asked with OCI_HTYPE_ENV.
    sb4 code = 0; // why creating it failed
    std::string text;
};

struct Error : Handle {
    Error() : Handle(OCI_HTYPE_ERROR) {}
    // 0 means no error, and OCIErrorGet then answers OCI_NO_DATA; Fail overwrites code and text,
    // so only the latest error is kept.
    sb4 code = 0;
    std::string text;
};

struct Server : Handle {
    Server() : Handle(OCI_HTYPE_SERVER) {}
    // Held so that db stays valid while attached, even if Current() re-reads a changed file and
    // drops the old scenario.
    std::shared_ptr<const OciSimScenario> scenario;
    // Set only after an attach succeeds; OCISessionBegin and OCIStmtExecute fail with 3114 while
    // it is null.
    const OciSimDatabase *db = nullptr;
    OciSimCounters::Connection connection;
    // True from the start of an attach attempt; Disconnect clears it on a failed attach, on detach
    // and on free.
    bool attached = false;
    // Only receiveTimeoutMs shortens a log-on, to error 12609.
    ub4 receiveTimeoutMs = 0;
    ub4 sendTimeoutMs = 0;
};

struct Session : Handle {
    Session() : Handle(OCI_HTYPE_SESSION) {}
    std::string user;
    std::string password;
    // Tells an unset password from an empty one: OCI_CRED_EXT needs it unset, OCI_CRED_RDBMS needs
    // it set and non-empty.
    bool passwordSet = false;
    // Set by a successful OCISessionBegin and cleared by OCISessionEnd; OCIStmtExecute requires
    // it.
    bool begun = false;
};

struct Svc : Handle {
    Svc() : Handle(OCI_HTYPE_SVCCTX) {}
    // Set through OCIAttrSet and not owned; the handles they point to may be freed meanwhile, so
    // callers re-check them with Get.
    Server *server = nullptr;
    Session *session = nullptr;
    // 0 means no call timeout; otherwise a log-on or a slow facts query longer than it fails with
    // 3156.
    ub4 callTimeoutMs = 0;
};

struct Define : Handle {
    Define() : Handle(OCI_HTYPE_DEFINE) {}
    ub4 position = 0;
    void *buffer = nullptr;
    // Capacity in bytes, including the terminator for SQLT_STR.
    sb4 size = 0;
    ub2 dataType = 0;
    sb2 *indicator = nullptr;
    ub2 *returnedLength = nullptr;
    ub2 *returnCode = nullptr;
};

struct Stmt : Handle {
    Stmt() : Handle(OCI_HTYPE_STMT) {}
    ~Stmt() override;
    Svc *svc = nullptr;
    std::string sql;
    // Owned by the statement: its destructor unregisters and deletes each one.
    std::vector<Define *> defines;
    // Filled by OCIStmtExecute, one string per column; a fetch copies row[position - 1] into each
    // definition.
    std::vector<std::string> row; // what the fetch returns, by position
    bool executed = false;
    // Only one row is ever returned: once set, further fetches answer OCI_NO_DATA until the next
    // execute clears it.
    bool fetched = false;
};

// The handles of this process, behind one lock; what tests count is in
// OciSimCounters, perhaps shared with other processes.
struct State {
    std::mutex mutex;
    // Every handle handed out and not yet freed; Get looks a pointer up here before reading it, so
    // a freed or foreign pointer is refused instead of dereferenced.
    std::unordered_set<Handle *> live;
};

State &S()
{
    // A function-local static, built on first use and shared by every thread of the process.
    static State state;
    return state;
}

Stmt::~Stmt()
{
    // Definitions are erased from live under the lock and deleted with the statement, so none
    // stays registered after it.
    std::lock_guard<std::mutex> lock(S().mutex);
    for (Define *define : defines) {
        S().live.erase(define);
        OciSimCounters::HandleRemoved(define->counters);
        delete define;
    }
}

template <typename T> T *Register(T *handle)
{
    // Use() records this process as a user of the client and returns where its counts go.
    handle->counters = OciSimCounters::Use();
    // Environments are counted apart, through EnvCreated, so live-handle counts exclude them;
    // Unregister applies the same test.
    if (handle->type != OCI_HTYPE_ENV)
        OciSimCounters::HandleAdded(handle->counters);
    std::lock_guard<std::mutex> lock(S().mutex);
    S().live.insert(handle);
    return handle;
}

void Unregister(Handle *handle)
{
    {
        // Scoped so that the counter update below runs outside the lock.
        std::lock_guard<std::mutex> lock(S().mutex);
        S().live.erase(handle);
    }
    if (handle->type != OCI_HTYPE_ENV)
        OciSimCounters::HandleRemoved(handle->counters);
}

// The handle behind a pointer, if it is a live handle of the given type.
template <typename T> T *Get(const void *pointer, ub4 type)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    auto *handle = static_cast<Handle *>(const_cast<void *>(pointer));
    // The order matters: null is refused first and membership is checked before handle->type is
    // read, so a pointer not in live is never dereferenced.
    if (!pointer || !S().live.count(handle) || handle->type != type)
        return nullptr;
    return static_cast<T *>(handle);
}

sword Fail(Error *error, int code, const std::string &text = {})
{
    error->code = code;
    // A given text gets the line feed that OciSimErrorText's texts end with, so both read alike
    // through OCIErrorGet; every failure returns OCI_ERROR.
    error->text = text.empty() ? OciSimErrorText(code) : text + "\n";
    return OCI_ERROR;
}

long Remaining(Clock::time_point deadline)
{
    // Negative once the deadline has passed.
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
}

void StallFor(long ms)
{
    // Zero or negative values do not sleep at all; longer waits are cut to kLongestStallMs.
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, kLongestStallMs)));
}

// Splits the bounds a connect string carries off it: an Easy Connect Plus
// "?connect_timeout=N" (clients from 19 on understand it; older ones take it
// for part of the name) and a descriptor's "(CONNECT_TIMEOUT=N)".
std::string StripConnectTimeout(std::string connect, int clientMajor, long *timeoutMs)
{
    *timeoutMs = -1;
    std::string lower = connect;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    const auto q = lower.find('?');
    // Easy Connect with a query part: "DB1?connect_timeout=5" with client major 19 gives a 5000 ms
    // bound and identifier "DB1", case kept; with major 18 this branch is skipped and, not being a
    // descriptor, the whole string is the identifier. Any '(' marks a descriptor, whose '?' is not
    // taken for a query.
    if (q != std::string::npos && clientMajor >= 19 && lower.find('(') == std::string::npos) {
        const auto p = lower.find("connect_timeout=", q);
        // 16 is the length of "connect_timeout=", so atol reads the digits after it; seconds
        // become milliseconds.
        if (p != std::string::npos)
            *timeoutMs = std::atol(lower.c_str() + p + 16) * 1000;
        return connect.substr(0, q);
    }
    // Descriptors are matched lower-cased and without whitespace, so the identifier returned from
    // here differs from the text passed in.
    std::string compact;
    for (char c : lower)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            compact += c;
    const auto d = compact.find("(connect_timeout=");
    // 13 is the length of "(description="; only a string starting with it counts as a descriptor.
    // 17 below is the length of "(connect_timeout=".
    if (compact.compare(0, 13, "(description=") == 0 && d != std::string::npos) {
        *timeoutMs = std::atol(compact.c_str() + d + 17) * 1000;
        // "(description=(connect_timeout=3)(address=x))" gives 3000 ms: d points at
        // "(connect_timeout=", end at its ')', and the result is "(description=(address=x))".
        const auto end = compact.find(')', d);
        // Identify the descriptor by its text without the bound.
        return compact.substr(0, d) + compact.substr(end + 1);
    }
    // Without a recognised bound the string comes back unchanged, case and whitespace included,
    // and the bound stays -1.
    return connect;
}

void Disconnect(Server *server)
{
    server->attached = false;
    // Called on a failed attach as well as on detach and free, so the connection leaves the
    // in-progress and open counts.
    OciSimCounters::Close(server->connection);
}

// The log-on kills its own process, as a crashing client would: no stack
// unwinding, no buffers flushed, no detach.
[[noreturn]] void Die(const OciSimDatabase &db)
{
    // _exit ends the process at once with the scenario's code, skipping atexit handlers and stdio
    // flushing.
    if (db.death == OciSimDatabase::Death::Exit)
        ::_exit(db.exitCode);
    // A deliberate crash leaves no core file behind.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
#if defined(__linux__)
    ::prctl(PR_SET_DUMPABLE, 0);
#endif
    // abort raises SIGABRT; core dumps were already disabled above.
    if (db.death == OciSimDatabase::Death::Abort)
        std::abort();
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGSEGV);
    // A signal blocked in this thread would stay pending; unblocking lets raise deliver it.
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    // The default action, whatever handler the process installed: a
    // sanitizer's handler would otherwise turn the crash into an exit.
    std::signal(SIGSEGV, SIG_DFL);
    std::raise(SIGSEGV);
    // Should the first raise return, the default action is set and raised again; should that
    // return too, _exit reports 128 + SIGSEGV, the status shells give a death by that signal.
    std::signal(SIGSEGV, SIG_DFL);
    std::raise(SIGSEGV);
    ::_exit(128 + SIGSEGV);
}

sword SetUb4(void *value, ub4 *target)
{
    if (!value)
        return OCI_INVALID_HANDLE;
    // Copies exactly sizeof(ub4) bytes, whatever size the caller passed.
    std::memcpy(target, value, sizeof(ub4));
    return OCI_SUCCESS;
}

void WriteColumn(Define *define, const std::string &value)
{
    // Nothing is written without a buffer or room, not even the indicator.
    if (!define->buffer || define->size <= 0)
        return;
    const bool terminated = define->dataType == SQLT_STR;
    // SQLT_STR reserves a byte for the NUL, SQLT_CHR uses the whole buffer. Example: size 10,
    // SQLT_STR, a 12-character value: room 9, nine bytes and a NUL written, indicator 12, returned
    // length 9, return code 1406.
    const size_t room = size_t(define->size) - (terminated ? 1 : 0);
    const size_t n = std::min(room, value.size());
    std::memcpy(define->buffer, value.data(), n);
    if (terminated)
        static_cast<char *>(define->buffer)[n] = '\0';
    if (define->indicator)
        *define->indicator = n < value.size() ? sb2(std::min<size_t>(value.size(), 32767)) : 0;
    if (define->returnedLength)
        *define->returnedLength = ub2(n);
    if (define->returnCode)
        *define->returnCode = n < value.size() ? 1406 : 0;
}

// The row of a query of SYS_CONTEXT('USERENV', ...) columns, in their
// order; a parameter the server lacks fails it with ORA-02003.
sword UserenvRow(const OciSimDatabase &db, const std::string &lowerSql, Error *error,
                 std::vector<std::string> *row)
{
    // The parameters this simulator answers, each pointing at the scenario field returned for it.
    const std::pair<const char *, const std::string *> known[] = {{"instance_name", &db.instance},
                                                                  {"server_host", &db.serverHost},
                                                                  {"db_name", &db.dbName},
                                                                  {"con_name", &db.container},
                                                                  {"database_role", &db.role}};
    std::string missing = db.userenvMissing;
    std::transform(missing.begin(), missing.end(), missing.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    row->clear();
    const std::string marker = "'userenv',";
    // Each occurrence of "'userenv'," starts one column, in order of appearance:
    // "sys_context('userenv','db_name'), sys_context('userenv', 'con_name')" yields {dbName,
    // container}. SQL without the marker yields an empty row and succeeds.
    for (size_t at = lowerSql.find(marker); at != std::string::npos; at = lowerSql.find(marker, at + 1)) {
        const size_t open = lowerSql.find('\'', at + marker.size());
        // The parameter is the next single-quoted text after the marker, so whitespace between the
        // comma and it is allowed.
        const size_t close = open == std::string::npos ? open : lowerSql.find('\'', open + 1);
        // An unterminated name fails the whole query.
        if (close == std::string::npos)
            return Fail(error, 2003);
        const std::string name = lowerSql.substr(open + 1, close - open - 1);
        // A substring search of the comma-separated list, both sides lower-cased.
        if (missing.find(name) != std::string::npos)
            return Fail(error, 2003);
        const auto it = std::find_if(std::begin(known), std::end(known),
                                     [&name](const auto &entry) { return name == entry.first; });
        // A name outside the known list fails like a missing one.
        if (it == std::end(known))
            return Fail(error, 2003);
        row->push_back(*it->second);
    }
    return OCI_SUCCESS;
}

// The server a service context is attached to, with a database; null when
// there is none.
const OciSimDatabase *AttachedDatabase(void *svcHandle)
{
    auto *svc = Get<Svc>(svcHandle, OCI_HTYPE_SVCCTX);
    // svc->server may have been freed since it was set, so it is looked up again before attached
    // is read.
    if (!svc || !svc->server || !Get<Server>(svc->server, OCI_HTYPE_SERVER) || !svc->server->attached)
        return nullptr;
    return svc->server->db;
}

} // namespace

#if defined(OCISIM_WITH_COMPANION)
// Declared here so OCIClientVersion can call it, which makes this library depend on the companion
// at load time.
extern "C" int dorvex_ocisim_companion_ready();
#endif

OCISIM_EXPORT void OCIClientVersion(int *major, int *minor, int *update, int *patch, int *portUpdate)
{
#if defined(OCISIM_WITH_COMPANION)
    // A real use, so the linker keeps the dependency on the companion.
    if (!dorvex_ocisim_companion_ready())
        return;
#endif
    // Counts the process even though no handle exists yet.
    OciSimCounters::Use(); // counts this process as a user of the client
    const auto scenario = OciSimScenario::Current();
    // Null outputs are skipped; the others get the scenario's five fields in order, 19.3.0.0.0 by
    // default.
    int *out[5] = {major, minor, update, patch, portUpdate};
    for (int i = 0; i < 5; ++i)
        if (out[i])
            *out[i] = scenario->version[i];
}

OCISIM_EXPORT sword OCIEnvNlsCreate(void **env, ub4 mode, void *, MallocCb, ReallocCb, FreeCb, size_t,
                                    void **, ub2, ub2)
{
    if (!env)
        return OCI_INVALID_HANDLE;
    // Registered before the failure check, so the caller can read the error from it and must still
    // free it.
    auto *created = Register(new Env(mode));
    *env = created;
    // A broken installation still hands out the handle to read the error from.
    if (const int failure = OciSimScenario::Current()->envError) {
        created->code = failure;
        created->text = OciSimErrorText(failure);
        return OCI_ERROR;
    }
    // Only successful creations are counted, with their mode.
    OciSimCounters::EnvCreated(created->counters, mode);
    return OCI_SUCCESS;
}

OCISIM_EXPORT sword OCIHandleAlloc(const void *parent, void **handle, ub4 type, size_t, void **)
{
    // Every allocation needs a live environment as parent; the parent is not recorded.
    if (!handle || !Get<Env>(parent, OCI_HTYPE_ENV))
        return OCI_INVALID_HANDLE;
    Handle *created = nullptr;
    // Only these four types come from here; statements come from OCIStmtPrepare2 and definitions
    // from OCIDefineByPos, so any other type is refused.
    switch (type) {
    case OCI_HTYPE_ERROR:
        created = new Error;
        break;
    case OCI_HTYPE_SERVER:
        created = new Server;
        break;
    case OCI_HTYPE_SVCCTX:
        created = new Svc;
        break;
    case OCI_HTYPE_SESSION:
        created = new Session;
        break;
    default:
        return OCI_INVALID_HANDLE;
    }
    *handle = Register(created);
    return OCI_SUCCESS;
}

OCISIM_EXPORT sword OCIHandleFree(void *handle, ub4 type)
{
    Handle *h = Get<Handle>(handle, type);
    if (!h)
        return OCI_INVALID_HANDLE;
    // Freeing a server also closes its connection in the counters, attached or not.
    if (type == OCI_HTYPE_SERVER)
        Disconnect(static_cast<Server *>(h));
    Unregister(h);
    // Only this handle is deleted; other handles keep raw pointers to it, which Get refuses from
    // now on.
    delete h;
    return OCI_SUCCESS;
}

OCISIM_EXPORT sword OCIErrorGet(void *handle, ub4 record, OraText *, sb4 *code, OraText *buffer,
                                ub4 bufferSize, ub4 type)
{
    // Only these two handle types carry errors.
    if (type != OCI_HTYPE_ERROR && type != OCI_HTYPE_ENV)
        return OCI_INVALID_HANDLE;
    Handle *h = Get<Handle>(handle, type);
    if (!h)
        return OCI_INVALID_HANDLE;
    const sb4 errorCode =
        type == OCI_HTYPE_ERROR ? static_cast<Error *>(h)->code : static_cast<Env *>(h)->code;
    const std::string &text =
        type == OCI_HTYPE_ERROR ? static_cast<Error *>(h)->text : static_cast<Env *>(h)->text;
    // One record per handle: any record other than 1, or a handle without an error, answers
    // OCI_NO_DATA.
    if (record != 1 || errorCode == 0)
        return OCI_NO_DATA;
    if (code)
        *code = errorCode;
    if (buffer && bufferSize > 0) {
        // Leaves room for the NUL: bufferSize 8 copies at most 7 bytes.
        const size_t n = std::min<size_t>(bufferSize - 1, text.size());
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    return OCI_SUCCESS;
}

OCISIM_EXPORT sword OCIAttrSet(void *handle, ub4 type, void *value, ub4 size, ub4 attribute,
                               void *errorHandle)
{
    auto *error = Get<Error>(errorHandle, OCI_HTYPE_ERROR);
    Handle *h = Get<Handle>(handle, type);
    if (!error || !h)
        return OCI_INVALID_HANDLE;
    // Version rules follow the scenario's client major: the call timeout needs 18 or later, send
    // and receive timeouts 11 or later, otherwise 24315.
    const int major = OciSimScenario::Current()->version[0];
    if (type == OCI_HTYPE_SVCCTX) {
        auto *svc = static_cast<Svc *>(h);
        switch (attribute) {
        case OCI_ATTR_SERVER:
            // An invalid value clears the link as well as being refused.
            svc->server = Get<Server>(value, OCI_HTYPE_SERVER);
            return svc->server ? OCI_SUCCESS : OCI_INVALID_HANDLE;
        case OCI_ATTR_SESSION:
            svc->session = Get<Session>(value, OCI_HTYPE_SESSION);
            return svc->session ? OCI_SUCCESS : OCI_INVALID_HANDLE;
        case OCI_ATTR_CALL_TIMEOUT:
            if (major < 18)
                return Fail(error, 24315);
            if (SetUb4(value, &svc->callTimeoutMs) != OCI_SUCCESS)
                return OCI_INVALID_HANDLE;
            // Recorded in the process's counters so tests can read the last call timeout set.
            svc->counters.block->lastCallTimeoutMs = svc->callTimeoutMs;
            return OCI_SUCCESS;
        }
    } else if (type == OCI_HTYPE_SERVER) {
        auto *server = static_cast<Server *>(h);
        if (attribute == OCI_ATTR_RECEIVE_TIMEOUT || attribute == OCI_ATTR_SEND_TIMEOUT) {
            if (major < 11)
                return Fail(error, 24315);
            return SetUb4(value, attribute == OCI_ATTR_RECEIVE_TIMEOUT ? &server->receiveTimeoutMs
                                                                       : &server->sendTimeoutMs);
        }
    } else if (type == OCI_HTYPE_SESSION) {
        auto *session = static_cast<Session *>(h);
        // Taken as exactly size bytes, not NUL-terminated; a null value gives an empty string.
        const std::string text = value ? std::string(static_cast<const char *>(value), size) : std::string();
        if (attribute == OCI_ATTR_USERNAME) {
            session->user = text;
            return OCI_SUCCESS;
        }
        if (attribute == OCI_ATTR_PASSWORD) {
            session->password = text;
            session->passwordSet = true;
            return OCI_SUCCESS;
        }
    }
    // Any attribute or handle type not handled above ends here.
    return Fail(error, 24315);
}

OCISIM_EXPORT sword OCIServerAttach(void *serverHandle, void *errorHandle, const OraText *connect, sb4 length,
                                    ub4)
{
    auto *server = Get<Server>(serverHandle, OCI_HTYPE_SERVER);
    auto *error = Get<Error>(errorHandle, OCI_HTYPE_ERROR);
    if (!server || !error || (!connect && length > 0) || length < 0)
        return OCI_INVALID_HANDLE;
    // A second attach without a detach fails before anything is counted.
    if (server->attached)
        return Fail(error, 24309, "ORA-24309: already connected to a server");
    // Exactly length bytes, so a null connect with length 0 gives an empty string.
    const std::string text(reinterpret_cast<const char *>(connect), size_t(length));
    // The scenario is taken once per attach; later changes to the file do not affect this server.
    server->scenario = OciSimScenario::Current();
    long connectTimeoutMs = -1;
    const std::string identifier = StripConnectTimeout(text, server->scenario->version[0], &connectTimeoutMs);
    // Counted before the lookup, so unknown identifiers count as log-on attempts too.
    OciSimCounters::BeginLogon(server->connection, server->counters, text, identifier);
    // Set before any failure path so that Disconnect below has a connection to close.
    server->attached = true;
    const OciSimDatabase *db = server->scenario->Find(identifier);
    sword rc = OCI_SUCCESS;
    if (!db) {
        // Find returned no database for the identifier.
        rc = Fail(error, 12154);
    } else if (db->DiesAt(OciSimDatabase::Phase::Attach, server->connection.ordinal)) {
        // Dies once the connect is done, unless its bound ends it first.
        const long wantMs = db->hang && db->hangAt == OciSimDatabase::Phase::Attach
                                ? (db->hangMs < 0 ? kLongestStallMs : db->hangMs)
                                : db->delayMs;
        // Death is avoided only when the connect bound is shorter than the wait: hang at attach
        // with hangMs -1 and connect_timeout=2 stalls 2000 ms and fails with 12170; without a
        // bound it stalls 600000 ms and then dies.
        const bool bounded = connectTimeoutMs >= 0 && connectTimeoutMs < wantMs;
        StallFor(bounded ? connectTimeoutMs : wantMs);
        if (!bounded)
            Die(*db);
        rc = Fail(error, 12170);
    } else if (db->hang && db->hangAt == OciSimDatabase::Phase::Attach) {
        // With hangMs -1 any bound is the shorter one.
        const bool bounded = connectTimeoutMs >= 0 && (db->hangMs < 0 || connectTimeoutMs < db->hangMs);
        StallFor(bounded ? connectTimeoutMs : db->hangMs < 0 ? kLongestStallMs : db->hangMs);
        // A bounded hang reports 12170 with its usual text; a hang that runs its course reports
        // the scenario's error and text, or 12170 if it has none.
        rc = Fail(error, !bounded && db->error ? db->error : 12170, bounded ? std::string() : db->errorText);
    } else if (db->error && db->errorAt == OciSimDatabase::Phase::Attach) {
        rc = Fail(error, db->error, db->errorText);
    }
    if (rc != OCI_SUCCESS) {
        // A failed attach leaves the server detached and its connection closed.
        Disconnect(server);
        return rc;
    }
    // The database is stored only on success.
    server->db = db;
    return OCI_SUCCESS;
}

OCISIM_EXPORT sword OCIServerDetach(void *serverHandle, void *errorHandle, ub4)
{
    auto *server = Get<Server>(serverHandle, OCI_HTYPE_SERVER);
    auto *error = Get<Error>(errorHandle, OCI_HTYPE_ERROR);
    if (!server || !error)
        return OCI_INVALID_HANDLE;
    // Detaching twice fails.
    if (!server->attached)
        return Fail(error, 24324, "ORA-24324: service handle not initialized");
    Disconnect(server);
    return OCI_SUCCESS;
}

OCISIM_EXPORT sword OCISessionBegin(void *svcHandle, void *errorHandle, void *sessionHandle, ub4 credentials,
                                    ub4)
{
    auto *svc = Get<Svc>(svcHandle, OCI_HTYPE_SVCCTX);
    auto *error = Get<Error>(errorHandle, OCI_HTYPE_ERROR);
    auto *session = Get<Session>(sessionHandle, OCI_HTYPE_SESSION);
    if (!svc || !error || !session)
        return OCI_INVALID_HANDLE;
    // A freed server is treated like none.
    Server *server = svc->server && Get<Server>(svc->server, OCI_HTYPE_SERVER) ? svc->server : nullptr;
    if (!server || !server->attached || !server->db)
        return Fail(error, 3114);
    const OciSimDatabase &db = *server->db;

    // One round trip that takes its time; the client's timeouts cut it short.
    const bool stalls = db.hang && db.hangAt == OciSimDatabase::Phase::Session;
    // hangMs -1 waits kLongestStallMs.
    long wantMs = stalls ? (db.hangMs < 0 ? kLongestStallMs : db.hangMs) : db.delayMs;
    int timeoutError = 0;
    // The shortest timeout wins; receive is tested second and replaces the call timeout only when
    // strictly less. Example: delay 500, call 200, receive 100 waits 100 ms and fails 12609; call
    // and receive both 100 keep 3156.
    if (svc->callTimeoutMs > 0 && long(svc->callTimeoutMs) < wantMs) {
        wantMs = svc->callTimeoutMs;
        timeoutError = 3156;
    }
    if (server->receiveTimeoutMs > 0 && long(server->receiveTimeoutMs) < wantMs) {
        wantMs = server->receiveTimeoutMs;
        timeoutError = 12609;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(wantMs);
    // Sleeps in rounds until the deadline has passed, since StallFor caps each sleep.
    while (Remaining(deadline) > 0)
        StallFor(Remaining(deadline));

    sword rc = OCI_SUCCESS;
    auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        return s;
    };
    // Outcomes in priority order: timeout, death, hang, scripted error, then credentials; a
    // timeout comes first, so a bound shorter than the wait keeps the process alive.
    if (timeoutError)
        rc = Fail(error, timeoutError);
    else if (db.DiesAt(OciSimDatabase::Phase::Session, server->connection.ordinal))
        Die(db);
    else if (stalls)
        rc = Fail(error, db.error ? db.error : 3113, db.errorText);
    else if (db.error && db.errorAt == OciSimDatabase::Phase::Session)
        rc = Fail(error, db.error, db.errorText);
    else if (credentials == OCI_CRED_EXT)
        rc = db.wallet && !session->passwordSet ? OCI_SUCCESS : Fail(error, 1017);
    else if (credentials != OCI_CRED_RDBMS)
        rc = Fail(error, 1017);
    else if (!session->passwordSet || session->password.empty())
        rc = Fail(error, 1005);
    else if ((!db.user.empty() && lower(db.user) != lower(session->user)) ||
             (db.checkPassword && db.password != session->password))
        rc = Fail(error, 1017);
    // A warning is written to the error handle, but the call returns OCI_SUCCESS_WITH_INFO; only
    // an otherwise successful log-on gets it.
    if (rc == OCI_SUCCESS && db.warning) {
        Fail(error, db.warning);
        rc = OCI_SUCCESS_WITH_INFO;
    }
    // Also cleared on failure.
    session->begun = rc == OCI_SUCCESS || rc == OCI_SUCCESS_WITH_INFO;
    // Ends the log-on in the counters on every outcome that reaches here; the connection stays
    // open until detach.
    OciSimCounters::EndLogon(server->connection);
    return rc;
}

OCISIM_EXPORT sword OCISessionEnd(void *svcHandle, void *errorHandle, void *sessionHandle, ub4)
{
    auto *svc = Get<Svc>(svcHandle, OCI_HTYPE_SVCCTX);
    auto *error = Get<Error>(errorHandle, OCI_HTYPE_ERROR);
    // A null session handle means the session set on the service context.
    auto *session = sessionHandle ? Get<Session>(sessionHandle, OCI_HTYPE_SESSION)
                    : svc         ? svc->session
                                  : nullptr;
    if (!svc || !error || !session)
        return OCI_INVALID_HANDLE;
    // Ending a session not begun, or ending it twice, fails with 3114.
    if (!session->begun)
        return Fail(error, 3114);
    session->begun = false;
    return OCI_SUCCESS;
}

OCISIM_EXPORT sword OCIStmtPrepare2(void *svcHandle, void **stmtHandle, void *errorHandle, const OraText *sql,
                                    ub4 length, const OraText *key, ub4 keyLength, ub4, ub4)
{
    auto *svc = Get<Svc>(svcHandle, OCI_HTYPE_SVCCTX);
    auto *error = Get<Error>(errorHandle, OCI_HTYPE_ERROR);
    if (!svc || !error || !stmtHandle || (!sql && length > 0))
        return OCI_INVALID_HANDLE;
    // There is no statement cache, so any key fails.
    if (key || keyLength)
        return Fail(error, 24431, "ORA-24431: Statement does not exist in the cache");
    // Freed only by OCIStmtRelease, together with its definitions.
    auto *stmt = new Stmt;
    stmt->svc = svc;
    stmt->sql.assign(reinterpret_cast<const char *>(sql), length);
    *stmtHandle = Register(stmt);
    return OCI_SUCCESS;
}

OCISIM_EXPORT sword OCIDefineByPos(void *stmtHandle, void **defineHandle, void *errorHandle, ub4 position,
                                   void *buffer, sb4 size, ub2 dataType, void *indicator, ub2 *returnedLength,
                                   ub2 *returnCode, ub4)
{
    auto *stmt = Get<Stmt>(stmtHandle, OCI_HTYPE_STMT);
    auto *error = Get<Error>(errorHandle, OCI_HTYPE_ERROR);
    if (!stmt || !error || !defineHandle)
        return OCI_INVALID_HANDLE;
    // Positions start at 1, and only the two character types are accepted.
    if (position == 0 || size < 0 || (dataType != SQLT_STR && dataType != SQLT_CHR))
        return Fail(error, 1007);
    auto *define = new Define;
    define->position = position;
    define->buffer = buffer;
    define->size = size;
    define->dataType = dataType;
    define->indicator = static_cast<sb2 *>(indicator);
    define->returnedLength = returnedLength;
    define->returnCode = returnCode;
    // Registered and counted as a handle of its own, but owned by the statement whose destructor
    // frees it.
    Register(define);
    stmt->defines.push_back(define);
    *defineHandle = define;
    return OCI_SUCCESS;
}

OCISIM_EXPORT sword OCIStmtExecute(void *svcHandle, void *stmtHandle, void *errorHandle, ub4, ub4,
                                   const void *, void *, ub4)
{
    auto *svc = Get<Svc>(svcHandle, OCI_HTYPE_SVCCTX);
    auto *stmt = Get<Stmt>(stmtHandle, OCI_HTYPE_STMT);
    auto *error = Get<Error>(errorHandle, OCI_HTYPE_ERROR);
    if (!svc || !stmt || !error)
        return OCI_INVALID_HANDLE;
    // Requires a begun session and an attached database on this service context.
    if (!svc->session || !svc->session->begun || !svc->server || !svc->server->db)
        return Fail(error, 3114);
    const OciSimDatabase &db = *svc->server->db;
    std::string lower = stmt->sql;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    // Facts queries are those mentioning sys_context or v$database; only they take factsDelayMs.
    const bool facts =
        lower.find("sys_context") != std::string::npos || lower.find("v$database") != std::string::npos;
    if (facts && db.factsDelayMs > 0) {
        // One round trip, cut by the call timeout like the log-on's.
        if (svc->callTimeoutMs > 0 && long(svc->callTimeoutMs) < db.factsDelayMs) {
            // Stalls for the call timeout, then fails without running the query.
            StallFor(long(svc->callTimeoutMs));
            return Fail(error, 3156);
        }
        StallFor(db.factsDelayMs);
    }
    // Tested in this order, so SQL mentioning both sys_context and v$database is answered as a
    // USERENV query; anything unrecognised fails with 942.
    if (lower.find("sys_context") != std::string::npos) {
        if (db.userenvError)
            return Fail(error, db.userenvError);
        const sword rc = UserenvRow(db, lower, error, &stmt->row);
        if (rc != OCI_SUCCESS)
            return rc;
    } else if (lower.find("v$database") != std::string::npos) {
        if (db.openModeError)
            return Fail(error, db.openModeError);
        stmt->row = {db.openMode};
    } else if (lower.find("v_$process") != std::string::npos) {
        if (db.queryError)
            return Fail(error, db.queryError, db.queryText);
        // Two columns, in this order: terminal, program.
        stmt->row = {db.terminal, db.program};
    } else {
        return Fail(error, 942);
    }
    // A definition past the row's last column fails with 1007, which keeps the fetch's row.at in
    // range.
    for (const Define *define : stmt->defines)
        if (define->position > stmt->row.size())
            return Fail(error, 1007);
    stmt->executed = true;
    // Reset so each execute allows one fetch.
    stmt->fetched = false;
    return OCI_SUCCESS;
}

OCISIM_EXPORT sword OCIStmtFetch2(void *stmtHandle, void *errorHandle, ub4 rows, ub2 orientation, sb4, ub4)
{
    auto *stmt = Get<Stmt>(stmtHandle, OCI_HTYPE_STMT);
    auto *error = Get<Error>(errorHandle, OCI_HTYPE_ERROR);
    if (!stmt || !error)
        return OCI_INVALID_HANDLE;
    if (!stmt->executed)
        return Fail(error, 24374, "ORA-24374: define not done before fetch or execute and fetch");
    // Any orientation but next, zero rows, or a second fetch answers OCI_NO_DATA without touching
    // buffers.
    if (orientation != OCI_FETCH_NEXT || rows == 0 || stmt->fetched)
        return OCI_NO_DATA;
    for (Define *define : stmt->defines)
        WriteColumn(define, stmt->row.at(define->position - 1));
    stmt->fetched = true;
    return OCI_SUCCESS;
}

OCISIM_EXPORT sword OCIStmtRelease(void *stmtHandle, void *errorHandle, const OraText *, ub4, ub4)
{
    auto *stmt = Get<Stmt>(stmtHandle, OCI_HTYPE_STMT);
    if (!stmt || !Get<Error>(errorHandle, OCI_HTYPE_ERROR))
        return OCI_INVALID_HANDLE;
    // Its destructor also frees the statement's definitions.
    Unregister(stmt);
    delete stmt;
    return OCI_SUCCESS;
}

// The release of the server: its major in the top byte, the next field in
// four bits below it before 18 and in eight from 18 on.
OCISIM_EXPORT sword OCIServerRelease2(void *handle, void *errorHandle, OraText *buffer, ub4 bufferSize,
                                      ub1 type, ub4 *release, ub4)
{
    auto *error = Get<Error>(errorHandle, OCI_HTYPE_ERROR);
    // Only a service context can name the server here.
    const OciSimDatabase *db = type == OCI_HTYPE_SVCCTX ? AttachedDatabase(handle) : nullptr;
    if (!error || !db || !release)
        return OCI_INVALID_HANDLE;
    const ub4 major = ub4(db->release[0]);
    const ub4 next = ub4(db->release[1]);
    *release = major >= 18 ? (major << 24) | ((next & 0xFF) << 16) : (major << 24) | ((next & 0x0F) << 20);
    if (buffer && bufferSize > 0)
        buffer[0] = '\0';
    return OCI_SUCCESS;
}

OCISIM_EXPORT sword OCIServerVersion(void *handle, void *errorHandle, OraText *buffer, ub4 bufferSize,
                                     ub1 type)
{
    auto *error = Get<Error>(errorHandle, OCI_HTYPE_ERROR);
    const OciSimDatabase *db = type == OCI_HTYPE_SVCCTX ? AttachedDatabase(handle) : nullptr;
    if (!error || !db || !buffer || bufferSize == 0)
        return OCI_INVALID_HANDLE;
    // snprintf cuts the text to bufferSize and always terminates it.
    std::snprintf(reinterpret_cast<char *>(buffer), bufferSize,
                  "Oracle Database Simulated Edition Release %d.%d.0.0.0 - Production", db->release[0],
                  db->release[1]);
    return OCI_SUCCESS;
}

// What tests ask the simulator afterwards: the counters of this process, or
// with DORVEX_OCISIM_SHARED those of every process using that file (-1, or 0
// for the unsigned ones, when the file cannot be used).

using OciSimCounters::Block;

// The most log-ons (server attach until the session begins or fails) and the
// most connections (attach until detach) in progress at one moment.
OCISIM_EXPORT int dorvex_ocisim_max_concurrent()
{
    // Like every reader below, answers -1, or 0 for the unsigned ones, when Current() yields no
    // block.
    Block *block = OciSimCounters::Current();
    return block ? block->maxInProgress.load() : -1;
}

OCISIM_EXPORT int dorvex_ocisim_max_open()
{
    Block *block = OciSimCounters::Current();
    return block ? block->maxOpen.load() : -1;
}

// The most log-ons of one connect identifier in progress at one moment.
OCISIM_EXPORT int dorvex_ocisim_max_concurrent_of(const char *identifier)
{
    Block *block = OciSimCounters::Current();
    // The identifier is passed to MaxConcurrentOf as given.
    return block ? OciSimCounters::MaxConcurrentOf(*block, identifier) : -1;
}

// Log-on attempts (server attaches) since the last reset.
OCISIM_EXPORT int dorvex_ocisim_logon_count()
{
    Block *block = OciSimCounters::Current();
    return block ? block->logons.load() : -1;
}

// Environments created, and the mode of the last one.
OCISIM_EXPORT int dorvex_ocisim_env_count()
{
    Block *block = OciSimCounters::Current();
    return block ? block->envCount.load() : -1;
}

OCISIM_EXPORT unsigned dorvex_ocisim_env_mode()
{
    Block *block = OciSimCounters::Current();
    // 0 without a block, indistinguishable from a recorded mode 0.
    return block ? block->envMode.load() : 0;
}

// Handles allocated and not yet freed, environments not counted, nor the
// handles of processes that have ended.
OCISIM_EXPORT int dorvex_ocisim_live_handles()
{
    Block *block = OciSimCounters::Current();
    return block ? OciSimCounters::LiveHandles(*block) : -1;
}

// The connect string of the last attach (NUL-terminated, cut to size) and the
// call timeout last set, in ms.
OCISIM_EXPORT void dorvex_ocisim_last_connect(char *buffer, int size)
{
    Block *block = OciSimCounters::Current();
    // Without a block the buffer still gets an empty string when it has room.
    if (block)
        OciSimCounters::LastConnect(*block, buffer, size);
    else if (buffer && size > 0)
        buffer[0] = '\0';
}

OCISIM_EXPORT unsigned dorvex_ocisim_last_call_timeout()
{
    Block *block = OciSimCounters::Current();
    return block ? block->lastCallTimeoutMs.load() : 0;
}

// Processes that used the client (since the last reset), and the most of
// them inside a log-on at one moment.
OCISIM_EXPORT int dorvex_ocisim_processes()
{
    Block *block = OciSimCounters::Current();
    return block ? block->processes.load() : -1;
}

OCISIM_EXPORT int dorvex_ocisim_max_concurrent_processes()
{
    Block *block = OciSimCounters::Current();
    return block ? block->maxProcessesInLogon.load() : -1;
}

// Clears the counters (not the handles); re-initialises a shared file of the
// wrong size or layout.
OCISIM_EXPORT void dorvex_ocisim_reset()
{
    // Handles and the live set are left as they are.
    OciSimCounters::Reset();
}
