/*
 * Plays a laboratory workstation over two TCP links. Workstation keeps a server on the request
 * port that accepts connections and discards what arrives, a client socket to the result port, and
 * three timers. m_pace calls sendNext at the chosen rate, m_timeout bounds the wait for an
 * acknowledgement, and m_retry reconnects one second after a loss. m_waiting allows one message in
 * flight at a time. readAck advances m_serial only on an AA carrying that message's control id, so
 * an unanswered or rejected message is built again with the same serial. runDemoLis starts the
 * workstation and runs the event loop until sendNext exits it.
 */
#include "DemoLis.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

namespace hospitaldb {

namespace {

// One observation: code and name of the test, result value, units, reference range and abnormal
// flag, copied into the OBR and OBX segments.
struct Test {
    const char *code;
    const char *name;
    const char *value;
    const char *units;
    const char *range;
    const char *flag;
};

const Test kTests[] = {
    {"GLU", "Glucose", "5.5", "mmol/L", "3.9-6.1", "N"},   {"CREA", "Creatinine", "81", "umol/L", "53-97", "N"},
    {"K", "Potassium", "5.9", "mmol/L", "3.5-5.1", "H"},   {"NA", "Sodium", "139", "mmol/L", "135-145", "N"},
    {"HGB", "Hemoglobin", "11.2", "g/dL", "12.0-16.0", "L"}, {"WBC", "WBC count", "7.4", "10^9/L", "4.0-11.0", "N"},
};

// Pairs of patient identifier and name (family^given) for the PID segment.
const char *const kPatients[][2] = {{"100201", "DEMO^PATIENT"}, {"100202", "O'HARA^MAEVE"}, {"100203", "SANTOS^ELENA"}};

// One stdout stream shared by every log line; say flushes it after each line so output appears at
// once.
QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

class Workstation : public QObject {
public:
    explicit Workstation(const DemoLisOptions &o) : m_o(o)
    {
        connect(&m_requestPort, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_requestPort.nextPendingConnection()) {
                say(QStringLiteral("Relayon's link came in from %1").arg(s->peerAddress().toString()));
                // The request link's data is read only to empty the socket's buffer; nothing is
                // answered.
                connect(s, &QTcpSocket::readyRead, s, [s] { s->readAll(); });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        connect(&m_socket, &QTcpSocket::connected, this, [this] {
            say(QStringLiteral("connected to Relayon's result port %1").arg(m_o.resultPort));
            m_pace.start();
        });
        connect(&m_socket, &QTcpSocket::readyRead, this, &Workstation::readAck);
        connect(&m_socket, &QTcpSocket::disconnected, this, [this] { lost(QStringLiteral("Relayon closed the link")); });
        connect(&m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
            // A remote close also emits disconnected, which already calls lost.
            if (e != QAbstractSocket::RemoteHostClosedError)
                lost(m_socket.errorString());
        });
        // Milliseconds between sends: a rate of 4 gives 250 ms, and a rate of 2000 gives 0, raised
        // to 1.
        m_pace.setInterval(qMax(1, int(1000.0 / m_o.rate)));
        connect(&m_pace, &QTimer::timeout, this, &Workstation::sendNext);
        m_timeout.setSingleShot(true);
        connect(&m_timeout, &QTimer::timeout, this, [this] { lost(QStringLiteral("no acknowledgement in time")); });
        m_retry.setSingleShot(true);
        m_retry.setInterval(1000);
        connect(&m_retry, &QTimer::timeout, this, &Workstation::connectToRelayon);
    }

    bool start()
    {
        if (!m_requestPort.listen(QHostAddress::Any, m_o.requestPort)) {
            say(QStringLiteral("cannot listen on the request port %1: %2").arg(m_o.requestPort).arg(m_requestPort.errorString()));
            return false;
        }
        say(QStringLiteral("listening on the request port %1; sending %2 message(s) a second to %3:%4")
                .arg(m_o.requestPort)
                .arg(m_o.rate)
                .arg(m_o.host)
                .arg(m_o.resultPort));
        connectToRelayon();
        return true;
    }

    int failures() const { return m_failures; }

private:
    void say(const QString &text)
    {
        out() << QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz")) << " demo-lis: " << text << '\n';
        out().flush();
    }

    void connectToRelayon()
    {
        // Dropping any earlier connection and clearing m_buffer keeps partial acknowledgement
        // bytes from the old link from being matched against the next message.
        m_socket.abort();
        m_buffer.clear();
        m_socket.connectToHost(m_o.host, m_o.resultPort);
    }

    void lost(const QString &why)
    {
        m_pace.stop();
        m_timeout.stop();
        // A second report of the same loss, such as an error followed by a disconnect, lands here
        // while the retry is pending, so it is logged once and scheduled once.
        if (m_retry.isActive())
            return;
        if (m_waiting)
            say(QStringLiteral("%1; message %2 will be sent again").arg(why).arg(m_serial));
        else
            say(why + QStringLiteral("; connecting again"));
        m_waiting = false;
        m_retry.start();
    }

    void sendNext()
    {
        if (m_waiting || m_socket.state() != QAbstractSocket::ConnectedState)
            return;
        // With count 0 this never stops. With count 3 the exit comes on the first tick after the
        // third AA.
        if (m_o.count > 0 && m_acked >= m_o.count) {
            say(QStringLiteral("%1 messages acknowledged AA, %2 answered otherwise").arg(m_acked).arg(m_failures));
            // The exit code is 1 when any answer was not AA, even if the message was later
            // acknowledged on a resend.
            QCoreApplication::exit(m_failures == 0 ? 0 : 1);
            return;
        }
        m_message = demoLisMessage(m_serial, QDateTime::currentDateTime());
        m_waiting = true;
        m_socket.write(m_message);
        m_timeout.start(m_o.ackTimeoutMs);
    }

    void readAck()
    {
        m_buffer += m_socket.readAll();
        // Only the first complete frame is taken per call; bytes after it stay in m_buffer for the
        // next readyRead.
        const qsizetype end = m_buffer.indexOf("\x1c\r");
        if (end < 0)
            return;
        const QByteArray ack = m_buffer.left(end + 2);
        m_buffer.remove(0, end + 2);
        m_timeout.stop();
        // A frame arriving after the timeout or a rejection is counted as a failure.
        if (!m_waiting) {
            say(QStringLiteral("an acknowledgement for no message: ") + QString::fromLatin1(ack).simplified());
            ++m_failures;
            return;
        }
        m_waiting = false;
        const QByteArray id = "LIS" + QByteArray::number(m_serial);
        // For serial 7 the frame needs "\rMSA|AA|LIS7|"; the closing bar keeps LIS70 from
        // matching.
        if (ack.startsWith('\x0b') && ack.contains("\rMSA|AA|" + id + "|")) {
            ++m_acked;
            say(QStringLiteral("message %1 acknowledged AA").arg(QString::fromLatin1(id)));
            ++m_serial;
        } else {
            ++m_failures;
            say(QStringLiteral("message %1 answered: %2; it is sent again")
                    .arg(QString::fromLatin1(id), QString::fromLatin1(ack).simplified()));
        }
    }

    DemoLisOptions m_o;
    QTcpServer m_requestPort;
    QTcpSocket m_socket;
    QTimer m_pace, m_timeout, m_retry;
    QByteArray m_buffer, m_message;
    bool m_waiting = false;
    int m_serial = 1;
    int m_acked = 0;
    int m_failures = 0;
};

} // namespace

QByteArray demoLisMessage(int serial, const QDateTime &now)
{
    // The serial chooses the test modulo 6 and the patient modulo 3. Serial 7 gives Creatinine for
    // O'HARA^MAEVE with placer number L20007.
    const Test &t = kTests[serial % (sizeof kTests / sizeof kTests[0])];
    const auto &p = kPatients[serial % (sizeof kPatients / sizeof kPatients[0])];
    const QByteArray stamp = now.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1();
    const QByteArray id = "LIS" + QByteArray::number(serial);
    return "\x0b"
           "MSH|^~\\&|LABWS|CHEM|KALDRA||" + stamp + "||ORU^R01|" + id + "|P|2.3\r"
           "PID|1||" + p[0] + "||" + p[1] + "\r"
           "OBR|1|L" + QByteArray::number(20000 + serial) + "||" + t.code + "^" + t.name + "|||" + stamp + "\r"
           "OBX|1|NM|" + t.code + "^" + t.name + "||" + t.value + "|" + t.units + "|" + t.range + "|" + t.flag
           + "|||F|||" + stamp + "\r"
           "\x1c\r";
}

int runDemoLis(const DemoLisOptions &options)
{
    Workstation ws(options);
    if (!ws.start())
        return 1;
    return QCoreApplication::exec();
}

} // namespace hospitaldb
