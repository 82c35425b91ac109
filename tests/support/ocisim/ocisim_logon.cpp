// dorvex_ocisim_logon LIBRARY CONNECT [USER PASSWORD]
//
// One log-on through the client library at LIBRARY, in a process of its own,
// for tests of what the simulator does across processes. Logs on as USER
// (default scott) with PASSWORD (default tiger), logs off and frees every
// handle. Prints "ok", or the client's error text, on standard output.
// Exit status: 0 logged on, 1 the log-on failed, 2 the library or one of its
// entry points could not be loaded.

#include "core/oci/CKRVOciApi.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <string>

using namespace CKRVOci;

namespace {

void *Library = nullptr;

template <typename Fn> Fn Resolve(const char *name)
{
    void *symbol = dlsym(Library, name);
    if (!symbol) {
        std::fprintf(stderr, "dorvex_ocisim_logon: %s missing\n", name);
        std::_Exit(2);
    }
    return reinterpret_cast<Fn>(symbol);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: dorvex_ocisim_logon LIBRARY CONNECT [USER PASSWORD]\n");
        return 2;
    }
    Library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!Library) {
        std::fprintf(stderr, "dorvex_ocisim_logon: %s\n", dlerror());
        return 2;
    }
    const std::string connect = argv[2];
    const std::string user = argc == 5 ? argv[3] : "scott";
    const std::string password = argc == 5 ? argv[4] : "tiger";

    const auto envCreate = Resolve<FnEnvNlsCreate>("OCIEnvNlsCreate");
    const auto handleAlloc = Resolve<FnHandleAlloc>("OCIHandleAlloc");
    const auto handleFree = Resolve<FnHandleFree>("OCIHandleFree");
    const auto errorGet = Resolve<FnErrorGet>("OCIErrorGet");
    const auto attrSet = Resolve<FnAttrSet>("OCIAttrSet");
    const auto serverAttach = Resolve<FnServerAttach>("OCIServerAttach");
    const auto serverDetach = Resolve<FnServerDetach>("OCIServerDetach");
    const auto sessionBegin = Resolve<FnSessionBegin>("OCISessionBegin");
    const auto sessionEnd = Resolve<FnSessionEnd>("OCISessionEnd");

    void *env = nullptr;
    if (envCreate(&env, OCI_THREADED, nullptr, nullptr, nullptr, nullptr, 0, nullptr, CHARSET_AL32UTF8,
                  CHARSET_AL32UTF8) != OCI_SUCCESS) {
        std::printf("environment could not be created\n");
        return 1;
    }
    void *error = nullptr;
    void *server = nullptr;
    void *svc = nullptr;
    void *session = nullptr;
    handleAlloc(env, &error, OCI_HTYPE_ERROR, 0, nullptr);
    handleAlloc(env, &server, OCI_HTYPE_SERVER, 0, nullptr);
    handleAlloc(env, &svc, OCI_HTYPE_SVCCTX, 0, nullptr);
    handleAlloc(env, &session, OCI_HTYPE_SESSION, 0, nullptr);

    bool attached = false;
    sword rc = serverAttach(server, error, reinterpret_cast<const OraText *>(connect.data()),
                            sb4(connect.size()), OCI_DEFAULT);
    if (rc == OCI_SUCCESS) {
        attached = true;
        attrSet(svc, OCI_HTYPE_SVCCTX, server, 0, OCI_ATTR_SERVER, error);
        attrSet(session, OCI_HTYPE_SESSION, const_cast<char *>(user.data()), ub4(user.size()),
                OCI_ATTR_USERNAME, error);
        attrSet(session, OCI_HTYPE_SESSION, const_cast<char *>(password.data()), ub4(password.size()),
                OCI_ATTR_PASSWORD, error);
        attrSet(svc, OCI_HTYPE_SVCCTX, session, 0, OCI_ATTR_SESSION, error);
        rc = sessionBegin(svc, error, session, OCI_CRED_RDBMS, OCI_DEFAULT);
    }
    const bool loggedOn = rc == OCI_SUCCESS || rc == OCI_SUCCESS_WITH_INFO;
    if (loggedOn) {
        std::printf("ok\n");
        sessionEnd(svc, error, session, OCI_DEFAULT);
    } else {
        sb4 code = 0;
        OraText text[1024] = {0};
        errorGet(error, 1, nullptr, &code, text, sizeof text, OCI_HTYPE_ERROR);
        std::printf("%s", reinterpret_cast<const char *>(text));
    }
    if (attached)
        serverDetach(server, error, OCI_DEFAULT);
    handleFree(session, OCI_HTYPE_SESSION);
    handleFree(svc, OCI_HTYPE_SVCCTX);
    handleFree(server, OCI_HTYPE_SERVER);
    handleFree(error, OCI_HTYPE_ERROR);
    handleFree(env, OCI_HTYPE_ENV);
    return loggedOn ? 0 : 1;
}
