#pragma once
// The composition root: every engine of the program, created once for the life of the
// application (children of the application object), and the wiring between them and the
// core's services. Both faces of the program stand on it: the windows show and drive these
// engines, and the service runs them with no window at all. Nothing here knows a widget.

class ControlPanel;
class ExportResults;
class LogViewer;
class ManualInput;
class MessagePolls;
class MonitorServer;
class OrderGenerator;
class PatientSearch;
class WorkstationLinks;

namespace engines {

MessagePolls &polls();            // the message window's polls
OrderGenerator &orderGenerator(); // the "HL7 Order Generator" cycle
WorkstationLinks &links();        // the laboratory workstation links
ControlPanel &controlPanel();
LogViewer &logViewer();
PatientSearch &searchEngine();
ExportResults &exportEngine();
ManualInput &manualInput();       // the "Handle Input" window's engine
MonitorServer &monitor();         // the health and metrics endpoint

// The code-table engines (WorkstationTable, ExaminationMapping, InstrumentTable,
// InstrumentCodeTable, ReferenceRanges), each created on first use.
template <typename Engine>
Engine &codeTable();

// Connects the engines to each other and to the core's services (the server monitor, the
// main commands, the start-up's hooks), and starts the monitoring endpoint as its settings
// say. Each face then adds its own answers.
void install();

// The work that the first settings load starts when there are no windows to start it: the
// polls' stored check boxes and, in file mode, their timers.
void startPolls();

// The program ends: every engine stops between two units of work and the workstation links
// are disconnected.
void stopAll();

} // namespace engines
