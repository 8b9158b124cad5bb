#include "LinkWorker.h"

#include "AcceptPause.h"
#include "CommLog.h"
#include "Globals.h"
#include "HL7Files.h"
#include "HL7Header.h"
#include "Metrics.h"
#include "ResultPortServer.h"
#include "ServerMonitor.h"
#include "Settings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QHostInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSslKey>
#include <QSslSocket>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

const QString kOutboundReceiver = QStringLiteral("RELAYON via OUTBOUND PORT");

// Above this size a received message's log record is written at once instead of with the
// turn's records, and the message itself is let go before its acknowledgement is built: a
// hostile 15 MiB message then costs little more than its own size.
constexpr qsizetype kLargeMessage = 1024 * 1024;

void logRelayon(const QString &description, int type)
{
    WriteCommLogDeferred(kRelayon, description, type, kRelayon, kRelayon);
}

QString addressText(const QHostAddress &address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

QString portSource(const QString &port)
{
    return QStringLiteral("RELAYON [") + port + QStringLiteral("]:");
}

QString errorText(int code, const QString &description)
{
    return QStringLiteral("Connection Error [") + QString::number(code) + QStringLiteral("] ") + description
           + u'!';
}

qsizetype sizeOf(const QByteArrayList &pieces)
{
    qsizetype n = 0;
    for (const QByteArray &p : pieces)
        n += p.size();
    return n;
}

// The acknowledgement as the message box shows it: a control id longer than a line is cut
// there with a note, without the whole text ever being made.
QString shownText(const QByteArrayList &pieces)
{
    QString text;
    for (const QByteArray &piece : pieces) {
        if (piece.size() <= MessageBox::kMaxLineChars) {
            text += QString::fromLatin1(piece);
        } else {
            text += QString::fromLatin1(piece.left(MessageBox::kMaxLineChars));
            text += QStringLiteral(" [... ") + QString::number(piece.size() - MessageBox::kMaxLineChars)
                    + QStringLiteral(" more characters]");
        }
    }
    return text;
}

qint64 monotonicMs()
{
    // One monotonic origin for every link thread; started once and only read after (thread-safe).
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

// The bytes a socket holds for the program: what it read and not yet handed over, and what
// it has still to send.
qint64 heldBy(const QTcpSocket *socket)
{
    return socket->bytesAvailable() + socket->bytesToWrite();
}

// A connection with more acknowledgements than this still to send is not read until they
// drain; its reads are held to kReadBuffer in the program, the rest waits in the network.
constexpr int kMaxUnsentAcks = 4;
constexpr qint64 kReadBuffer = 256 * 1024;
// A turn takes at most this many frames from one connection; the rest wait for the next turn,
// so that a peer sending a flood does not make the others wait for all of it.
constexpr int kFramesPerTurn = 128;

// The control id of the answer to a refused frame, made here: the time to the second and a
// counter of the process, at least twenty digits, so that it is unique within the process and
// never one that the laboratory's counter (thirteen digits) or the header's fallback (fourteen)
// gives.
QByteArray refusalControlId()
{
    static std::atomic<quint64> counter{0};
    const quint64 n = counter.fetch_add(1, std::memory_order_relaxed) + 1;
    return formatServerDateTime(ServerClock::instance().now(), 0).toLatin1()
           + QByteArray::number(n).rightJustified(6, '0');
}

QStringList listSetting(const QString &key)
{
    return ReadSetting(kAppProgram, QStringLiteral("Connection"), key)
        .split(QRegularExpression(QStringLiteral("[,;\\s]+")), Qt::SkipEmptyParts);
}

QHostAddress plainAddress(const QHostAddress &a)
{
    bool isV4 = false;
    const quint32 v4 = a.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : a;
}

} // namespace

LinkSettings LinkSettings::fromGlobals()
{
    LinkSettings s;
    s.fileMode = gblConnectionMode;
    s.hostIP = gblHostIP.trimmed();
    s.requestPort = gblRequestPort.trimmed();
    s.resultPort = gblResultPort.trimmed();
    s.resultDir = gblResultDir;
    s.programDir = programDirectory();
    s.messageTypeACK = gblMessageTypeACK;
    s.lisId = gblLISId;
    s.hl7Version = gblHL7Version;
    s.accAckType = gblAccAckType;
    s.appAckType = gblAppAckType;
    const QString c = QStringLiteral("Connection");
    s.listenAddress = ReadSetting(kAppProgram, c, QStringLiteral("ListenAddress")).trimmed();
    s.checkPeers = settingBoolean(kAppProgram, c, QStringLiteral("CheckPeers"), true);
    s.allowedPeers = listSetting(QStringLiteral("AllowedPeers"));
    if (!s.hostIP.isEmpty())
        s.allowedPeers << s.hostIP;
    s.maxConnections = qMax<int>(1, settingNumber(kAppProgram, c, QStringLiteral("MaxConnections"), 64));
    s.idleTimeoutMs = 1000 * qMax<int>(1, settingNumber(kAppProgram, c, QStringLiteral("IdleTimeout"), 300));
    s.messageTimeoutMs = 1000 * qMax<int>(1, settingNumber(kAppProgram, c, QStringLiteral("MessageTimeout"), 60));
    s.maxHeldBytes = qint64(qMax<int>(1, settingNumber(kAppProgram, c, QStringLiteral("MaxHeldMiB"), 256))) * 1024 * 1024;
    s.tlsCertificate = ReadSetting(kAppProgram, c, QStringLiteral("TlsCertificate")).trimmed();
    s.tlsKey = ReadSetting(kAppProgram, c, QStringLiteral("TlsKey")).trimmed();
    s.tlsClientCA = ReadSetting(kAppProgram, c, QStringLiteral("TlsClientCA")).trimmed();
    s.tlsOutbound = settingBoolean(kAppProgram, c, QStringLiteral("TlsOutbound"), false);
    s.tlsOutboundCA = ReadSetting(kAppProgram, c, QStringLiteral("TlsOutboundCA")).trimmed();
    return s;
}

LinkWorker::LinkWorker(LinkState &state)
    : m_state(state)
{
    qRegisterMetaType<QHostInfo>(); // the lookups' answers come queued, to a slot named by its signature
}

LinkWorker::~LinkWorker()
{
    teardown();
}

void LinkWorker::show(const QString &source, const QString &text)
{
    DisplayMessage(source, text);
}

void LinkWorker::publishWorkstations()
{
    QList<WorkstationStatus> list;
    for (const auto &ws : m_workstations)
        if (ws->row.chosen)
            list.append({ws->row.computerName, false, 0});
    m_state.changeWorkstations([&](QList<WorkstationStatus> &w) { w = std::move(list); });
}

void LinkWorker::workstationConnected(int index, bool connected)
{
    const QString name = m_workstations[size_t(index)]->row.computerName;
    m_state.changeWorkstations([&](QList<WorkstationStatus> &list) {
        for (WorkstationStatus &w : list)
            if (w.name == name)
                w.connected = connected;
    });
}

void LinkWorker::messageFrom(Link *link)
{
    QStringList names;
    if (link->inbound) {
        names = m_workstationAddresses.value(link->address);
    } else {
        for (const auto &ws : m_workstations)
            if (ws->link.get() == link)
                names << ws->row.computerName;
    }
    if (names.isEmpty())
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    m_state.changeWorkstations([&](QList<WorkstationStatus> &list) {
        for (WorkstationStatus &w : list)
            if (names.contains(w.name))
                w.lastMessage = now;
    });
}

void LinkWorker::publish()
{
    m_state.listening = m_resultPort && m_resultPort->isListening();
    m_state.port = m_resultPort ? int(m_resultPort->serverPort()) : 0;
    m_state.inbound = int(m_inbound.size());
    emit changed();
}

// ---------------------------------------------------------------------------------------
// Setting up and tearing down

void LinkWorker::setUp(const LinkSettings &settings, const QList<WorkstationRow> &rows)
{
    teardown();
    m_settings = settings;
    if (!m_endTurn) {
        m_endTurn = new QTimer(this);
        m_endTurn->setSingleShot(true);
        m_endTurn->setInterval(0);
        connect(m_endTurn, &QTimer::timeout, this, &LinkWorker::endTurn);
        m_nextTurn = new QTimer(this);
        m_nextTurn->setSingleShot(true);
        m_nextTurn->setInterval(0);
        connect(m_nextTurn, &QTimer::timeout, this, &LinkWorker::takeBacklogs);
    }
    m_resultPort = new ResultPortServer(m_state, this);
    m_resultPort->admit = [this](qintptr descriptor) { return admit(descriptor); };
    connect(m_resultPort, &QTcpServer::pendingConnectionAvailable, this, &LinkWorker::acceptConnections);
    watchAccepting();
    if (!m_sweep) {
        m_sweep = new QTimer(this);
        m_sweep->setInterval(1000);
        connect(m_sweep, &QTimer::timeout, this, &LinkWorker::sweep);
    }
    m_sweep->start();
    resolveWorkstations();
    for (int index = 0; index < rows.size(); ++index) {
        auto ws = std::make_unique<Workstation>();
        ws->row = rows[index];
        ws->link = std::make_unique<Link>();
        ws->link->inbound = false;
        ws->link->socket = settings.tlsOutbound ? new QSslSocket(this) : new QTcpSocket(this);
        ws->link->socket->setReadBufferSize(kReadBuffer);
        ws->tmrTimer = new QTimer(this);
        ws->tmrTimer->setInterval(settings.retryInterval);
        ws->tmrConnect = new QTimer(this);
        ws->tmrConnect->setInterval(settings.watchInterval);
        ws->tmrListen = new QTimer(this);
        ws->tmrListen->setInterval(settings.listenInterval);
        connect(ws->tmrTimer, &QTimer::timeout, this, [this, index] { connectTo(index); });
        connect(ws->tmrConnect, &QTimer::timeout, this, [this, index] { watchTick(index); });
        connect(ws->tmrListen, &QTimer::timeout, this, [this] {
            if (m_resultPort && !m_resultPort->isListening())
                listen();
        });
        QTcpSocket *socket = ws->link->socket;
        Link *link = ws->link.get();
        if (auto *tls = qobject_cast<QSslSocket *>(socket)) {
            // With TLS the link is up once it is encrypted.
            connect(tls, &QSslSocket::encrypted, this, [this, index] { outboundConnected(index); });
            connect(tls, &QSslSocket::sslErrors, this, [this, tls](const QList<QSslError> &errors) {
                QStringList why;
                for (const QSslError &e : errors)
                    why << e.errorString();
                logRelayon(QStringLiteral("The TLS handshake with ") + m_settings.hostIP + u'['
                               + m_settings.requestPort + QStringLiteral("] failed: ") + why.join(QStringLiteral("; ")),
                           kLogError);
                Q_UNUSED(tls);
            });
        } else {
            connect(socket, &QTcpSocket::connected, this, [this, index] { outboundConnected(index); });
        }
        connect(socket, &QTcpSocket::readyRead, this, [this, link] { received(link); });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, index](QAbstractSocket::SocketError e) {
            Workstation &w = *m_workstations[size_t(index)];
            if (e == QAbstractSocket::RemoteHostClosedError) {
                w.peerClosed = true; // the watch reports it and connects again
                return;
            }
            outboundError(index, int(e), w.link->socket->errorString());
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, link] {
            if (link->reader.pending() > 0)
                logRelayon(QStringLiteral("An unfinished message of ") + QString::number(link->reader.pending())
                               + QStringLiteral(" bytes from ") + m_settings.hostIP + u'[' + m_settings.requestPort
                               + QStringLiteral("] was dropped: the link closed."),
                           kLogError);
            link->reader.reset();
        });
        m_workstations.push_back(std::move(ws));
    }
    publishWorkstations();
    for (int i = 0; i < int(m_workstations.size()); ++i)
        if (m_workstations[size_t(i)]->row.chosen)
            connectTo(i);
    publish();
    FlushCommLog();
}

void LinkWorker::applySettings(const LinkSettings &settings)
{
    const LinkSettings keep = m_settings;
    m_settings = settings;
    // The intervals belong to the links as they were set up.
    m_settings.retryInterval = keep.retryInterval;
    m_settings.watchInterval = keep.watchInterval;
    m_settings.listenInterval = keep.listenInterval;
    m_settings.refusalMemoryMs = keep.refusalMemoryMs;
}

void LinkWorker::teardown()
{
    if (m_endTurn && m_endTurn->isActive()) {
        m_endTurn->stop();
        endTurn(); // what was received is stored and answered before the links go
    }
    for (auto &ws : m_workstations) {
        ws->tmrTimer->stop();
        ws->tmrConnect->stop();
        ws->tmrListen->stop();
        ws->link->socket->disconnect(this);
        ws->link->socket->abort();
        ws->link->socket->deleteLater();
        ws->tmrTimer->deleteLater();
        ws->tmrConnect->deleteLater();
        ws->tmrListen->deleteLater();
    }
    m_workstations.clear();
    publishWorkstations();
    if (m_sweep)
        m_sweep->stop();
    for (auto &in : m_inbound) {
        in->socket->disconnect(this);
        in->socket->abort();
        in->socket->deleteLater();
    }
    m_inbound.clear();
    m_wanted.clear();
    abortLookups(); // the names still being looked up are no concern of the links any more
    if (m_resultPort) {
        m_resultPort->close();
        m_resultPort->deleteLater();
        m_resultPort = nullptr;
    }
    m_state.linkReported = 0;
    m_state.listening = false;
    m_state.port = 0;
    m_state.inbound = 0;
    FlushCommLog();
}

void LinkWorker::disconnectAll()
{
    if (m_endTurn && m_endTurn->isActive()) {
        m_endTurn->stop();
        endTurn();
    }
    for (auto &ws : m_workstations) {
        QTcpSocket *s = ws->link->socket;
        if (s->state() != QAbstractSocket::UnconnectedState) {
            const QString address = s->peerAddress().isNull() ? m_settings.hostIP : addressText(s->peerAddress());
            const QString port = QString::number(s->peerPort() ? s->peerPort() : m_settings.requestPort.toUShort());
            s->disconnect(this);
            s->close();
            const QString text = QStringLiteral("Connection to ") + address + u'[' + port
                                 + QStringLiteral("] has been closed!");
            show(QStringLiteral("HOST [") + port + QStringLiteral("]:"), text);
            logRelayon(text, kLogGeneral);
        }
        ws->tmrTimer->stop();
        ws->tmrListen->stop();
    }
    // The workstations' own connections on the result port.
    for (auto &in : m_inbound) {
        in->socket->disconnect(this);
        in->socket->close();
        const QString text = QStringLiteral("Connection to ") + in->address + u'[' + in->port
                             + QStringLiteral("] has been closed!");
        show(in->address + QStringLiteral(" [") + in->port + QStringLiteral("]:"), text);
        logRelayon(text, kLogGeneral);
    }
    teardown();
    publish();
}

// ---------------------------------------------------------------------------------------
// The outbound links

void LinkWorker::connectTo(int index)
{
    if (index < 0 || index >= int(m_workstations.size()))
        return;
    Workstation &ws = *m_workstations[size_t(index)];
    ws.tmrTimer->stop();
    if (m_settings.fileMode) {
        const QString text = QStringLiteral("FILE-BASED Connection Successful.....");
        show(kRelayon, text);
        logRelayon(text, kLogGeneral);
        return;
    }
    QTcpSocket *socket = ws.link->socket;
    if (socket->state() != QAbstractSocket::UnconnectedState)
        socket->abort();
    ws.link->reader.reset();
    ws.peerClosed = false;
    const QString &host = m_settings.hostIP;
    bool portOk = false;
    const uint port = m_settings.requestPort.toUInt(&portOk);
    const QString text = QStringLiteral("Connecting to ") + host + u'[' + m_settings.requestPort + QStringLiteral("]...");
    show(portSource(m_settings.requestPort), text);
    logRelayon(text, kLogGeneral);
    // A call that cannot even start is an error like those the socket reports later.
    if (host.isEmpty()) {
        outboundError(index, int(QAbstractSocket::HostNotFoundError), QStringLiteral("No host address is set"));
        return;
    }
    if (!portOk || port == 0 || port > 65535) {
        outboundError(index, int(QAbstractSocket::UnsupportedSocketOperationError),
                      QStringLiteral("The request port is no port number"));
        return;
    }
    if (auto *tls = qobject_cast<QSslSocket *>(socket)) {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        if (!m_settings.tlsOutboundCA.isEmpty()) {
            const QList<QSslCertificate> ca = QSslCertificate::fromPath(m_settings.tlsOutboundCA);
            if (ca.isEmpty()) {
                outboundError(index, int(QAbstractSocket::SslInvalidUserDataError),
                              QStringLiteral("No certificate can be read from ") + m_settings.tlsOutboundCA);
                return;
            }
            config.setCaCertificates(ca);
        }
        tls->setSslConfiguration(config);
        tls->connectToHostEncrypted(host, quint16(port));
        return;
    }
    socket->connectToHost(host, quint16(port));
}

void LinkWorker::outboundConnected(int index)
{
    Workstation &ws = *m_workstations[size_t(index)];
    workstationConnected(index, true);
    ws.tmrTimer->stop();
    ws.tmrConnect->start();
    emit requestPoll(true);
    ServerMonitor::instance().stopAlarm();
    ws.tmrListen->start();
}

void LinkWorker::outboundError(int index, int code, const QString &description)
{
    Workstation &ws = *m_workstations[size_t(index)];
    workstationConnected(index, false);
    ws.tmrTimer->start();
    // Logged and shown once here; the server monitor is told that it was.
    const QString text = errorText(code, description);
    logRelayon(text, kLogError);
    ReportServerError(text, Told::Already);
    show(portSource(m_settings.requestPort), text);
    FlushCommLog();
}

void LinkWorker::watchTick(int index)
{
    Workstation &ws = *m_workstations[size_t(index)];
    const QString &port = m_settings.requestPort;
    QTcpSocket *socket = ws.link->socket;
    QString text;
    workstationConnected(index, socket->state() == QAbstractSocket::ConnectedState && !ws.peerClosed);
    if (socket->state() == QAbstractSocket::ConnectedState && !ws.peerClosed) {
        if (m_state.linkReported != 1) {
            text = QStringLiteral("Socket connection to ") + m_settings.hostIP + u'[' + port
                   + QStringLiteral("] successful!");
            m_state.linkReported = 1;
        }
        ServerMonitor::instance().Show_Warning_Symbol(false);
    } else {
        text = ws.peerClosed || socket->state() == QAbstractSocket::ClosingState
                   ? QStringLiteral("Peer is closing the connection!")
                   : QStringLiteral("Cannot connect to ") + m_settings.hostIP + u'[' + port + QStringLiteral("]!");
        ServerMonitor::instance().Show_Warning_Symbol(true);
        ServerMonitor::instance().ringAlarm();
        connectTo(index);
        m_state.linkReported = 0;
    }
    if (text.isEmpty())
        return;
    logRelayon(text, kLogGeneral);
    show(portSource(port), text);
    FlushCommLog();
}

// ---------------------------------------------------------------------------------------
// The result port

void LinkWorker::listen()
{
    if (!m_resultPort)
        return;
    if (m_resultPort->isListening())
        m_resultPort->close();
    const QString &portText = m_settings.resultPort;
    bool ok = false;
    const uint port = portText.toUInt(&ok);
    const QString source = portSource(portText);
    if (!ok || port > 65535) {
        const QString text = errorText(int(QAbstractSocket::UnsupportedSocketOperationError),
                                       QStringLiteral("The result port is no port number"));
        ReportServerError(text, Told::Already);
        show(source, text);
        logRelayon(text, kLogError);
        FlushCommLog();
        return; // tmrListen tries again
    }
    QString tlsWhy;
    if (!tlsReady(&tlsWhy)) {
        const QString text = errorText(int(QAbstractSocket::SslInvalidUserDataError), tlsWhy);
        ReportServerError(text, Told::Already);
        show(source, text);
        logRelayon(text, kLogError);
        FlushCommLog();
        return; // never listened on in plain when TLS is asked for
    }
    QHostAddress address(QHostAddress::Any);
    if (!m_settings.listenAddress.isEmpty() && !address.setAddress(m_settings.listenAddress)) {
        const QString text = errorText(int(QAbstractSocket::UnsupportedSocketOperationError),
                                       QStringLiteral("The listening address is no address: ") + m_settings.listenAddress);
        ReportServerError(text, Told::Already);
        show(source, text);
        logRelayon(text, kLogError);
        FlushCommLog();
        return;
    }
    if (!m_resultPort->listen(address, quint16(port))) {
        const QString text = errorText(int(m_resultPort->serverError()), m_resultPort->errorString());
        ReportServerError(text, Told::Already);
        show(source, text);
        logRelayon(text, kLogError);
        FlushCommLog();
        publish();
        return;
    }
    const QString listening = QString::number(m_resultPort->serverPort());
    const QString text = QStringLiteral("Listening to port ") + listening + QStringLiteral("...");
    show(QStringLiteral("RELAYON [") + listening + QStringLiteral("]: "), text);
    logRelayon(text, kLogGeneral);
    FlushCommLog();
    publish();
}

// Out of descriptors (or another failing accept): a pause of a second instead of a spin, said
// once when it starts and once when it ends.
void LinkWorker::watchAccepting()
{
    m_resultPort->setAcceptPause(new AcceptPause(
        m_resultPort,
        [this](const QString &why) {
            const QString text = QStringLiteral("The result port cannot accept connections now (") + why
                                 + QStringLiteral("); trying again every second.");
            show(kSourceRelayon, text);
            logRelayon(text, kLogError);
            FlushCommLog();
        },
        [this] {
            const QString text = QStringLiteral("The result port accepts connections again.");
            show(kSourceRelayon, text);
            logRelayon(text, kLogError);
        }));
}

void LinkWorker::acceptConnections()
{
    m_resultPort->acceptPause()->accepted();
    while (QTcpSocket *socket = m_resultPort->nextPendingConnection()) {
        auto in = std::make_unique<Link>();
        in->socket = socket;
        in->address = addressText(socket->peerAddress());
        in->port = QString::number(socket->peerPort());
        in->localPort = QString::number(socket->localPort());
        in->source = in->address + QStringLiteral(" [") + in->port + QStringLiteral("]:");
        in->lastData = in->lastAnswer = in->accepted = monotonicMs();
        in->reader.setDeliverEmptyFrames(true);
        in->reader.setDeliverCutFrames(true);
        socket->setReadBufferSize(kReadBuffer);
        Link *raw = in.get();
        m_inbound.push_back(std::move(in));
        connect(socket, &QTcpSocket::readyRead, this, [this, raw] { received(raw); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, raw](qint64 written) {
            // Acknowledgements that leave the buffer; a connection held back is read again.
            while (written > 0 && !raw->unsent.empty()) {
                const qint64 take = qMin(written, raw->unsent.front());
                raw->unsent.front() -= take;
                written -= take;
                if (raw->unsent.front() == 0)
                    raw->unsent.pop_front();
            }
            if (raw->paused && int(raw->unsent.size()) <= kMaxUnsentAcks) {
                raw->paused = false;
                received(raw);
            }
        });
        connect(socket, &QTcpSocket::errorOccurred, this,
                [this, raw](QAbstractSocket::SocketError e) { inboundError(raw, e); });
        connect(socket, &QTcpSocket::disconnected, this, [this, raw] { inboundClosed(raw); });
        const QString text = QStringLiteral("Connection request ") + QString::number(socket->socketDescriptor())
                             + QStringLiteral(" from ") + raw->address + QStringLiteral(" accepted!");
        show(portSource(raw->localPort), text);
        logRelayon(text, kLogGeneral);
        publish();
        // Bytes that came with the connection are read at once.
        if (socket->bytesAvailable() > 0)
            received(raw);
    }
}

QString LinkWorker::who(Link *link) const
{
    return link->inbound ? link->address + u'[' + link->port + u']'
                         : addressText(link->socket->peerAddress()) + u'[' + QString::number(link->socket->peerPort())
                               + u']';
}

void LinkWorker::received(Link *link)
{
    // A peer that does not read its acknowledgements is not read either: what it sends waits
    // in the network, not in the program's memory.
    if (link->inbound && int(link->unsent.size()) > kMaxUnsentAcks) {
        link->paused = true;
        return;
    }
    // Nor is one whose earlier frames still wait for a turn: it is read again when they are taken.
    if (!link->backlog.empty())
        return;
    const QByteArray data = link->socket->readAll();
    if (data.isEmpty())
        return;
    link->lastData = monotonicMs();
    m_state.bytesReceived += quint64(data.size());
    if (link->inbound && m_settings.fileMode)
        return; // file mode: nothing is taken from the workstations
    QList<QByteArray> frames = link->reader.feed(data);
    // The time an unfinished message has taken counts from its first byte, however slowly the
    // rest comes (a message begun in this read began now).
    link->whole += quint64(frames.size());
    if (link->reader.pending() == 0)
        link->halfSince = 0;
    else if (link->halfSince == 0 || !frames.isEmpty())
        link->halfSince = link->lastData;
    for (QByteArray &frame : frames)
        link->backlog.push_back(std::move(frame)); // moved: the message is changed in place, not copied
    takeFrames(link);
    // Last: an oversized message closes the connection (and discards an inbound one).
    reportDiscards(link, who(link));
}

void LinkWorker::takeFrames(Link *link)
{
    for (int n = 0; n < kFramesPerTurn && !link->backlog.empty(); ++n) {
        QByteArray frame = std::move(link->backlog.front());
        link->backlog.pop_front();
        storeFrame(link, std::move(frame));
    }
}

// After a turn has been answered: each connection with frames waiting gives the next few, and
// one whose backlog is empty again is read again.
void LinkWorker::takeBacklogs()
{
    std::vector<Link *> waiting;
    for (auto &in : m_inbound)
        if (!in->backlog.empty())
            waiting.push_back(in.get());
    for (auto &ws : m_workstations)
        if (!ws->link->backlog.empty())
            waiting.push_back(ws->link.get());
    for (Link *link : waiting) {
        takeFrames(link);
        if (link->backlog.empty() && !link->paused && link->socket->bytesAvailable() > 0)
            received(link);
    }
}

void LinkWorker::refuseFrame(Link *link, const QByteArray &frame, const QString &why)
{
    logRelayon(QStringLiteral("A frame of ") + QString::number(frame.size()) + QStringLiteral(" bytes from ") + who(link)
                   + QStringLiteral(" ") + why + QStringLiteral(": not stored."),
               kLogError);
    if (!link->inbound)
        return;
    Ack ack;
    ack.ready = true; // nothing to wait for: "AE", with a control id of its own
    ack.stored = false;
    ack.newControlId = refusalControlId();
    link->acks.push_back(std::move(ack));
    if (!m_endTurn->isActive())
        m_endTurn->start();
    m_answerLater.insert(link);
}

void LinkWorker::storeFrame(Link *link, QByteArray frame)
{
    m_state.messagesReceived += 1;
    messageFrom(link);
    if (FrameReader::isCut(frame)) {
        refuseFrame(link, frame, QStringLiteral("was cut off by the start of another message (a VT before its FS)"));
        return;
    }
    // VT, then a header: "MSH" and its field separator.
    if (frame.size() <= 3) {
        refuseFrame(link, frame, QStringLiteral("holds no message"));
        return;
    }
    if (!frame.startsWith("\x0bMSH") || frame.size() < 6 || frame[4] == '\r') {
        refuseFrame(link, frame, QStringLiteral("does not begin with a message header (MSH)"));
        return;
    }
    if (!headerHasFields(frame)) {
        refuseFrame(link, frame, QStringLiteral("has a message header (MSH) with nothing but its separators"));
        return;
    }
    // The acknowledgement echoes the control id as it came; the stored text has its
    // apostrophes replaced by backquotes, as every inbound text does before it meets SQL.
    const QByteArray controlId = controlIdOf(frame);
    QByteArray nameId = controlId.left(1024); // the file is named by the id as stored
    if (frame.contains('\'')) {
        frame.replace('\'', '`');
        nameId.replace('\'', '`');
    }
    QString source, socketText, receiver;
    if (link->inbound) {
        source = link->source;
        socketText = link->port;
        receiver = kRelayon;
    } else {
        const QString port = QString::number(link->socket->peerPort());
        source = addressText(link->socket->peerAddress()) + QStringLiteral(" [") + port + QStringLiteral("]:");
        socketText = port;
        receiver = kOutboundReceiver;
    }
    // The file is named by the id (cut long before the name's own limit).
    const int entry = m_batch.add({frame}, QString::fromLatin1(nameId), hl7FileClock(), m_settings.resultDir,
                                  m_settings.programDir);
    m_turn.append({link, entry});
    if (link->inbound) {
        Ack ack;
        ack.entry = entry;
        ack.controlId = controlId;
        link->acks.push_back(std::move(ack));
    }
    if (frame.size() > kLargeMessage) {
        // Written now, so the message need not be held until the end of the turn.
        WriteCommLog(source, QByteArrayList{frame}, kLogResult, socketText, receiver);
    } else {
        WriteCommLogDeferred(source, QByteArrayList{frame}, kLogResult, socketText, receiver);
    }
    if (!m_endTurn->isActive())
        m_endTurn->start();
}

void LinkWorker::endTurn()
{
    const QSet<Link *> later = std::exchange(m_answerLater, {});
    QList<Link *> answering;
    if (!m_turn.isEmpty()) {
        m_batch.commit();
        QStringList paths;
        for (const Received &r : std::as_const(m_turn)) {
            const ResultFileBatch::Entry &e = m_batch.entry(r.entry);
            reportResultFile(e);
            if (e.stored) {
                paths << e.path;
                // Waiting for the result poll (counted for the monitoring) unless it went elsewhere.
                metrics::fileWaitingIfIn(metrics::kResultDirectory, m_settings.resultDir, e.path, metrics::nowMs());
            }
        }
        if (!paths.isEmpty())
            emit stored(paths); // one crossing to the application's thread for the turn
        // Every connection answers what it received this turn, in order.
        for (const Received &r : std::as_const(m_turn)) {
            if (!r.link || !r.link->inbound)
                continue; // an outbound link's message, or a connection gone: nobody to answer
            for (Ack &a : r.link->acks) {
                if (a.entry == r.entry && !a.ready) {
                    a.ready = true;
                    a.stored = m_batch.entry(r.entry).stored;
                    a.entry = -1;
                }
            }
            if (!answering.contains(r.link))
                answering << r.link;
        }
        m_turn.clear();
        m_batch.clear();
    }
    for (Link *link : later)
        if (!answering.contains(link))
            answering << link;
    for (Link *link : answering)
        answer(link);
    FlushCommLog();
    // The frames that wait in a backlog make the next turn, whatever this one held (a turn of
    // refused frames only, too).
    const auto waiting = [](const auto &links, const auto &linkOf) {
        return std::any_of(links.cbegin(), links.cend(), [&](const auto &l) { return !linkOf(l)->backlog.empty(); });
    };
    if (waiting(m_inbound, [](const std::unique_ptr<Link> &l) { return l.get(); })
        || waiting(m_workstations, [](const std::unique_ptr<Workstation> &w) { return w->link.get(); }))
        m_nextTurn->start();
}

void LinkWorker::answer(Link *link)
{
    while (!link->acks.empty()) {
        Ack &a = link->acks.front();
        if (!a.ready)
            return;
        if (a.controlId.isEmpty() && a.newControlId.isEmpty()) {
            // A message without a control id: its answer (and those after it on this
            // connection) waits for a new id, which the application's thread takes from the
            // database.
            if (a.token == 0) {
                a.token = ++m_lastToken;
                m_wanted.insert(a.token, link);
                emit controlIdWanted(a.token);
            }
            return;
        }
        const QByteArray code = a.stored ? QByteArrayLiteral("AA") : QByteArrayLiteral("AE");
        const QByteArray time = formatServerDateTime(ServerClock::instance().now(), 0).toLatin1();
        const QByteArrayList pieces = ackPieces(m_settings, a.controlId.isEmpty() ? a.newControlId : a.controlId,
                                                a.controlId, code, time);
        const bool stored = a.stored;
        link->acks.pop_front(); // a is gone from here on
        link->lastAnswer = monotonicMs();
        // Counted before it goes: a peer that reads the monitoring once it has its answer finds it.
        (stored ? m_state.acknowledged : m_state.refused) += 1;
        send(link, pieces);
        WriteCommLogDeferred(kRelayon, pieces, kLogGeneral, link->localPort, link->address);
        DisplayBody(QStringLiteral("RELAYON [") + link->localPort + QStringLiteral("]: "), shownText(pieces));
    }
}

void LinkWorker::controlIdTaken(quint64 token, const QString &id)
{
    Link *link = m_wanted.take(token);
    if (!link)
        return; // the connection has gone
    for (Ack &a : link->acks) {
        if (a.token == token) {
            a.newControlId = id.toLatin1();
            break;
        }
    }
    answer(link);
    FlushCommLog();
}

void LinkWorker::send(Link *link, const QByteArrayList &pieces)
{
    // At once, without waking the event loop, when nothing is queued before it; what the
    // socket does not take at once, and every error, is left to Qt's write (which keeps large
    // pieces without copying them).
    QTcpSocket *socket = link->socket;
    qsizetype sent = 0;
    const qsizetype total = sizeOf(pieces);
    // Over TLS every byte goes through the socket's encryption: no writes of our own.
    const auto *tls = qobject_cast<QSslSocket *>(socket);
    const bool direct = !tls || tls->mode() == QSslSocket::UnencryptedMode;
    if (direct && socket->bytesToWrite() == 0 && socket->state() == QAbstractSocket::ConnectedState) {
        const qintptr fd = socket->socketDescriptor();
        while (fd >= 0 && sent < total) {
            iovec iov[8];
            int n = 0;
            qsizetype skip = sent;
            for (const QByteArray &p : pieces) {
                if (skip >= p.size()) {
                    skip -= p.size();
                    continue;
                }
                if (n == 8)
                    break;
                iov[n].iov_base = const_cast<char *>(p.constData() + skip);
                iov[n].iov_len = size_t(p.size() - skip);
                skip = 0;
                ++n;
            }
            msghdr msg{};
            msg.msg_iov = iov;
            msg.msg_iovlen = size_t(n);
            const ssize_t written = ::sendmsg(int(fd), &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                break;
            sent += written;
        }
    }
    if (sent >= total)
        return;
    link->unsent.push_back(total - sent);
    qsizetype skip = sent;
    for (const QByteArray &p : pieces) {
        if (skip >= p.size()) {
            skip -= p.size();
            continue;
        }
        socket->write(skip == 0 ? p : p.mid(skip));
        skip = 0;
    }
}

QByteArrayList LinkWorker::ackPieces(const LinkSettings &s, const QByteArray &mshControlId,
                                     const QByteArray &msaControlId, const QByteArray &ackCode,
                                     const QByteArray &messageTime)
{
    // VT, "MSH|^~\&|KALDRA||" LIS "||" time "||" type "|" id "|P|" version "|||" accept "|"
    // application "||8859/1|" CR, "MSA|" code "|" id "||||" CR, FS CR.
    const QByteArray head = QByteArray(1, FrameReader::kVT) + "MSH|^~\\&|KALDRA||" + s.lisId.toLatin1() + "||"
                            + messageTime + "||" + s.messageTypeACK.toLatin1() + '|';
    const QByteArray middle = "|P|" + s.hl7Version.toLatin1() + "|||" + s.accAckType.toLatin1() + '|'
                              + s.appAckType.toLatin1() + "||8859/1|\rMSA|" + ackCode + '|';
    const QByteArray tail = QByteArrayLiteral("||||\r") + FrameReader::kFS + FrameReader::kCR;
    if (mshControlId.size() + msaControlId.size() < 4096)
        return {head + mshControlId + middle + msaControlId + tail};
    // A long id is sent as its own piece, twice, never copied.
    return {head, mshControlId, middle, msaControlId, tail};
}

QByteArray LinkWorker::controlIdOf(const QByteArray &message)
{
    const qsizetype cr = message.indexOf('\r');
    if (cr < 0)
        return QByteArray();
    // The tenth field of the first line; the line's own CR is no part of the id.
    qsizetype start = 0;
    for (int field = 0; field < 9; ++field) {
        const qsizetype bar = message.indexOf('|', start);
        if (bar < 0 || bar > cr)
            return QByteArray();
        start = bar + 1;
    }
    qsizetype end = message.indexOf('|', start);
    if (end < 0 || end > cr)
        end = cr;
    return message.mid(start, end - start);
}

// Whether the header line (VT "MSH" up to its CR, or the frame's end) holds anything after
// its field separator and encoding characters besides more separators.
bool LinkWorker::headerHasFields(const QByteArray &frame)
{
    const char separator = frame[4];
    qsizetype end = frame.indexOf('\r', 5);
    if (end < 0)
        end = frame.size();
    qsizetype at = frame.indexOf(separator, 5); // after the encoding characters
    if (at < 0 || at > end)
        return false;
    for (++at; at < end; ++at)
        if (frame[at] != separator && frame[at] != FrameReader::kFS)
            return true;
    return false;
}

bool LinkWorker::reportDiscards(Link *link, const QString &who)
{
    const QList<FrameReader::Discard> discards = link->reader.takeDiscards();
    for (const FrameReader::Discard &d : discards) {
        if (d.reason == FrameReader::Discard::Oversized) {
            const QString text = QStringLiteral("A message from ") + who + QStringLiteral(" is larger than ")
                                 + QString::number(link->reader.maxFrameSize() / (1024 * 1024))
                                 + QStringLiteral(" MiB: the connection is closed.");
            show(kSourceRelayon, text);
            logRelayon(text, kLogError);
            link->socket->abort();
            return false;
        }
        if (d.reason == FrameReader::Discard::Interrupted)
            link->interrupted += d.bytes;
        else
            link->outside += d.bytes;
    }
    tellDiscards(link, who, false);
    return true;
}

// What a connection dropped, with its true byte counts: the first time at once, then what
// came since when the connection closes (or at most once a minute).
void LinkWorker::tellDiscards(Link *link, const QString &who, bool closing)
{
    if (link->outside == 0 && link->interrupted == 0)
        return;
    if (link->discardTold && !closing)
        return;
    QStringList what;
    if (link->outside > 0)
        what << QString::number(link->outside) + QStringLiteral(" bytes outside a message (VT ... FS CR)");
    if (link->interrupted > 0)
        what << QString::number(link->interrupted)
                    + QStringLiteral(" bytes of messages cut off by the start of another");
    logRelayon(what.join(QStringLiteral(" and ")) + QStringLiteral(" from ") + who + QStringLiteral(" were dropped")
                   + (closing || link->discardTold ? QStringLiteral(".")
                                                   : QStringLiteral("; what follows is told when the connection closes.")),
               kLogError);
    link->discardTold = true;
    link->outside = link->interrupted = 0;
}

// Who may connect (the laboratory host, the active workstations, the listed addresses) and
// how many: a refused peer is closed before anything is read from it, and logged at most once
// a minute per address. At the limit the oldest idle connection gives way; with none idle the
// newest is refused.
bool LinkWorker::admit(qintptr descriptor)
{
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    QHostAddress peer;
    if (::getpeername(int(descriptor), reinterpret_cast<sockaddr *>(&storage), &length) == 0)
        peer = plainAddress(QHostAddress(reinterpret_cast<sockaddr *>(&storage)));
    const QString address = peer.toString();
    const auto refuse = [&](const QString &why) {
        m_state.refusedPeers += 1;
        const qint64 now = monotonicMs();
        const auto told = m_refusalTold.constFind(address);
        if (told == m_refusalTold.constEnd() || now - *told >= m_settings.refusalMemoryMs) {
            m_refusalTold.insert(address, now);
            m_state.refusalsRemembered = int(m_refusalTold.size());
            logRelayon(QStringLiteral("A connection from ") + address + QStringLiteral(" to the result port was refused: ")
                           + why + QStringLiteral(" (said at most once a minute per address)."),
                       kLogError);
            FlushCommLog();
        }
        return false;
    };
    if (m_settings.checkPeers && !m_allowed.contains(peer))
        return refuse(QStringLiteral("it is neither the laboratory host nor an active workstation nor listed in "
                                     "Connection/AllowedPeers"));
    if (int(m_inbound.size()) >= m_settings.maxConnections) {
        QString why;
        Link *yielding = givingWay(&why);
        if (!yielding)
            return refuse(QStringLiteral("the result port has its ") + QString::number(m_settings.maxConnections)
                          + QStringLiteral(" connections, none of them idle"));
        closeLink(yielding, why);
    }
    return true;
}

// At the limit, the connection that gives way to a new one: the oldest idle one; else the
// oldest of those that have sent nothing whole yet (half a message, however slowly it grows,
// weighs less than a workstation that sends whole ones); none when every connection has
// delivered and is in the middle of a message or an answer.
LinkWorker::Link *LinkWorker::givingWay(QString *why)
{
    const QString of = QString::number(m_settings.maxConnections);
    Link *oldest = nullptr;
    for (auto &in : m_inbound) {
        const bool idle = in->reader.pending() == 0 && in->acks.empty() && in->unsent.empty();
        if (idle && (!oldest || qMax(in->lastData, in->lastAnswer) < qMax(oldest->lastData, oldest->lastAnswer)))
            oldest = in.get();
    }
    if (oldest) {
        *why = QStringLiteral("it was the oldest idle one of ") + of + QStringLiteral(" and a new connection came");
        return oldest;
    }
    for (auto &in : m_inbound)
        if (in->whole == 0 && in->acks.empty() && (!oldest || in->accepted < oldest->accepted))
            oldest = in.get();
    if (oldest)
        *why = QStringLiteral("it had sent nothing whole, the oldest such of ") + of
               + QStringLiteral(", and a new connection came");
    return oldest;
}

void LinkWorker::closeLink(Link *link, const QString &why)
{
    m_state.closedForBounds += 1;
    logRelayon(QStringLiteral("The connection from ") + who(link) + QStringLiteral(" is closed: ") + why
                   + (link->reader.pending() > 0 ? QStringLiteral("; an unfinished message of ")
                                                       + QString::number(link->reader.pending())
                                                       + QStringLiteral(" bytes was dropped.")
                                                 : QStringLiteral(".")),
               kLogError);
    link->reader.reset();
    // Its signals go first: abort() says "disconnected" at once, which would drop the link
    // under this call.
    link->socket->disconnect(this);
    link->socket->abort();
    inboundClosed(link);
}

// Once a second: a connection holding half a message that has said nothing for the idle
// time is closed, and while the connections hold more than the limit, the largest holder is.
void LinkWorker::sweep()
{
    const qint64 now = monotonicMs();
    // A refused address is remembered for its minute only: the table holds at most the
    // addresses of one minute.
    for (auto it = m_refusalTold.begin(); it != m_refusalTold.end();)
        it = now - *it >= m_settings.refusalMemoryMs ? m_refusalTold.erase(it) : std::next(it);
    m_state.refusalsRemembered = int(m_refusalTold.size());
    std::vector<Link *> idle;
    for (auto &in : m_inbound)
        if (in->reader.pending() > 0 && now - in->lastData >= m_settings.idleTimeoutMs)
            idle.push_back(in.get());
    for (Link *link : idle)
        closeLink(link, QStringLiteral("nothing came for ") + QString::number(m_settings.idleTimeoutMs / 1000)
                            + QStringLiteral(" s in the middle of a message"));
    // However often a byte comes, a message has its time to come whole.
    std::vector<Link *> slow;
    for (auto &in : m_inbound)
        if (in->reader.pending() > 0 && in->halfSince > 0 && now - in->halfSince >= m_settings.messageTimeoutMs)
            slow.push_back(in.get());
    for (Link *link : slow)
        closeLink(link, QStringLiteral("a message did not come whole within ")
                            + QString::number(m_settings.messageTimeoutMs / 1000) + QStringLiteral(" s"));
    for (;;) {
        qint64 total = 0;
        Link *largest = nullptr;
        qint64 most = 0;
        for (auto &in : m_inbound) {
            const qint64 held = in->reader.pending() + heldBy(in->socket);
            total += held;
            if (held > most) {
                most = held;
                largest = in.get();
            }
        }
        m_state.heldBytes = total;
        if (total <= m_settings.maxHeldBytes || !largest)
            break;
        closeLink(largest, QStringLiteral("the connections held ") + QString::number(total)
                               + QStringLiteral(" bytes, more than ") + QString::number(m_settings.maxHeldBytes)
                               + QStringLiteral(", and it held the most (") + QString::number(most) + u')');
    }
    FlushCommLog();
}

bool LinkWorker::tlsReady(QString *why)
{
    m_resultPort->setPlain();
    if (m_settings.tlsCertificate.isEmpty() && m_settings.tlsKey.isEmpty())
        return true;
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(m_settings.tlsCertificate);
    if (chain.isEmpty()) {
        *why = QStringLiteral("No TLS certificate can be read from ") + m_settings.tlsCertificate;
        return false;
    }
    QFile keyFile(m_settings.tlsKey);
    if (!keyFile.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("The TLS key cannot be read from ") + m_settings.tlsKey;
        return false;
    }
    const QByteArray pem = keyFile.readAll();
    QSslKey key(pem, QSsl::Rsa);
    if (key.isNull())
        key = QSslKey(pem, QSsl::Ec);
    if (key.isNull()) {
        *why = QStringLiteral("No private key (RSA or EC, PEM) can be read from ") + m_settings.tlsKey;
        return false;
    }
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(chain.first());
    if (chain.size() > 1)
        config.setLocalCertificateChain(chain);
    config.setPrivateKey(key);
    if (!m_settings.tlsClientCA.isEmpty()) {
        const QList<QSslCertificate> ca = QSslCertificate::fromPath(m_settings.tlsClientCA);
        if (ca.isEmpty()) {
            *why = QStringLiteral("No client CA certificate can be read from ") + m_settings.tlsClientCA;
            return false;
        }
        config.setCaCertificates(ca);
        config.setPeerVerifyMode(QSslSocket::VerifyPeer); // mutual TLS: a client certificate it signed
    } else {
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
    }
    m_resultPort->setTls(config);
    return true;
}

// The laboratory host and the listed peers as given, the workstations by their names, looked
// up without waiting: a name becomes an allowed address when its answer comes. The lookups are
// kept by their ids: a new list, or the links' end, aborts those still under way, and an answer
// that comes for none of them adds nothing. (Each is asked for with a slot, not a function
// object, so that an aborted lookup leaves nothing of the links behind in the lookup's keeping.)
void LinkWorker::resolveWorkstations()
{
    abortLookups();
    m_allowed.clear();
    m_workstationAddresses.clear();
    const auto lookUp = [this](const QString &name, bool workstation) {
        const int id = QHostInfo::lookupHost(name, this, SLOT(hostLookedUp(QHostInfo)));
        if (id >= 0)
            m_lookups.insert(id, HostLookup{name, workstation});
    };
    for (const QString &peer : std::as_const(m_settings.allowedPeers)) {
        QHostAddress a;
        if (a.setAddress(peer))
            m_allowed << plainAddress(a);
        else
            lookUp(peer, false);
    }
    for (const QString &name : std::as_const(m_settings.workstationNames)) {
        QHostAddress a;
        if (a.setAddress(name)) {
            m_allowed << plainAddress(a);
            m_workstationAddresses[addressText(a)] << name;
            continue;
        }
        lookUp(name, true);
    }
}

void LinkWorker::abortLookups()
{
    // Past the application's end the lookups have ended with it (it waits for them).
    if (QCoreApplication::instance())
        for (auto it = m_lookups.cbegin(); it != m_lookups.cend(); ++it)
            QHostInfo::abortHostLookup(it.key());
    m_lookups.clear();
}

void LinkWorker::hostLookedUp(const QHostInfo &info)
{
    const auto found = m_lookups.constFind(info.lookupId());
    if (found == m_lookups.cend())
        return; // for a list since replaced, or after the links' end
    const HostLookup lookup = *found;
    m_lookups.erase(found);
    if (lookup.workstation && info.error() != QHostInfo::NoError) {
        logRelayon(QStringLiteral("The workstation ") + lookup.name + QStringLiteral(" cannot be found by its name (")
                       + info.errorString() + QStringLiteral("): it may not connect to the result port."),
                   kLogError);
        FlushCommLog();
        return;
    }
    for (const QHostAddress &a : info.addresses()) {
        m_allowed << plainAddress(a);
        if (lookup.workstation)
            m_workstationAddresses[addressText(a)] << lookup.name;
    }
}

void LinkWorker::inboundError(Link *in, QAbstractSocket::SocketError error)
{
    if (error == QAbstractSocket::RemoteHostClosedError)
        return; // the workstation closed its connection: disconnected follows
    const QString text = errorText(int(error), in->socket->errorString());
    for (auto &ws : m_workstations)
        if (ws->tmrConnect->isActive())
            ws->tmrListen->start();
    ReportServerError(text, Told::Already);
    show(portSource(in->localPort), text);
    logRelayon(text, kLogError);
    FlushCommLog();
    if (in->socket->state() == QAbstractSocket::UnconnectedState)
        inboundClosed(in);
}

void LinkWorker::inboundClosed(Link *in)
{
    tellDiscards(in, who(in), true);
    if (in->reader.pending() > 0)
        logRelayon(QStringLiteral("An unfinished message of ") + QString::number(in->reader.pending())
                       + QStringLiteral(" bytes from ") + in->address + u'[' + in->port
                       + QStringLiteral("] was dropped: the connection closed."),
                   kLogError);
    dropInbound(in);
}

void LinkWorker::dropInbound(Link *in)
{
    // A message of this turn is still stored; only its answer has nowhere to go.
    if (m_endTurn->isActive()) {
        m_endTurn->stop();
        endTurn();
    }
    for (auto it = m_inbound.begin(); it != m_inbound.end(); ++it) {
        if (it->get() != in)
            continue;
        for (auto w = m_wanted.begin(); w != m_wanted.end();)
            w = w.value() == in ? m_wanted.erase(w) : std::next(w);
        m_answerLater.remove(in);
        for (qsizetype t = m_turn.size() - 1; t >= 0; --t)
            if (m_turn[t].link == in)
                m_turn[t].link = nullptr; // stored all the same, answered nowhere
        in->socket->disconnect(this);
        in->socket->deleteLater();
        m_inbound.erase(it);
        publish();
        FlushCommLog();
        return;
    }
}
