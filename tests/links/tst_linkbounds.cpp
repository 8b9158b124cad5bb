// The result port as a door into the hospital's records, over real TCP on 127.0.0.1 (and
// 127.0.0.2 for a peer that is none of the program's): who may connect, how many, how much they
// may hold, that every frame is answered, and TLS with certificates the test makes.

#include "CommLog.h"
#include "Globals.h"
#include "Settings.h"
#include "TestSupport.h"
#include "WorkstationLinks.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

QByteArray oru(const QByteArray &id)
{
    return "\vMSH|^~\\&|LABWS|LAB|KALDRA||20240105140509||ORU^R01|" + id + "|P|2.3\rOBX|1|NM|GLU||5.5|\r\x1c\r";
}

QByteArray logText(int type)
{
    FlushCommLog();
    QFile f(commLogFile(type));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Appends what came on a socket so far to into; always true (so that a wait can name it with
// its condition).
bool collect(QTcpSocket &socket, QByteArray &into)
{
    into += socket.readAll();
    return true;
}

void setting(const char *key, const QString &value)
{
    WriteSetting(kAppProgram, "Connection", key, value);
}

} // namespace

class TestLinkBounds : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void onlyKnownPeersMayConnect();
    void theOldestIdleConnectionGivesWay();
    void aPeerThatDoesNotReadIsNotRead();
    void halfAMessageHeldTooLongClosesItsConnection();
    void everyFrameIsAnswered_data();
    void everyFrameIsAnswered();
    void refusedFramesNeverStallTheirConnection();
    void aRefusedAddressIsForgottenAfterItsMinute();
    void droppedBytesAreToldWithTheirTrueCount();
    void tlsWithAndWithoutClientCertificates();
    void handshakesThatNeverComeKeepNoPlace();
    void slowSendersGiveWayAndRunOutOfTime();
    void runningOutOfDescriptorsPausesAccepting();

private:
    void listen();
    // A test authority with a server and a client certificate for 127.0.0.1, made once.
    QString pki();
    std::unique_ptr<QSslSocket> tlsClient(bool withCertificate);
    std::unique_ptr<QTcpSocket> peer(const QHostAddress &from = QHostAddress::LocalHost, int receiveBuffer = 0);

    QTemporaryDir m_tmp;
    std::unique_ptr<WorkstationLinks> m_links;
};

void TestLinkBounds::init()
{
    const QString results = m_tmp.filePath(QString::fromLatin1(QTest::currentTestFunction()) + u'-'
                                           + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
    QDir().mkpath(results);
    gblConnectionMode = false;
    gblResultDir = results;
    gblHostIP = "127.0.0.1";
    gblResultPort = "0";
    gblMessageTypeACK = "ACK";
    gblAlarmEnabled = false;
    gblAutoReconnect = false;
    // Each case starts from the defaults.
    for (const auto &[key, value] : {std::pair{"CheckPeers", "True"}, {"AllowedPeers", ""}, {"MaxConnections", "64"},
                                     {"IdleTimeout", "300"}, {"MessageTimeout", "60"}, {"MaxHeldMiB", "256"}, {"TlsCertificate", ""},
                                     {"TlsKey", ""}, {"TlsClientCA", ""}})
        setting(key, QString::fromLatin1(value));
    for (int type : {kLogError, kLogGeneral})
        QFile::remove(commLogFile(type));
}

void TestLinkBounds::cleanup()
{
    m_links.reset();
}

void TestLinkBounds::listen()
{
    m_links = std::make_unique<WorkstationLinks>();
    m_links->ListenResultPort(0);
    QVERIFY(m_links->isListening());
}

// A receive buffer set before the connection bounds the peer's window for good: the kernel
// does not grow it, whatever the machine allows.
std::unique_ptr<QTcpSocket> TestLinkBounds::peer(const QHostAddress &from, int receiveBuffer)
{
    auto s = std::make_unique<QTcpSocket>();
    if (from != QHostAddress::LocalHost || receiveBuffer > 0)
        s->bind(from);
    if (receiveBuffer > 0)
        s->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, receiveBuffer);
    s->connectToHost(QHostAddress::LocalHost, m_links->listeningPort());
    s->waitForConnected(5000);
    return s;
}

// Only the laboratory host (here 127.0.0.1), the workstations and the listed peers: a stranger
// is closed before anything is read, and said once a minute at most.
void TestLinkBounds::onlyKnownPeersMayConnect()
{
    listen();
    auto stranger = peer(QHostAddress("127.0.0.2"));
    QTRY_VERIFY_WITH_TIMEOUT(stranger->state() == QAbstractSocket::UnconnectedState, 5000);
    auto again = peer(QHostAddress("127.0.0.2"));
    QTRY_VERIFY_WITH_TIMEOUT(again->state() == QAbstractSocket::UnconnectedState, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(m_links->state().refusedPeers.load(), quint64(2), 5000);
    const QByteArray errors = logText(kLogError);
    QCOMPARE(errors.count("A connection from 127.0.0.2 to the result port was refused"), 1);
    QCOMPARE(m_links->inboundCount(), 0);

    auto host = peer();
    host->write(oru("HOST1"));
    QByteArray ack;
    QTRY_VERIFY_WITH_TIMEOUT(collect(*host, ack) && ack.contains("MSA|AA|HOST1|"), 5000);

    // Listed, or with the check off, it may.
    m_links.reset();
    setting("AllowedPeers", "127.0.0.2, 10.0.0.9");
    listen();
    auto listed = peer(QHostAddress("127.0.0.2"));
    listed->write(oru("LISTED1"));
    ack.clear();
    QTRY_VERIFY_WITH_TIMEOUT(collect(*listed, ack) && ack.contains("MSA|AA|LISTED1|"), 5000);
}

// 70 connections against a limit of 64: each new one past the limit closes the oldest idle
// one; when none is idle, the newest is refused.
void TestLinkBounds::theOldestIdleConnectionGivesWay()
{
    setting("MaxConnections", "64");
    listen();
    std::vector<std::unique_ptr<QTcpSocket>> peers;
    for (int i = 0; i < 70; ++i) {
        peers.push_back(peer());
        if (i < 64)
            QTRY_COMPARE_WITH_TIMEOUT(m_links->inboundCount(), i + 1, 5000);
        else
            QTRY_COMPARE_WITH_TIMEOUT(peers[size_t(i - 64)]->state(), QAbstractSocket::UnconnectedState, 5000);
    }
    QCOMPARE(m_links->inboundCount(), 64);
    for (int i = 6; i < 70; ++i)
        QCOMPARE(peers[size_t(i)]->state(), QAbstractSocket::ConnectedState);
    QCOMPARE(logText(kLogError).count("it was the oldest idle one of 64"), 6);

    // None idle (each has delivered a message and holds half of the next): the newest is refused.
    for (int i = 6; i < 70; ++i)
        peers[size_t(i)]->write(oru("W" + QByteArray::number(i)) + "\vMSH|^~\\&|half");
    QTRY_VERIFY_WITH_TIMEOUT(m_links->state().heldBytes.load() >= 64 * 14, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(m_links->state().acknowledged.load(), quint64(64), 5000);
    auto late = peer();
    QTRY_COMPARE_WITH_TIMEOUT(late->state(), QAbstractSocket::UnconnectedState, 5000);
    QVERIFY(logText(kLogError).contains("the result port has its 64 connections, none of them idle"));
}

// A peer that sends and never reads its acknowledgements: after a few unsent ones it is not
// read any more, so its flood waits in the network, not in memory; another peer is answered.
void TestLinkBounds::aPeerThatDoesNotReadIsNotRead()
{
    listen();
    // It does not read, and its window is small, so that the answers soon stay with the links
    // (a machine may let a loopback window grow to hold all of them).
    auto flood = peer(QHostAddress::LocalHost, 16 * 1024);
    flood->setReadBufferSize(1);
    // Far more answers than the kernel holds for a connection (about 90 bytes each).
    constexpr quint64 sent = 60000;
    QByteArray burst;
    for (quint64 i = 0; i < sent; ++i)
        burst += oru("F" + QByteArray::number(i));
    flood->write(burst);
    // The links stop: no more is answered over a whole second, and far from all of it.
    quint64 answered = 0;
    for (int waited = 0; waited < 30; ++waited) {
        QTest::qWait(1000);
        const quint64 now = m_links->state().acknowledged.load();
        if (now > 0 && now == answered)
            break;
        answered = now;
    }
    QCOMPARE(m_links->state().acknowledged.load(), answered);
    QVERIFY2(answered < sent, QByteArray::number(answered).constData());
    const qint64 held = m_links->state().heldBytes.load();
    QVERIFY2(held < 8 * 1024 * 1024, QByteArray::number(held).constData());

    auto other = peer();
    QElapsedTimer t;
    t.start();
    other->write(oru("OTHER1"));
    QByteArray ack;
    QTRY_VERIFY_WITH_TIMEOUT(collect(*other, ack) && ack.contains("MSA|AA|OTHER1|"), 2000);
    QVERIFY(t.elapsed() < 2000);
}

void TestLinkBounds::halfAMessageHeldTooLongClosesItsConnection()
{
    setting("IdleTimeout", "1");
    listen();
    auto slow = peer();
    auto quiet = peer(); // says nothing at all: not closed for that
    slow->write("\vMSH|^~\\&|LABWS|LAB|KALDRA||2024");
    QTRY_COMPARE_WITH_TIMEOUT(slow->state(), QAbstractSocket::UnconnectedState, 5000);
    QVERIFY(logText(kLogError).contains("nothing came for 1 s in the middle of a message; an unfinished message of "));
    QCOMPARE(quiet->state(), QAbstractSocket::ConnectedState);
}

void TestLinkBounds::everyFrameIsAnswered_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("empty") << QByteArray("\v\x1c\r");
    QTest::newRow("no header") << QByteArray("\vPID|1||100201\r\x1c\r");
    QTest::newRow("header without fields") << QByteArray("\vMSH\r\x1c\r");
    QTest::newRow("header alone") << QByteArray("\vMSH|\r\x1c\r");
    QTest::newRow("header of separators") << QByteArray("\vMSH|^~\\&|||||\r\x1c\r");
    QTest::newRow("cut off by the next") << QByteArray("\vMSH|^~\\&|LABWS|LAB|KALDRA||2024");
}

// An empty frame, or one without a header, is answered "AE" with a new control id, and not
// stored; the one after it on the same connection is answered in its turn.
void TestLinkBounds::everyFrameIsAnswered()
{
    QFETCH(QByteArray, frame);
    listen();
    auto ws = peer();
    ws->write(frame + oru("AFTER1"));
    QByteArray acks;
    QTRY_VERIFY_WITH_TIMEOUT(collect(*ws, acks) && acks.count("\x1c\r") == 2, 5000);
    const QList<QByteArray> answers = acks.split('\x1c');
    QVERIFY2(answers[0].contains("\rMSA|AE|||||\r"), answers[0].constData());
    QVERIFY(QRegularExpression("\\|ACK\\|[^|]+\\|P\\|").match(QString::fromLatin1(answers[0])).hasMatch());
    QVERIFY(answers[1].contains("MSA|AA|AFTER1|"));
    QCOMPARE(QDir(gblResultDir).entryList({"*.hl7"}, QDir::Files).size(), 1);
    QVERIFY(logText(kLogError).contains(": not stored."));
}

// More empty frames than a turn takes from one connection, then a message: the refusals make
// turns of their own, and the message is answered with no other connection's help. Each
// refusal has a control id of its own, made without the database (the header's id is never
// taken for it).
void TestLinkBounds::refusedFramesNeverStallTheirConnection()
{
    listen();
    gblMsgCtrlID = "UNTOUCHED";
    auto ws = peer();
    QByteArray frames;
    for (int i = 0; i < 130; ++i)
        frames += "\v\x1c\r";
    ws->write(frames + oru("AFTERFLOOD1"));
    QByteArray acks;
    QTRY_VERIFY_WITH_TIMEOUT(collect(*ws, acks) && acks.count("\x1c\r") == 131, 5000);
    const QList<QByteArray> answers = acks.split('\x1c');
    QSet<QByteArray> ids;
    for (int i = 0; i < 130; ++i) {
        QVERIFY2(answers[i].contains("\rMSA|AE|||||\r"), answers[i].constData());
        const QByteArray id = answers[i].mid(answers[i].indexOf("MSH|")).split('|').value(9);
        QVERIFY2(QRegularExpression("^\\d{20,}$").match(QString::fromLatin1(id)).hasMatch(), id.constData());
        ids.insert(id);
    }
    QCOMPARE(ids.size(), 130);
    QVERIFY(answers[130].contains("MSA|AA|AFTERFLOOD1|"));
    QCOMPARE(gblMsgCtrlID, QString("UNTOUCHED"));
}

// A refused address is told at most once in its minute (here shortened), and forgotten after
// it: the table of refused addresses holds one minute's, however many come over the months.
void TestLinkBounds::aRefusedAddressIsForgottenAfterItsMinute()
{
    m_links = std::make_unique<WorkstationLinks>();
    m_links->refusalMemory = 1000;
    m_links->ListenResultPort(0);
    QVERIFY(m_links->isListening());
    for (const char *from : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
        auto stranger = peer(QHostAddress(QString::fromLatin1(from)));
        QTRY_VERIFY_WITH_TIMEOUT(stranger->state() == QAbstractSocket::UnconnectedState, 5000);
    }
    QTRY_COMPARE_WITH_TIMEOUT(logText(kLogError).count("to the result port was refused"), 3, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(m_links->state().refusalsRemembered.load(), 0, 5000);
    // Once forgotten, told again.
    auto again = peer(QHostAddress("127.0.0.2"));
    QTRY_COMPARE_WITH_TIMEOUT(logText(kLogError).count("A connection from 127.0.0.2 to the result port was refused"), 2,
                              5000);
    QCOMPARE(m_links->state().refusedPeers.load(), quint64(4));
}

// Bytes outside a message are counted whole, however many reads they came in, and told when
// the connection closes; a message cut off by another is a frame answered of its own.
void TestLinkBounds::droppedBytesAreToldWithTheirTrueCount()
{
    listen();
    auto ws = peer();
    const QByteArray garbage(1024 * 1024, 'g');
    for (int i = 0; i < 4; ++i) {
        ws->write(garbage);
        ws->waitForBytesWritten(5000);
        QTest::qWait(50);
    }
    ws->write("\vMSH|^~\\&|cut off" + oru("WHOLE1"));
    QByteArray ack;
    QTRY_VERIFY_WITH_TIMEOUT(collect(*ws, ack) && ack.contains("MSA|AA|WHOLE1|"), 5000);
    ws->disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(m_links->inboundCount(), 0, 5000);
    // Told twice: what the first read dropped, at once, and the rest when the connection closed.
    const QString errors = QString::fromLatin1(logText(kLogError));
    const QRegularExpression told("(\\d+) bytes outside a message \\(VT \\.\\.\\. FS CR\\)( and (\\d+) bytes of messages "
                                  "cut off by the start of another)? from 127\\.0\\.0\\.1\\[");
    qint64 outside = 0, cut = 0, times = 0;
    for (auto m = told.globalMatch(errors); m.hasNext(); ++times) {
        const QRegularExpressionMatch one = m.next();
        outside += one.captured(1).toLongLong();
        cut += one.captured(3).toLongLong();
    }
    QCOMPARE(times, 2);
    QCOMPARE(outside, 4 * garbage.size());
    QCOMPARE(cut, qint64(0)); // the message cut off is answered and said as a frame of its own
    QVERIFY(errors.contains("A frame of 17 bytes from 127.0.0.1["));
}

QString TestLinkBounds::pki()
{
    const QString dir = m_tmp.filePath("pki");
    if (QFile::exists(dir + "/client.crt"))
        return dir;
    QDir().mkpath(dir);
    const auto openssl = [&](const QStringList &args) {
        QProcess p;
        p.setWorkingDirectory(dir);
        p.start("openssl", args);
        return p.waitForFinished(30000) && p.exitCode() == 0;
    };
    if (!openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.crt", "-days", "2",
                  "-subj", "/CN=Test Authority"}))
        return {};
    for (const QString name : {"server", "client"}) {
        if (!openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out", name + ".csr", "-subj",
                      "/CN=127.0.0.1"}))
            return {};
        QFile ext(dir + "/" + name + ".ext");
        if (!ext.open(QIODevice::WriteOnly))
            return {};
        ext.write("subjectAltName=IP:127.0.0.1\n");
        ext.close();
        if (!openssl({"x509", "-req", "-in", name + ".csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial",
                      "-out", name + ".crt", "-days", "2", "-extfile", name + ".ext"}))
            return {};
    }
    return dir;
}

std::unique_ptr<QSslSocket> TestLinkBounds::tlsClient(bool withCertificate)
{
    const QString dir = pki();
    auto s = std::make_unique<QSslSocket>();
    QSslConfiguration c = s->sslConfiguration();
    c.setCaCertificates(QSslCertificate::fromPath(dir + "/ca.crt"));
    if (withCertificate) {
        c.setLocalCertificate(QSslCertificate::fromPath(dir + "/client.crt").value(0));
        QFile key(dir + "/client.key");
        key.open(QIODevice::ReadOnly);
        c.setPrivateKey(QSslKey(key.readAll(), QSsl::Rsa));
    }
    s->setSslConfiguration(c);
    s->connectToHostEncrypted("127.0.0.1", m_links->listeningPort());
    return s;
}

// Connections that close before their first TLS word (a port scanner, a TCP health check),
// and connections that never say one, take no place for good: a TLS workstation that comes
// after each crowd is answered. The failures are logged with their peer, once a minute, and
// counted.
void TestLinkBounds::handshakesThatNeverComeKeepNoPlace()
{
    const QString dir = pki();
    QVERIFY(!dir.isEmpty());
    setting("TlsCertificate", dir + "/server.crt");
    setting("TlsKey", dir + "/server.key");
    listen();
    constexpr int crowd = 40;
    for (int i = 0; i < crowd; ++i) {
        auto scan = peer();
        QVERIFY(scan->state() == QAbstractSocket::ConnectedState);
        scan->abort();
    }
    QTRY_VERIFY_WITH_TIMEOUT(m_links->state().failedHandshakes.load() >= quint64(crowd), 10000);
    auto first = tlsClient(false);
    QVERIFY2(first->waitForEncrypted(10000), qPrintable(first->errorString()));
    first->write(oru("AFTERSCAN1"));
    QByteArray ack;
    QTRY_VERIFY_WITH_TIMEOUT(collect(*first, ack) && ack.contains("MSA|AA|AFTERSCAN1|"), 5000);

    std::vector<std::unique_ptr<QTcpSocket>> silent;
    for (int i = 0; i < 60; ++i)
        silent.push_back(peer());
    auto second = tlsClient(false);
    QVERIFY2(second->waitForEncrypted(10000), qPrintable(second->errorString()));
    second->write(oru("AFTERSILENT1"));
    ack.clear();
    QTRY_VERIFY_WITH_TIMEOUT(collect(*second, ack) && ack.contains("MSA|AA|AFTERSILENT1|"), 5000);

    const QByteArray errors = logText(kLogError);
    QCOMPARE(errors.count("The TLS handshake with 127.0.0.1 failed: "), 1);
    QVERIFY(!errors.contains("The TLS handshake with  failed"));
}

// Connections that each hold half a message and send a byte now and then: a new connection
// takes the place of one that has sent nothing whole, and half a message has its time to come
// whole however often its bytes come.
void TestLinkBounds::slowSendersGiveWayAndRunOutOfTime()
{
    setting("MaxConnections", "4");
    setting("IdleTimeout", "2");
    setting("MessageTimeout", "3");
    listen();
    std::vector<std::unique_ptr<QTcpSocket>> slow;
    for (int i = 0; i < 4; ++i) {
        slow.push_back(peer());
        slow.back()->write("\vMSH|^~\\&|SLOW");
        QTRY_COMPARE_WITH_TIMEOUT(m_links->inboundCount(), i + 1, 5000);
    }
    QTRY_VERIFY_WITH_TIMEOUT(m_links->state().heldBytes.load() >= 4 * 10, 5000);
    QTimer drip;
    connect(&drip, &QTimer::timeout, this, [&] {
        for (auto &s : slow)
            if (s->state() == QAbstractSocket::ConnectedState)
                s->write("x");
    });
    drip.start(300);

    auto ws = peer();
    ws->write(oru("REAL1"));
    QByteArray ack;
    QTRY_VERIFY_WITH_TIMEOUT(collect(*ws, ack) && ack.contains("MSA|AA|REAL1|"), 5000);
    QVERIFY(logText(kLogError).contains("it had sent nothing whole, the oldest such of 4, and a new connection came"));
    QCOMPARE(slow[0]->state(), QAbstractSocket::UnconnectedState);

    // The others drip on, never idle, and are closed when their time is up; the workstation stays.
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(slow.cbegin(), slow.cend(),
                                         [](const auto &s) { return s->state() == QAbstractSocket::UnconnectedState; }),
                             10000);
    QVERIFY(logText(kLogError).contains("a message did not come whole within 3 s"));
    QVERIFY(!logText(kLogError).contains("nothing came for 2 s"));
    QCOMPARE(ws->state(), QAbstractSocket::ConnectedState);
}

// MLLP over TLS with certificates made here: a client that trusts the test's authority is
// answered; with a client authority set, a client without a certificate is refused and said,
// while one with a certificate it signed is answered.
void TestLinkBounds::tlsWithAndWithoutClientCertificates()
{
    const QString dir = pki();
    QVERIFY(!dir.isEmpty());
    setting("TlsCertificate", dir + "/server.crt");
    setting("TlsKey", dir + "/server.key");
    const auto client = [&](bool withCertificate) { return tlsClient(withCertificate); };

    listen();
    auto plain = client(false);
    QVERIFY2(plain->waitForEncrypted(10000), qPrintable(plain->errorString()));
    plain->write(oru("TLS1"));
    QByteArray ack;
    QTRY_VERIFY_WITH_TIMEOUT(collect(*plain, ack) && ack.contains("MSA|AA|TLS1|"), 5000);

    // Mutual TLS.
    m_links.reset();
    setting("TlsClientCA", dir + "/ca.crt");
    listen();
    auto anonymous = client(false);
    anonymous->waitForEncrypted(5000);
    QTRY_VERIFY_WITH_TIMEOUT(anonymous->state() == QAbstractSocket::UnconnectedState, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(logText(kLogError).contains("The TLS handshake with 127.0.0.1 failed: "), 5000);
    QCOMPARE(m_links->inboundCount(), 0);
    auto known = client(true);
    QVERIFY2(known->waitForEncrypted(10000), qPrintable(known->errorString()));
    known->write(oru("TLS2"));
    ack.clear();
    QTRY_VERIFY_WITH_TIMEOUT(collect(*known, ack) && ack.contains("MSA|AA|TLS2|"), 5000);
}

// With every descriptor of the process taken, a peer that connects is not accepted: the port
// pauses (said once, when a descriptor is free again to say it), spends no processor time on
// it, and accepts the waiting peer once descriptors are free.
void TestLinkBounds::runningOutOfDescriptorsPausesAccepting()
{
    listen();
    const int peerFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(peerFd >= 0);
    rlimit before{};
    QVERIFY(::getrlimit(RLIMIT_NOFILE, &before) == 0);
    rlimit low = before;
    low.rlim_cur = 512;
    QVERIFY(::setrlimit(RLIMIT_NOFILE, &low) == 0);
    std::vector<int> taken;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        taken.push_back(fd);
    QCOMPARE(errno, EMFILE);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(quint16(m_links->listeningPort()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::connect(peerFd, reinterpret_cast<sockaddr *>(&to), sizeof to), 0); // the kernel's backlog takes it
    rusage start{};
    ::getrusage(RUSAGE_SELF, &start);
    QTest::qWait(2500);
    rusage end{};
    ::getrusage(RUSAGE_SELF, &end);
    const auto ms = [](const rusage &r) {
        return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000;
    };
    const long spent = ms(end) - ms(start);
    QCOMPARE(m_links->inboundCount(), 0);

    ::setrlimit(RLIMIT_NOFILE, &before); // room at once, not descriptor by descriptor
    for (int fd : taken)
        ::close(fd);
    QVERIFY2(spent < 1000, QByteArray::number(qlonglong(spent)).constData()); // a pause, not a spin
    QTRY_COMPARE_WITH_TIMEOUT(m_links->inboundCount(), 1, 5000);
    const QByteArray message = oru("AFTERPAUSE1");
    QCOMPARE(::send(peerFd, message.constData(), size_t(message.size()), MSG_NOSIGNAL), ssize_t(message.size()));
    QByteArray ack;
    const auto answered = [&] {
        pollfd p{peerFd, POLLIN, 0};
        char buffer[4096];
        while (::poll(&p, 1, 0) > 0) {
            const ssize_t n = ::recv(peerFd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            ack.append(buffer, n);
        }
        return ack.contains("MSA|AA|AFTERPAUSE1|");
    };
    QTRY_VERIFY_WITH_TIMEOUT(answered(), 5000);
    ::close(peerFd);
    QTRY_VERIFY_WITH_TIMEOUT(logText(kLogError).contains("The result port accepts connections again."), 5000);
    QVERIFY(logText(kLogError).contains("The result port cannot accept connections now (Out of resources"));
}

RELAYON_CORE_TEST_MAIN(TestLinkBounds)
#include "tst_linkbounds.moc"
