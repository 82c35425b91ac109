// The ICMP echo request, reply matching and a real echo of the loopback
// address.
#include "core/nettools/PingOnce.h"
#include "support/DorvexTest.h"

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

enum ChildOutcome { ChildReplied = 0, ChildRefusedInWords = 1, ChildOtherResult = 2, ChildNoSetUp = 77 };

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
    const pid_t child = fork();
    if (child == 0) {
        if (unshare(CLONE_NEWNET) != 0 || !BringLoopbackUp() ||
            !WriteFile("/proc/sys/net/ipv4/ping_group_range", groupRange))
            _exit(ChildNoSetUp);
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
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace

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
};

void TestPingOnce::checksum_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("expected");
    // The worked example of RFC 1071: the sum is 0xddf2.
    QTest::newRow("rfc1071") << QByteArray::fromHex("0001f203f4f5f6f7") << 0x220d;
    QTest::newRow("odd length pads with zero") << QByteArray::fromHex("0001f203f4f5f6") << 0x2304;
    QTest::newRow("carry folds back") << QByteArray::fromHex("ffffffff") << 0x0000;
    QTest::newRow("empty") << QByteArray() << 0xffff;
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
    QTest::newRow("the page's request") << 32 << 44;
    QTest::newRow("no data") << 0 << 12;
    QTest::newRow("largest data") << 1024 << 1036;
    QTest::newRow("capped") << 5000 << 1036;
}

void TestPingOnce::echoRequest()
{
    QFETCH(int, dataSize);
    QFETCH(int, length);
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
    const QByteArray ipHeader = QByteArray::fromHex("45000040000000004001000000000000") + QByteArray(4, '\0');
    const auto icmp = [](int type, quint16 id, quint16 seq) {
        QByteArray packet = BuildEchoRequest(id, seq, 7, 32);
        packet[0] = char(type);
        return packet;
    };
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<bool>("withIpHeader");
    QTest::addColumn<int>("expected");
    QTest::newRow("reply on a raw socket") << ipHeader + icmp(0, 42, 0) << true << int(EchoMatch::Reply);
    QTest::newRow("reply on a datagram socket") << icmp(0, 42, 0) << false << int(EchoMatch::Reply);
    QTest::newRow("another program's reply") << ipHeader + icmp(0, 43, 0) << true << int(EchoMatch::Foreign);
    QTest::newRow("another sequence") << ipHeader + icmp(0, 42, 1) << true << int(EchoMatch::Foreign);
    QTest::newRow("our own request seen on loopback")
        << ipHeader + icmp(8, 42, 0) << true << int(EchoMatch::Foreign);
    QTest::newRow("other type with our identifier")
        << ipHeader + icmp(3, 42, 0) << true << int(EchoMatch::Unexpected);
    QTest::newRow("too short to hold an identifier")
        << ipHeader + QByteArray(6, '\0') << true << int(EchoMatch::Unexpected);
    QTest::newRow("ours but without the tick count")
        << ipHeader + icmp(0, 42, 0).left(10) << true << int(EchoMatch::Unexpected);
    QTest::newRow("empty") << QByteArray() << true << int(EchoMatch::Unexpected);
}

void TestPingOnce::matchReply()
{
    QFETCH(QByteArray, packet);
    QFETCH(bool, withIpHeader);
    QFETCH(int, expected);
    QCOMPARE(int(MatchEchoReply(packet, withIpHeader, 42, 0)), expected);
}

void TestPingOnce::loopback_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("source");
    QTest::newRow("automatic") << int(PingSocketKind::Automatic) << QString();
    QTest::newRow("raw") << int(PingSocketKind::Raw) << QString();
    QTest::newRow("raw from a source address") << int(PingSocketKind::Raw) << QStringLiteral("127.0.0.1");
    QTest::newRow("datagram") << int(PingSocketKind::Datagram) << QString();
}

void TestPingOnce::loopback()
{
    QFETCH(int, kind);
    QFETCH(QString, source);
    const PingResult result =
        PingOnce(QStringLiteral("127.0.0.1"), 2000, 30, 32, 0, true, source, 0, PingSocketKind(kind));
    if (result.status == PingResult::Failed && (result.errorCode == EPERM || result.errorCode == EACCES)) {
        // Refusals must say why in words, not just fail.
        QVERIFY2(result.errorText.startsWith(QStringLiteral("Ping is not allowed")) ||
                     result.errorText.startsWith(QStringLiteral("Cannot open a raw ICMP socket")),
                 qPrintable(result.errorText));
        QSKIP(qPrintable(QStringLiteral("this socket kind is not allowed here: ") + result.errorText));
    }
    QCOMPARE(int(result.status), int(PingResult::Replied));
    QCOMPARE(result.replyAddress, QHostAddress(QStringLiteral("127.0.0.1")));
    QVERIFY(result.rttMs >= 0 && result.rttMs < 2000);
}

void TestPingOnce::socketSetUpFailures_data()
{
    QTest::addColumn<int>("ttl");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("reason");
    QTest::newRow("time-to-live out of range")
        << 300 << QString() << QStringLiteral("Cannot set the time-to-live");
    // 192.0.2.1 is a documentation address that no interface here holds.
    QTest::newRow("source address not on this host")
        << 30 << QStringLiteral("192.0.2.1") << QStringLiteral("Cannot bind to 192.0.2.1");
}

void TestPingOnce::socketSetUpFailures()
{
    QFETCH(int, ttl);
    QFETCH(QString, source);
    QFETCH(QString, reason);
    const PingResult result = PingOnce(QStringLiteral("127.0.0.1"), 1000, ttl, 32, 0, false, source);
    QCOMPARE(int(result.status), int(PingResult::Failed));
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
    const QByteArray everyone("0 2147483647");
    QTest::newRow("datagram socket") << everyone << false << int(PingSocketKind::Datagram)
                                     << int(ChildReplied);
    QTest::newRow("normal user falls back to the datagram socket")
        << everyone << true << int(PingSocketKind::Automatic) << int(ChildReplied);
    QTest::newRow("normal user without any ICMP socket")
        << QByteArray("1 0") << true << int(PingSocketKind::Automatic) << int(ChildRefusedInWords);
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

DORVEX_TEST_MAIN(TestPingOnce)
#include "test_pingonce.moc"
