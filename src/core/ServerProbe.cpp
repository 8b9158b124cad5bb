/*
 * Runs the server tests on one detached worker thread fed by a queue guarded by m_lock. post
 * starts the thread on first use, appends the job and wakes the worker; run takes jobs in order
 * and runs each outside the lock, so a test waiting for its login never holds up posting. When the
 * thread cannot be made, start logs once and post returns false, leaving the caller to report the
 * outcome.
 */
#include "ServerProbe.h"

#include "CommLog.h"
#include "Globals.h"

#include <system_error>
#include <utility>

ServerProbe &ServerProbe::instance()
{
    // Never destroyed: a test may still wait for a login while the process ends.
    static ServerProbe *probe = new ServerProbe;
    return *probe;
}

bool ServerProbe::start()
{
    {
        std::lock_guard lock(m_lock);
        if (m_started)
            return true;
        try {
            std::thread(&ServerProbe::run, this).detach();
            m_started = true;
            return true;
        } catch (const std::system_error &) {
            // std::exchange returns the old flag, so the first failure reaches the log and later
            // ones return false silently; m_started stays false, so the next post tries to make
            // the thread again.
            if (std::exchange(m_failed, true))
                return false; // said already
        }
    }
    // Logged after the lock is released, so the log call never runs while m_lock is held.
    WriteCommLog(kRelayon,
                 QStringLiteral("The thread that tests the database server cannot be made now; the server counts as not "
                                "answering, and the thread is tried again at the next test."),
                 kLogError, kRelayon, kRelayon);
    return false;
}

bool ServerProbe::post(std::function<void()> job)
{
    if (!start())
        return false;
    {
        std::lock_guard lock(m_lock);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
    return true;
}

void ServerProbe::run()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_lock);
            // The predicate guards against spurious wake-ups; the loop has no exit, matching a
            // probe that is never destroyed.
            m_wake.wait(lock, [this] { return !m_jobs.empty(); });
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // Runs without the lock, so new jobs can be posted while this one waits on the server.
        job();
    }
}
