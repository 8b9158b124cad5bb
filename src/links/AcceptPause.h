#pragma once
// What a listening socket does when an accept fails for want of a resource (the process out
// of descriptors, the kernel out of memory for a connection): Qt stops accepting at once; this
// accepts again a second later, and every second while the failure lasts, so that the
// listener neither spins on the failing accept nor stays closed once descriptors come back.
// The start of a pause and its end are said once each.
//
// One spare descriptor is kept while the listener lives: it is let go for the moment the
// pause is said (the log file needs a descriptor of its own), and taken again after.

#include <QAbstractSocket>
#include <QObject>
#include <QTimer>

#include <functional>

class QTcpServer;

class AcceptPause : public QObject {
    Q_OBJECT
public:
    static constexpr int kRetryMs = 1000;

    // paused gets the reason (the accept's error text); resumed is called at the first
    // connection accepted after a pause.
    AcceptPause(QTcpServer *server, std::function<void(const QString &why)> paused, std::function<void()> resumed);
    ~AcceptPause() override;

    // A connection was accepted: a pause that was said is said to be over.
    void accepted();
    bool isPaused() const { return m_retry.isActive(); }

private:
    void failed(QAbstractSocket::SocketError error);
    void takeSpare();

    QTcpServer *m_server;
    std::function<void(const QString &)> m_paused;
    std::function<void()> m_resumed;
    QTimer m_retry;
    int m_spare = -1;
    bool m_told = false;
};
