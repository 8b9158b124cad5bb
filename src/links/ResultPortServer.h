#pragma once
// The result port's listening socket. Each connection is looked at before anything is read
// from it (admit: who it is, how many there are) and handed over plain, or once its TLS
// handshake has finished. The handshakes run here, on sockets of the links' own, never in a
// pending list of the listener: at most kMaxHandshakes at once (at the limit the oldest gives
// way), each within kHandshakeMs, and one that fails, stalls or closes frees its place at
// once, so that connections that never say a word cannot close the port to the others.
// A failed handshake is logged with its peer, at most once a minute per address (the count
// of those not logged goes with the next line), and counted for the monitoring.

#include <QHash>
#include <QSslConfiguration>
#include <QStringList>
#include <QTcpServer>

#include <functional>
#include <list>

class AcceptPause;
class QSslSocket;
class QTimer;
struct LinkState;

class ResultPortServer : public QTcpServer {
    Q_OBJECT
public:
    static constexpr int kMaxHandshakes = 32;
    static constexpr int kHandshakeMs = 5000;

    ResultPortServer(LinkState &state, QObject *parent);
    ~ResultPortServer() override;

    std::function<bool(qintptr)> admit; // false: the connection is closed at once

    void setTls(const QSslConfiguration &config);
    void setPlain() { m_tls = false; }
    bool tls() const { return m_tls; }
    int handshakes() const { return int(m_handshakes.size()); }
    AcceptPause *acceptPause() const { return m_pause; }
    void setAcceptPause(AcceptPause *pause) { m_pause = pause; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    struct Handshake {
        QSslSocket *socket;
        QTimer *deadline;
        QString address;
        QStringList certificateErrors;
    };
    void handshake(qintptr descriptor);
    // failure empty: the connection is encrypted and goes to the pending ones.
    void endHandshake(QSslSocket *socket, const QString &failure);
    void tellFailure(const QString &address, const QString &why);

    LinkState &m_state;
    bool m_tls = false;
    QSslConfiguration m_config;
    std::list<Handshake> m_handshakes; // oldest first
    struct Told {
        qint64 when = 0;
        int since = 0; // failures not logged since
    };
    QHash<QString, Told> m_failuresTold;
    AcceptPause *m_pause = nullptr;
};
