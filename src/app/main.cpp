// relayon: the HL7 interface engine, with two faces over the same engines.
//
//   relayon              the windows (on Qt's offscreen platform without a display, where the
//                        message box is also written to standard output)
//   relayon --service    no window and no dialog: what the service manager runs
//   relayon --check      checks the settings, the sign-in, the directories and the ports
//   relayon --help       this usage, on standard output
//   relayon --version    the program's name and version, on standard output
//
// The windowed program ends when Main finds no signed-in session, when the main window closes
// (also on SIGTERM or SIGINT, even with a dialog open), or at the tool bar's Exit.

#include "AppHooks.h"
#include "CommLog.h"
#include "Globals.h"
#include "MainWindow.h"
#include "Service.h"
#include "Startup.h"
#include "TerminationSignals.h"
#include "AppHooks.h"
#include "Windows.h"

#include <QApplication>
#include <QWidget>

#include <cstdio>
#include <cstring>

namespace {

const char kUsage[] = "usage: relayon [--service | --check | --help | --version]\n"
                      "  (no argument)  the windowed program\n"
                      "  --service      the service: no window, no dialog; stops on SIGTERM or SIGINT\n"
                      "  --check        checks the settings, the sign-in, the directories and the ports\n"
                      "  --help         this text\n"
                      "  --version      the program's version\n";

int windowed(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(kProgramTitle);
    QApplication::setQuitOnLastWindowClosed(false);

    // Without a display, the message box is also written to standard output.
    if (QApplication::platformName() == u"offscreen" || QApplication::platformName() == u"minimal")
        MessageBox::instance().setEchoToStdout(true);

    programDirectory(); // created at start-up
    PrepareDatabaseClient();
    windows::install();
    // Once stopping, what the start-up still has to say (the revenue table that a cancelled
    // sign-in leaves unread) goes to the error log: a box now would hold the stop.
    AppHooks &hooks = AppHooks::instance();
    hooks.alert = [box = std::move(hooks.alert)](const QString &text) {
        if (TerminationSignals::requested() || !box)
            DisplayAndLogError(text);
        else
            box(text);
    };
    // A stop from the service manager (or Ctrl+C) is File, "E&xit": open dialogs are closed
    // (a sign-in dialog then ends the start-up), the workstations are disconnected and the
    // engines stop between two units before the process ends.
    TerminationSignals termination([] {
        AppHooks::instance().confirmStop = nullptr; // told to stop: nobody is asked
        while (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
        if (windows::exists("main"))
            windows::mainWindow()->close();
        QApplication::quit();
    });
    if (!Main() || TerminationSignals::requested())
        return 0; // not signed in (no window was opened), or stopped while signing in
    const int status = app.exec();
    FlushCommLog();
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    readTimeZoneOnce();
    raiseDescriptorLimit();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--service") == 0)
            return service::run(argc, argv);
        if (std::strcmp(argv[i], "--check") == 0)
            return service::check(argc, argv);
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("relayon %s\n", kProgramVersion.toLocal8Bit().constData());
            return 0;
        }
        if (std::strncmp(argv[i], "--", 2) == 0) {
            std::fprintf(stderr, "relayon: unknown argument %s\n%s", argv[i], kUsage);
            return service::kExitUsage;
        }
    }
    return windowed(argc, argv);
}
