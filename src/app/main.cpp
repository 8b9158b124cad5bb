// relayon: the HL7 interface engine. Start-up runs Main; the process ends when Main finds
// no signed-in session, when the main window closes (also on SIGTERM or SIGINT), or at the tool
// bar's Exit.

#include "CommLog.h"
#include "Globals.h"
#include "MainWindow.h"
#include "Startup.h"
#include "TerminationSignals.h"
#include "Windows.h"

#include <QApplication>

int main(int argc, char **argv)
{
    readTimeZoneOnce();
    QApplication app(argc, argv);
    QApplication::setApplicationName(kProgramTitle);
    QApplication::setQuitOnLastWindowClosed(false);

    // Without a display, the message box is also written to standard output.
    if (QApplication::platformName() == u"offscreen" || QApplication::platformName() == u"minimal")
        MessageBox::instance().setEchoToStdout(true);

    programDirectory(); // created at start-up
    windows::install();
    // A stop from the service manager (or Ctrl+C) is File, "E&xit": the workstations are
    // disconnected and the engines stop between two units before the process ends.
    TerminationSignals termination([] {
        if (windows::exists("main"))
            windows::mainWindow()->close();
        else
            QApplication::quit();
    });
    if (!Main())
        return 0; // not signed in: no window was opened
    return app.exec();
}
