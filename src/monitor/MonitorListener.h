#pragma once
// The monitoring endpoint's listening socket, with the bounds a local user cannot push past:
// at most kMaxConnections connections (at the limit the oldest gives way), at most
// kMaxRequestBytes received on a connection before it is answered (request line and headers:
// a longer request is closed unread), and kIdleMs without an answer closes a connection
// (idle, or sending a byte now and then). When the process runs out of descriptors it pauses
// and accepts again as soon as it can (AcceptPause).

#include <QHash>
#include <QHostAddress>
#include <QTcpServer>

#include <list>

class QAbstractHttpServer;
class QTcpSocket;
class QTimer;

class MonitorListener : public QTcpServer {
    Q_OBJECT
public:
    static constexpr int kMaxConnections = 32;
    static constexpr qint64 kMaxRequestBytes = 8 * 1024;
    static constexpr int kIdleMs = 10000;

    explicit MonitorListener(QObject *parent = nullptr);

    // Listens on address:port and hands the connections to http; the port listened on, 0 when
    // it cannot listen.
    static quint16 serve(QAbstractHttpServer &http, const QHostAddress &address, quint16 port);

    int connections() const { return int(m_open.size()); }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    struct Connection {
        QTimer *idle = nullptr;
        qint64 unanswered = 0; // bytes received since the last answer
    };
    void forget(QTcpSocket *socket);

    std::list<QTcpSocket *> m_open; // oldest first
    QHash<QTcpSocket *, Connection> m_connections;
};
