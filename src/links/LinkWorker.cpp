#include "LinkWorker.h"

#include "CommLog.h"
#include "Globals.h"
#include "HL7Files.h"
#include "HL7Header.h"
#include "ServerMonitor.h"

#include <QHostAddress>

#include <cerrno>

#include <sys/socket.h>
#include <sys/uio.h>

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
    return s;
}

LinkWorker::LinkWorker(LinkState &state)
    : m_state(state)
{
}

LinkWorker::~LinkWorker()
{
    teardown();
}

void LinkWorker::show(const QString &source, const QString &text)
{
    DisplayMessage(source, text);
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
    }
    m_resultPort = new QTcpServer(this);
    connect(m_resultPort, &QTcpServer::newConnection, this, &LinkWorker::acceptConnections);
    for (int index = 0; index < rows.size(); ++index) {
        auto ws = std::make_unique<Workstation>();
        ws->row = rows[index];
        ws->link = std::make_unique<Link>();
        ws->link->inbound = false;
        ws->link->socket = new QTcpSocket(this);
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
        connect(socket, &QTcpSocket::connected, this, [this, index] { outboundConnected(index); });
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
    for (auto &in : m_inbound) {
        in->socket->disconnect(this);
        in->socket->abort();
        in->socket->deleteLater();
    }
    m_inbound.clear();
    m_wanted.clear();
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
    socket->connectToHost(host, quint16(port));
}

void LinkWorker::outboundConnected(int index)
{
    Workstation &ws = *m_workstations[size_t(index)];
    ws.tmrTimer->stop();
    ws.tmrConnect->start();
    emit requestPoll(true);
    ServerMonitor::instance().stopAlarm();
    ws.tmrListen->start();
}

void LinkWorker::outboundError(int index, int code, const QString &description)
{
    Workstation &ws = *m_workstations[size_t(index)];
    ws.tmrTimer->start();
    const QString text = errorText(code, description);
    logRelayon(text, kLogError);
    ReportServerError(text);
    show(portSource(m_settings.requestPort), text);
    logRelayon(text, kLogError);
    FlushCommLog();
}

void LinkWorker::watchTick(int index)
{
    Workstation &ws = *m_workstations[size_t(index)];
    const QString &port = m_settings.requestPort;
    QTcpSocket *socket = ws.link->socket;
    QString text;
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
        ReportServerError(text);
        show(source, text);
        logRelayon(text, kLogError);
        FlushCommLog();
        return; // tmrListen tries again
    }
    if (!m_resultPort->listen(QHostAddress::Any, quint16(port))) {
        const QString text = errorText(int(m_resultPort->serverError()), m_resultPort->errorString());
        ReportServerError(text);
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

void LinkWorker::acceptConnections()
{
    while (QTcpSocket *socket = m_resultPort->nextPendingConnection()) {
        auto in = std::make_unique<Link>();
        in->socket = socket;
        in->address = addressText(socket->peerAddress());
        in->port = QString::number(socket->peerPort());
        in->localPort = QString::number(socket->localPort());
        in->source = in->address + QStringLiteral(" [") + in->port + QStringLiteral("]:");
        Link *raw = in.get();
        m_inbound.push_back(std::move(in));
        connect(socket, &QTcpSocket::readyRead, this, [this, raw] { received(raw); });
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

void LinkWorker::received(Link *link)
{
    const QByteArray data = link->socket->readAll();
    m_state.bytesReceived += quint64(data.size());
    if (link->inbound && m_settings.fileMode)
        return; // file mode: nothing is taken from the workstations
    QList<QByteArray> frames = link->reader.feed(data);
    for (QByteArray &frame : frames)
        storeFrame(link, std::move(frame)); // moved: the message is changed in place, not copied
    // Last: an oversized message closes the connection (and discards an inbound one).
    const QString who = link->inbound ? link->address + u'[' + link->port + u']'
                                      : addressText(link->socket->peerAddress()) + u'['
                                            + QString::number(link->socket->peerPort()) + u']';
    reportDiscards(link, who);
}

void LinkWorker::storeFrame(Link *link, QByteArray frame)
{
    m_state.messagesReceived += 1;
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
    if (m_turn.isEmpty())
        return;
    m_batch.commit();
    QList<Link *> answering;
    for (const Received &r : std::as_const(m_turn)) {
        const ResultFileBatch::Entry &e = m_batch.entry(r.entry);
        reportResultFile(e);
        if (e.stored)
            emit stored(e.path);
    }
    // Every connection answers what it received this turn, in order.
    for (const Received &r : std::as_const(m_turn)) {
        if (!r.link->inbound)
            continue;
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
    for (Link *link : answering)
        answer(link);
    FlushCommLog();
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
        link->acks.pop_front();
        send(link, pieces);
        (a.stored ? m_state.acknowledged : m_state.refused) += 1;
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
    if (socket->bytesToWrite() == 0 && socket->state() == QAbstractSocket::ConnectedState) {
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
        if (!link->discardLogged) {
            link->discardLogged = true;
            logRelayon(QString::number(d.bytes) + QStringLiteral(" bytes from ") + who
                           + QStringLiteral(" outside a message (VT ... FS CR) were dropped; further drops on this "
                                            "connection are not logged."),
                       kLogError);
        }
    }
    return true;
}

void LinkWorker::inboundError(Link *in, QAbstractSocket::SocketError error)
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
    FlushCommLog();
    if (in->socket->state() == QAbstractSocket::UnconnectedState)
        inboundClosed(in);
}

void LinkWorker::inboundClosed(Link *in)
{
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
        in->socket->disconnect(this);
        in->socket->deleteLater();
        m_inbound.erase(it);
        publish();
        FlushCommLog();
        return;
    }
}
