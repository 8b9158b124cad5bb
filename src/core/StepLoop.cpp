#include "StepLoop.h"

#include "CommLog.h"
#include "Errors.h"

StepLoop::StepLoop(QObject *parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, &StepLoop::turn);
}

bool StepLoop::start(Step step, std::function<void()> finished)
{
    if (running())
        return false;
    ++m_generation;
    m_step = std::move(step);
    m_finished = std::move(finished);
    m_timer.start();
    return true;
}

void StepLoop::cancel()
{
    if (!running())
        return;
    m_timer.stop();
    finish();
}

void StepLoop::turn()
{
    if (!m_step)
        return;
    // The step may cancel the loop, or cancel it and start another: keep this one's own.
    Step step = m_step;
    const quint64 generation = m_generation;
    bool more = false;
    try {
        more = step();
    } catch (const std::exception &e) {
        // A step handles its own failures; one that escapes ends the loop, not the program.
        TraceError(QStringLiteral("StepLoop ") + errorDescription(e));
    }
    if (generation != m_generation || !m_step)
        return; // cancelled by the step itself (and perhaps started again)
    if (more)
        m_timer.start();
    else
        finish();
}

void StepLoop::finish()
{
    m_step = nullptr;
    std::function<void()> finished = std::move(m_finished);
    m_finished = nullptr;
    if (finished)
        finished();
}
