/*
 * Pauses a QTcpServer's accepting when an accept fails and resumes it after kRetryMs. It keeps one
 * spare descriptor open on /dev/null, and on the first failure closes it, so that one descriptor
 * is free while the paused callback runs, then takes it again. m_told limits the paused callback
 * to once per pause, and accepted reports the resumption once.
 */
#include "AcceptPause.h"

#include <QTcpServer>

#include <fcntl.h>
#include <unistd.h>

AcceptPause::AcceptPause(QTcpServer *server, std::function<void(const QString &)> paused, std::function<void()> resumed)
    : QObject(server), m_server(server), m_paused(std::move(paused)), m_resumed(std::move(resumed))
{
    takeSpare();
    m_retry.setSingleShot(true);
    m_retry.setInterval(kRetryMs);
    // Each retry first takes the spare back, if it is not held, then resumes only if the server
    // still listens.
    connect(&m_retry, &QTimer::timeout, this, [this] {
        takeSpare();
        if (m_server->isListening())
            m_server->resumeAccepting();
    });
    connect(server, &QTcpServer::acceptError, this, &AcceptPause::failed);
}

AcceptPause::~AcceptPause()
{
    if (m_spare >= 0)
        ::close(m_spare);
}

void AcceptPause::takeSpare()
{
    if (m_spare < 0)
        m_spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

void AcceptPause::failed(QAbstractSocket::SocketError)
{
    // Qt has stopped accepting already; the connections wait in the kernel's queue.
    m_server->pauseAccepting();
    m_retry.start();
    // Each failure restarts the retry timer, but only the first failure since the last resumption
    // frees the spare and reports.
    if (m_told)
        return;
    m_told = true;
    if (m_spare >= 0) {
        ::close(m_spare);
        m_spare = -1;
    }
    if (m_paused)
        m_paused(m_server->errorString());
    takeSpare();
}

void AcceptPause::accepted()
{
    if (!m_told)
        return;
    m_told = false;
    if (m_resumed)
        m_resumed();
}
