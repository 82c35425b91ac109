#include "PingOnce.h"

#include <QElapsedTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kEchoReply = 0;
constexpr int kEchoRequest = 8;
constexpr int kHeaderSize = 12; // ICMP header plus the tick count
constexpr int kMaxMessage = 1036;

quint16 ReadU16(const QByteArray &data, int offset)
{
    return quint16((quint8(data[offset]) << 8) | quint8(data[offset + 1]));
}

void WriteU16(QByteArray &data, int offset, quint16 value)
{
    data[offset] = char(value >> 8);
    data[offset + 1] = char(value & 0xff);
}

PingResult Failure(int code, const QString &text)
{
    PingResult result;
    result.status = PingResult::Failed;
    result.errorCode = code;
    result.errorText = text;
    return result;
}

PingResult ErrnoFailure(const QString &what, int code)
{
    return Failure(code, what + QStringLiteral(": ") + qt_error_string(code));
}

// A dotted IPv4 address as it is, else the first IPv4 address of a lookup.
bool ResolveIpv4(const QString &host, sockaddr_in &out, PingResult &failure)
{
    std::memset(&out, 0, sizeof out);
    out.sin_family = AF_INET;
    const QByteArray name = host.toUtf8();
    if (inet_pton(AF_INET, name.constData(), &out.sin_addr) == 1)
        return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_RAW;
    addrinfo *list = nullptr;
    const int rc = getaddrinfo(name.constData(), nullptr, &hints, &list);
    if (rc != 0 || !list) {
        failure = Failure(
            rc, QStringLiteral("Cannot resolve %1: %2").arg(host, QString::fromLocal8Bit(gai_strerror(rc))));
        return false;
    }
    out.sin_addr = reinterpret_cast<sockaddr_in *>(list->ai_addr)->sin_addr;
    freeaddrinfo(list);
    return true;
}

quint32 TickCount()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return quint32(quint64(now.tv_sec) * 1000 + quint64(now.tv_nsec) / 1000000);
}

// Opens the ICMP socket the kind allows. Sets raw to tell which one it got.
int OpenIcmpSocket(PingSocketKind kind, bool &raw, PingResult &failure)
{
    if (kind != PingSocketKind::Datagram) {
        const int fd = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
        if (fd >= 0) {
            raw = true;
            return fd;
        }
        const int code = errno;
        if (kind == PingSocketKind::Raw || (code != EPERM && code != EACCES)) {
            failure = ErrnoFailure(QStringLiteral("Cannot open a raw ICMP socket"), code);
            return -1;
        }
    }
    const int fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
    if (fd >= 0) {
        raw = false;
        return fd;
    }
    const int code = errno;
    if (code == EPERM || code == EACCES) {
        failure =
            Failure(code, kind == PingSocketKind::Datagram
                              ? QStringLiteral("Ping is not allowed: this user's group may not open ICMP "
                                               "datagram sockets (net.ipv4.ping_group_range)")
                              : QStringLiteral("Ping is not allowed: raw ICMP sockets need administrative "
                                               "rights and this user's group may not open ICMP datagram "
                                               "sockets (net.ipv4.ping_group_range)"));
    } else {
        failure = ErrnoFailure(QStringLiteral("Cannot open an ICMP socket"), code);
    }
    return -1;
}

// Every request of this process gets a number of its own: raw sockets see
// every echo reply of the host, and two requests waiting at once (a Stop
// followed by a Start) must tell theirs apart. 0 is left out.
quint16 NextSequence()
{
    static std::atomic<quint16> last{0};
    quint16 next = ++last;
    while (next == 0)
        next = ++last;
    return next;
}

// How long one wait lasts at most while a stop may come.
constexpr qint64 kStopCheckMs = 50;

class SocketCloser {
public:
    explicit SocketCloser(int fd) : m_fd(fd) {}
    ~SocketCloser() { ::close(m_fd); }
    SocketCloser(const SocketCloser &) = delete;
    SocketCloser &operator=(const SocketCloser &) = delete;

private:
    int m_fd;
};

} // namespace

quint16 InternetChecksum(const QByteArray &data)
{
    quint32 sum = 0;
    const int size = int(data.size());
    for (int i = 0; i + 1 < size; i += 2)
        sum += ReadU16(data, i);
    if (size % 2)
        sum += quint32(quint8(data[size - 1])) << 8;
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return quint16(~sum & 0xffff);
}

QByteArray BuildEchoRequest(quint16 identifier, quint16 sequence, quint32 tickCount, int dataSize)
{
    const int size = qBound(kHeaderSize, kHeaderSize + dataSize, kMaxMessage);
    QByteArray packet(size, 'E');
    packet[0] = char(kEchoRequest);
    packet[1] = 0;
    WriteU16(packet, 2, 0);
    WriteU16(packet, 4, identifier);
    WriteU16(packet, 6, sequence);
    WriteU16(packet, 8, quint16(tickCount >> 16));
    WriteU16(packet, 10, quint16(tickCount & 0xffff));
    WriteU16(packet, 2, InternetChecksum(packet));
    return packet;
}

EchoMatch MatchEchoReply(const QByteArray &packet, bool withIpHeader, quint16 identifier, quint16 sequence)
{
    const int headerLength = withIpHeader && !packet.isEmpty() ? (quint8(packet[0]) & 0x0f) * 4 : 0;
    if (packet.size() < headerLength + 8)
        return EchoMatch::Unexpected;
    if (ReadU16(packet, headerLength + 4) != identifier || ReadU16(packet, headerLength + 6) != sequence)
        return EchoMatch::Foreign;
    if (packet.size() < headerLength + kHeaderSize)
        return EchoMatch::Unexpected;
    const int type = quint8(packet[headerLength]);
    // A raw socket also sees our own request when the target is this host.
    if (type == kEchoRequest)
        return EchoMatch::Foreign;
    return type == kEchoReply ? EchoMatch::Reply : EchoMatch::Unexpected;
}

PingResult PingOnce(const QString &host, int timeoutMs, int ttl, int dataSize, int tos, bool dontFragment,
                    const QString &sourceAddress, quint16 sequence, PingSocketKind kind,
                    const std::atomic_bool *stop)
{
    if (sequence == 0)
        sequence = NextSequence();
    PingResult failure;
    sockaddr_in target{};
    if (!ResolveIpv4(host, target, failure))
        return failure;

    bool raw = false;
    const int fd = OpenIcmpSocket(kind, raw, failure);
    if (fd < 0)
        return failure;
    SocketCloser closer(fd);

    if (!sourceAddress.isEmpty()) {
        sockaddr_in source{};
        if (!ResolveIpv4(sourceAddress, source, failure))
            return failure;
        if (bind(fd, reinterpret_cast<sockaddr *>(&source), sizeof source) != 0)
            return ErrnoFailure(QStringLiteral("Cannot bind to %1").arg(sourceAddress), errno);
    }
    if (setsockopt(fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl) != 0)
        return ErrnoFailure(QStringLiteral("Cannot set the time-to-live"), errno);
    if (setsockopt(fd, IPPROTO_IP, IP_TOS, &tos, sizeof tos) != 0)
        return ErrnoFailure(QStringLiteral("Cannot set the type of service"), errno);
    if (dontFragment) {
        const int discover = IP_PMTUDISC_DO;
        if (setsockopt(fd, IPPROTO_IP, IP_MTU_DISCOVER, &discover, sizeof discover) != 0)
            return ErrnoFailure(QStringLiteral("Cannot set the don't-fragment flag"), errno);
    }

    quint16 identifier = quint16(getpid() & 0xffff);
    const QByteArray request = BuildEchoRequest(identifier, sequence, TickCount(), dataSize);
    QElapsedTimer clock;
    clock.start();
    if (sendto(fd, request.constData(), size_t(request.size()), 0, reinterpret_cast<sockaddr *>(&target),
               sizeof target) < 0)
        return ErrnoFailure(QStringLiteral("Cannot send the echo request"), errno);
    if (!raw) {
        // The kernel replaced our identifier by the socket's own.
        sockaddr_in local{};
        socklen_t length = sizeof local;
        if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) != 0)
            return ErrnoFailure(QStringLiteral("Cannot read the ICMP socket's identifier"), errno);
        identifier = ntohs(local.sin_port);
    }

    // The time-out counts from the send: other hosts' ICMP traffic reaches a
    // raw socket too and must not keep the request waiting for ever.
    QByteArray buffer(kMaxMessage, Qt::Uninitialized);
    for (;;) {
        if (stop && stop->load())
            return Failure(ECANCELED, QStringLiteral("Request stopped"));
        const qint64 left = qint64(timeoutMs) - clock.elapsed();
        pollfd wait{fd, POLLIN, 0};
        const qint64 slice = stop ? qMin(left, kStopCheckMs) : left;
        const int ready = left > 0 ? poll(&wait, 1, int(slice)) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return ErrnoFailure(QStringLiteral("Cannot wait for the echo reply"), errno);
        if (ready == 0 && clock.elapsed() < timeoutMs)
            continue; // only a slice has passed
        if (ready == 0) {
            PingResult timedOut = Failure(ETIMEDOUT, QStringLiteral("Request timed out"));
            timedOut.status = PingResult::TimedOut;
            return timedOut;
        }
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t got = recvfrom(fd, buffer.data(), size_t(buffer.size()), 0,
                                     reinterpret_cast<sockaddr *>(&from), &fromLength);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return ErrnoFailure(QStringLiteral("Cannot receive the echo reply"), errno);
        }
        const QByteArray packet = buffer.left(got);
        switch (MatchEchoReply(packet, raw, identifier, sequence)) {
        case EchoMatch::Foreign:
            continue;
        case EchoMatch::Unexpected:
            return Failure(EPROTO, QStringLiteral("Unexpected answer from %1")
                                       .arg(QHostAddress(ntohl(from.sin_addr.s_addr)).toString()));
        case EchoMatch::Reply: {
            // Our numbers, but not from the host we asked: not our reply.
            if (from.sin_addr.s_addr != target.sin_addr.s_addr)
                continue;
            PingResult result;
            result.status = PingResult::Replied;
            result.rttMs = int(clock.elapsed());
            result.replyAddress = QHostAddress(ntohl(from.sin_addr.s_addr));
            return result;
        }
        }
    }
}

QString ReverseLookup(const QHostAddress &address)
{
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(address.toIPv4Address());
    char name[NI_MAXHOST] = {};
    if (getnameinfo(reinterpret_cast<sockaddr *>(&in), sizeof in, name, sizeof name, nullptr, 0,
                    NI_NAMEREQD) != 0)
        return QString();
    return QString::fromLocal8Bit(name);
}
