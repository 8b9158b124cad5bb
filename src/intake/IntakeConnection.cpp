#include "IntakeConnection.h"

bool &intakeBusy()
{
    static bool busy = false;
    return busy;
}
