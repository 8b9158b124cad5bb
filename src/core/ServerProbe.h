#pragma once
// One thread, made at start and kept for the program's life, that runs the tests of the
// database server (a new connection with the stored parameters, which may wait for its login
// time-out) away from the application's thread, one after the other. No test gets a thread of
// its own: a thread made while the process is out of descriptors or threads cannot get the
// event loop Qt gives every thread it starts, and that ends the process. This one is a plain
// thread with no event loop; while it cannot be made (said once) a test reports the server as
// not answering.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class ServerProbe {
public:
    static ServerProbe &instance();

    // Makes the thread unless it runs already; false when it cannot be made.
    bool start();
    // Runs job on the probe thread after the jobs before it; false (job not run) when there
    // is no thread.
    bool post(std::function<void()> job);

private:
    ServerProbe() = default;
    void run();

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_started = false;
    bool m_failed = false;
};
