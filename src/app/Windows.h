#pragma once
// The windowed face of the program: the single instances of the program's windows, each created on first use with its
// creation steps, and the wiring of the core's hooks to them.

#include <QString>

class AlarmSound;
class MainWindow;
class HandleInputWindow;
class frmBrowse;
class MessagePolls;
class MessageWindow;
class OrderGenerator;
class TraceWindow;
class ControlPanel;
class ControlPanelWindow;
class LogViewer;
class LogViewerWindow;

class frmSearch;
class frmBrowseExportResults;
class PatientSearch;
class ExportResults;
class CodeTableWindow;
class WorkstationLinks;

namespace windows {

MainWindow *mainWindow();       // created (with its creation steps) on first use
MessageWindow *messageWindow(); // creates the main window first
HandleInputWindow *handleInputWindow(); // "Handle Input"
frmBrowse *orderGenerator();            // "HL7 Order Generator", brought to the front
frmSearch *searchWindow();              // "Search", loaded afresh and shown modally
frmBrowseExportResults *exportResultsWindow(); // "Export Results"
TraceWindow *logWindow();       // "Log"
ControlPanelWindow *controlPanelWindow();   // "Control Panel": shown beside the main window, not modal
LogViewerWindow *logViewerWindow();         // "Log Viewer": shown maximised in the main window
void closeLogViewerWindow();
TraceWindow *errorLogWindow();  // "Error Log"
bool exists(const char *which); // "main", "message", "controlpanel", "logviewer" (for tests)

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
// The workstation links: created once, belong to the application, outlive the message window.
WorkstationLinks &links();

// The windowed face: the composition root's wiring (engines::install) and the windows'
// answers to what the engines ask (boxes, dialogs, the alarm sound).
void install();
// Closes every window (tests).
void closeAll();

} // namespace windows
