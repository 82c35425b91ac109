#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include "core/storage/DatabaseFacts.h"

// What the monitor and a probe helper (dorvex-probe) say to each other over
// the helper's standard input and output. Every message is one frame: a
// 4-byte big-endian length, then that many bytes of one UTF-8 JSON object
// with a "type". The helper speaks first ("hello"), then answers each
// "check" with one "result" of the same id, one at a time.
//
// Both sides treat the other as a possibly broken peer: a frame longer than
// kMaxFrameBytes, or one that is not a JSON object of the expected type, ends
// the conversation (the monitor kills the helper; the helper exits).
namespace CKRVProbeProtocol {

inline constexpr quint32 kMaxFrameBytes = 256 * 1024;
// A fact of the database longer than this is cut: no server names an
// instance or a role at such length, and a peer that does is not believed.
inline constexpr qsizetype kMaxFactLength = 128;

// The helper's first frame: whether it could load the Oracle client.
struct Hello {
    bool available = false;
    QString loadError; // why not, for the user to act on
    QStringList tried; // the places looked at for the library
    QString libraryPath;
    QString version;
    qint64 pid = 0;
};

// One check. The password travels in its stored (cloaked) form: the helper
// uncloaks it, so the plain text never exists in the monitor's process and
// never appears on a command line or in the environment.
struct Request {
    qint64 id = 0;
    QString connect;
    QString userName;
    QString password;
    bool passwordCloaked = true;
    int timeoutSec = 60;     // the client's own bound of each round trip
    bool detectHost = false; // run the host query after the log-on
};

// What the client answered. errorCode 0: logged on (warningCode set when
// with a warning, its text in errorText).
struct Reply {
    qint64 id = 0;
    double elapsedMs = 0;
    int errorCode = 0;
    QString errorText;
    int warningCode = 0;
    QString detectedHost;
    bool clientMissing = false;
    DatabaseFacts facts; // of a successful log-on: "seen"
};

QByteArray Frame(const QJsonObject &message);

// The facts of a database as JSON ("instance", "host", "dbName",
// "container", "role", "openMode", "release"), and back, every text cut at
// kMaxFactLength.
QJsonObject FactsToJson(const DatabaseFacts &facts);
DatabaseFacts FactsFromJson(const QJsonObject &object);

QJsonObject ToJson(const Hello &hello);
QJsonObject ToJson(const Request &request);
QJsonObject ToJson(const Reply &reply);
// False, with *error, when the object is not of that type or misses a field.
bool FromJson(const QJsonObject &object, Hello *hello, QString *error);
bool FromJson(const QJsonObject &object, Request *request, QString *error);
bool FromJson(const QJsonObject &object, Reply *reply, QString *error);

// Cuts frames out of a byte stream that arrives in pieces.
class Reader {
public:
    enum Status { NeedMore, Message, Broken };

    void Append(const QByteArray &bytes) { m_buffer.append(bytes); }
    // The next whole message, NeedMore until one has arrived, or Broken (with
    // *error) for a frame over the bound or one that is not a JSON object.
    // After Broken the reader stays broken.
    Status Next(QJsonObject *message, QString *error);
    qsizetype Buffered() const { return m_buffer.size(); }

private:
    QByteArray m_buffer;
    QString m_broken;
};

} // namespace CKRVProbeProtocol
