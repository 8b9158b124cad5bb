#include "SessionConnection.h"

#include "Database.h"
#include "Globals.h"
#include "UserSession.h"

namespace {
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
