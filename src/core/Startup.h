#pragma once
// Start-up: Main signs the operator in, loads the revenue table and the settings (which bring
// up the main window and the message window), makes the backup directory and shows the order
// generator. Main runs again in full after a lost database connection comes back.

#include "SafeFiles.h"

#include <QString>

#include <memory>

class QDir;
class UserSession;
struct ConnectionParams;

// Returns False when the session is not connected after the sign-in: no window was opened
// and the caller ends the process.
bool Main();
// Signs in with a new session. It is not run again while it runs (its sign-in dialog may be
// open while a reconnection comes round); the session it replaces is released only once the
// new one is in place, and not before the current event has been handled.
void Login();
// Puts session in the place of the signed-in one (the old one released as Login does).
void adoptSession(std::unique_ptr<UserSession> session);
bool LoginWithDialog();
void LoadSettings();
// Reads the connection settings that the database client takes from the environment of the
// process (the certificate authority file, prepareFreeTds) and sets them. Once, at start-up,
// before any thread that may open a connection runs.
void PrepareDatabaseClient();

// Opens a throw-away connection with the stored parameters (or those given); True when it
// opens. It may wait for the login time-out: the server monitor runs it on a thread of its own.
bool TestServerConnection();
bool TestServerConnection(const ConnectionParams &params);
// "Select 1" on the session's connection; True when it answers. It never signs in itself (it
// runs inside a unit of work): on failure the server monitor signs in again after the unit,
// once the server answers, and ConnectDB returns False.
bool ConnectDB();

// Before the application object: the local time zone is read once, not looked up on disk at
// every time stamp (several per received message). A change of the system's time zone is
// then seen at the next start.
void readTimeZoneOnce();

// Raises the process's soft limit of open files to its hard limit (the workstation links keep
// a descriptor per connection, and the logs, journals and files need theirs).
void raiseDescriptorLimit();

// Hands the heap's free pages back to the system. After a long pass the heap is full of the
// holes its many small strings left; without this, resident memory keeps them.
void releaseFreedMemory();

// Utilities shared by the windows.
QString GetToken(QString &source, const QString &delimiter);
// The last level of path made when missing (errors ignored); Private makes it its owner's alone
// (archives and set-aside files carry patients' names). One that exists is left as it is.
void MakeDirQuiet(const QString &path, FileAccess access = FileAccess::Shared);
bool PathExists(const QString &path);
