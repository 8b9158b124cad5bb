#pragma once
// A loop that runs one unit of work per turn of the event loop. Timers, sockets and clicks
// run between two units, never inside one: a unit runs to its end without processing events.
//
// The owner keeps the loop as a member; destroying it (or cancel) ends the loop between
// two units, so a window or engine going away never leaves a unit half done.

#include <QObject>
#include <QTimer>

#include <functional>

class StepLoop : public QObject {
    Q_OBJECT
public:
    // Does one unit; returns False when there is nothing more to do.
    using Step = std::function<bool()>;

    explicit StepLoop(QObject *parent = nullptr);

    // Starts the loop: the first unit runs at the next turn of the event loop. finished runs
    // once when a step returns False or the loop is cancelled. A loop that is running is
    // not started again (returns False).
    bool start(Step step, std::function<void()> finished = {});
    // Ends the loop before its next unit (finished runs then, at once).
    void cancel();
    bool running() const { return static_cast<bool>(m_step); }

private:
    void turn();
    void finish();
    QTimer m_timer;
    Step m_step;
    std::function<void()> m_finished;
    quint64 m_generation = 0;
};
