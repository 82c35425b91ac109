/*
 * Converts the probe conversation's structs to JSON objects and back, and wraps them in
 * length-prefixed frames. A sender calls ToJson, then Frame, which puts a 4-byte big-endian length
 * before the compact JSON text. A receiver feeds bytes to a Reader, takes whole objects from
 * Reader::Next, and passes each one to the FromJson overload for the type it expects. IsType,
 * ReadInt and ReadId refuse a missing or mistyped required field, while other fields fall back to
 * Qt's defaults (empty text, false, 0). Once Next has reported a fault, it repeats that fault on
 * every later call.
 */
#include "CKRVProbeProtocol.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtEndian>

namespace CKRVProbeProtocol {

namespace {
const QString kType = QStringLiteral("type");

bool IsType(const QJsonObject &object, const char *type, QString *error)
{
    // A missing or non-text "type" reads as an empty string, so the error then shows "" as what
    // was received.
    if (object.value(kType).toString() == QLatin1String(type))
        return true;
    *error = QStringLiteral("expected a \"%1\" message, got \"%2\"")
                 .arg(QLatin1String(type), object.value(kType).toString());
    return false;
}

// A JSON number as a 32-bit integer; anything else (missing, text, out of
// range) is refused rather than read as 0.
bool ReadInt(const QJsonObject &object, const char *name, int *out, QString *error)
{
    const QJsonValue value = object.value(QLatin1String(name));
    const double number = value.toDouble(-1e300);
    // The conditions short-circuit, so the qint64 cast only sees in-range values; the last test
    // refuses fractions, e.g. 2.5 becomes 2, which differs from 2.5, so it is refused.
    if (!value.isDouble() || number < -2147483648.0 || number > 2147483647.0 || number != qint64(number)) {
        *error = QStringLiteral("field \"%1\" is not a whole number").arg(QLatin1String(name));
        return false;
    }
    *out = int(number);
    return true;
}

bool ReadId(const QJsonObject &object, qint64 *out, QString *error)
{
    const QJsonValue value = object.value(QStringLiteral("id"));
    if (!value.isDouble()) {
        *error = QStringLiteral("field \"id\" is missing");
        return false;
    }
    *out = qint64(value.toDouble());
    return true;
}
} // namespace

QJsonObject FactsToJson(const DatabaseFacts &facts)
{
    return QJsonObject{
        {QStringLiteral("instance"), facts.instance}, {QStringLiteral("host"), facts.host},
        {QStringLiteral("dbName"), facts.dbName},     {QStringLiteral("container"), facts.container},
        {QStringLiteral("role"), facts.role},         {QStringLiteral("openMode"), facts.openMode},
        {QStringLiteral("release"), facts.release}};
}

DatabaseFacts FactsFromJson(const QJsonObject &object)
{
    // Whatever the peer sent, no fact grows past its bound.
    const auto read = [&object](const char *name) {
        // A missing or non-text field reads as empty; a 300-character host keeps only its first
        // 128 characters.
        return object.value(QLatin1String(name)).toString().left(kMaxFactLength);
    };
    DatabaseFacts facts;
    facts.instance = read("instance");
    facts.host = read("host");
    facts.dbName = read("dbName");
    facts.container = read("container");
    facts.role = read("role");
    facts.openMode = read("openMode");
    facts.release = read("release");
    return facts;
}

QByteArray Frame(const QJsonObject &message)
{
    const QByteArray body = QJsonDocument(message).toJson(QJsonDocument::Compact);
    QByteArray frame(4, Qt::Uninitialized);
    // A 42-byte body gives the prefix 00 00 00 2A.
    qToBigEndian(quint32(body.size()), frame.data());
    frame.append(body);
    return frame;
}

QJsonObject ToJson(const Hello &hello)
{
    return QJsonObject{{kType, QStringLiteral("hello")},
                       {QStringLiteral("available"), hello.available},
                       {QStringLiteral("loadError"), hello.loadError},
                       {QStringLiteral("tried"), QJsonArray::fromStringList(hello.tried)},
                       {QStringLiteral("libraryPath"), hello.libraryPath},
                       {QStringLiteral("version"), hello.version},
                       {QStringLiteral("pid"), double(hello.pid)}};
}

QJsonObject ToJson(const Request &request)
{
    return QJsonObject{{kType, QStringLiteral("check")},
                       {QStringLiteral("id"), double(request.id)},
                       {QStringLiteral("connect"), request.connect},
                       {QStringLiteral("user"), request.userName},
                       {QStringLiteral("password"), request.password},
                       {QStringLiteral("cloaked"), request.passwordCloaked},
                       {QStringLiteral("timeout"), request.timeoutSec},
                       {QStringLiteral("detectHost"), request.detectHost}};
}

QJsonObject ToJson(const Reply &reply)
{
    return QJsonObject{{kType, QStringLiteral("result")},
                       {QStringLiteral("id"), double(reply.id)},
                       {QStringLiteral("elapsedMs"), reply.elapsedMs},
                       {QStringLiteral("code"), reply.errorCode},
                       {QStringLiteral("text"), reply.errorText},
                       {QStringLiteral("warning"), reply.warningCode},
                       {QStringLiteral("host"), reply.detectedHost},
                       {QStringLiteral("clientMissing"), reply.clientMissing},
                       {QStringLiteral("seen"), FactsToJson(reply.facts)}};
}

bool FromJson(const QJsonObject &object, Hello *hello, QString *error)
{
    if (!IsType(object, "hello", error))
        return false;
    hello->available = object.value(QStringLiteral("available")).toBool();
    hello->loadError = object.value(QStringLiteral("loadError")).toString();
    hello->tried.clear();
    const QJsonArray tried = object.value(QStringLiteral("tried")).toArray();
    for (const auto &place : tried)
        hello->tried << place.toString();
    hello->libraryPath = object.value(QStringLiteral("libraryPath")).toString();
    hello->version = object.value(QStringLiteral("version")).toString();
    hello->pid = qint64(object.value(QStringLiteral("pid")).toDouble());
    return true;
}

bool FromJson(const QJsonObject &object, Request *request, QString *error)
{
    // Only the id and timeout are required; the first check that fails leaves its own message in
    // *error.
    if (!IsType(object, "check", error) || !ReadId(object, &request->id, error) ||
        !ReadInt(object, "timeout", &request->timeoutSec, error))
        return false;
    request->connect = object.value(QStringLiteral("connect")).toString();
    request->userName = object.value(QStringLiteral("user")).toString();
    request->password = object.value(QStringLiteral("password")).toString();
    // An absent "cloaked" flag counts as true, so the helper then treats the password as cloaked.
    request->passwordCloaked = object.value(QStringLiteral("cloaked")).toBool(true);
    request->detectHost = object.value(QStringLiteral("detectHost")).toBool();
    return true;
}

bool FromJson(const QJsonObject &object, Reply *reply, QString *error)
{
    if (!IsType(object, "result", error) || !ReadId(object, &reply->id, error) ||
        !ReadInt(object, "code", &reply->errorCode, error) ||
        !ReadInt(object, "warning", &reply->warningCode, error))
        return false;
    // A missing, non-numeric or negative elapsed time becomes 0.
    reply->elapsedMs = qMax(0.0, object.value(QStringLiteral("elapsedMs")).toDouble());
    reply->errorText = object.value(QStringLiteral("text")).toString();
    reply->detectedHost = object.value(QStringLiteral("host")).toString();
    reply->clientMissing = object.value(QStringLiteral("clientMissing")).toBool();
    reply->facts = FactsFromJson(object.value(QStringLiteral("seen")).toObject());
    return true;
}

Reader::Status Reader::Next(QJsonObject *message, QString *error)
{
    // Once a fault is recorded, the remaining bytes are never read again.
    if (!m_broken.isEmpty()) {
        *error = m_broken;
        return Broken;
    }
    if (m_buffer.size() < 4)
        return NeedMore;
    // Four bytes are present, so the prefix can be read without consuming it; it stays buffered
    // until the whole frame has arrived.
    const quint32 length = qFromBigEndian<quint32>(m_buffer.constData());
    // The length comes from the peer: bounded before anything is kept for it.
    if (length > kMaxFrameBytes) {
        m_broken =
            QStringLiteral("a frame of %1 bytes exceeds the bound of %2").arg(length).arg(kMaxFrameBytes);
        m_buffer.clear();
        *error = m_broken;
        return Broken;
    }
    // The sum is widened to 64 bits before comparing; for example, with 10 bytes buffered and a
    // length of 20, 24 are needed, so NeedMore returns and nothing is removed.
    if (quint64(m_buffer.size()) < 4 + quint64(length))
        return NeedMore;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray::fromRawData(m_buffer.constData() + 4, qsizetype(length)), &parseError);
    // The frame is removed whether or not it parsed; a bad one then also clears everything after
    // it.
    m_buffer.remove(0, 4 + qsizetype(length));
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        m_broken = QStringLiteral("a frame is not a JSON object");
        m_buffer.clear();
        *error = m_broken;
        return Broken;
    }
    *message = document.object();
    return Message;
}

} // namespace CKRVProbeProtocol
