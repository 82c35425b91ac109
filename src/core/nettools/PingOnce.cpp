/*
 * Sends one ICMP or ICMPv6 echo request and waits for the matching reply. PingOnce resolves the
 * target and an optional source with Resolve, opens a raw or datagram socket with OpenIcmpSocket,
 * sets its options, builds the request with BuildEchoRequest and then polls in slices. Each packet
 * received goes through MatchEchoReply and SameAddress until a reply, a time-out, a stop request
 * or an error ends the wait. SocketCloser closes the socket on every return once it is open.
 * ReverseLookup turns a reply's address back into a host name.
 */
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
constexpr int kEchoReplyV6 = 129;
constexpr int kEchoRequestV6 = 128;
constexpr int kHeaderSize = 12; // ICMP header plus the tick count
// The largest message built or received: requests are capped at it and the receive buffer has this
// size.
constexpr int kMaxMessage = 1036;

// Network (big-endian) order; the caller makes sure offset + 1 lies inside data.
quint16 ReadU16(const QByteArray &data, int offset)
{
    return quint16((quint8(data[offset]) << 8) | quint8(data[offset + 1]));
}

void WriteU16(QByteArray &data, int offset, quint16 value)
{
    data[offset] = char(value >> 8);
    data[offset + 1] = char(value & 0xff);
}

// The status is Failed; a caller that means a time-out changes it afterwards.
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

// One target or source of ICMP: an IPv4 or IPv6 socket address.
struct Endpoint {
    sockaddr_storage address{};
    socklen_t length = 0;
    int Family() const { return address.ss_family; }
    sockaddr *Raw() { return reinterpret_cast<sockaddr *>(&address); }
    const sockaddr *Raw() const { return reinterpret_cast<const sockaddr *>(&address); }
};

// Only the first address of the lookup is used; rc keeps getaddrinfo's code for the caller's error
// text, and an empty list also counts as failure.
bool FirstOfLookup(const QByteArray &name, int family, Endpoint &out, int &rc)
{
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_RAW;
    addrinfo *list = nullptr;
    rc = getaddrinfo(name.constData(), nullptr, &hints, &list);
    if (rc != 0 || !list)
        return false;
    std::memcpy(&out.address, list->ai_addr, list->ai_addrlen);
    out.length = list->ai_addrlen;
    freeaddrinfo(list);
    return true;
}

// An IPv4 or IPv6 address as it is (an IPv6 one also in brackets), else
// the first address of a lookup: IPv4 first, as the pings of names always
// went, IPv6 for a name that has no IPv4 address. family, when not
// AF_UNSPEC, is the only one taken (a source for a target of that family).
bool Resolve(const QString &host, Endpoint &out, PingResult &failure, int family = AF_UNSPEC)
{
    // Cleared first so that no family or length from an earlier use survives.
    out = Endpoint();
    QString literal = host.trimmed();
    // Brackets are stripped, so "[::1]" is parsed as "::1".
    if (literal.startsWith(QLatin1Char('[')) && literal.endsWith(QLatin1Char(']')))
        literal = literal.mid(1, literal.size() - 2);
    const QByteArray name = literal.toUtf8();
    auto *v4 = reinterpret_cast<sockaddr_in *>(&out.address);
    auto *v6 = reinterpret_cast<sockaddr_in6 *>(&out.address);
    // A literal address needs no lookup; v4 and v6 are two views of the same storage, and only the
    // one that parsed gets its family set.
    if (family != AF_INET6 && inet_pton(AF_INET, name.constData(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        out.length = sizeof(sockaddr_in);
        return true;
    }
    if (family != AF_INET && inet_pton(AF_INET6, name.constData(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        out.length = sizeof(sockaddr_in6);
        return true;
    }
    // When both lookups run and fail, rc holds the IPv6 lookup's code, and that is the reason
    // reported.
    int rc = 0;
    if (family != AF_INET6 && FirstOfLookup(name, AF_INET, out, rc))
        return true;
    if (family != AF_INET && FirstOfLookup(name, AF_INET6, out, rc))
        return true;
    failure = Failure(
        rc, QStringLiteral("Cannot resolve %1: %2").arg(host, QString::fromLocal8Bit(gai_strerror(rc))));
    return false;
}

// Only the addresses are compared, never ports or IPv6 scope.
bool SameAddress(const Endpoint &a, const sockaddr_storage &b)
{
    if (a.Family() != b.ss_family)
        return false;
    if (a.Family() == AF_INET)
        return reinterpret_cast<const sockaddr_in *>(&a.address)->sin_addr.s_addr ==
               reinterpret_cast<const sockaddr_in *>(&b)->sin_addr.s_addr;
    return std::memcmp(&reinterpret_cast<const sockaddr_in6 *>(&a.address)->sin6_addr,
                       &reinterpret_cast<const sockaddr_in6 *>(&b)->sin6_addr, sizeof(in6_addr)) == 0;
}

quint32 TickCount()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Monotonic milliseconds cut to 32 bits, so the value wraps after about 49.7 days; it only
    // fills the request's tick field.
    return quint32(quint64(now.tv_sec) * 1000 + quint64(now.tv_nsec) / 1000000);
}

// Opens the ICMP socket the kind allows. Sets raw to tell which one it got.
int OpenIcmpSocket(int family, PingSocketKind kind, bool &raw, PingResult &failure)
{
    const int protocol = family == AF_INET6 ? int(IPPROTO_ICMPV6) : int(IPPROTO_ICMP);
    // Every kind but Datagram tries a raw socket first; a kind other than Raw falls back to a
    // datagram socket only when the raw one was refused for lack of rights (EPERM or EACCES).
    if (kind != PingSocketKind::Datagram) {
        const int fd = socket(family, SOCK_RAW, protocol);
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
    const int fd = socket(family, SOCK_DGRAM, protocol);
    if (fd >= 0) {
        raw = false;
        return fd;
    }
    const int code = errno;
    // The text differs by kind: with Datagram no raw socket was tried, so only the group setting
    // is named.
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
    // Atomic so that requests from several threads never get the same number; at 65535 it wraps,
    // and the loop skips 0.
    static std::atomic<quint16> last{0};
    quint16 next = ++last;
    while (next == 0)
        next = ++last;
    return next;
}

// How long one wait lasts at most while a stop may come.
constexpr qint64 kStopCheckMs = 50;

// Closes the descriptor when the scope ends; copying is deleted so it cannot be closed twice.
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

// Ones' complement sum of 16-bit big-endian words, an odd last byte taken as the high byte,
// carries folded back: 0xFFFF plus 0x0001 is 0x10000, folded to 0x0001, giving 0xFFFE.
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

QByteArray BuildEchoRequest(quint16 identifier, quint16 sequence, quint32 tickCount, int dataSize, bool v6)
{
    // The size is held between 12 and 1036 bytes: a negative dataSize gives 12, a dataSize of 2000
    // gives 1036; the payload is filled with 'E'.
    const int size = qBound(kHeaderSize, kHeaderSize + dataSize, kMaxMessage);
    QByteArray packet(size, 'E');
    packet[0] = char(v6 ? kEchoRequestV6 : kEchoRequest);
    packet[1] = 0;
    WriteU16(packet, 2, 0);
    WriteU16(packet, 4, identifier);
    WriteU16(packet, 6, sequence);
    // The tick count goes big-endian into bytes 8 to 11, after identifier and sequence.
    WriteU16(packet, 8, quint16(tickCount >> 16));
    WriteU16(packet, 10, quint16(tickCount & 0xffff));
    WriteU16(packet, 2, InternetChecksum(packet));
    return packet;
}

EchoMatch MatchEchoReply(const QByteArray &packet, bool withIpHeader, quint16 identifier, quint16 sequence,
                         bool v6)
{
    // The IPv4 header length is its low nibble times 4: a first byte of 0x45 means 20 bytes to
    // skip.
    const int headerLength = withIpHeader && !packet.isEmpty() ? (quint8(packet[0]) & 0x0f) * 4 : 0;
    if (packet.size() < headerLength + 8)
        return EchoMatch::Unexpected;
    // Identifier and sequence are checked before the type, so traffic of other requests is Foreign
    // and skipped rather than taken for an error.
    if (ReadU16(packet, headerLength + 4) != identifier || ReadU16(packet, headerLength + 6) != sequence)
        return EchoMatch::Foreign;
    // Ours by its numbers but too short to hold the tick count.
    if (packet.size() < headerLength + kHeaderSize)
        return EchoMatch::Unexpected;
    const int type = quint8(packet[headerLength]);
    // A raw socket also sees our own request when the target is this host.
    if (type == (v6 ? kEchoRequestV6 : kEchoRequest))
        return EchoMatch::Foreign;
    // Any other type carrying our numbers is Unexpected, which ends the request with an error.
    return type == (v6 ? kEchoReplyV6 : kEchoReply) ? EchoMatch::Reply : EchoMatch::Unexpected;
}

namespace {

// Time-to-live, type of service and the don't-fragment flag, in the words of
// the target's family.
bool SetOptions(int fd, bool v6, int ttl, int tos, bool dontFragment, PingResult &failure)
{
    const int level = v6 ? int(IPPROTO_IPV6) : int(IPPROTO_IP);
    if (setsockopt(fd, level, v6 ? IPV6_UNICAST_HOPS : IP_TTL, &ttl, sizeof ttl) != 0) {
        failure = ErrnoFailure(QStringLiteral("Cannot set the time-to-live"), errno);
        return false;
    }
    if (setsockopt(fd, level, v6 ? IPV6_TCLASS : IP_TOS, &tos, sizeof tos) != 0) {
        failure = ErrnoFailure(QStringLiteral("Cannot set the type of service"), errno);
        return false;
    }
    // One value serves both families.
    static_assert(IPV6_PMTUDISC_DO == IP_PMTUDISC_DO);
    const int discover = IP_PMTUDISC_DO;
    // The path MTU option is set only when don't-fragment is asked for.
    if (dontFragment &&
        setsockopt(fd, level, v6 ? IPV6_MTU_DISCOVER : IP_MTU_DISCOVER, &discover, sizeof discover) != 0) {
        failure = ErrnoFailure(QStringLiteral("Cannot set the don't-fragment flag"), errno);
        return false;
    }
    return true;
}

} // namespace

PingResult PingOnce(const QString &host, int timeoutMs, int ttl, int dataSize, int tos, bool dontFragment,
                    const QString &sourceAddress, quint16 sequence, PingSocketKind kind,
                    const std::atomic_bool *stop)
{
    // 0 asks for a fresh number unique within this process.
    if (sequence == 0)
        sequence = NextSequence();
    PingResult failure;
    Endpoint target;
    if (!Resolve(host, target, failure))
        return failure;
    const bool v6 = target.Family() == AF_INET6;

    bool raw = false;
    const int fd = OpenIcmpSocket(target.Family(), kind, raw, failure);
    if (fd < 0)
        return failure;
    SocketCloser closer(fd);

    if (!sourceAddress.isEmpty()) {
        Endpoint source;
        if (!Resolve(sourceAddress, source, failure, target.Family()))
            return failure;
        // The source is resolved in the target's family only, so the bind cannot mix families.
        if (bind(fd, source.Raw(), source.length) != 0)
            return ErrnoFailure(QStringLiteral("Cannot bind to %1").arg(sourceAddress), errno);
    }
    if (!SetOptions(fd, v6, ttl, tos, dontFragment, failure))
        return failure;

    // The low 16 bits of the process id; a datagram socket replaces it below.
    quint16 identifier = quint16(getpid() & 0xffff);
    // The kernel fills in an ICMPv6 checksum itself: it covers the addresses.
    const QByteArray request = BuildEchoRequest(identifier, sequence, TickCount(), dataSize, v6);
    // The clock starts just before the send, so the round trip includes the send call.
    QElapsedTimer clock;
    clock.start();
    if (sendto(fd, request.constData(), size_t(request.size()), 0, target.Raw(), target.length) < 0)
        return ErrnoFailure(QStringLiteral("Cannot send the echo request"), errno);
    if (!raw) {
        // The kernel replaced our identifier by the socket's own.
        Endpoint local;
        local.length = sizeof local.address;
        if (getsockname(fd, local.Raw(), &local.length) != 0)
            return ErrnoFailure(QStringLiteral("Cannot read the ICMP socket's identifier"), errno);
        // For an ICMP datagram socket the port of its local address is the identifier its replies
        // carry.
        identifier = v6 ? ntohs(reinterpret_cast<sockaddr_in6 *>(&local.address)->sin6_port)
                        : ntohs(reinterpret_cast<sockaddr_in *>(&local.address)->sin_port);
    }

    // The time-out counts from the send: other hosts' ICMP traffic reaches a
    // raw socket too and must not keep the request waiting for ever.
    QByteArray buffer(kMaxMessage, Qt::Uninitialized);
    for (;;) {
        // The stop flag is read before every wait, so with a flag a stop goes unseen for at most
        // kStopCheckMs.
        if (stop && stop->load())
            return Failure(ECANCELED, QStringLiteral("Request stopped"));
        const qint64 left = qint64(timeoutMs) - clock.elapsed();
        pollfd wait{fd, POLLIN, 0};
        // Without a stop flag one poll waits the whole remaining time.
        const qint64 slice = stop ? qMin(left, kStopCheckMs) : left;
        // With no time left poll is skipped and the ready value of 0 is treated as a time-out.
        const int ready = left > 0 ? poll(&wait, 1, int(slice)) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return ErrnoFailure(QStringLiteral("Cannot wait for the echo reply"), errno);
        // Only a slice ran out, not the time-out: loop to read the stop flag again.
        if (ready == 0 && clock.elapsed() < timeoutMs)
            continue; // only a slice has passed
        if (ready == 0) {
            PingResult timedOut = Failure(ETIMEDOUT, QStringLiteral("Request timed out"));
            timedOut.status = PingResult::TimedOut;
            return timedOut;
        }
        sockaddr_storage from{};
        socklen_t fromLength = sizeof from;
        const ssize_t got = recvfrom(fd, buffer.data(), size_t(buffer.size()), 0,
                                     reinterpret_cast<sockaddr *>(&from), &fromLength);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return ErrnoFailure(QStringLiteral("Cannot receive the echo reply"), errno);
        }
        // Read right after the receive, before matching, so parsing the packet is not counted in
        // the round trip.
        const qint64 elapsedNs = clock.nsecsElapsed();
        const QByteArray packet = buffer.left(got);
        // Raw ICMPv6 sockets deliver the message without its IP header.
        switch (MatchEchoReply(packet, raw && !v6, identifier, sequence, v6)) {
        case EchoMatch::Foreign:
            continue;
        case EchoMatch::Unexpected:
            // An answer of the wrong kind ends the request at once with EPROTO, naming the sender.
            return Failure(EPROTO, QStringLiteral("Unexpected answer from %1")
                                       .arg(QHostAddress(reinterpret_cast<sockaddr *>(&from)).toString()));
        case EchoMatch::Reply: {
            // Our numbers, but not from the host we asked: not our reply.
            if (!SameAddress(target, from))
                continue;
            PingResult result;
            result.status = PingResult::Replied;
            // Both are cut off, not rounded: 1999 us gives rttMs 1.
            result.rttUs = elapsedNs / 1000;
            result.rttMs = int(result.rttUs / 1000);
            result.replyAddress = QHostAddress(reinterpret_cast<sockaddr *>(&from));
            return result;
        }
        }
    }
}

// Builds a socket address from the QHostAddress, IPv6 or else IPv4, and asks getnameinfo for its
// name; NI_NAMEREQD makes an address without a name fail instead of coming back as digits, and any
// failure gives an empty string.
QString ReverseLookup(const QHostAddress &address)
{
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(&storage);
        in6->sin6_family = AF_INET6;
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, &bytes, sizeof bytes);
        length = sizeof(sockaddr_in6);
    } else {
        auto *in = reinterpret_cast<sockaddr_in *>(&storage);
        in->sin_family = AF_INET;
        // toIPv4Address is in host order; the socket address needs network order.
        in->sin_addr.s_addr = htonl(address.toIPv4Address());
        length = sizeof(sockaddr_in);
    }
    char name[NI_MAXHOST] = {};
    if (getnameinfo(reinterpret_cast<sockaddr *>(&storage), length, name, sizeof name, nullptr, 0,
                    NI_NAMEREQD) != 0)
        return QString();
    return QString::fromLocal8Bit(name);
}
