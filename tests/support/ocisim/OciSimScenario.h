#pragma once

// The scripted databases of the Oracle client simulator: which connect
// identifiers exist and how each behaves. Read from the file named by the
// environment variable DORVEX_OCISIM_SCENARIO (format in README.md).

#include <map>
#include <memory>
#include <string>

struct OciSimDatabase {
    enum class Phase { Attach, Session };

    int delayMs = 0;      // a successful log-on takes this long
    std::string user;     // expected user name (case-insensitive), empty: any
    std::string password; // expected password (exact), unset: any
    bool checkPassword = false;
    int warning = 0;       // the log-on succeeds with this ORA number as information
    int error = 0;         // ORA number the log-on fails with, 0: none
    std::string errorText; // its text, empty: the client's usual text
    Phase errorAt = Phase::Session;
    bool hang = false; // the log-on stalls...
    long hangMs = -1;  // ...for this long, -1: until a timeout ends it
    Phase hangAt = Phase::Session;
    std::string terminal = "UNKNOWN";
    std::string program = "oracle@simhost (PMON)";
    int queryError = 0;
    std::string queryText;
    // What answered: SYS_CONTEXT('USERENV', ...), the release and
    // v$database's OPEN_MODE.
    std::string instance = "sim1";
    std::string serverHost = "simhost";
    std::string dbName = "SIM";
    std::string container;
    std::string role = "PRIMARY";
    std::string openMode = "READ WRITE";
    int release[2] = {19, 3};
    std::string userenvMissing; // parameters the server lacks (ORA-02003), comma-separated
    int userenvError = 0;       // the USERENV query fails with this number
    int openModeError = 0;      // the v$database query fails with this number
    int factsDelayMs = 0;       // each facts query takes this long
    bool wallet = false;        // external credentials (a wallet) log on
    // The log-on kills its own process, as a client that crashes would.
    enum class Death { None, Segv, Abort, Exit };
    Death death = Death::None;
    int exitCode = 0; // for Death::Exit
    Phase deathAt = Phase::Session;
    long deathAfter = -1; // only the log-on of this identifier after so many dies, -1: each

    // Whether the ordinal-th log-on of the identifier (from 1) dies at phase.
    bool DiesAt(Phase phase, int ordinal) const
    {
        return death != Death::None && deathAt == phase && (deathAfter < 0 || ordinal == deathAfter + 1);
    }
};

struct OciSimScenario {
    int version[5] = {19, 3, 0, 0, 0};
    int envError = 0; // creating an environment fails with this ORA number
    std::map<std::string, OciSimDatabase> databases;
    std::unique_ptr<OciSimDatabase> fallback; // section [*]

    const OciSimDatabase *Find(const std::string &identifier) const;

    // The scenario the environment names now; re-read when the variable or
    // the file changes. Never null (an empty scenario knows no database).
    static std::shared_ptr<const OciSimScenario> Current();
    static std::shared_ptr<OciSimScenario> Parse(const std::string &text, const std::string &origin);
};

// The text the client reports for an error number, with its line feed.
std::string OciSimErrorText(int code);
