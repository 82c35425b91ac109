/*
 * Turns scenario text into the simulated settings of each connect identifier, plus an optional
 * "[*]" section for identifiers with no section of their own. Parse works line by line: it trims
 * each line, skips blanks and lines starting with '#' or ';', and starts a new section at each
 * "[name]" line. Keys that come before any section set the scenario-wide version and enverror, and
 * keys inside a section go through SetKey; any line not taken is reported on standard error with
 * its origin and line number. Current re-reads the file that DORVEX_OCISIM_SCENARIO names only
 * when its stamp changes. Callers holding an earlier shared pointer keep that snapshot unchanged.
 */
#include "OciSimScenario.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

namespace {

// Text that is all whitespace gives an empty string; for example "  a b \r" becomes "a b".
std::string Trim(const std::string &s)
{
    const auto begin = s.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos)
        return {};
    const auto end = s.find_last_not_of(" \t\r\n");
    return s.substr(begin, end - begin + 1);
}

std::string Lower(std::string s)
{
    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Values may carry "\n" for multi-line error texts and "\\" for a backslash.
std::string Unescape(const std::string &s)
{
    std::string out;
    // Only "\n" and "\\" are decoded; any other backslash, including a lone one at the end, is
    // copied as it is, so "a\tb" keeps its backslash.
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == 'n' || s[i + 1] == '\\')) {
            out += s[i + 1] == 'n' ? '\n' : '\\';
            ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

bool ToInt(const std::string &s, long *value)
{
    char *end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    // Accepts only text that is entirely a base-10 number: "-5" is taken, while "" and "12x" are
    // refused.
    if (s.empty() || *end != '\0')
        return false;
    *value = v;
    return true;
}

bool SetPhase(const std::string &value, OciSimDatabase::Phase *phase)
{
    if (value == "attach")
        *phase = OciSimDatabase::Phase::Attach;
    else if (value == "session")
        *phase = OciSimDatabase::Phase::Session;
    else
        return false;
    return true;
}

// Keys arrive lower-cased, but values are matched case-sensitively. A key whose value fails its
// check falls through to the final else, so "delay=abc" or "hang=Forever" returns false and the
// line is reported.
bool SetKey(OciSimDatabase &db, const std::string &key, const std::string &value, bool *errorAtGiven)
{
    long n = 0;
    if (key == "delay" && ToInt(value, &n)) {
        db.delayMs = int(n);
    } else if (key == "user") {
        db.user = value;
    } else if (key == "password") {
        db.password = value;
        db.checkPassword = true;
    } else if (key == "warning" && ToInt(value, &n)) {
        db.warning = int(n);
    } else if (key == "error" && ToInt(value, &n)) {
        db.error = int(n);
    } else if (key == "text") {
        db.errorText = value;
    } else if (key == "errorat" && SetPhase(value, &db.errorAt)) {
        *errorAtGiven = true;
    } else if (key == "hang" && (value == "forever" || ToInt(value, &n))) {
        db.hang = true;
        // A hangMs of -1 means "forever"; "hang=0" still sets hang, with a wait of 0 ms.
        db.hangMs = value == "forever" ? -1 : n;
    } else if (key == "hangat" && SetPhase(value, &db.hangAt)) {
    } else if (key == "terminal") {
        db.terminal = value;
    } else if (key == "program") {
        db.program = value;
    } else if (key == "queryerror" && ToInt(value, &n)) {
        db.queryError = int(n);
    } else if (key == "querytext") {
        db.queryText = value;
    } else if (key == "instance") {
        db.instance = value;
    } else if (key == "serverhost") {
        db.serverHost = value;
    } else if (key == "dbname") {
        db.dbName = value;
    } else if (key == "container") {
        db.container = value;
    } else if (key == "role") {
        db.role = value;
    } else if (key == "openmode") {
        db.openMode = value;
    } else if (key == "release") {
        // Needs two dotted numbers, as in "19.3". With "19" alone, sscanf may already have stored
        // 19 in release[0] before the line is refused.
        return std::sscanf(value.c_str(), "%d.%d", &db.release[0], &db.release[1]) == 2;
    } else if (key == "userenvmissing") {
        db.userenvMissing = value;
    } else if (key == "userenverror" && ToInt(value, &n)) {
        db.userenvError = int(n);
    } else if (key == "openmodeerror" && ToInt(value, &n)) {
        db.openModeError = int(n);
    } else if (key == "factsdelay" && ToInt(value, &n)) {
        db.factsDelayMs = int(n);
    } else if (key == "wallet" && (value == "yes" || value == "no")) {
        db.wallet = value == "yes";
    } else if (key == "crash" && (value == "segv" || value == "abort")) {
        db.death = value == "segv" ? OciSimDatabase::Death::Segv : OciSimDatabase::Death::Abort;
    } else if (key == "exit" && ToInt(value, &n) && n >= 0 && n <= 255) {
        db.death = OciSimDatabase::Death::Exit;
        db.exitCode = int(n);
    } else if (key == "crashat" && SetPhase(value, &db.deathAt)) {
    } else if (key == "crashafter" && ToInt(value, &n) && n >= 0) {
        db.deathAfter = n;
    } else {
        return false;
    }
    return true;
}

// The path is part of equality, so pointing the variable at another file forces a reload even if
// time and size match.
struct FileStamp {
    std::string path;
    std::filesystem::file_time_type modified{};
    std::uintmax_t size = std::uintmax_t(-1);
    bool operator==(const FileStamp &) const = default;
};

FileStamp StampOf(const std::string &path)
{
    FileStamp stamp;
    stamp.path = path;
    std::error_code ec;
    if (!path.empty()) {
        // With an error_code, a missing file gives the minimum time and a size of uintmax_t(-1)
        // rather than throwing.
        stamp.modified = std::filesystem::last_write_time(path, ec);
        stamp.size = std::filesystem::file_size(path, ec);
    }
    return stamp;
}

} // namespace

// Identifiers match exactly and case-sensitively. The result is null when there is no matching
// section and no "[*]" section.
const OciSimDatabase *OciSimScenario::Find(const std::string &identifier) const
{
    const auto it = databases.find(identifier);
    if (it != databases.end())
        return &it->second;
    return fallback.get();
}

std::shared_ptr<OciSimScenario> OciSimScenario::Parse(const std::string &text, const std::string &origin)
{
    auto scenario = std::make_shared<OciSimScenario>();
    std::istringstream in(text);
    std::string line;
    OciSimDatabase *current = nullptr;
    bool errorAtGiven = false;
    // Runs at each new header and at the end, so the default applies to the section just closed.
    // For example, error=12541 without errorat gives Attach, while error=1017 keeps its own
    // default.
    auto finishSection = [&] {
        // TNS failures happen while connecting, everything else once the
        // server answers, unless the file says otherwise.
        if (current && !errorAtGiven && current->error >= 12000 && current->error < 13000)
            current->errorAt = OciSimDatabase::Phase::Attach;
    };
    for (int lineNo = 1; std::getline(in, line); ++lineNo) {
        line = Trim(line);
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        // Repeating a section name, or repeating "[*]", starts that section from defaults, so only
        // the last occurrence counts.
        if (line.front() == '[' && line.back() == ']') {
            finishSection();
            const std::string name = Trim(line.substr(1, line.size() - 2));
            if (name == "*") {
                scenario->fallback = std::make_unique<OciSimDatabase>();
                current = scenario->fallback.get();
            } else {
                current = &scenario->databases[name];
                *current = OciSimDatabase();
            }
            errorAtGiven = false;
            continue;
        }
        const auto eq = line.find('=');
        // A line without '=' gets an empty key and is reported.
        const std::string key = eq == std::string::npos ? std::string() : Lower(Trim(line.substr(0, eq)));
        const std::string value =
            eq == std::string::npos ? std::string() : Unescape(Trim(line.substr(eq + 1)));
        bool ok = false;
        if (key.empty()) {
            ok = false;
        } else if (!current) {
            if (key == "version") {
                int v[5] = {0, 0, 0, 0, 0};
                // Missing parts stay 0, so "19.3" gives 19,3,0,0,0. The line is always accepted.
                std::sscanf(value.c_str(), "%d.%d.%d.%d.%d", &v[0], &v[1], &v[2], &v[3], &v[4]);
                std::copy(v, v + 5, scenario->version);
                ok = true;
            } else if (key == "enverror") {
                long n = 0;
                // A bad value leaves envError at 0 and the line is reported.
                ok = ToInt(value, &n);
                scenario->envError = int(n);
            }
        } else {
            ok = SetKey(*current, key, value, &errorAtGiven);
        }
        if (!ok)
            std::fprintf(stderr, "ocisim: %s:%d: ignored line: %s\n", origin.c_str(), lineNo, line.c_str());
    }
    finishSection();
    return scenario;
}

std::shared_ptr<const OciSimScenario> OciSimScenario::Current()
{
    static std::mutex mutex;
    static FileStamp loadedStamp;
    static std::shared_ptr<const OciSimScenario> loaded;

    const char *env = std::getenv("DORVEX_OCISIM_SCENARIO");
    // The file is stat-ed outside the lock; only the cache comparison and the reload are
    // serialised.
    const FileStamp stamp = StampOf(env ? env : "");
    std::lock_guard<std::mutex> lock(mutex);
    // A new file, or a rewritten file whose modification time or size changed, is parsed again;
    // otherwise every caller shares the cached scenario.
    if (loaded && stamp == loadedStamp)
        return loaded;
    std::ifstream file(stamp.path, std::ios::binary);
    std::stringstream content;
    // An unreadable file is parsed as empty text, giving a scenario with no sections. Its stamp is
    // cached, so it is not tried again until the stamp changes; with no variable set, the path is
    // empty and nothing is reported.
    if (file)
        content << file.rdbuf();
    else if (!stamp.path.empty())
        std::fprintf(stderr, "ocisim: cannot read scenario %s\n", stamp.path.c_str());
    loaded = Parse(content.str(), stamp.path);
    loadedStamp = stamp;
    return loaded;
}

std::string OciSimErrorText(int code)
{
    // Covers the codes the scenarios use by name; every text ends in a newline, like the client's
    // own messages.
    static const std::map<int, const char *> texts = {
        {942, "ORA-00942: table or view does not exist"},
        {1005, "ORA-01005: null password given; logon denied"},
        {1031, "ORA-01031: insufficient privileges"},
        {2003, "ORA-02003: invalid USERENV parameter"},
        {1007, "ORA-01007: variable not in select list"},
        {1804, "ORA-01804: failure to initialize timezone information"},
        {1017, "ORA-01017: invalid username/password; logon denied"},
        {3113, "ORA-03113: end-of-file on communication channel"},
        {3114, "ORA-03114: not connected to ORACLE"},
        {3156, "ORA-03156: OCI call timed out"},
        {12154, "ORA-12154: TNS:could not resolve the connect identifier specified"},
        {12170, "ORA-12170: TNS:Connect timeout occurred"},
        {12514, "ORA-12514: TNS:listener does not currently know of service requested in connect descriptor"},
        {12541, "ORA-12541: TNS:no listener"},
        {12609, "ORA-12609: TNS: Receive timeout occurred"},
        {24315, "ORA-24315: illegal attribute type"},
        {28000, "ORA-28000: the account is locked"},
        {28002, "ORA-28002: the password will expire within 7 days"},
    };
    const auto it = texts.find(code);
    if (it != texts.end())
        return std::string(it->second) + "\n";
    char buffer[64];
    // Any other code gets a generic text padded to five digits, for example 1234 gives "ORA-01234:
    // simulated error\n".
    std::snprintf(buffer, sizeof buffer, "ORA-%05d: simulated error\n", code);
    return buffer;
}
