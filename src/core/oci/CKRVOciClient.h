#pragma once

#include <QString>

#include <memory>

// Outcome of a failed Oracle call: the error number and text as the client
// reports them (text trimmed), or clientMissing when no usable client library
// could be loaded (nothing is wrong with the database then). code is never 0
// for a failure: -1 when the client gave no error number, and for
// clientMissing.
struct CKRVOciError {
    int code = 0;
    QString text;
    bool clientMissing = false;
};

class CKRVOciSession;

// The Oracle client, loaded at run time. One process-wide instance.
class CKRVOciClient {
public:
    static CKRVOciClient &Instance();

    // Loads the library and creates the threaded environment, once per
    // process; later calls return the first outcome. Thread-safe.
    bool Initialise();
    bool IsAvailable();
    // Why the client is not available (empty when it is).
    QString LoadError();
    // The places looked at for the library, in order.
    QStringList Tried();
    // The loaded library's path and "major.minor.update.patch", when loaded.
    QString LibraryPath();
    QString VersionText();

    // Logs on with separate user, password and connect identifier. Each round
    // trip to the server that takes longer than timeoutSec fails it
    // (timeoutSec <= 0: the setting probeTimeout), and so does the network
    // connect where the identifier can carry a bound (BoundedConnect).
    // nullptr and err on failure. A session and err filled in: logged on with
    // a warning (ORA-28002, the password will expire). Any thread may log on,
    // also several at once. The user name "/" logs on with external
    // credentials (the client's wallet supplies them; password unused).
    std::unique_ptr<CKRVOciSession> Logon(const QString &userName, const QString &password,
                                          const QString &connect, int timeoutSec, CKRVOciError *err);

    // The connect string handed to the client: an Easy Connect string or a
    // connect descriptor gets a connect timeout of timeoutSec when it carries
    // none and the client understands it; a net service name (alias) is left
    // as it is.
    static QString BoundedConnect(const QString &connect, int timeoutSec, int clientMajor);

    static inline const char *const kClientMissingText =
        "Oracle client library not found: install Oracle Instant Client or set ociLibrary";

private:
    CKRVOciClient();
    ~CKRVOciClient();
    struct Private;
    std::unique_ptr<Private> d;
    friend class CKRVOciSession;
};

// An open session; logs off when destroyed.
class CKRVOciSession {
public:
    ~CKRVOciSession();
    // Runs a query and reads the first row's first two columns as text.
    bool QueryFirstRow(const QString &sql, QString *col1, QString *col2, CKRVOciError *err);
    // The same for the first row's first `columns` columns (at most
    // kMaxColumns), into row; a NULL reads as an empty text.
    bool QueryRow(const QString &sql, int columns, QStringList *row, CKRVOciError *err);
    static constexpr int kMaxColumns = 8;
    // The server's release, "19.3" (major and the next field); empty when
    // the client cannot tell.
    QString ServerRelease();
    // Bounds each further round trip to ms (the call timeout, client 18c
    // on); false where the client cannot.
    bool SetCallTimeout(int ms);
    void Logoff();

private:
    friend class CKRVOciClient;
    CKRVOciSession() = default;
    struct Private;
    std::unique_ptr<Private> d;
};
