#pragma once
// The message window's engine: the polling timers and what their ticks do. The request and
// edited-patient polls write the messages the radiology database prepared, the result poll
// hands every result file to the intake, the completed-exam poll every completion file; then
// each file is archived, deleted or set aside into "failed". The engine belongs to the
// application: closing the message window leaves it running.
//
// Every poll is a pass of units, one unit (a file, a prepared message) per turn of the event
// loop, so that timers, sockets and the Stop button run between units and never inside one.
// A poll never runs twice at once, and a pass stops at the next unit when the engine stops.
//
// A file is handled exactly once or left where it is (or set aside) with its reason logged:
// - a busy intake, or a server that does not answer, leaves the file for a later pass;
// - a result whose file can be neither archived nor deleted is never stored again (the
//   result journal remembers it across restarts), and is reported once; a file whose storage
//   was under way when the program stopped is handed to the intake as uncertain;
// - a file that cannot be read, archived or set aside is reported once and skipped, and the
//   pass goes on with the other files;
// - archives and set-aside files never replace another file ("-1", "-2", ...).
//
// In file mode the result and completed directories are also watched, so a new or changed file
// is taken without waiting for the tick: at once when the kernel says it was closed after
// writing or moved into the directory (inotify), otherwise as soon as it is stable, that is
// when its size and modification time have not changed for kStableMs. A file still being
// written is never taken. A file left in place after a failure waits for the next timed pass.

#include "DirectoryEvents.h"
#include "Feeds.h"
#include "ResultIntake.h"
#include "Journal.h"
#include "StepLoop.h"

#include <QDateTime>
#include <QFileSystemWatcher>
#include <QHash>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

class MessagePolls : public QObject {
    Q_OBJECT
public:
    static constexpr int kStableMs = 1000;
    static const QString kSection; // the message window's caption: where the check boxes are stored

    // journalPath: where the result journal lives (default: the program's directory).
    explicit MessagePolls(QObject *parent = nullptr, const QString &journalPath = QString());
    ~MessagePolls() override;

    QTimer tmrStart;           // 5000 ms, once: one request poll
    QTimer tmrGetRequests;     // request poll
    QTimer tmrGetResult;       // result poll
    QTimer tmrGetEditRequests; // edited-patient poll
    QTimer tmrCompleted;       // completed-exam poll

    // What the polls hand their work to: the intake and the feeds unless tests replace them.
    std::function<Intake(const QString &text, bool uncertain)> handleInput;
    std::function<Intake(const QString &text)> handleInputComplete;
    std::function<QList<FeedRow>()> pendingRequests;
    std::function<void(const FeedRow &)> fileRequest;
    std::function<QList<FeedRow>()> pendingEditPatients;
    std::function<void(const FeedRow &)> fileEditPatient;
    // After a result was handled: the values it left for the archive name (hospital number,
    // patient name, request number).
    std::function<void(QString &hospNum, QString &patientName, QString &requestNum)> lastResult;
    std::function<void(bool)> enableDisconnectAndExit;
    std::function<void()> playAlarm;

    // The three process check boxes ("Process Requests", "Process Completed", "Process Edit"),
    // stored at every change; load() reads them (an absent value leaves the default).
    bool processRequests = false;
    bool processCompleted = false;
    bool processEdit = true;
    void load();
    void setProcessRequests(bool on);
    void setProcessCompleted(bool on);
    void setProcessEdit(bool on);

    bool running() const { return m_running; } // "&Stop" shown
    // True while any poll is in the middle of a pass.
    bool busy() const;

    // Starts polling in file mode (interval Options/txtTimer); nothing in socket mode.
    // Returns False, with the error shown and logged, when a directory is missing.
    bool StartTimers();
    void start(); // "S&tart"
    void stop();  // "&Stop": the passes end at their next unit
    // The Connect command: the result poll (and in file mode the request poll) switched on
    // again, after a Disconnect stopped them.
    void startPolls(bool results, bool requests);
    void processNow();

    // The ticks. A timed pass takes every waiting file; a pass started by the directory watch
    // takes new and changed files only.
    void requestPoll();
    void resultPoll();
    void editPoll();
    void completedPoll();

    void ReadHL7File();
    void ReadHL7Completed();

    // The result journal: for each result file whose storage has begun (a key made of its
    // name and the hash of its content), "S" while storing, "C" once committed, until the file
    // is archived, deleted or set aside.
    static constexpr char kStoring = 'S';
    static constexpr char kStored = 'C';
    static QString resultKey(const QString &fileName, const QByteArray &content);
    Journal &journal() { return m_journal; }

signals:
    void runningChanged(bool running);
    void resultListChanged(); // the result directory's file list changed
    void passFinished();      // a result or completed-exam pass ended

private:
    enum class Trigger { Timer, Watch };
    struct Stamp {
        qint64 size = -1;
        QDateTime modified;
        bool operator==(const Stamp &o) const { return size == o.size && modified == o.modified; }
    };
    struct Pass {
        QStringList files;
        qsizetype next = 0;
    };
    static Stamp stampOf(const QString &path);

    void resultPass(Trigger trigger);
    void completedPass(Trigger trigger);
    bool resultUnit();
    bool completedUnit();
    QStringList candidates(const QString &directory, Trigger trigger);
    bool isStable(const QString &path);
    void leaveWaiting(const QString &path);
    void setAside(const QString &file, const QString &directory, const QString &reason);
    void reportOnce(const QString &path, const QString &text);
    void forgetGone();
    void passEnded();
    void holdCommands();
    void releaseCommands();

    void watchDirectories();
    void directoryChanged();
    void setRunning(bool running);
    void storeCheck(const char *key, bool on);

    bool m_running = false;
    bool m_stopped = false; // Stop pressed: passes end at their next unit
    StepLoop m_requestLoop;
    StepLoop m_editLoop;
    StepLoop m_resultLoop;
    StepLoop m_completedLoop;
    Pass m_resultPass;
    Pass m_completedPass;
    int m_filesSinceRelease = 0; // files handled since the heap's free pages were last released
    QList<FeedRow> m_feedRows;
    QList<FeedRow> m_editRows;
    qsizetype m_feedNext = 0;
    qsizetype m_editNext = 0;
    int m_passesBusy = 0; // passes holding the Disconnect and Exit commands disabled
    bool m_rescanResults = false;   // the watch fired while a pass ran
    bool m_rescanCompleted = false;
    bool m_unsettled = false;       // the last look found a file still being written

    DirectoryEvents m_events;    // the kernel's word (inotify) ...
    QFileSystemWatcher m_watcher; // ... or, without it, any change of the directories
    QTimer m_settle; // takes a watched file once it has had time to settle
    QHash<QString, Stamp> m_complete; // the kernel said these were closed or moved in
    struct Seen {
        Stamp stamp;
        qint64 since; // ms since epoch when this stamp was first seen
    };
    QHash<QString, Seen> m_seen;
    QHash<QString, Stamp> m_waiting;  // left after a failure: retried by the timed pass
    QHash<QString, Stamp> m_stuck;    // handled but neither archived nor deleted: skipped
    QHash<QString, QString> m_reported; // path -> the last problem reported for it
    Journal m_journal;
};
