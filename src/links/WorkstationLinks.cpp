#include "WorkstationLinks.h"

#include "CommLog.h"
#include "Database.h"
#include "Errors.h"
#include "Globals.h"
#include "HL7Files.h"
#include "HL7Header.h"
#include "ServerMonitor.h"
#include "SessionConnection.h"

#include <QHostAddress>

#include <cerrno>

#include <sys/socket.h>

namespace {

// Sends data at once, before the turn's log writes: the peer waits for it. With nothing queued
// before it, it goes straight to the socket; Qt's buffered write would switch the write
// notifier on and off again, two wake-ups of the event loop per message. What the socket does
// not take at once, and every error, is left to Qt's write.
void sendNow(QTcpSocket *socket, const QByteArray &data)
{
    qsizetype sent = 0;
    if (socket->bytesToWrite() == 0 && socket->state() == QAbstractSocket::ConnectedState) {
        const qintptr fd = socket->socketDescriptor();
        while (fd >= 0 && sent < data.size()) {
            const ssize_t n = ::send(int(fd), data.constData() + sent, size_t(data.size() - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            sent += n;
        }
    }
    if (sent < data.size())
        socket->write(data.constData() + sent, data.size() - sent);
}

const QString kOutboundReceiver = QStringLiteral("RELAYON via OUTBOUND PORT");

void logRecord(const QString &sender, const QString &description, int type, const QString &socket,
               const QString &receiver)
{
    WriteCommLogDeferred(sender, description, type, socket, receiver);
}

void logRelayon(const QString &description, int type)
{
    logRecord(kRelayon, description, type, kRelayon, kRelayon);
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

} // namespace

const QString WorkstationLinks::kWorkstationsSql = QStringLiteral(
    "SELECT * FROM Build_File..tbVeVodZAZWorkstation WITH (NOLOCK) WHERE Active = 1 and "
    "ISNULL(ComputerName,'') <> '' and ISNULL(SocketNum,'') <> '' ORDER BY ComputerName ");

WorkstationLinks::WorkstationLinks(QObject *parent)
    : QObject(parent)
{
    connect(&m_resultPort, &QTcpServer::newConnection, this, &WorkstationLinks::acceptConnections);
    connect(&m_clock, &QTimer::timeout, this, [] { ServerClock::instance().refresh(); });
}

WorkstationLinks::~WorkstationLinks()
{
    teardown();
}

void WorkstationLinks::show(const QString &source, const QString &text)
{
    DisplayMessage(source, text);
}

QString WorkstationLinks::outboundPort() const
{
    return gblRequestPort.trimmed();
}

// ---------------------------------------------------------------------------------------
// Setting up and tearing down

void WorkstationLinks::getLISWorkStations()
{
    teardown();
    QList<QStringList> rows;
    try {
        const Recordset rs = sessionConnection().open(kWorkstationsSql);
        for (int r = 0; r < rs.recordCount(); ++r)
            rows << QStringList{rs.text(r, QStringLiteral("ComputerName")), rs.text(r, QStringLiteral("SocketNum")),
                                rs.text(r, QStringLiteral("SectionID"))};
    } catch (const DbError &e) {
        ReportServerError(e.description());
        show(kSourceRelayon, e.description());
        logRelayon(e.description(), kLogError);
        return;
    }
    if (rows.isEmpty())
        return;
    for (int i = 0; i < rows.size(); ++i)
        createWorkstation(rows[i][0], rows[i][1], rows[i][2], i < choices.size() && choices[i] == u"Y");
    m_linksUp = true;
    ServerClock::instance().refresh();
    m_clock.start(clockInterval);
    for (int i = 0; i < WorkstationCount(); ++i)
        if (m_workstations[size_t(i)]->chosen)
            ConnectToWorkStation(i);
    emit linksChanged();
}

void WorkstationLinks::createWorkstation(const QString &computerName, const QString &socketNum,
                                         const QString &sectionId, bool chosen)
{
    auto ws = std::make_unique<Workstation>();
    ws->computerName = computerName;
    ws->socketNum = socketNum;
    ws->sectionId = sectionId;
    ws->chosen = chosen;
    const int index = WorkstationCount();
    ws->wsSocket = new QTcpSocket(this);
    ws->tmrTimer = new QTimer(this);
    ws->tmrTimer->setInterval(retryInterval);
    ws->tmrConnect = new QTimer(this);
    ws->tmrConnect->setInterval(watchInterval);
    ws->tmrListen = new QTimer(this);
    ws->tmrListen->setInterval(listenInterval);
    connect(ws->tmrTimer, &QTimer::timeout, this, [this, index] { ConnectToWorkStation(index); });
    connect(ws->tmrConnect, &QTimer::timeout, this, [this, index] { watchTick(index); });
    connect(ws->tmrListen, &QTimer::timeout, this, [this, index] {
        if (!m_resultPort.isListening())
            ListenResultPort(index);
    });
    connect(ws->wsSocket, &QTcpSocket::connected, this, [this, index] { outboundConnected(index); });
    connect(ws->wsSocket, &QTcpSocket::readyRead, this, [this, index] { outboundData(index); });
    connect(ws->wsSocket, &QTcpSocket::errorOccurred, this, [this, index](QAbstractSocket::SocketError e) {
        Workstation &w = workstation(index);
        if (e == QAbstractSocket::RemoteHostClosedError) {
            w.peerClosed = true; // the watch reports it and connects again
            return;
        }
        outboundError(index, int(e), w.wsSocket->errorString());
    });
    connect(ws->wsSocket, &QTcpSocket::disconnected, this, [this, index] {
        Workstation &w = workstation(index);
        if (w.reader.pending() > 0)
            logRelayon(QStringLiteral("An unfinished message of ") + QString::number(w.reader.pending())
                           + QStringLiteral(" bytes from ") + gblHostIP + u'[' + outboundPort()
                           + QStringLiteral("] was dropped: the link closed."),
                       kLogError);
        w.reader.reset();
    });
    m_workstations.push_back(std::move(ws));
}

void WorkstationLinks::teardown()
{
    m_clock.stop();
    for (auto &ws : m_workstations) {
        ws->tmrTimer->stop();
        ws->tmrConnect->stop();
        ws->tmrListen->stop();
        ws->wsSocket->disconnect(this);
        ws->wsSocket->abort();
        ws->wsSocket->deleteLater();
        ws->tmrTimer->deleteLater();
        ws->tmrConnect->deleteLater();
        ws->tmrListen->deleteLater();
    }
    m_workstations.clear();
    for (auto &in : m_inbound) {
        in->socket->disconnect(this);
        in->socket->abort();
        in->socket->deleteLater();
    }
    m_inbound.clear();
    m_resultPort.close();
    m_linksUp = false;
}

void WorkstationLinks::DisconnectToWorkStation()
{
    if (stopPolls)
        stopPolls();
    if (gblConnectionMode)
        return; // file mode: the message window stays open
    for (auto &ws : m_workstations) {
        QTcpSocket *s = ws->wsSocket;
        if (s->state() != QAbstractSocket::UnconnectedState) {
            const QString address = s->peerAddress().isNull() ? gblHostIP : addressText(s->peerAddress());
            const QString port = QString::number(s->peerPort() ? s->peerPort() : outboundPort().toUShort());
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
    logRelayon(QStringLiteral("RELAYON DISCONNECTED"), kLogGeneral);
    emit linksChanged();
    if (closeMessageWindow)
        closeMessageWindow();
}

// ---------------------------------------------------------------------------------------
// The outbound links

void WorkstationLinks::ConnectToWorkStation(int index)
{
    Workstation &ws = workstation(index);
    ws.tmrTimer->stop();
    if (gblConnectionMode) {
        const QString text = QStringLiteral("FILE-BASED Connection Successful.....");
        show(kRelayon, text);
        logRelayon(text, kLogGeneral);
        return;
    }
    if (ws.wsSocket->state() != QAbstractSocket::UnconnectedState)
        ws.wsSocket->abort();
    ws.reader.reset();
    ws.peerClosed = false;
    const QString host = gblHostIP.trimmed();
    bool portOk = false;
    const uint port = outboundPort().toUInt(&portOk);
    const QString text = QStringLiteral("Connecting to ") + host + u'[' + outboundPort() + QStringLiteral("]...");
    show(portSource(outboundPort()), text);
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
    ws.wsSocket->connectToHost(host, quint16(port));
}

void WorkstationLinks::outboundConnected(int index)
{
    Workstation &ws = workstation(index);
    ws.tmrTimer->stop();
    ws.tmrConnect->start();
    if (requestPoll)
        requestPoll(true);
    ServerMonitor::instance().tmrAlarm.stop();
    ws.tmrListen->start();
}

void WorkstationLinks::outboundError(int index, int code, const QString &description)
{
    Workstation &ws = workstation(index);
    ws.tmrTimer->start();
    const QString text = errorText(code, description);
    logRelayon(text, kLogError);
    ReportServerError(text);
    show(portSource(outboundPort()), text);
    logRelayon(text, kLogError);
}

void WorkstationLinks::watchTick(int index)
{
    Workstation &ws = workstation(index);
    const QString port = outboundPort();
    QString text;
    if (ws.wsSocket->state() == QAbstractSocket::ConnectedState && !ws.peerClosed) {
        if (m_linkReported != 1) {
            text = QStringLiteral("Socket connection to ") + gblHostIP + u'[' + port + QStringLiteral("] successful!");
            m_linkReported = 1;
        }
        ServerMonitor::instance().Show_Warning_Symbol(false);
    } else {
        text = ws.peerClosed || ws.wsSocket->state() == QAbstractSocket::ClosingState
                   ? QStringLiteral("Peer is closing the connection!")
                   : QStringLiteral("Cannot connect to ") + gblHostIP + u'[' + port + QStringLiteral("]!");
        ServerMonitor::instance().Show_Warning_Symbol(true);
        emit ServerMonitor::instance().alarmTick();
        ConnectToWorkStation(index);
        m_linkReported = 0;
    }
    if (text.isEmpty())
        return;
    logRelayon(text, kLogGeneral);
    show(portSource(port), text);
}

void WorkstationLinks::outboundData(int index)
{
    Workstation &ws = workstation(index);
    const QByteArray data = ws.wsSocket->readAll();
    m_bytesReceived += quint64(data.size());
    const QList<QByteArray> frames = ws.reader.feed(data);
    const QString port = QString::number(ws.wsSocket->peerPort());
    const QString address = addressText(ws.wsSocket->peerAddress());
    if (!frames.isEmpty()) {
        if (requestPoll)
            requestPoll(false);
        const QString source = address + QStringLiteral(" [") + port + QStringLiteral("]:");
        for (const QByteArray &frame : frames)
            storeFrame(frame, source, port, kOutboundReceiver, nullptr);
        if (requestPoll)
            requestPoll(true);
    }
    reportDiscards(ws.reader, ws.discardLogged, address + u'[' + port + u']', ws.wsSocket);
}

// ---------------------------------------------------------------------------------------
// The result port

void WorkstationLinks::ListenResultPort(int index)
{
    Q_UNUSED(index);
    if (m_resultPort.isListening())
        m_resultPort.close();
    const QString portText = gblResultPort.trimmed();
    bool ok = false;
    const uint port = portText.toUInt(&ok);
    const QString source = portSource(portText);
    if (!ok || port > 65535) {
        const QString text = errorText(int(QAbstractSocket::UnsupportedSocketOperationError),
                                       QStringLiteral("The result port is no port number"));
        ReportServerError(text);
        show(source, text);
        logRelayon(text, kLogError);
        return; // tmrListen tries again
    }
    if (!m_resultPort.listen(QHostAddress::Any, quint16(port))) {
        const QString text = errorText(int(m_resultPort.serverError()), m_resultPort.errorString());
        ReportServerError(text);
        show(source, text);
        logRelayon(text, kLogError);
        return;
    }
    const QString listening = QString::number(m_resultPort.serverPort());
    const QString text = QStringLiteral("Listening to port ") + listening + QStringLiteral("...");
    show(QStringLiteral("RELAYON [") + listening + QStringLiteral("]: "), text);
    logRelayon(text, kLogGeneral);
}

void WorkstationLinks::acceptConnections()
{
    while (QTcpSocket *socket = m_resultPort.nextPendingConnection()) {
        auto in = std::make_unique<Inbound>();
        in->socket = socket;
        in->address = addressText(socket->peerAddress());
        in->port = QString::number(socket->peerPort());
        in->localPort = QString::number(socket->localPort());
        in->source = in->address + QStringLiteral(" [") + in->port + QStringLiteral("]:");
        Inbound *raw = in.get();
        m_inbound.push_back(std::move(in));
        connect(socket, &QTcpSocket::readyRead, this, [this, raw] { inboundData(raw); });
        connect(socket, &QTcpSocket::errorOccurred, this,
                [this, raw](QAbstractSocket::SocketError e) { inboundError(raw, e); });
        connect(socket, &QTcpSocket::disconnected, this, [this, raw] { inboundClosed(raw); });
        const QString text = QStringLiteral("Connection request ") + QString::number(socket->socketDescriptor())
                             + QStringLiteral(" from ") + raw->address + QStringLiteral(" accepted!");
        show(portSource(raw->localPort), text);
        logRelayon(text, kLogGeneral);
        emit linksChanged();
        // Bytes that came with the connection are read at once.
        if (socket->bytesAvailable() > 0)
            inboundData(raw);
    }
}

void WorkstationLinks::inboundData(Inbound *in)
{
    const QByteArray data = in->socket->readAll();
    m_bytesReceived += quint64(data.size());
    if (gblConnectionMode)
        return; // file mode: nothing is taken from the workstations
    const QList<QByteArray> frames = in->reader.feed(data);
    if (!frames.isEmpty()) {
        if (requestPoll)
            requestPoll(false);
        for (const QByteArray &frame : frames)
            storeFrame(frame, in->source, in->port, kRelayon, in);
        if (requestPoll)
            requestPoll(true);
    }
    // Last: an oversized message closes the connection (and discards in).
    reportDiscards(in->reader, in->discardLogged, in->address + u'[' + in->port + u']', in->socket);
}

void WorkstationLinks::storeFrame(const QByteArray &frame, const QString &source, const QString &socketText,
                                  const QString &receiver, Inbound *ackTo)
{
    QString text = QString::fromLatin1(frame);
    text.replace(u'\'', u'`');
    const QString controlId = GetMsgControlId(text);
    const SavedResultFile saved = SaveResultHL7File(text, controlId);
    if (ackTo) {
        // Persist, then acknowledge: "AA" only for a message that is on disk.
        const QByteArray ack = ackMessage(controlId, saved.stored ? QStringLiteral("AA") : QStringLiteral("AE"));
        sendNow(ackTo->socket, ack);
        const QString ackText = QString::fromLatin1(ack);
        logRecord(kRelayon, ackText, kLogGeneral, ackTo->localPort, ackTo->address);
        show(QStringLiteral("RELAYON [") + ackTo->localPort + QStringLiteral("]: "), ackText);
    }
    logRecord(source, text, kLogResult, socketText, receiver);
    if (saved.stored)
        emit messageStored(saved.path);
}

QByteArray WorkstationLinks::ackMessage(const QString &controlId, const QString &ackCode)
{
    const QString messageTime = formatServerDateTime(ServerClock::instance().now(), 0);
    const QString text = QChar(FrameReader::kVT) + GetMSHAt(gblMessageTypeACK, controlId, messageTime)
                         + GetMSA(ackCode, controlId) + QChar(FrameReader::kFS) + QChar(FrameReader::kCR);
    return text.toLatin1();
}

QString WorkstationLinks::GetMsgControlId(const QString &text)
{
    const qsizetype cr = text.indexOf(QChar(13));
    if (cr < 0)
        return QString();
    // The tenth field of the first line; the line's own CR is no part of the id.
    const QStringView line = QStringView(text).left(cr);
    qsizetype start = 0;
    for (int field = 0; field < 9; ++field) {
        const qsizetype bar = line.indexOf(u'|', start);
        if (bar < 0)
            return QString();
        start = bar + 1;
    }
    const qsizetype end = line.indexOf(u'|', start);
    return (end < 0 ? line.mid(start) : line.mid(start, end - start)).toString();
}

bool WorkstationLinks::reportDiscards(FrameReader &reader, bool &logged, const QString &who, QTcpSocket *socket)
{
    const QList<FrameReader::Discard> discards = reader.takeDiscards();
    for (const FrameReader::Discard &d : discards) {
        if (d.reason == FrameReader::Discard::Oversized) {
            const QString text = QStringLiteral("A message from ") + who + QStringLiteral(" is larger than ")
                                 + QString::number(reader.maxFrameSize() / (1024 * 1024))
                                 + QStringLiteral(" MiB: the connection is closed.");
            show(kSourceRelayon, text);
            logRelayon(text, kLogError);
            socket->abort();
            return false;
        }
        if (!logged) {
            logged = true;
            logRelayon(QString::number(d.bytes) + QStringLiteral(" bytes from ") + who
                           + QStringLiteral(" outside a message (VT ... FS CR) were dropped; further drops on this "
                                            "connection are not logged."),
                       kLogError);
        }
    }
    return true;
}

void WorkstationLinks::inboundError(Inbound *in, QAbstractSocket::SocketError error)
{
    if (error == QAbstractSocket::RemoteHostClosedError)
        return; // the workstation closed its connection: disconnected follows
    const QString text = errorText(int(error), in->socket->errorString());
    for (auto &ws : m_workstations)
        if (ws->tmrConnect->isActive())
            ws->tmrListen->start();
    ReportServerError(text);
    show(portSource(in->localPort), text);
    logRelayon(text, kLogError);
    if (in->socket->state() == QAbstractSocket::UnconnectedState)
        inboundClosed(in);
}

void WorkstationLinks::inboundClosed(Inbound *in)
{
    if (in->reader.pending() > 0)
        logRelayon(QStringLiteral("An unfinished message of ") + QString::number(in->reader.pending())
                       + QStringLiteral(" bytes from ") + in->address + u'[' + in->port
                       + QStringLiteral("] was dropped: the connection closed."),
                   kLogError);
    dropInbound(in);
}

void WorkstationLinks::dropInbound(Inbound *in)
{
    for (auto it = m_inbound.begin(); it != m_inbound.end(); ++it) {
        if (it->get() != in)
            continue;
        in->socket->disconnect(this);
        in->socket->deleteLater();
        m_inbound.erase(it);
        emit linksChanged();
        return;
    }
}
