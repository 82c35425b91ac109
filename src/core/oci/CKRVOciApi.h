#pragma once

// Our own declarations of the few Oracle Call Interface entry points dorvex
// calls. The client is loaded at run time, so nothing here links against it:
// these are the types of the function pointers we resolve, and the numbers we
// pass. Every handle is opaque to us and kept as void*.

#include <cstddef>
#include <cstdint>

namespace CKRVOci {

using sword = std::int32_t;
using sb4 = std::int32_t;
using ub4 = std::uint32_t;
using sb2 = std::int16_t;
using ub2 = std::uint16_t;
using ub1 = std::uint8_t;
using OraText = unsigned char;

// Return codes
inline constexpr sword OCI_SUCCESS = 0;
inline constexpr sword OCI_SUCCESS_WITH_INFO = 1;
inline constexpr sword OCI_NEED_DATA = 99;
inline constexpr sword OCI_NO_DATA = 100;
inline constexpr sword OCI_ERROR = -1;
inline constexpr sword OCI_INVALID_HANDLE = -2;

// Modes
inline constexpr ub4 OCI_DEFAULT = 0;
inline constexpr ub4 OCI_THREADED = 0x1;
inline constexpr ub4 OCI_OBJECT = 0x2;
inline constexpr ub4 OCI_CRED_RDBMS = 1;
inline constexpr ub4 OCI_CRED_EXT = 2;
inline constexpr ub4 OCI_NTV_SYNTAX = 1;
inline constexpr ub2 OCI_FETCH_NEXT = 2;

// Handle types
inline constexpr ub4 OCI_HTYPE_ENV = 1;
inline constexpr ub4 OCI_HTYPE_ERROR = 2;
inline constexpr ub4 OCI_HTYPE_SVCCTX = 3;
inline constexpr ub4 OCI_HTYPE_STMT = 4;
inline constexpr ub4 OCI_HTYPE_DEFINE = 6;
inline constexpr ub4 OCI_HTYPE_SERVER = 8;
inline constexpr ub4 OCI_HTYPE_SESSION = 9;

// Attributes
inline constexpr ub4 OCI_ATTR_SERVER = 6;
inline constexpr ub4 OCI_ATTR_SESSION = 7;
inline constexpr ub4 OCI_ATTR_USERNAME = 22;
inline constexpr ub4 OCI_ATTR_PASSWORD = 23;
inline constexpr ub4 OCI_ATTR_SEND_TIMEOUT = 435;
inline constexpr ub4 OCI_ATTR_RECEIVE_TIMEOUT = 436;
inline constexpr ub4 OCI_ATTR_CALL_TIMEOUT = 531;

// External data types of defines
inline constexpr ub2 SQLT_CHR = 1;
inline constexpr ub2 SQLT_STR = 5;

inline constexpr ub2 CHARSET_AL32UTF8 = 873;

// Error numbers we act on
inline constexpr int ORA_ILLEGAL_ATTRIBUTE = 24315; // attribute unknown to an older client
inline constexpr int ORA_CALL_TIMED_OUT = 3156;
inline constexpr int ORA_INVALID_USERENV_PARAMETER = 2003; // a SYS_CONTEXT parameter the server lacks

extern "C" {
using MallocCb = void *(*)(void *ctx, size_t size);
using ReallocCb = void *(*)(void *ctx, void *mem, size_t size);
using FreeCb = void (*)(void *ctx, void *mem);

using FnEnvNlsCreate = sword (*)(void **env, ub4 mode, void *ctx, MallocCb, ReallocCb, FreeCb, size_t extra,
                                 void **userMem, ub2 charset, ub2 ncharset);
using FnHandleAlloc = sword (*)(const void *parent, void **handle, ub4 type, size_t extra, void **userMem);
using FnHandleFree = sword (*)(void *handle, ub4 type);
using FnErrorGet = sword (*)(void *handle, ub4 record, OraText *sqlState, sb4 *code, OraText *buffer,
                             ub4 bufferSize, ub4 type);
using FnServerAttach = sword (*)(void *server, void *error, const OraText *connect, sb4 length, ub4 mode);
using FnServerDetach = sword (*)(void *server, void *error, ub4 mode);
using FnSessionBegin = sword (*)(void *svc, void *error, void *session, ub4 credentials, ub4 mode);
using FnSessionEnd = sword (*)(void *svc, void *error, void *session, ub4 mode);
using FnAttrSet = sword (*)(void *handle, ub4 type, void *value, ub4 size, ub4 attribute, void *error);
using FnStmtPrepare2 = sword (*)(void *svc, void **stmt, void *error, const OraText *sql, ub4 length,
                                 const OraText *key, ub4 keyLength, ub4 language, ub4 mode);
using FnStmtExecute = sword (*)(void *svc, void *stmt, void *error, ub4 iters, ub4 rowOffset,
                                const void *snapIn, void *snapOut, ub4 mode);
using FnDefineByPos = sword (*)(void *stmt, void **define, void *error, ub4 position, void *buffer, sb4 size,
                                ub2 type, void *indicator, ub2 *returnedLength, ub2 *returnCode, ub4 mode);
using FnStmtFetch2 = sword (*)(void *stmt, void *error, ub4 rows, ub2 orientation, sb4 offset, ub4 mode);
using FnStmtRelease = sword (*)(void *stmt, void *error, const OraText *key, ub4 keyLength, ub4 mode);
using FnClientVersion = void (*)(int *major, int *minor, int *update, int *patch, int *portUpdate);
using FnServerVersion = sword (*)(void *handle, void *error, OraText *buffer, ub4 bufferSize, ub1 type);
using FnServerRelease2 = sword (*)(void *handle, void *error, OraText *buffer, ub4 bufferSize, ub1 type,
                                   ub4 *release, ub4 mode);
}

} // namespace CKRVOci
