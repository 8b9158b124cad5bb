#pragma once
// The service face of the program: the same engines as the windows, with no window, no dialog
// and no display (a QCoreApplication). What the engines would ask the operator is answered by
// writing the text to the message box (standard output, the journal) and taking the answer
// that loses nothing. It is what the service manager runs:
//
//   relayon --service    runs until SIGTERM or SIGINT
//   relayon --check      reads the settings, tries the sign-in, the directories and the
//                        ports, prints what it found and exits
//
// A failure that waiting cannot mend ends the service at once with one line on standard error
// and an exit status of its own (ExitStatus), so the service manager's restart with back-off
// applies; a database that only cannot be reached is tried again every 3 seconds, and the
// service becomes ready when it answers.

namespace service {

enum ExitStatus {
    kExitStopped = 0,          // stopped by SIGTERM or SIGINT
    kExitUsage = 2,            // an argument the program does not know
    kExitSetting = 3,          // a setting the service needs is missing or wrong
    kExitOperatorRefused = 4,  // the stored operator's user name or password are refused
    kExitDatabaseRefused = 5,  // the database server refuses the connection's login
    kExitDatabaseSchema = 6,   // the database lacks what the sign-in needs
    kExitCheckFailed = 7,      // relayon --check found a fault (and printed it)
};

int run(int argc, char **argv);
int check(int argc, char **argv);

} // namespace service
