#pragma once

#include "core/probe/CKRVProbeProtocol.h"

class CKRVOciSession;

#include <cstdio>

// The loop of a probe helper (dorvex-probe): loads the Oracle client, says
// hello, then answers one check at a time until its input ends. Runs in a
// process of its own, so whatever the client does (hang, crash, exit) ends
// only that process.
class CKRVProbeServer {
public:
    // Serves on the two streams until in ends or a broken frame arrives;
    // returns the process's exit code (0 at the end of input).
    static int Serve(std::FILE *in, std::FILE *out);

    // One check with the loaded client: log on, time it, run the host query
    // when asked, log off.
    static CKRVProbeProtocol::Reply Check(const CKRVProbeProtocol::Request &request);

    // What answered a session: the USERENV facts in one round trip (without
    // the parameters an older server lacks), the release, and the open mode
    // where the user may read v$database. Needs no privilege beyond CREATE
    // SESSION; what the server refuses stays empty.
    static DatabaseFacts ReadFacts(CKRVOciSession &session);

    // The helper's hello: the client loaded or why not.
    static CKRVProbeProtocol::Hello Hello();
};
