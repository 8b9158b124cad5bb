/*
 * Accepts connections on the result port. incomingConnection first asks the admit hook, then
 * either wraps the descriptor in a plain socket or starts a server-side TLS handshake on it. Each
 * handshake stays in m_handshakes with its deadline timer until endHandshake removes it. That
 * happens on success, error, disconnect, timeout or eviction, whichever comes first, and the
 * socket is then queued as pending or aborted. Failures are counted in the shared LinkState and
 * logged through tellFailure, which keeps a time per address to limit the log lines.
 */
#include "ResultPortServer.h"

#include "AcceptPause.h"
#include "CommLog.h"
#include "Globals.h"
#include "LinkWorker.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QSslSocket>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

namespace {

qint64 nowMs()
{
    // The clock starts on the first call, so the first value can be 0; tellFailure guards against
    // that.
    static const QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

// The peer of an accepted descriptor as the logs write it (an IPv4 address without its
// IPv6 form), read before anything can go wrong with the connection.
QString peerOf(qintptr descriptor)
{
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (::getpeername(int(descriptor), reinterpret_cast<sockaddr *>(&storage), &length) != 0)
        return QStringLiteral("an unknown peer");
    const QHostAddress a(reinterpret_cast<sockaddr *>(&storage));
    bool isV4 = false;
    const quint32 v4 = a.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : a.toString();
}

} // namespace

ResultPortServer::ResultPortServer(LinkState &state, QObject *parent) : QTcpServer(parent), m_state(state) {}

ResultPortServer::~ResultPortServer()
{
    // Detaches the handshakes' signals, so none of their lambdas, which use m_handshakes and
    // m_state, can run while the server is destroyed.
    for (Handshake &h : m_handshakes)
        h.socket->disconnect(this);
}

void ResultPortServer::setTls(const QSslConfiguration &config)
{
    m_config = config;
    m_tls = true;
}

void ResultPortServer::incomingConnection(qintptr descriptor)
{
    // Without an admit hook every connection is taken.
    if (admit && !admit(descriptor)) {
        ::close(int(descriptor));
        return;
    }
    if (m_tls) {
        handshake(descriptor);
        return;
    }
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        ::close(int(descriptor));
        delete socket;
        return;
    }
    addPendingConnection(socket);
}

void ResultPortServer::handshake(qintptr descriptor)
{
    // Read before setSocketDescriptor, so even that failure can name the peer.
    const QString address = peerOf(descriptor);
    // At the limit the front, oldest entry is ended: the 33rd connection evicts the first still
    // under way.
    if (int(m_handshakes.size()) >= kMaxHandshakes)
        endHandshake(m_handshakes.front().socket, QStringLiteral("it was the oldest of ") + QString::number(kMaxHandshakes)
                                                      + QStringLiteral(" handshakes under way and a new connection came"));
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        ::close(int(descriptor));
        tellFailure(address, socket->errorString());
        delete socket;
        return;
    }
    // A peer that says nothing, or too little, gives its place back in time.
    auto *deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, this, [this, socket] {
        endHandshake(socket, QStringLiteral("it did not end within ") + QString::number(kHandshakeMs / 1000)
                                 + QStringLiteral(" s"));
    });
    deadline->start(kHandshakeMs);
    // Registered before any signal is connected or encryption starts, so every callback finds its
    // entry.
    m_handshakes.push_back({socket, deadline, address, {}});
    socket->setSslConfiguration(m_config);
    connect(socket, &QSslSocket::encrypted, this, [this, socket] { endHandshake(socket, QString()); });
    connect(socket, &QSslSocket::peerVerifyError, this, [this, socket](const QSslError &error) {
        // Certificate errors are only collected; they are told only if the handshake then fails.
        for (Handshake &h : m_handshakes)
            if (h.socket == socket)
                h.certificateErrors << QStringLiteral("its certificate is refused: ") + error.errorString();
    });
    connect(socket, &QSslSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError error) {
        endHandshake(socket, error == QAbstractSocket::RemoteHostClosedError
                                 ? QStringLiteral("the connection closed before the handshake ended")
                                 : socket->errorString());
    });
    connect(socket, &QSslSocket::disconnected, this, [this, socket] {
        endHandshake(socket, QStringLiteral("the connection closed before the handshake ended"));
    });
    socket->startServerEncryption();
}

void ResultPortServer::endHandshake(QSslSocket *socket, const QString &failure)
{
    auto it = std::find_if(m_handshakes.begin(), m_handshakes.end(), [socket](const Handshake &h) { return h.socket == socket; });
    if (it == m_handshakes.end())
        return; // ended already
    // Copied because the erase on the next line invalidates the iterator.
    const Handshake h = *it;
    m_handshakes.erase(it);
    // On success this keeps later errors of the handed-over connection from calling endHandshake
    // again.
    socket->disconnect(this);
    if (failure.isEmpty()) {
        // Deleting the timer stops it for the connection now handed over.
        delete h.deadline; // the link's own bounds hold from here on
        addPendingConnection(socket);
        return;
    }
    m_state.failedHandshakes += 1;
    QString why = failure;
    if (!h.certificateErrors.isEmpty())
        why += QStringLiteral("; ") + h.certificateErrors.join(QStringLiteral("; "));
    tellFailure(h.address, why);
    socket->abort();
    // deleteLater, because this runs from the socket's own signals.
    socket->deleteLater();
}

void ResultPortServer::tellFailure(const QString &address, const QString &why)
{
    const qint64 now = nowMs();
    // Entries older than a minute are pruned only once more than 1024 addresses are held.
    if (m_failuresTold.size() > 1024) {
        for (auto t = m_failuresTold.begin(); t != m_failuresTold.end();)
            t = now - t->when >= 60000 ? m_failuresTold.erase(t) : std::next(t);
    }
    Told &told = m_failuresTold[address];
    // Failures within 60 s of the last logged line are only counted: logged at 0 s, counted at 30
    // s, logged again at 70 s with "(1 more ...)".
    if (told.when != 0 && now - told.when < 60000) {
        told.since += 1;
        return;
    }
    QString text = QStringLiteral("The TLS handshake with ") + address + QStringLiteral(" failed: ") + why;
    if (told.since > 0)
        text += QStringLiteral(" (") + QString::number(told.since)
                + QStringLiteral(" more failed since the last such line; said at most once a minute per address)");
    text += u'.';
    // A time of 0 means never told, so a failure at clock time 0 is stored as 1.
    told = {now == 0 ? 1 : now, 0};
    WriteCommLogDeferred(kRelayon, text, kLogError, kRelayon, kRelayon);
    FlushCommLog();
}
