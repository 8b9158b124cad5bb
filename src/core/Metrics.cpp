#include "Metrics.h"

#include <QDateTime>

namespace metrics {

Counters &counters()
{
    static Counters c; // the process's counters as /metrics shows them; every engine adds to them
    return c;
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

namespace {

Intake &intake(bool completion)
{
    return completion ? counters().completions : counters().results;
}

} // namespace

void fileTaken(bool completion)
{
    ++intake(completion).taken;
}

void fileStored(bool completion)
{
    Intake &i = intake(completion);
    ++i.stored;
    i.lastStored = nowMs();
}

void fileSetAside(bool completion, SetAsideReason reason)
{
    ++intake(completion).setAside[reason];
}

void orderWritten(bool cancel)
{
    Counters &c = counters();
    ++c.ordersWritten;
    if (cancel)
        ++c.cancelsSent;
    c.lastOrder = nowMs();
}

void statementFailed()
{
    ++counters().statementsFailed;
}

void reconnected()
{
    ++counters().reconnections;
}

void serverTested(bool answered)
{
    Counters &c = counters();
    c.databaseAnswered = answered ? 1 : 0;
    c.databaseTested = nowMs();
}

} // namespace metrics
