/*
 * Accepts the monitoring endpoint's TCP connections and holds them to its bounds before the HTTP
 * server reads them. Each accepted socket is recorded twice: in m_open in arrival order and in
 * m_connections with its idle timer and its count of unanswered bytes. forget() removes both
 * entries together. readyRead adds to the count, and bytesWritten clears it and restarts the idle
 * timer, so every answer gives a connection a fresh allowance. serve() binds a listener to the
 * HTTP server only after it is listening.
 */
#include "MonitorListener.h"

#include "AcceptPause.h"
#include "CommLog.h"
#include "Globals.h"

#include <QAbstractHttpServer>
#include <QTcpSocket>
#include <QTimer>

#include <unistd.h>

MonitorListener::MonitorListener(QObject *parent) : QTcpServer(parent)
{
    // The first callback logs the reason AcceptPause passes; the second logs the return to
    // accepting; both are written at kLogError.
    auto *pause = new AcceptPause(
        this,
        [](const QString &why) {
            WriteCommLog(kRelayon,
                         QStringLiteral("The monitoring endpoint cannot accept connections now (") + why
                             + QStringLiteral("); trying again every second."),
                         kLogError, kRelayon, kRelayon);
        },
        [] {
            WriteCommLog(kRelayon, QStringLiteral("The monitoring endpoint accepts connections again."), kLogError,
                         kRelayon, kRelayon);
        });
    connect(this, &QTcpServer::newConnection, pause, &AcceptPause::accepted);
}

quint16 MonitorListener::serve(QAbstractHttpServer &http, const QHostAddress &address, quint16 port)
{
    // The HTTP server is the parent, so the listener is deleted with it; when listen fails it is
    // deleted here and 0 is returned, which start() checks.
    auto *listener = new MonitorListener(&http);
    if (!listener->listen(address, port)) {
        delete listener;
        return 0;
    }
    http.bind(listener);
    return listener->serverPort();
}

void MonitorListener::incomingConnection(qintptr descriptor)
{
    // At 32 open the oldest is dropped, so the new one brings the count back to 32, not 33;
    // forget() runs before abort() so the count is right whatever abort() emits, and the later
    // forget() from disconnected finds nothing.
    if (int(m_open.size()) >= kMaxConnections) {
        QTcpSocket *oldest = m_open.front();
        forget(oldest);
        oldest->abort();
    }
    auto *socket = new QTcpSocket(this);
    // A descriptor that cannot be adopted is closed here so it does not stay open, and nothing is
    // recorded.
    if (!socket->setSocketDescriptor(descriptor)) {
        ::close(int(descriptor));
        delete socket;
        return;
    }
    socket->setReadBufferSize(kMaxRequestBytes);
    Connection c;
    // The timer is a child of the socket and goes with it; 10 s without an answer aborts the
    // connection.
    c.idle = new QTimer(socket);
    c.idle->setSingleShot(true);
    connect(c.idle, &QTimer::timeout, socket, [socket] { socket->abort(); });
    c.idle->start(kIdleMs);
    m_open.push_back(socket);
    m_connections.insert(socket, c);
    // Connected before the HTTP server's own: what it would read is counted first.
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
        auto it = m_connections.find(socket);
        if (it == m_connections.end())
            return;
        // Example: with no answer in between, a request that reaches 8193 bytes goes past
        // kMaxRequestBytes and is aborted.
        it->unanswered += socket->bytesAvailable();
        if (it->unanswered > kMaxRequestBytes)
            socket->abort();
    });
    connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] {
        auto it = m_connections.find(socket);
        if (it == m_connections.end())
            return;
        // Any byte written counts as an answer.
        it->unanswered = 0;
        it->idle->start(kIdleMs);
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { forget(socket); });
    // Covers a socket deleted without emitting disconnected; a second forget() for the same socket
    // does nothing.
    connect(socket, &QObject::destroyed, this, [this, socket] { forget(socket); });
    addPendingConnection(socket);
}

void MonitorListener::forget(QTcpSocket *socket)
{
    if (m_connections.remove(socket))
        m_open.remove(socket);
}
