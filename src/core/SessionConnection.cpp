#include "SessionConnection.h"

#include "Database.h"
#include "Globals.h"
#include "UserSession.h"

namespace {
// The connection that stands in for the session's one (tests, the service's own): one session
// per process, so one stand-in.
Connection *g_override = nullptr;
}

Connection *sessionConnectionOrNull()
{
    if (g_override)
        return g_override;
    if (!gblUser || gblSigningIn || !gblUser->Connected())
        return nullptr;
    return gblUser->SQLConnection();
}

Connection &sessionConnection()
{
    Connection *c = sessionConnectionOrNull();
    if (!c)
        throw DbError(QStringLiteral("Not connected to the server"), true);
    return *c;
}

void setSessionConnectionOverride(Connection *connection)
{
    g_override = connection;
}

bool connectionAnswers()
{
    Connection *c = sessionConnectionOrNull();
    return c && c->answers();
}
