#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include <atomic>

// Which kind of ICMP socket PingOnce may use. Raw sockets need administrative
// rights on most systems; Linux also offers an unprivileged ICMP datagram
// socket (for the groups in net.ipv4.ping_group_range) on which the kernel
// sets the identifier itself and delivers only the replies meant for it.
enum class PingSocketKind { Automatic, Raw, Datagram };

struct PingResult {
    enum Status { Replied, TimedOut, Failed };
    Status status = Failed;
    QHostAddress replyAddress; // the address that answered (Replied only)
    int rttMs = 0;             // round-trip time in whole milliseconds (Replied only)
    qint64 rttUs = 0;          // the same in microseconds (Replied only)
    int errorCode = 0;         // errno, or the resolver's code for a failed lookup
    QString errorText;         // why the request failed, in words
};

// What one received packet means for the request that waits for it.
enum class EchoMatch { Foreign, Reply, Unexpected };

// The Internet checksum (RFC 1071) of data, as the 16-bit value to store in
// network byte order.
quint16 InternetChecksum(const QByteArray &data);

// The echo request: type 8 (128 for ICMPv6), code 0, checksum, identifier, sequence, the tick
// count and dataSize bytes of 'E' (the whole message is capped at 1036 bytes).
QByteArray BuildEchoRequest(quint16 identifier, quint16 sequence, quint32 tickCount, int dataSize,
                            bool v6 = false);

// Classifies one received packet. withIpHeader is true for raw sockets, which
// deliver the IP header in front of the ICMP message (raw IPv6 ones do not);
// v6 reads the ICMPv6 types.
EchoMatch MatchEchoReply(const QByteArray &packet, bool withIpHeader, quint16 identifier, quint16 sequence,
                         bool v6 = false);

// Sends one echo request to host (an IPv4 or IPv6 address, or a name) and waits
// at most timeoutMs for its reply. Blocks; call it off the UI thread. Only a
// reply from the target with this request's identifier and sequence number
// counts, so requests that wait at the same time never take each other's
// replies; sequence 0 picks the next number of a process-wide count. When
// stop turns true the wait ends with ECANCELED.
PingResult PingOnce(const QString &host, int timeoutMs, int ttl = 30, int dataSize = 32, int tos = 0,
                    bool dontFragment = false, const QString &sourceAddress = QString(), quint16 sequence = 0,
                    PingSocketKind kind = PingSocketKind::Automatic, const std::atomic_bool *stop = nullptr);

// The name a reverse lookup of address gives, or an empty string. Blocks.
QString ReverseLookup(const QHostAddress &address);
