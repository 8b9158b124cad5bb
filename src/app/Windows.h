#pragma once
// The single instances of the program's windows, each created on first use with its
// creation steps, and the wiring of the core's hooks to them.

#include <QString>

class MainWindow;
class HandleInputWindow;
class frmBrowse;
class MessageWindow;
class TraceWindow;
class CodeTableWindow;

namespace windows {

MainWindow *mainWindow();       // created (with its creation steps) on first use
MessageWindow *messageWindow(); // creates the main window first
HandleInputWindow *handleInputWindow(); // "Handle Input"
frmBrowse *orderGenerator();            // "HL7 Order Generator", brought to the front
TraceWindow *logWindow();       // "Log"
TraceWindow *errorLogWindow();  // "Error Log"
bool exists(const char *which); // "main", "message" (for tests)

// The laboratory code-table windows ("Build Workstation", "Build Examination", "Build
// Instrument", "Build Instrument Code", "Build Reference Range"): engines created once, each
// window on first use, placed at the top left of the main window's client area and shown.
CodeTableWindow *buildWorkstation();
CodeTableWindow *buildExaminations();
CodeTableWindow *buildInstrument();
CodeTableWindow *buildInstrumentCode();
CodeTableWindow *buildReferenceRange();
// The code-table window open under that object name (frmBuildWorkstation, ...), or nullptr.
CodeTableWindow *openCodeTable(const QString &objectName);

// Connects AppHooks, ServerMonitor and MainCommands to the windows and the start-up.
void install();
// Closes every window (tests).
void closeAll();

} // namespace windows
