#include "TerminationSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Owned by the one TerminationSignals object; process-wide because a signal handler can reach
// nothing else (it only writes to these pipes and sets the flag).
int g_loop[2] = {-1, -1};  // to the event loop
int g_guard[2] = {-1, -1}; // to the guard thread
int g_done[2] = {-1, -1};  // the guard's end (the object going away)
volatile std::sig_atomic_t g_requested = 0;

void handler(int)
{
    g_requested = 1;
    const char byte = 1;
    // Both async-signal-safe; a full pipe already holds what it needs to say.
    ssize_t written = ::write(g_loop[0], &byte, 1);
    written = ::write(g_guard[0], &byte, 1);
    (void)written;
}

void closePair(int (&fds)[2])
{
    for (int &fd : fds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void writeStderr(const char *text)
{
    const ssize_t written = ::write(STDERR_FILENO, text, std::strlen(text));
    (void)written;
}

} // namespace

TerminationSignals::TerminationSignals(std::function<void()> onSignal, int graceMs, QObject *parent)
    : QObject(parent), m_onSignal(std::move(onSignal))
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_loop) != 0
        || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_guard) != 0
        || ::pipe2(g_done, O_CLOEXEC) != 0)
        return;
    m_notifier = new QSocketNotifier(g_loop[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::received);
    m_guard = std::thread([this, graceMs] { guard(graceMs); });
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    delete m_notifier;
    if (m_guard.joinable()) {
        const char byte = 1;
        const ssize_t written = ::write(g_done[1], &byte, 1);
        (void)written;
        m_guard.join();
    }
    closePair(g_loop);
    closePair(g_guard);
    closePair(g_done);
}

bool TerminationSignals::requested()
{
    return g_requested != 0;
}

void TerminationSignals::received()
{
    char bytes[16];
    while (::read(g_loop[1], bytes, sizeof bytes) > 0) {
    }
    if (m_onSignal)
        m_onSignal();
}

void TerminationSignals::guard(int graceMs)
{
    // Waits for a signal (or the end), then for the grace period (or the end).
    pollfd fds[2] = {{g_guard[1], POLLIN, 0}, {g_done[0], POLLIN, 0}};
    for (;;) {
        const int n = ::poll(fds, 2, -1);
        if (n < 0)
            continue; // EINTR: the signal itself
        if (fds[1].revents)
            return;
        if (fds[0].revents)
            break;
    }
    pollfd done{g_done[0], POLLIN, 0};
    int left = graceMs;
    while (left > 0) {
        const int n = ::poll(&done, 1, 100);
        if (n > 0)
            return;
        left -= 100;
    }
    const std::string text = "relayon: still running " + std::to_string(graceMs)
                             + " ms after the stop signal; ending now\n";
    writeStderr(text.c_str());
    ::_exit(0);
}
