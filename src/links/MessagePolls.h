#pragma once
// The message window's engine: the polling timers and what their ticks do. The request and
// edited-patient polls write the messages the radiology database prepared, the result poll
// hands every result file to the intake, the completed-exam poll every completion file; then
// each file is archived, deleted or set aside into "failed". The engine belongs to the
// application: closing the message window leaves it running.
//
// Every poll is a pass of units, one unit (a file, a prepared message) per turn of the event
// loop, so that timers, sockets and the Stop button run between units and never inside one.
// The result poll's unit is a turn of up to resultTurnFiles files stored with one commit, so
// that they share the flushes that put them on the disk; the message box shows the turn.
// A poll never runs twice at once, and a pass stops at the next unit when the engine stops.
//
// A file is taken only whole:
// - renamed into the directory (the kernel says so), it is whole at once;
// - written in place, it is taken once two looks at least the settle time apart (on the
//   program's own clock, not the file's time) agree on its size, time and identity; a close
//   after writing starts that wait again. An empty file waits ten settle times, a message whose
//   last segment has no terminator one settle time more;
// - a file another process still has open for writing is not taken (where the system can
//   tell: a read lease, on a local disk, for a file of this user or for the superuser);
// - a file that changed between its reading and its archiving is not archived: its result is
//   stored again from its new content once it is still, with an error record that says so.
//
// A result file that the workstation links have put in place but not yet made durable (its
// flush may still fail, and the file be taken back and answered "AE") is left alone; once the
// links' turn has settled, those left are looked at again at once.
//
// A file is handled exactly once or left where it is (or set aside) with its reason logged:
// - only a fault of the content sets a file aside into "failed": not an HL7 message (empty,
//   binary, no MSH), a message the intake refuses, a file over the size limit, a symbolic link
//   or anything but a regular file (set aside unread);
// - a passing fault (the database busy, locked, full or out of reach, a deadlock, a time-out,
//   a full disk) leaves the file where it is; the pass ends and both file polls try again
//   after a back-off that doubles up to kMaxRetryMs; once a file of either is stored again,
//   both take their waiting files at once. When the fault lasts faultTellMs the alarm sounds
//   and the operator is told, once, and again when it clears;
// - a busy intake leaves the file for a later pass;
// - a result or completion whose file can be neither archived nor deleted is never stored
//   again (the result journal remembers it across restarts); the move is tried again at every
//   timed pass, and reported once for the file. A result whose storage was under way when the
//   program stopped is handed to the intake as uncertain;
// - a file whose name is not valid in the file system's encoding is renamed to its name read
//   as Latin-1 (reported), then taken like any other;
// - archives and set-aside files never replace another file ("-1", "-2", ...).
//
// A missing result, request or completed directory is told once, and again when it is back.
// At the first start the program's own temporary files that a killed run left in its
// directories are removed, and the results the links stored in the program's directory while
// the result directory was missing are moved into it, in order, as soon as it is there.

#include "Errors.h"
#include "Metrics.h"
#include "DirectoryEvents.h"
#include "Feeds.h"
#include "ResultIntake.h"
#include "Journal.h"
#include "StepLoop.h"

#include <QElapsedTimer>
#include <QFileSystemWatcher>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <functional>
#include <memory>

class MessagePolls : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultSettleMs = 2000;
    static constexpr int kEmptySettles = 10;      // an empty file waits this many settle times
    static constexpr int kFirstRetryMs = 1000;    // after a passing fault: the first retry ...
    static constexpr int kMaxRetryMs = 30000;     // ... and the longest wait between two
    static constexpr int kDefaultFaultTellMs = 180000;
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

    // The settle time of a file written in place (Directory/SettleTime, milliseconds, read
    // again whenever polling starts), how long a passing fault lasts before the operator is
    // told, and the first wait before a retry.
    int settleMs = kDefaultSettleMs;
    int faultTellMs = kDefaultFaultTellMs;
    int firstRetryMs = kFirstRetryMs;
    // How many result files a turn stores with one commit (and one flush of the disk).
    static constexpr int kResultTurnFiles = 256;
    int resultTurnFiles = kResultTurnFiles;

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
    // True while a passing fault keeps the file polls waiting for their retry.
    bool faulted() const { return m_fault.since >= 0; }

    // Starts polling in file mode (interval Options/txtTimer); nothing in socket mode. A
    // missing directory is told, and polling starts all the same: its files are taken once it
    // is back. Returns True (polling runs).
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
    // A completion file applied (its exam date committed) but not yet moved or deleted: "C" under
    // this key in the same journal, so that it is applied once, also across a restart.
    static QString completionKey(const QString &fileName, const QByteArray &content);
    Journal &journal() { return m_journal; }

    // What a killed run left behind, done once at the first start: the program's temporary
    // files older than this process in its directories removed (except those the order
    // journal still names), and the results stored in the program's directory moved into the
    // result directory. Public for the tests.
    void removeStrandedTemporaries();
    void moveStrandedResults();

signals:
    void runningChanged(bool running);
    void resultListChanged(); // the result directory's file list changed
    void passFinished();      // a result or completed-exam pass ended

private:
    enum class Trigger { Timer, Watch };
    // What the file system says of a file: its size, its time and its identity (and, not
    // compared, its kind; 0 when it is gone).
    struct Stamp {
        qint64 size = -1;
        qint64 modifiedNs = 0;
        quint64 inode = 0;
        quint32 mode = 0;
        bool operator==(const Stamp &o) const
        {
            return size == o.size && modifiedNs == o.modifiedNs && inode == o.inode;
        }
        bool operator!=(const Stamp &o) const { return !(*this == o); }
    };
    // The looks at one file: the stamp last seen, since when (the program's clock, ms), and
    // whether the kernel said it was renamed into the directory with that stamp.
    struct Track {
        Stamp stamp;
        qint64 since = 0;
        bool movedIn = false;
    };
    struct Pass {
        QStringList files;
        qsizetype next = 0;
    };
    // A file read whole, or why not.
    struct Read {
        enum Status { Whole, Gone, BeingWritten, NotRegular, Failed, TooLarge } status = Failed;
        QByteArray bytes;
        Stamp stamp;
        QString error;
    };
    // What became of a passing fault: since when (the program's clock, -1 for none), the wait
    // before the next try, whether the operator was told.
    struct Fault {
        qint64 since = -1;
        int retryMs = 0;
        bool told = false;
        QString description;
        QDateTime at;
    };
    // A file left in place that the next timed pass only moves (it was handled).
    struct Stuck {
        Stamp stamp;
        QString setAsideReason; // empty: archive the stored result; else set aside
    };

    static Stamp stampOf(const QString &path);
    qint64 now() const { return m_clock.elapsed(); }
    static Read readWhole(const QString &path);

    void resultPass(Trigger trigger);
    void completedPass(Trigger trigger);
    // A result file of a turn: read whole, its journal state, what the intake made of it.
    struct ResultFile {
        QString file;
        QString name;
        QByteArray bytes;
        Stamp stamp;
        QString key;
        QString text;
        char state = 0;
        Intake outcome = Intake::Busy;
        QString hospNum, patientName, requestNum; // what it was filed under
    };
    static constexpr qint64 kResultTurnBytes = 16 << 20;

    bool resultUnit();
    bool storeResults(QList<ResultFile> &turn);
    bool completedUnit();
    // The checks a file of either pass goes through first: gone (forgotten), refused before but
    // not moved (moved again), or no regular file (set aside unread). False when the file's
    // unit is over.
    bool entered(const QString &file, const QString &directory);
    // The first part of both units: the file read whole and judged. Returns False when the
    // unit is over (the file left, or set aside); else bytes holds the message.
    bool takeWhole(const QString &file, const QString &directory, QByteArray &bytes, Stamp &stamp);
    QStringList candidates(const QString &directory, Trigger trigger);
    QString validName(const QString &directory, const QByteArray &rawName);
    bool settled(const QString &path, const Stamp &stamp, qint64 extraMs = 0);
    void lookAgainAt(qint64 due);
    void restartWait(const QString &path);
    void leaveWaiting(const QString &path);
    bool setAside(const QString &file, const QString &directory, const QString &reason,
                  metrics::SetAsideReason kind = metrics::kRefused);
    void setAsideUnread(const QString &file, const QString &directory, const QString &reason);
    void reportOnce(const QString &path, const QString &text);
    void leftInPlace(const QString &file, const QString &handled, const FileError &e);
    void forget(const QString &path);
    // Where the result stored from a file of the result directory went (its archive), so that
    // a part of it written after it was taken is told with it; the last kLastStoredKept kept.
    void noteStored(const QString &file, const QString &where);
    static constexpr int kLastStoredKept = 4096;
    void passEnded();
    void holdCommands();
    void releaseCommands();
    void fileRows(StepLoop &loop, QList<FeedRow> rows, const std::function<void(const FeedRow &)> &file,
                  std::function<void()> done);

    void faultOccurred(const QString &description);
    void faultCleared();
    void faultPassed();
    void retryAfterFault();

    bool checkDirectories();
    void watchDirectories();
    void directoryChanged();
    void setRunning(bool running);
    void storeCheck(const char *key, bool on);

    bool m_running = false;
    bool m_stopped = false; // Stop pressed: passes end at their next unit
    bool m_strandedDone = false;
    StepLoop m_requestLoop;
    StepLoop m_editLoop;
    StepLoop m_resultLoop;
    StepLoop m_completedLoop;
    Pass m_resultPass;
    Pass m_completedPass;
    bool m_resultsOneByOne = false; // a turn could not commit: one file a turn until one does
    int m_filesSinceRelease = 0; // files handled since the heap's free pages were last released
    int m_passesBusy = 0; // passes holding the Disconnect and Exit commands disabled
    bool m_rescanResults = false;   // the watch fired while a pass ran
    bool m_rescanCompleted = false;

    QElapsedTimer m_clock;        // the program's own clock for the settle time
    DirectoryEvents m_events;     // the kernel's word (inotify) ...
    QFileSystemWatcher m_watcher; // ... or, without it, any change of the directories
    QTimer m_settle;              // the next look at files that are settling
    qint64 m_settleDue = -1;      // when m_settle fires (the program's clock)
    QTimer m_retry;               // the next try after a passing fault
    QTimer m_presence;            // looks for a missing directory until it is back
    Fault m_fault;
    QHash<QString, Track> m_tracks;
    QSet<QString> m_ownRenames;         // renamed by the program: not whole by that
    QHash<QString, Stamp> m_waiting;    // left after a failure: retried by the timed pass
    QHash<QString, Stuck> m_stuck;      // handled but not moved: the timed pass moves them
    QHash<QString, QString> m_reported; // path -> the last problem reported for it
    QHash<QString, bool> m_missing;     // directory -> told missing
    QHash<QString, QString> m_lastStored; // result file -> where its stored result went
    QSet<QString> m_inFlight;           // left because the links' turn had not settled
    Journal m_journal;
};
