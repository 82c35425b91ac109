// The ICMP echo request, reply matching and a real echo of the loopback
// address.
#include "core/nettools/PingOnce.h"
#include "support/DorvexTest.h"

#include <QElapsedTimer>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Exit statuses of the forked child in PingInPrivateNetwork and InSilentNetwork. ChildNoSetUp
// comes back when the namespace, the loopback, the /proc setting or the change of user cannot be
// set up, and each test turns it into a skip rather than a failure.
enum ChildOutcome { ChildReplied = 0, ChildRefusedInWords = 1, ChildOtherResult = 2, ChildNoSetUp = 77 };

// Writes text with a single write and succeeds only if every byte went out. There is no O_CREAT,
// so the path must already exist, as the /proc/sys files used here do.
bool WriteFile(const char *path, const char *text)
{
    const int fd = ::open(path, O_WRONLY);
    if (fd < 0)
        return false;
    const ssize_t length = ssize_t(strlen(text));
    const bool ok = ::write(fd, text, size_t(length)) == length;
    ::close(fd);
    return ok;
}

// Reads the loopback's flags, adds IFF_UP and writes them back, so the other flags are kept. The
// read must succeed before the write is tried.
bool BringLoopbackUp()
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq request{};
    strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    ok = ok && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return ok;
}

// Pings the loopback address from a child process in a network namespace of
// its own, where the ICMP datagram socket's group range can be set without
// touching the host, optionally as an unprivileged user.
int PingInPrivateNetwork(const char *groupRange, bool asNobody, PingSocketKind kind)
{
    // Only the child unshares, so the group range written below changes the child's own namespace
    // and never the host's.
    const pid_t child = fork();
    if (child == 0) {
        if (unshare(CLONE_NEWNET) != 0 || !BringLoopbackUp() ||
            !WriteFile("/proc/sys/net/ipv4/ping_group_range", groupRange))
            _exit(ChildNoSetUp);
        // Supplementary groups and the group are dropped before the user id, because once the user
        // id is unprivileged the process can no longer change its groups.
        if (asNobody && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(ChildNoSetUp);
        const PingResult result =
            PingOnce(QStringLiteral("127.0.0.1"), 2000, 30, 32, 0, false, QString(), 0, kind);
        if (result.status == PingResult::Replied &&
            result.replyAddress == QHostAddress(QStringLiteral("127.0.0.1")))
            _exit(ChildReplied);
        if (result.status == PingResult::Failed &&
            result.errorText.startsWith(QStringLiteral("Ping is not allowed")))
            _exit(ChildRefusedInWords);
        _exit(ChildOtherResult);
    }
    int status = 0;
    // A failed fork, a failed wait or a child killed by a signal gives -1, which matches no
    // expected outcome, so the comparison in the calling test fails.
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Runs body in a child process with a network namespace of its own whose
// loopback answers no echo request, so that every address of it is one that
// never answers. The child's exit status is body's result.
int InSilentNetwork(const std::function<int()> &body)
{
    const pid_t child = fork();
    if (child == 0) {
        // With icmp_echo_ignore_all set to 1, the kernel in this namespace sends no echo replies.
        // Any reply a test sees then comes from SendEchoReply.
        if (unshare(CLONE_NEWNET) != 0 || !BringLoopbackUp() ||
            !WriteFile("/proc/sys/net/ipv4/icmp_echo_ignore_all", "1"))
            _exit(ChildNoSetUp);
        // _exit skips atexit handlers and stdio flushing inherited from the test process. Only the
        // low 8 bits of body's result survive as the exit status.
        _exit(body());
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// An echo reply as the host sends it for identifier and sequence, from the
// address source, to 127.0.0.1.
bool SendEchoReply(const char *source, quint16 identifier, quint16 sequence)
{
    // Reuses the request layout and then rewrites it as a reply: type 0, checksum field cleared,
    // checksum recomputed. The sum is only valid if it is computed while bytes 2 and 3 are zero,
    // and it is stored big-endian.
    QByteArray reply = BuildEchoRequest(identifier, sequence, 0, 32);
    reply[0] = 0; // echo reply
    reply[2] = reply[3] = 0;
    const quint16 sum = InternetChecksum(reply);
    reply[2] = char(sum >> 8);
    reply[3] = char(sum & 0xff);
    // Binding the raw socket to source makes the reply appear to come from that address. That is
    // how a row fakes an answer from 127.0.0.2.
    const int fd = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    // Short-circuits: a failed socket means no bind or send. A short send also counts as failure.
    const bool sent = fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from) == 0 &&
                      sendto(fd, reply.constData(), size_t(reply.size()), 0,
                             reinterpret_cast<sockaddr *>(&to), sizeof to) == reply.size();
    if (fd >= 0)
        ::close(fd);
    return sent;
}

// Answers the first echo request of dataSize bytes that leaves for 127.0.0.1,
// as a host would; every other request stays unanswered.
bool AnswerRequestOfSize(int dataSize, int limitMs)
{
    // On a raw ICMP socket the loopback's outgoing echo requests arrive here too, each preceded by
    // its IPv4 header.
    const int fd = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    if (fd < 0)
        return false;
    QByteArray buffer(2048, '\0');
    bool answered = false;
    QElapsedTimer clock;
    clock.start();
    // The 50 ms poll timeout lets the loop check limitMs even when nothing arrives.
    while (!answered && clock.elapsed() < limitMs) {
        pollfd wait{fd, POLLIN, 0};
        if (poll(&wait, 1, 50) <= 0)
            continue;
        const ssize_t got = recv(fd, buffer.data(), size_t(buffer.size()), 0);
        // Anything shorter than 20 bytes cannot hold even a minimal IPv4 header.
        if (got < 20)
            continue;
        // The header length is the low nibble of the first byte, counted in 4-byte words. For
        // example, 0x45 gives 5 * 4 = 20.
        const int header = (quint8(buffer[0]) & 0x0f) * 4;
        // The expected size is header + 8 ICMP header bytes + 4 bytes after the sequence +
        // dataSize. For dataSize 40 that is 20 + 12 + 40 = 72, while a 32-byte request is 64 and
        // is ignored. Type 8 keeps out the replies this function sends itself, which loop back
        // here as type 0.
        if (got != header + 12 + dataSize || quint8(buffer[header]) != 8)
            continue;
        // Identifier and sequence are big-endian at offsets 4 and 6 of the ICMP message.
        const quint16 identifier = quint16((quint8(buffer[header + 4]) << 8) | quint8(buffer[header + 5]));
        const quint16 sequence = quint16((quint8(buffer[header + 6]) << 8) | quint8(buffer[header + 7]));
        // The loop stops after the first successful answer, so later matching requests stay
        // unanswered.
        answered = SendEchoReply("127.0.0.1", identifier, sequence);
    }
    ::close(fd);
    return answered;
}

// Results that the bodies run by InSilentNetwork return as exit statuses. Only TimedOutAsExpected
// passes.
enum WaitOutcome { TimedOutAsExpected = 0, TookAReply = 1, OtherEnd = 2, CouldNotSend = 3 };

} // namespace

// Each slot ending in _data supplies the rows that QFETCH reads in the slot of the same name.
class TestPingOnce : public QObject {
    Q_OBJECT
private slots:
    void checksum_data();
    void checksum();
    void echoRequest_data();
    void echoRequest();
    void matchReply_data();
    void matchReply();
    void loopback_data();
    void loopback();
    void socketSetUpFailures_data();
    void socketSetUpFailures();
    void socketKindsInPrivateNetwork_data();
    void socketKindsInPrivateNetwork();
    void silentAddressTimesOut_data();
    void silentAddressTimesOut();
    void stopEndsTheWait();
    void concurrentRequestsKeepTheirReplies();
};

void TestPingOnce::checksum_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("expected");
    // The worked example of RFC 1071: the sum is 0xddf2.
    // clang-format off
    QTest::newRow("rfc1071")                   << QByteArray::fromHex("0001f203f4f5f6f7") << 0x220d;
    // The last byte is padded to 0xf600. Summing 0x0001 + 0xf203 + 0xf4f5 + 0xf600 and folding
    // carries gives 0xdcfb, whose complement is 0x2304.
    QTest::newRow("odd length pads with zero") << QByteArray::fromHex("0001f203f4f5f6")   << 0x2304;
    // 0xffff + 0xffff = 0x1fffe. Folding the carry gives 0xffff, and its complement is 0x0000.
    QTest::newRow("carry folds back")          << QByteArray::fromHex("ffffffff")         << 0x0000;
    // With no words the sum is 0, so the complement is 0xffff.
    QTest::newRow("empty")                     << QByteArray()                            << 0xffff;
    // clang-format on
}

void TestPingOnce::checksum()
{
    QFETCH(QByteArray, data);
    QFETCH(int, expected);
    QCOMPARE(int(InternetChecksum(data)), expected);
}

void TestPingOnce::echoRequest_data()
{
    QTest::addColumn<int>("dataSize");
    QTest::addColumn<int>("length");
    // clang-format off
    QTest::newRow("the page's request") << 32   << 44;
    QTest::newRow("no data")            << 0    << 12;
    QTest::newRow("largest data")       << 1024 << 1036;
    // Data above 1024 bytes is capped, so 5000 still yields 1036.
    QTest::newRow("capped")             << 5000 << 1036;
    // clang-format on
}

void TestPingOnce::echoRequest()
{
    QFETCH(int, dataSize);
    QFETCH(int, length);
    // The third argument lands in bytes 8 to 11, just after identifier 0x1234 and sequence 0. The
    // data is filled with 'E'.
    const QByteArray packet = BuildEchoRequest(0x1234, 0, 0xa1b2c3d4, dataSize);
    QCOMPARE(packet.size(), length);
    QCOMPARE(packet.left(2), QByteArray::fromHex("0800"));
    QCOMPARE(packet.mid(4, 8), QByteArray::fromHex("12340000a1b2c3d4"));
    QCOMPARE(packet.mid(12), QByteArray(length - 12, 'E'));
    // A correct checksum makes the checksum of the whole message zero.
    QCOMPARE(int(InternetChecksum(packet)), 0);
}

void TestPingOnce::matchReply_data()
{
    // A 20-byte IPv4 header: 0x45 gives header length 20, and the last 4 zero bytes complete it.
    // Rows with withIpHeader false hand over the ICMP message alone, as a datagram socket delivers
    // it.
    const QByteArray ipHeader = QByteArray::fromHex("45000040000000004001000000000000") + QByteArray(4, '\0');
    // Builds with the echo-request code and then overwrites the type byte, so every variant has
    // identical numbers.
    const auto icmp = [](int type, quint16 id, quint16 seq) {
        QByteArray packet = BuildEchoRequest(id, seq, 7, 32);
        packet[0] = char(type);
        return packet;
    };
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<bool>("withIpHeader");
    QTest::addColumn<int>("expected");
    // clang-format off
    QTest::newRow("reply on a raw socket")            << ipHeader + icmp(0, 42, 0)          << true  << int(EchoMatch::Reply);
    QTest::newRow("reply on a datagram socket")       << icmp(0, 42, 0)                     << false << int(EchoMatch::Reply);
    QTest::newRow("another program's reply")          << ipHeader + icmp(0, 43, 0)          << true  << int(EchoMatch::Foreign);
    QTest::newRow("another sequence")                 << ipHeader + icmp(0, 42, 1)          << true  << int(EchoMatch::Foreign);
    // Type 8 with our identifier and sequence is still Foreign, because a raw socket on the
    // loopback also receives the request it sent.
    QTest::newRow("our own request seen on loopback") << ipHeader + icmp(8, 42, 0)          << true  << int(EchoMatch::Foreign);
    QTest::newRow("other type with our identifier")   << ipHeader + icmp(3, 42, 0)          << true  << int(EchoMatch::Unexpected);
    // Six bytes end before the identifier at offset 4 is complete.
    QTest::newRow("too short to hold an identifier")  << ipHeader + QByteArray(6, '\0')     << true  << int(EchoMatch::Unexpected);
    // Ten bytes hold the identifier and sequence but cut off the 4 bytes from offset 8, so the
    // match is Unexpected even though the numbers are ours.
    QTest::newRow("ours but without the tick count")  << ipHeader + icmp(0, 42, 0).left(10) << true  << int(EchoMatch::Unexpected);
    QTest::newRow("empty")                            << QByteArray()                       << true  << int(EchoMatch::Unexpected);
    // clang-format on
}

void TestPingOnce::matchReply()
{
    QFETCH(QByteArray, packet);
    QFETCH(bool, withIpHeader);
    QFETCH(int, expected);
    // Every row is matched against identifier 42 and sequence 0.
    QCOMPARE(int(MatchEchoReply(packet, withIpHeader, 42, 0)), expected);
}

void TestPingOnce::loopback_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("source");
    // clang-format off
    QTest::newRow("automatic")                  << "127.0.0.1" << int(PingSocketKind::Automatic) << QString();
    QTest::newRow("raw")                        << "127.0.0.1" << int(PingSocketKind::Raw)       << QString();
    QTest::newRow("raw from a source address")  << "127.0.0.1" << int(PingSocketKind::Raw)       << QStringLiteral("127.0.0.1");
    QTest::newRow("datagram")                   << "127.0.0.1" << int(PingSocketKind::Datagram)  << QString();
    QTest::newRow("IPv6, automatic")            << "::1"       << int(PingSocketKind::Automatic) << QString();
    QTest::newRow("IPv6 in brackets, raw")      << "[::1]"     << int(PingSocketKind::Raw)       << QString();
    QTest::newRow("IPv6 from a source address") << "::1"       << int(PingSocketKind::Raw)       << QStringLiteral("::1");
    QTest::newRow("IPv6, datagram")             << "::1"       << int(PingSocketKind::Datagram)  << QString();
    // clang-format on
}

void TestPingOnce::loopback()
{
    QFETCH(QString, target);
    QFETCH(int, kind);
    QFETCH(QString, source);
    const PingResult result = PingOnce(target, 2000, 30, 32, 0, true, source, 0, PingSocketKind(kind));
    // A refusal of the socket is a skip, not a failure, but its text must still begin with one of
    // the two explanations.
    if (result.status == PingResult::Failed && (result.errorCode == EPERM || result.errorCode == EACCES)) {
        // Refusals must say why in words, not just fail.
        QVERIFY2(result.errorText.startsWith(QStringLiteral("Ping is not allowed")) ||
                     result.errorText.startsWith(QStringLiteral("Cannot open a raw ICMP socket")),
                 qPrintable(result.errorText));
        QSKIP(qPrintable(QStringLiteral("this socket kind is not allowed here: ") + result.errorText));
    }
    if (result.status == PingResult::Failed && result.errorCode == EAFNOSUPPORT)
        QSKIP("no IPv6 here");
    QCOMPARE(int(result.status), int(PingResult::Replied));
    // Brackets are stripped, so "[::1]" must answer from ::1. Any target containing ':' is taken
    // as IPv6.
    QCOMPARE(result.replyAddress,
             QHostAddress(target.contains(QLatin1Char(':')) ? QStringLiteral("::1")
                                                            : QStringLiteral("127.0.0.1")));
    // Microseconds, not whole milliseconds rounded away.
    QVERIFY(result.rttUs > 0 && result.rttUs < 2000000);
    // rttMs truncates rttUs. For example, 1999 µs gives 1 ms.
    QCOMPARE(result.rttMs, int(result.rttUs / 1000));
}

void TestPingOnce::socketSetUpFailures_data()
{
    QTest::addColumn<int>("ttl");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("reason");
    // clang-format off
    QTest::newRow("time-to-live out of range")       << 300 << QString()                   << QStringLiteral("Cannot set the time-to-live");
    // 192.0.2.1 is a documentation address that no interface here holds.
    QTest::newRow("source address not on this host") << 30  << QStringLiteral("192.0.2.1") << QStringLiteral("Cannot bind to 192.0.2.1");
    // clang-format on
}

// A time-to-live of 300 is beyond the 255 an IPv4 header can carry, so the setup must fail with
// the time-to-live message.
void TestPingOnce::socketSetUpFailures()
{
    QFETCH(int, ttl);
    QFETCH(QString, source);
    QFETCH(QString, reason);
    const PingResult result = PingOnce(QStringLiteral("127.0.0.1"), 1000, ttl, 32, 0, false, source);
    QCOMPARE(int(result.status), int(PingResult::Failed));
    // When no ICMP socket may be opened at all, the failure says nothing about the time-to-live or
    // binding, so the row is skipped.
    if (result.errorCode == EPERM || result.errorCode == EACCES)
        QSKIP("no ICMP socket is allowed here");
    QVERIFY2(result.errorText.startsWith(reason), qPrintable(result.errorText));
}

void TestPingOnce::socketKindsInPrivateNetwork_data()
{
    QTest::addColumn<QByteArray>("groupRange");
    QTest::addColumn<bool>("asNobody");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("outcome");
    // This range covers every group id, so any user may open a datagram ICMP socket. "1 0" is an
    // empty range, so nobody may.
    const QByteArray everyone("0 2147483647");
    // clang-format off
    QTest::newRow("datagram socket")                               << everyone          << false << int(PingSocketKind::Datagram)  << int(ChildReplied);
    // Without privilege the raw socket is refused, and Automatic must fall back to the datagram
    // socket and still get a reply.
    QTest::newRow("normal user falls back to the datagram socket") << everyone          << true  << int(PingSocketKind::Automatic) << int(ChildReplied);
    // With both socket kinds refused, the child must fail with text starting "Ping is not
    // allowed", not merely fail.
    QTest::newRow("normal user without any ICMP socket")           << QByteArray("1 0") << true  << int(PingSocketKind::Automatic) << int(ChildRefusedInWords);
    // clang-format on
}

void TestPingOnce::socketKindsInPrivateNetwork()
{
    QFETCH(QByteArray, groupRange);
    QFETCH(bool, asNobody);
    QFETCH(int, kind);
    QFETCH(int, outcome);
    const int got = PingInPrivateNetwork(groupRange.constData(), asNobody, PingSocketKind(kind));
    if (got == ChildNoSetUp)
        QSKIP("no private network namespace can be set up here (needs root)");
    QCOMPARE(got, outcome);
}

void TestPingOnce::silentAddressTimesOut_data()
{
    // Replies that reach the waiting request's raw socket but are not its own.
    QTest::addColumn<QByteArray>("source"); // empty: no stray reply at all
    QTest::addColumn<int>("sequenceOffset");
    // clang-format off
    QTest::newRow("nothing answers")         << QByteArray()            << 0;
    // The right numbers, but from a host that was not asked.
    QTest::newRow("reply from another host") << QByteArray("127.0.0.2") << 0;
    // clang-format on
}

void TestPingOnce::silentAddressTimesOut()
{
    QFETCH(QByteArray, source);
    QFETCH(int, sequenceOffset);
    const int got = InSilentNetwork([&] {
        // PingOnce is given this sequence so that the stray reply can carry the same one.
        constexpr quint16 sequence = 4711;
        // sent starts true, so the row with no stray reply is not reported as CouldNotSend.
        std::atomic_bool sent{true};
        std::thread stray;
        if (!source.isEmpty()) {
            stray = std::thread([&] {
                ::usleep(200 * 1000);
                // The identifier is this child's pid truncated to 16 bits, sent after 200 ms so
                // that PingOnce is already waiting.
                sent = SendEchoReply(source.constData(), quint16(getpid() & 0xffff),
                                     quint16(sequence + sequenceOffset));
            });
        }
        const PingResult result = PingOnce(QStringLiteral("127.0.0.1"), 1000, 30, 32, 0, false, QString(),
                                           sequence, PingSocketKind::Raw);
        // The thread is joined before sent is read and before the body returns.
        if (stray.joinable())
            stray.join();
        if (!sent)
            return int(CouldNotSend);
        // Passing requires both the TimedOut status and this exact text. A stray reply that was
        // accepted shows up as TookAReply.
        if (result.status == PingResult::TimedOut && result.errorText == QStringLiteral("Request timed out"))
            return int(TimedOutAsExpected);
        return int(result.status == PingResult::Replied ? TookAReply : OtherEnd);
    });
    if (got == ChildNoSetUp)
        QSKIP("no private network namespace can be set up here (needs root)");
    QCOMPARE(got, int(TimedOutAsExpected));
}

void TestPingOnce::stopEndsTheWait()
{
    const int got = InSilentNetwork([] {
        // The flag goes to PingOnce as its last argument and is set after 200 ms. Only that can
        // end a 600-second wait within the test.
        std::atomic_bool stop{false};
        std::thread stopper([&] {
            ::usleep(200 * 1000);
            stop = true;
        });
        // Far longer than the test may take: only the stop can end it.
        const PingResult result = PingOnce(QStringLiteral("127.0.0.1"), 600000, 30, 32, 0, false, QString(),
                                           0, PingSocketKind::Automatic, &stop);
        stopper.join();
        // Ending by the flag must show as ECANCELED. Any other end returns 1.
        return result.errorCode == ECANCELED ? 0 : 1;
    });
    if (got == ChildNoSetUp)
        QSKIP("no private network namespace can be set up here (needs root)");
    QCOMPARE(got, 0);
}

// A Stop followed by a Start leaves two requests of this process waiting at
// once. The host answers only the second; the first must not take that reply.
void TestPingOnce::concurrentRequestsKeepTheirReplies()
{
    const int got = InSilentNetwork([] {
        // The helper answers only a request with 40 data bytes. The first request carries 32 and
        // the second 40, so only the second gets a reply.
        std::atomic_bool answered{false};
        std::thread host([&] { answered = AnswerRequestOfSize(40, 3000); });
        PingResult first;
        std::thread waiting([&] {
            first = PingOnce(QStringLiteral("127.0.0.1"), 1500, 30, 32, 0, false, QString(), 0,
                             PingSocketKind::Raw);
        });
        ::usleep(100 * 1000);
        const PingResult second =
            PingOnce(QStringLiteral("127.0.0.1"), 1500, 30, 40, 0, false, QString(), 0, PingSocketKind::Raw);
        waiting.join();
        host.join();
        // The checks run in order: the reply must have been sent, the second request must have
        // taken it, and only then must the first have timed out.
        if (!answered)
            return int(CouldNotSend);
        if (second.status != PingResult::Replied)
            return int(OtherEnd);
        return int(first.status == PingResult::TimedOut ? TimedOutAsExpected : TookAReply);
    });
    if (got == ChildNoSetUp)
        QSKIP("no private network namespace can be set up here (needs root)");
    QCOMPARE(got, int(TimedOutAsExpected));
}

DORVEX_TEST_MAIN(TestPingOnce)
#include "test_pingonce.moc"
