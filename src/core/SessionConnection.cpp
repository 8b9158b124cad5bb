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
        throw DbError(QStringLiteral("Not connected to the server"));
    return *c;
}

void setSessionConnectionOverride(Connection *connection)
{
    g_override = connection;
}

bool connectionAnswers()
{
    try {
        Connection *c = sessionConnectionOrNull();
        if (!c)
            return false;
        c->open(QStringLiteral("Select 1"));
        return true;
    } catch (const std::exception &) {
        return false;
    }
}
