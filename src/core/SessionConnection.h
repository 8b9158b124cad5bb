#pragma once
// The connection every engine works on: the signed-in session's. Engines fetch it for each
// unit of work and never keep it across a return to the event loop, because a reconnection
// replaces the session (and with it the connection) between two units.
//
// Tests give the engines a connection of their own with setSessionConnectionOverride.

class Connection;

// Throws DbError (a passing one) when no session is signed in (or a sign-in is in progress).
Connection &sessionConnection();
// The same, or nullptr instead of throwing.
Connection *sessionConnectionOrNull();
// nullptr returns to the session's connection.
void setSessionConnectionOverride(Connection *connection);

// True when the database that holds the data answers (Connection::answers: on the embedded
// hospital its attached files, not the connection's scratch database). Never signs in again.
bool connectionAnswers();
