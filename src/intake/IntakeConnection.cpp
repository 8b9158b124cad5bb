#include "IntakeConnection.h"

bool &intakeBusy()
{
    // Whether a result or completion is being walked: the intake's guard against a second walk
    // of MessageDef's records; process-wide because MessageDef is. Application thread only.
    static bool busy = false;
    return busy;
}
