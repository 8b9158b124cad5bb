#pragma once
// What the engines make the face of the program do: the windows, or the service. The
// application connects these at start-up; the engines know no window. Every hook may be empty
// (the service, tests): an empty hook is answered the way the service answers, by writing the
// text to the message box and the error log and taking the answer that loses nothing.

#include <QString>

#include <functional>

struct AppHooks {
    // The first use of the message window: creates the main window (its creation steps)
    // and then the message window, when they do not exist yet.
    std::function<void()> ensureMainAndMessageWindows;
    // The status bar's three panels.
    std::function<void(const QString &server, const QString &mode, const QString &host)> setStatusTexts;
    // Shows the "HL7 Order Generator" window (brought to the front when it exists).
    std::function<void()> showOrderGenerator;
    // Every settings load, at its end: the engines that keep settings of their own take them.
    std::function<void()> settingsLoaded;
    // The message window's StartTimers (restarting the polls after a reconnection).
    std::function<void()> startTimers;
    // A message box with the program's title and a single OK button (modal). Empty: the
    // text goes to the message box and the error log.
    std::function<void(const QString &text)> alert;
    // The wait pointer on (True) or back off while an engine works. Empty: nothing.
    std::function<void(bool on)> waitCursor;
    // A Yes/No question before the program stops its work (true for Yes). Empty: Yes; the
    // service stops when the service manager tells it to, and nobody is there to answer.
    std::function<bool(const QString &text)> confirmStop;

    static AppHooks &instance();
};

// Tells the operator text in a box with the program's title (AppHooks::alert), or, without
// windows, in the message box and the error log.
void Alert(const QString &text);
// Asks the operator before the program stops its work (AppHooks::confirmStop); without
// windows the stop goes ahead.
bool ConfirmStop(const QString &text);
// The wait pointer on (or back off) while an engine works; nothing where there is no pointer.
void WaitCursor(bool on);

// The wait pointer for the life of the object.
class WaitPointer {
public:
    WaitPointer() { WaitCursor(true); }
    ~WaitPointer() { WaitCursor(false); }
    WaitPointer(const WaitPointer &) = delete;
    WaitPointer &operator=(const WaitPointer &) = delete;
};
