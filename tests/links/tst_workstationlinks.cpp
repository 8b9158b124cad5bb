// The workstation links over real TCP on 127.0.0.1, on a demo hospital: the laboratory host's
// request port is a QTcpServer of the test, the workstations are QTcpSockets of the test and
// python3-hl7's mllp_send.

#include "CommLog.h"
#include "Database.h"
#include "EmbeddedConnection.h"
#include "Globals.h"
#include "HL7Header.h"
#include "Hospital.h"
#include "ServerMonitor.h"
#include "SessionConnection.h"
#include "TestSupport.h"
#include "WorkstationLinks.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const char kVT = 0x0B;
const char kFS = 0x1C;

// A laboratory result with control id id, framed.
QByteArray oru(const QByteArray &id, const QByteArray &extra = QByteArray())
{
    return kVT + QByteArray("MSH|^~\\&|LABWS|LAB|KALDRA||20240105140509||ORU^R01|") + id
           + "|P|2.3\rPID|1||100201||DEMO^PATIENT\rOBR|1|10001||GLU^Glucose\rOBX|1|NM|GLU||5.5|mmol/L|3.9-6.1|N|||F"
           + extra + "\r" + kFS + "\r";
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray logText(int type)
{
    FlushCommLog(); // the records of the current turn
    return readAll(commLogFile(type));
}

// Reads what has come on socket into into; for QTRY conditions.
bool collect(QTcpSocket &socket, QByteArray &into)
{
    into += socket.readAll();
    return true;
}

// Serves events until cond holds or the deadline passes (QTRY's 50 ms steps are too coarse for
// the hundreds of round trips of one test).
template <class Cond>
bool waitFor(Cond cond, int ms = 5000)
{
    QDeadlineTimer deadline(ms);
    while (!cond()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

} // namespace

class TestWorkstationLinks : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void mllpSendGetsItsAcknowledgementAfterTheFile();
    void framesCutAtEveryOffset();
    void bytesOutsideFramesAreDroppedOnceLogged();
    void peerClosingMidFrameLosesOnlyThatFrame();
    void oversizedFrameClosesOnlyItsConnection();
    void messageWithoutControlIdGetsANewOne_data();
    void messageWithoutControlIdGetsANewOne();
    void unstorableMessageIsAnsweredAE();
    void aBusyApplicationThreadDelaysNoAcknowledgement();
    void outboundDataIsStoredWithoutAcknowledgement();
    void lostOutboundLinkIsWatchedAndRetried();
    void anOutboundErrorIsLoggedOnce_data();
    void anOutboundErrorIsLoggedOnce();
    void heldResultPortIsReportedAndRetried();
    void disconnectClosesEveryLink();

private:
    // Sets the links up with every workstation chosen and waits until the result port listens
    // and the host has accepted n outbound links.
    void connectLinks(int outbound = 2);
    std::unique_ptr<QTcpSocket> workstation();
    QStringList resultFiles() const;

    QTemporaryDir m_tmp;
    std::unique_ptr<EmbeddedConnection> m_db;
    QString m_results;
    QTcpServer m_host; // the laboratory host's request port
    QList<QTcpSocket *> m_hostLinks;
    std::unique_ptr<WorkstationLinks> m_links;
    int m_stopPolls = 0;
    int m_closeWindow = 0;
    QList<bool> m_requestPoll;
};

void TestWorkstationLinks::initTestCase()
{
    const QString hospital = m_tmp.filePath("hospital");
    hospitaldb::Hospital::create(hospital, true); // two active workstations
    m_db = std::make_unique<EmbeddedConnection>(hospital);
    setSessionConnectionOverride(m_db.get());
    QVERIFY(m_host.listen(QHostAddress::LocalHost, 0));
    connect(&m_host, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *s = m_host.nextPendingConnection())
            m_hostLinks << s;
    });
}

void TestWorkstationLinks::init()
{
    m_results = m_tmp.filePath(QStringLiteral("results-%1-%2")
                                   .arg(QTest::currentTestFunction(), QString::number(qHash(QTest::currentDataTag()))));
    QDir().mkpath(m_results);
    gblConnectionMode = false;
    gblResultDir = m_results;
    gblHostIP = "127.0.0.1";
    gblRequestPort = QString::number(m_host.serverPort());
    gblResultPort = "0"; // any free port
    gblMessageTypeACK = "ACK";
    gblNumericMsgControlId = false;
    gblAlarmEnabled = false;
    gblAutoReconnect = false;
    for (int type : {kLogResult, kLogError, kLogGeneral})
        QFile::remove(commLogFile(type));
    MessageBox::instance().clear();
    m_links = std::make_unique<WorkstationLinks>();
    m_links->retryInterval = 100;
    m_links->watchInterval = 50;
    m_links->listenInterval = 20;
    m_links->stopPolls = [this] { ++m_stopPolls; };
    m_links->closeMessageWindow = [this] { ++m_closeWindow; };
    m_links->requestPoll = [this](bool on) { m_requestPoll << on; };
    m_stopPolls = m_closeWindow = 0;
    m_requestPoll.clear();
}

void TestWorkstationLinks::cleanup()
{
    m_links.reset();
    qDeleteAll(m_hostLinks);
    m_hostLinks.clear();
    ServerMonitor::instance().Show_Warning_Symbol(false);
    ServerMonitor::instance().tmrAlarm.stop();
}

void TestWorkstationLinks::connectLinks(int outbound)
{
    m_links->choices = outbound == 2 ? QStringList{"Y", "Y"} : QStringList{"Y", "N"};
    m_links->getLISWorkStations();
    QCOMPARE(m_links->WorkstationCount(), 2);
    QVERIFY(m_links->LinksUp());
    QTRY_COMPARE_WITH_TIMEOUT(m_hostLinks.size(), outbound, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(m_links->isListening(), 5000);
}

std::unique_ptr<QTcpSocket> TestWorkstationLinks::workstation()
{
    auto s = std::make_unique<QTcpSocket>();
    const int before = m_links->inboundCount(); // the links accept on a thread of their own
    s->connectToHost(QHostAddress::LocalHost, m_links->listeningPort());
    [&] { QTRY_VERIFY_WITH_TIMEOUT(m_links->inboundCount() > before, 5000); }();
    return s;
}

QStringList TestWorkstationLinks::resultFiles() const
{
    return QDir(m_results).entryList({"*.hl7"}, QDir::Files, QDir::Name);
}

void TestWorkstationLinks::mllpSendGetsItsAcknowledgementAfterTheFile()
{
    connectLinks();
    QVERIFY(logText(kLogGeneral).contains("Listening to port " + QByteArray::number(m_links->listeningPort()) + "..."));
    // mllp_send reads messages ended by FS from its file and sends each as VT message FS CR.
    const QString input = m_tmp.filePath("oru.hl7");
    QFile f(input);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("MSH|^~\\&|LABWS|LAB|KALDRA||20240105140509||ORU^R01|CTRL'7|P|2.3\rOBX|1|NM|GLU||5.5|mmol/L\r\x1c\r");
    f.close();
    QProcess send;
    send.start("/usr/bin/mllp_send", {"--port", QString::number(m_links->listeningPort()), "--file", input, "127.0.0.1"});
    QVERIFY(send.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(send.state() == QProcess::NotRunning, 20000);
    QCOMPARE(send.exitCode(), 0);

    // The file, with the apostrophe as a backquote; named by the control id.
    const QStringList files = resultFiles();
    QCOMPARE(files.size(), 1);
    QVERIFY2(QRegularExpression("^\\d{14}-CTRL`7\\.hl7$").match(files[0]).hasMatch(), qPrintable(files[0]));
    const QByteArray stored = "\vMSH|^~\\&|LABWS|LAB|KALDRA||20240105140509||ORU^R01|CTRL`7|P|2.3\rOBX|1|NM|GLU||5.5|mmol/L\x1c\r\r\n";
    QCOMPARE(readAll(QDir(m_results).filePath(files[0])), stored);

    // The acknowledgement byte for byte (mllp_send prints it and a line feed); its time is
    // the server's, within the run of the test.
    const QByteArray out = send.readAllStandardOutput();
    const QRegularExpressionMatch m = QRegularExpression("\\|(\\d{14})\\|").match(QString::fromLatin1(out));
    QVERIFY(m.hasMatch());
    const QByteArray time = m.captured(1).toLatin1();
    const QDateTime when = QDateTime::fromString(QString::fromLatin1(time), "yyyyMMddHHmmss");
    QVERIFY(qAbs(when.secsTo(ServerClock::instance().now())) < 30);
    // It echoes the control id as sent: with the apostrophe, or the workstation would not know
    // its message was taken and would send it again.
    QCOMPARE(out, "\vMSH|^~\\&|KALDRA||ZAZ_LAB||" + time + "||ACK|CTRL'7|P|2.3|||ER|AL||8859/1|\r"
                  "MSA|AA|CTRL'7||||\r\x1c\r\n");

    // Records: the connection, the acknowledgement (type 4) and the message (type 2).
    QVERIFY(logText(kLogGeneral).contains(" from 127.0.0.1 accepted!"));
    QVERIFY(logText(kLogGeneral).contains("Sender: RELAYON\r\nReceiver: 127.0.0.1\r\nType: 4\r\nSocket: "
                                          + QByteArray::number(m_links->listeningPort())));
    const QByteArray results = logText(kLogResult);
    QVERIFY(QRegularExpression("Sender: 127\\.0\\.0\\.1 \\[\\d+\\]:\r\nReceiver: RELAYON\r\nType: 2\r\n")
                .match(QString::fromLatin1(results)).hasMatch());
    QVERIFY(results.contains("ORU^R01|CTRL`7|"));
    // The outbound link's connection switched the request poll on.
    QVERIFY(m_requestPoll.contains(true));
    QVERIFY(MessageBox::instance().text().contains("RELAYON [" + QString::number(m_links->listeningPort())
                                                   + "]:  <VT>MSH|^~\\&|KALDRA|"));
}

void TestWorkstationLinks::framesCutAtEveryOffset()
{
    connectLinks(1);
    auto ws = workstation();
    QByteArray acks;
    int sent = 0;
    QList<QByteArray> expected;
    // Two messages in one stream, cut at every offset; the last cut sends them in one write.
    // Ids of a fixed width keep the stream's length the same for every cut.
    const auto id = [](char which, int cut) { return which + QByteArray::number(cut).rightJustified(4, '0'); };
    const int total = int(oru(id('A', 0)).size() + oru(id('B', 0)).size());
    for (int cut = 1; cut <= total; ++cut) {
        const QByteArray a = oru(id('A', cut));
        const QByteArray b = oru(id('B', cut));
        const QByteArray stream = a + b;
        const QByteArray first = stream.left(cut);
        const QByteArray rest = stream.mid(cut);
        const quint64 before = m_links->bytesReceived();
        ws->write(first);
        QVERIFY2(waitFor([&] { return m_links->bytesReceived() == before + quint64(first.size()); }),
                 qPrintable(QString("cut %1").arg(cut)));
        if (!rest.isEmpty())
            ws->write(rest);
        sent += 2;
        expected << a << b;
        // Both answered, and the last CR (which may come after the answer) read.
        QVERIFY(waitFor([&] {
            return collect(*ws, acks) && acks.count(kFS) == sent
                   && m_links->bytesReceived() == before + quint64(stream.size());
        }));
    }
    const QStringList files = resultFiles();
    QCOMPARE(files.size(), expected.size());
    QSet<QByteArray> contents;
    for (const QString &name : files)
        contents.insert(readAll(QDir(m_results).filePath(name)));
    for (const QByteArray &m : expected)
        QVERIFY2(contents.contains(m + "\r\n"), m.constData());
    QCOMPARE(acks.count("MSA|AA|"), sent);
    QCOMPARE(acks.count("MSA|AA|A0001||||\r"), 1); // each message is answered with its own id
    // Nothing was dropped (the demo workstations' names, which no name service knows, are).
    QVERIFY(!logText(kLogError).contains("dropped"));
}

void TestWorkstationLinks::bytesOutsideFramesAreDroppedOnceLogged()
{
    connectLinks(1);
    auto ws = workstation();
    ws->write("garbage" + oru("G1") + "more garbage" + oru("G2"));
    QByteArray acks;
    QTRY_VERIFY_WITH_TIMEOUT(collect(*ws, acks) && acks.count(kFS) == 2, 5000);
    QCOMPARE(resultFiles().size(), 2);
    const QByteArray errors = logText(kLogError);
    QCOMPARE(errors.count("outside a message"), 1);
    QVERIFY(errors.contains(" bytes outside a message (VT ... FS CR) from 127.0.0.1["));
}

void TestWorkstationLinks::peerClosingMidFrameLosesOnlyThatFrame()
{
    connectLinks(1);
    {
        auto ws = workstation();
        const QByteArray m = oru("HALF");
        const quint64 before = m_links->bytesReceived();
        ws->write(m.left(m.size() / 2));
        QTRY_VERIFY_WITH_TIMEOUT(m_links->bytesReceived() == before + quint64(m.size() / 2), 5000);
        ws->disconnectFromHost();
        QTRY_COMPARE_WITH_TIMEOUT(m_links->inboundCount(), 0, 5000);
    }
    QVERIFY(resultFiles().isEmpty());
    QVERIFY(logText(kLogError).contains("An unfinished message of "));
    QVERIFY(logText(kLogError).contains("was dropped: the connection closed."));
    // The workstation connects again and sends the whole message.
    auto again = workstation();
    again->write(oru("HALF"));
    QByteArray acks;
    QTRY_VERIFY_WITH_TIMEOUT(collect(*again, acks) && acks.contains("MSA|AA|HALF|"), 5000);
    QCOMPARE(resultFiles().size(), 1);
}

void TestWorkstationLinks::oversizedFrameClosesOnlyItsConnection()
{
    connectLinks(1);
    auto big = workstation();
    auto good = workstation();
    QByteArray huge(FrameReader::kDefaultMaxFrameSize + 10, 'x');
    huge[0] = kVT;
    big->write(huge);
    QTRY_VERIFY_WITH_TIMEOUT(big->state() == QAbstractSocket::UnconnectedState, 20000);
    QVERIFY(logText(kLogError).contains(" is larger than 16 MiB: the connection is closed."));
    good->write(oru("OK1"));
    QByteArray acks;
    QTRY_VERIFY_WITH_TIMEOUT(collect(*good, acks) && acks.contains("MSA|AA|OK1|"), 5000);
    QCOMPARE(resultFiles().size(), 1);
}

void TestWorkstationLinks::messageWithoutControlIdGetsANewOne_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("nine fields") << QByteArray("\vMSH|^~\\&|LABWS|LAB|KALDRA||20240105||ORU^R01\rOBX|1\r\x1c\r");
    QTest::newRow("empty tenth field") << QByteArray("\vMSH|^~\\&|LABWS|LAB|KALDRA||20240105||ORU^R01||P|2.3\rOBX|1\r\x1c\r");
}

void TestWorkstationLinks::messageWithoutControlIdGetsANewOne()
{
    QFETCH(QByteArray, message);
    connectLinks(1);
    auto ws = workstation();
    const Recordset before = m_db->open("Laboratory..Lab_Barcode_GetControlID");
    const qint64 counter = before.recordCount() ? before.text(0, "MsgCtrlID").toLongLong() : 0;
    ws->write(message);
    QByteArray ack;
    QTRY_VERIFY_WITH_TIMEOUT(collect(*ws, ack) && ack.endsWith("\x1c\r"), 5000);
    // A new id from the laboratory's counter in the header; the MSA names the message's own (none).
    const QByteArray id = QByteArray::number(counter + 1).rightJustified(13, '0') + "C";
    QVERIFY2(ack.contains("||ACK|" + id + "|P|"), ack.constData());
    QVERIFY(ack.contains("\rMSA|AA|||||\r"));
    const QStringList files = resultFiles();
    QCOMPARE(files.size(), 1);
    QVERIFY2(files[0].endsWith("-.hl7"), qPrintable(files[0]));
}

void TestWorkstationLinks::unstorableMessageIsAnsweredAE()
{
    connectLinks(1);
    gblResultDir = "/proc"; // exists, and nobody can create files there
    m_links->settingsChanged();
    auto ws = workstation();
    ws->write(oru("LOST1"));
    QByteArray ack;
    QTRY_VERIFY_WITH_TIMEOUT(collect(*ws, ack) && ack.endsWith("\x1c\r"), 5000);
    QVERIFY2(ack.contains("\rMSA|AE|LOST1||||\r"), ack.constData());
    QVERIFY(ack.contains("||ACK|LOST1|P|"));
    QVERIFY(MessageBox::instance().text().contains("RELAYON:  Error Generating HL7 File: "));
    QVERIFY(logText(kLogError).contains("Type: 3"));
    // Once the directory is back, the workstation's resend is stored and acknowledged.
    gblResultDir = m_results;
    m_links->settingsChanged();
    ws->write(oru("LOST1"));
    QTRY_VERIFY_WITH_TIMEOUT(collect(*ws, ack) && ack.contains("MSA|AA|LOST1|"), 5000);
    QCOMPARE(resultFiles().size(), 1);
}

void TestWorkstationLinks::outboundDataIsStoredWithoutAcknowledgement()
{
    connectLinks(1);
    QTcpSocket *host = m_hostLinks.first();
    host->write(oru("OUT1"));
    QTRY_COMPARE_WITH_TIMEOUT(resultFiles().size(), 1, 5000);
    QCOMPARE(readAll(QDir(m_results).filePath(resultFiles().first())), oru("OUT1") + "\r\n");
    QVERIFY(logText(kLogResult).contains("Receiver: RELAYON via OUTBOUND PORT\r\nType: 2\r\nSocket: "
                                         + QByteArray::number(m_host.serverPort())));
    // Nothing comes back on the outbound link.
    QVERIFY(!host->waitForReadyRead(300));
    QCOMPARE(host->bytesAvailable(), 0);
}

void TestWorkstationLinks::lostOutboundLinkIsWatchedAndRetried()
{
    connectLinks(1);
    QTRY_VERIFY_WITH_TIMEOUT(logText(kLogGeneral).contains("Socket connection to 127.0.0.1[" + gblRequestPort.toLatin1()
                                                           + "] successful!"), 5000);
    QCOMPARE(m_links->LinkReported(), 1);
    QSignalSpy alarm(&ServerMonitor::instance(), &ServerMonitor::alarmTick);
    // The host closes the link: the watch reports it, sounds the alarm and connects again.
    m_hostLinks.takeFirst()->deleteLater();
    QTRY_COMPARE_WITH_TIMEOUT(m_hostLinks.size(), 1, 5000);
    QVERIFY(alarm.count() >= 1);
    QVERIFY(logText(kLogGeneral).contains("Peer is closing the connection!")
            || logText(kLogGeneral).contains("Cannot connect to 127.0.0.1["));
    QTRY_COMPARE_WITH_TIMEOUT(m_links->LinkReported(), 1, 5000);

    // A host that refuses: the error is logged as type 3 and retried on tmrTimer.
    m_links.reset();
    init();
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    gblRequestPort = QString::number(closed.serverPort());
    closed.close();
    m_links->choices = {"Y", "N"};
    m_links->getLISWorkStations();
    QTRY_VERIFY_WITH_TIMEOUT(logText(kLogError).count("Connection Error [0] ") >= 2, 5000); // two attempts
    QVERIFY(logText(kLogGeneral).count("Connecting to 127.0.0.1[" + gblRequestPort.toLatin1() + "]...") >= 2);
    QVERIFY(MessageBox::instance().text().contains("RELAYON [" + gblRequestPort + "]: Connection Error [0] "));
}

void TestWorkstationLinks::anOutboundErrorIsLoggedOnce_data()
{
    QTest::addColumn<bool>("autoReconnect");
    QTest::newRow("without automatic reconnection") << false;
    QTest::newRow("with automatic reconnection") << true;
}

// One refused attempt: its error is logged once (type 3) and shown once, whether or not the
// database's automatic reconnection hears of it too.
void TestWorkstationLinks::anOutboundErrorIsLoggedOnce()
{
    QFETCH(bool, autoReconnect);
    gblAutoReconnect = autoReconnect;
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    gblRequestPort = QString::number(closed.serverPort());
    closed.close();
    m_links->retryInterval = 600000; // one attempt within the test
    m_links->choices = {"Y", "N"};
    m_links->getLISWorkStations();
    QTRY_VERIFY_WITH_TIMEOUT(MessageBox::instance().text().contains("RELAYON [" + gblRequestPort + "]: Connection Error [0] "),
                             5000);
    if (autoReconnect) // the server monitor has heard of it (on the application's thread)
        QTRY_VERIFY_WITH_TIMEOUT(MessageBox::instance().text().contains("ATTEMPTING TO RECONNECT TO THE SERVER, PLEASE WAIT..."),
                                 5000);
    ServerMonitor::instance().tmrReconnectServer.stop();
    // The links write their records at the end of the event that made them: waited for.
    QTRY_COMPARE_WITH_TIMEOUT(logText(kLogError).count("Connection Error [0] "), 1, 5000);
    QCOMPARE(MessageBox::instance().text().count("Connection Error [0] "), 1);
    QCOMPARE(logText(kLogError).count("Connection Error [0] "), 1);
}

void TestWorkstationLinks::heldResultPortIsReportedAndRetried()
{
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::Any, 0));
    gblResultPort = QString::number(holder.serverPort());
    m_links->choices = {"Y", "N"};
    m_links->getLISWorkStations();
    QTRY_VERIFY_WITH_TIMEOUT(logText(kLogError).count("Connection Error [") >= 2, 5000); // tried again
    QVERIFY(!m_links->isListening());
    holder.close();
    QTRY_VERIFY_WITH_TIMEOUT(m_links->isListening(), 5000);
    QCOMPARE(m_links->listeningPort(), gblResultPort.toUShort());
}

void TestWorkstationLinks::disconnectClosesEveryLink()
{
    connectLinks(2);
    auto a = workstation();
    auto b = workstation();
    m_links->DisconnectToWorkStation();
    QCOMPARE(m_stopPolls, 1);
    QCOMPARE(m_closeWindow, 1);
    QVERIFY(!m_links->LinksUp());
    QCOMPARE(m_links->WorkstationCount(), 0);
    QVERIFY(!m_links->isListening());
    const QByteArray general = logText(kLogGeneral);
    QCOMPARE(general.count("] has been closed!"), 4); // two outbound links, two accepted connections
    QVERIFY(general.contains("Connection to 127.0.0.1[" + gblRequestPort.toLatin1() + "] has been closed!"));
    QVERIFY(general.endsWith("RELAYON DISCONNECTED\r\n" + QByteArray(81, '=') + "\r\n"));
    QVERIFY(MessageBox::instance().text().contains("HOST [" + gblRequestPort + "]: Connection to 127.0.0.1["));
    QTRY_VERIFY_WITH_TIMEOUT(a->state() == QAbstractSocket::UnconnectedState, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(b->state() == QAbstractSocket::UnconnectedState, 5000);

    // In file mode Disconnect stops only the polls.
    m_links->getLISWorkStations();
    gblConnectionMode = true;
    m_links->DisconnectToWorkStation();
    QCOMPARE(m_stopPolls, 2);
    QCOMPARE(m_closeWindow, 1);
    gblConnectionMode = false;
}

namespace {

// A workstation on a plain blocking socket (a thread of its own): sends each message and waits
// for its answer; counts the answers that carry "MSA|AA|".
void lockStep(quint16 port, const QList<QByteArray> &messages, std::atomic<int> &answered,
              std::atomic<bool> *firstSent = nullptr)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return;
    }
    QByteArray buffer;
    for (const QByteArray &m : messages) {
        if (::send(fd, m.constData(), size_t(m.size()), MSG_NOSIGNAL) != m.size())
            break;
        if (firstSent)
            *firstSent = true;
        while (!buffer.contains("\x1c\r")) {
            char chunk[4096];
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) {
                ::close(fd);
                return;
            }
            buffer.append(chunk, n);
        }
        const qsizetype end = buffer.indexOf("\x1c\r") + 2;
        if (buffer.left(end).contains("MSA|AA|"))
            ++answered;
        buffer.remove(0, end);
    }
    ::close(fd);
}

} // namespace

// The links answer on a thread of their own: while the application's thread is busy (a long
// database call, a window), every workstation is answered, except one whose message has no
// control id: its answer waits for the new id that the application's thread takes, and comes
// once that thread is free.
void TestWorkstationLinks::aBusyApplicationThreadDelaysNoAcknowledgement()
{
    connectLinks(1);
    const quint16 port = m_links->listeningPort();
    std::atomic<int> withId{0}, withoutId{0};
    std::atomic<bool> noIdSent{false};
    QList<QByteArray> messages;
    for (int n = 0; n < 20; ++n)
        messages << oru("BUSY" + QByteArray::number(n));
    std::thread noId(lockStep, port,
                     QList<QByteArray>{"\vMSH|^~\\&|LABWS|LAB|KALDRA||20240105||ORU^R01\rOBX|1\r\x1c\r"},
                     std::ref(withoutId), &noIdSent);
    // Busy without returning to the event loop from before the message without an id is sent
    // until the workstation with ids is answered. The message is stored first: the links'
    // next step for it, before any other frame, is its answer, which asks for the id.
    QElapsedTimer busy;
    busy.start();
    while ((!noIdSent || resultFiles().isEmpty()) && busy.elapsed() < 5000)
        QThread::msleep(1);
    QCOMPARE(resultFiles().size(), 1);
    QCOMPARE(m_links->state().messagesReceived.load(), quint64(1));
    std::thread client(lockStep, port, messages, std::ref(withId), nullptr);
    while (withId < 20 && busy.elapsed() < 10000)
        QThread::msleep(5);
    client.join();
    QCOMPARE(withId.load(), 20);
    QCOMPARE(withoutId.load(), 0);
    // Free again: the new id is taken and the waiting answer goes out.
    QTRY_COMPARE_WITH_TIMEOUT(withoutId.load(), 1, 5000);
    noId.join();
    QCOMPARE(resultFiles().size(), 21);
}

RELAYON_CORE_TEST_MAIN(TestWorkstationLinks)
#include "tst_workstationlinks.moc"
