#include "MessagePolls.h"

#include "Completion.h"
#include "CommLog.h"
#include "Errors.h"
#include "Globals.h"
#include "MainCommands.h"
#include "Metrics.h"
#include "SafeFiles.h"
#include "ResultFiles.h"
#include "ServerMonitor.h"
#include "SessionConnection.h"
#include "Settings.h"
#include "Startup.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h> // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <cerrno>
#include <csignal>
#include <cstring>

const QString MessagePolls::kSection = QStringLiteral("HL7 Result Reader and Edit Patient HL7 messages");

namespace {

const QString kHl7Pattern = QStringLiteral("*.hl7");

// When this process started: the program's temporary files older than that were left by a
// run that was stopped while it wrote them.
const QDateTime g_processStart = QDateTime::currentDateTime();

QString defaultJournalPath()
{
    return QDir(programDirectory()).filePath(QStringLiteral("Relayon_Intake.journal"));
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool endsWithHl7(const QByteArray &name)
{
    return name.size() > 4 && qstrnicmp(name.constData() + name.size() - 4, ".hl7", 4) == 0;
}

metrics::WaitingIn waitingIn(const QString &directory)
{
    return directory == gblCompletedDir ? metrics::kCompletedDirectory : metrics::kResultDirectory;
}

// A message file learned of in the result or the completed directory is counted as waiting
// (for the monitoring) from its time, until forget() or a scan that misses it.
template <typename Stamp>
void fileLearned(const QString &path, const Stamp &stamp)
{
    if (stamp.mode == 0 || S_ISDIR(stamp.mode) || !path.endsWith(u".hl7", Qt::CaseInsensitive))
        return;
    const qint64 since = stamp.modifiedNs / 1000000;
    if (!metrics::fileWaitingIfIn(metrics::kResultDirectory, gblResultDir, path, since))
        metrics::fileWaitingIfIn(metrics::kCompletedDirectory, gblCompletedDir, path, since);
}

// Renames from to to without following a symbolic link and without replacing a file there
// (False with errno EEXIST when the name is taken).
bool renameNoReplace(const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    struct stat st;
    if (::lstat(to.constData(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.constData(), to.constData()) == 0;
}

// Renames the entry from (of any kind, a link itself and not what it points to) into
// directory under name, or the first of "name-1.ext", "name-2.ext", ... that is free. Returns
// the new path, or the empty text with errno set.
QString renameToFreeName(const QByteArray &from, const QString &directory, const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    for (int n = 0; n < 10000; ++n) {
        const QString target =
            QDir(directory).filePath(n == 0 ? name : base + u'-' + QString::number(n) + extension);
        if (renameNoReplace(from, QFile::encodeName(target)))
            return target;
        if (errno != EEXIST)
            return QString();
    }
    errno = EEXIST;
    return QString();
}

// What an entry that is not a regular file is, for the reason it is set aside.
QString kindOf(mode_t mode)
{
    if (S_ISLNK(mode))
        return QStringLiteral("a symbolic link");
    if (S_ISFIFO(mode))
        return QStringLiteral("a named pipe");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    return QStringLiteral("not a regular file");
}

} // namespace

QString MessagePolls::resultKey(const QString &fileName, const QByteArray &content)
{
    return QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex()) + u' ' + fileName;
}

QString MessagePolls::completionKey(const QString &fileName, const QByteArray &content)
{
    // A name has no "/": never the key of a result.
    return resultKey(QStringLiteral("completed/") + fileName, content);
}

MessagePolls::MessagePolls(QObject *parent, const QString &journalPath)
    : QObject(parent), m_journal(journalPath.isEmpty() ? defaultJournalPath() : journalPath)
{
    m_clock.start();
    handleInput = [](const QString &text, bool uncertain) {
        qint16 mode = 0; // HandleInput takes the state of "w/o SP"
        return HandleInputResult(text, mode, uncertain);
    };
    handleInputComplete = [](const QString &text) { return HandleInputCompleteResult(text); };
    pendingRequests = [] { return PendingRequestMessages(); };
    fileRequest = [](const FeedRow &row) { FileRequestMessage(row); };
    pendingEditPatients = [] { return PendingEditPatientMessages(); };
    fileEditPatient = [](const FeedRow &row) { FileEditPatientMessage(row); };
    lastResult = [](QString &hospNum, QString &patientName, QString &requestNum) {
        hospNum = gblHospNum;
        patientName = gblPatientName;
        requestNum = gblRequestNum;
    };
    enableDisconnectAndExit = [](bool on) { MainCommands::instance().EnableDisconnectAndExit(on); };

    tmrStart.setInterval(5000);
    tmrStart.setSingleShot(true);
    tmrGetRequests.setInterval(4000);
    tmrGetResult.setInterval(10000);
    tmrGetEditRequests.setInterval(4000);
    tmrCompleted.setInterval(4000);
    connect(&tmrStart, &QTimer::timeout, this, &MessagePolls::requestPoll);
    connect(&tmrGetRequests, &QTimer::timeout, this, &MessagePolls::requestPoll);
    connect(&tmrGetResult, &QTimer::timeout, this, &MessagePolls::resultPoll);
    connect(&tmrGetEditRequests, &QTimer::timeout, this, &MessagePolls::editPoll);
    connect(&tmrCompleted, &QTimer::timeout, this, &MessagePolls::completedPoll);

    // The next look at settling files comes when the first of them is due, to the
    // millisecond: a file written in place is taken its settle time after its last change.
    m_settle.setSingleShot(true);
    m_settle.setTimerType(Qt::PreciseTimer);
    connect(&m_settle, &QTimer::timeout, this, [this] {
        m_settleDue = -1;
        directoryChanged();
    });
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &MessagePolls::retryAfterFault);
    m_presence.setInterval(1000);
    connect(&m_presence, &QTimer::timeout, this, [this] { checkDirectories(); });

    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        checkDirectories();
        lookAgainAt(now());
    });
    connect(&m_events, &DirectoryEvents::fileMovedIn, this, [this](const QString &path) {
        if (m_ownRenames.remove(path)) {
            restartWait(path);
            return;
        }
        fileLearned(path, m_tracks.insert(path, Track{stampOf(path), now(), true})->stamp);
        lookAgainAt(now());
    });
    // A turn of the links that held files the poll left has settled: those still there were
    // renamed in whole and made durable, and are taken at once, not at the next timed pass.
    connect(&ResultsInFlight::instance(), &ResultsInFlight::settled, this, [this] {
        for (const QString &path : std::exchange(m_inFlight, {})) {
            const Stamp stamp = stampOf(path);
            if (stamp.mode != 0)
                m_tracks.insert(path, Track{stamp, now(), true});
        }
        lookAgainAt(now());
    });
    connect(&m_events, &DirectoryEvents::fileWritten, this, &MessagePolls::restartWait);
    connect(&m_events, &DirectoryEvents::unnamedChange, this, [this] { lookAgainAt(now()); });
    connect(&m_events, &DirectoryEvents::directoryGone, this, [this](const QString &directory) {
        // Gone, or already replaced by another of its name (removed and made again, a share
        // mounted again): one that is there is another directory, watched anew and looked at.
        checkDirectories();
        if (m_running && gblConnectionMode && QFileInfo(directory).isDir()) {
            watchDirectories();
            lookAgainAt(now());
        }
    });
    tmrStart.start();
}

MessagePolls::~MessagePolls() = default;

void MessagePolls::load()
{
    const auto read = [](const char *key, bool &value) {
        const QString v = ReadSetting(kAppProgram, kSection, QLatin1String(key));
        if (!v.isEmpty())
            value = v.trimmed().toInt() != 0;
    };
    read("chkRequests", processRequests);
    read("chkProcessCompleted", processCompleted);
    read("chkProcessEdit", processEdit);
}

void MessagePolls::storeCheck(const char *key, bool on)
{
    WriteSetting(kAppProgram, kSection, QLatin1String(key), on ? QStringLiteral("1") : QStringLiteral("0"));
}

void MessagePolls::setProcessRequests(bool on)
{
    processRequests = on;
    storeCheck("chkRequests", on);
}

void MessagePolls::setProcessCompleted(bool on)
{
    processCompleted = on;
    storeCheck("chkProcessCompleted", on);
}

void MessagePolls::setProcessEdit(bool on)
{
    processEdit = on;
    storeCheck("chkProcessEdit", on);
}

void MessagePolls::setRunning(bool running)
{
    if (m_running == running)
        return;
    m_running = running;
    emit runningChanged(running);
}

bool MessagePolls::busy() const
{
    return m_requestLoop.running() || m_editLoop.running() || m_resultLoop.running() || m_completedLoop.running();
}

bool MessagePolls::StartTimers()
{
    settleMs = settingInterval(kAppProgram, QStringLiteral("Directory"), QStringLiteral("SettleTime"), kDefaultSettleMs);
    if (!m_strandedDone) {
        m_strandedDone = true;
        removeStrandedTemporaries();
    }
    if (!gblConnectionMode)
        return true;
    // A missing directory is told; polling starts all the same and takes its files once it
    // is back, without waiting for a restart.
    checkDirectories();
    const int interval = settingInterval(kAppProgram, QStringLiteral("Options"), QStringLiteral("txtTimer"), 50000);
    for (QTimer *t : {&tmrGetRequests, &tmrGetResult, &tmrGetEditRequests, &tmrCompleted})
        t->setInterval(interval);
    start();
    watchDirectories();
    moveStrandedResults();
    lookAgainAt(now()); // a first look at the files that waited for the start
    return true;
}

void MessagePolls::start()
{
    setRunning(true);
    m_stopped = false;
    if (faulted())
        m_retry.start(m_fault.retryMs);
    tmrStart.stop();
    for (QTimer *t : {&tmrGetRequests, &tmrGetResult, &tmrGetEditRequests, &tmrCompleted})
        t->start();
}

void MessagePolls::startPolls(bool results, bool requests)
{
    setRunning(true);
    m_stopped = false;
    if (faulted())
        m_retry.start(m_fault.retryMs);
    if (results)
        tmrGetResult.start();
    if (requests)
        tmrGetRequests.start();
}

void MessagePolls::stop()
{
    setRunning(false);
    m_stopped = true;
    tmrStart.stop();
    m_settle.stop();
    m_settleDue = -1;
    m_retry.stop();
    for (QTimer *t : {&tmrGetRequests, &tmrGetResult, &tmrGetEditRequests, &tmrCompleted})
        t->stop();
    // Between two units: the unit in progress (if any) has ended; no further one is taken.
    for (StepLoop *loop : {&m_requestLoop, &m_editLoop, &m_resultLoop, &m_completedLoop})
        loop->cancel();
}

void MessagePolls::processNow()
{
    m_stopped = false;
    requestPoll();
    if (faulted()) {
        // The operator asks for it: the files waiting after a fault are tried at once.
        m_retry.stop();
        retryAfterFault();
    } else {
        resultPoll();
    }
    editPoll();
    completedPoll();
}

// The Disconnect and Exit commands stay disabled while any pass runs.
void MessagePolls::holdCommands()
{
    if (m_passesBusy++ == 0 && enableDisconnectAndExit)
        enableDisconnectAndExit(false);
}

void MessagePolls::releaseCommands()
{
    if (m_passesBusy > 0 && --m_passesBusy == 0 && enableDisconnectAndExit)
        enableDisconnectAndExit(true);
}

// ------------------------------------------------------------------------------------------
// Requests and edited patients: the prepared messages are fetched at once, then written one
// per turn.

void MessagePolls::requestPoll()
{
    if (m_requestLoop.running() || !processRequests)
        return;
    if (TraceEnabled())
        TraceLog(QStringLiteral("GetRequests timer"));
    if (gblChkRIS != 1 || !pendingRequests)
        return;
    holdCommands();
    fileRows(m_requestLoop, pendingRequests(), fileRequest, [this] { releaseCommands(); });
}

void MessagePolls::editPoll()
{
    if (m_editLoop.running() || !processEdit)
        return;
    if (gblChkRIS != 1 || !pendingEditPatients)
        return;
    tmrGetEditRequests.stop();
    fileRows(m_editLoop, pendingEditPatients(), fileEditPatient, [this] {
        if (m_running)
            tmrGetEditRequests.start();
    });
}

// Files the fetched rows one per turn through file (a member, looked up at each turn) until
// they are done or Stop is pressed; then done runs. The rows live with the loop's step (shared,
// as the loop copies its step for each turn) and go when it ends.
void MessagePolls::fileRows(StepLoop &loop, QList<FeedRow> rows, const std::function<void(const FeedRow &)> &file,
                            std::function<void()> done)
{
    struct Walk {
        QList<FeedRow> rows;
        qsizetype next = 0;
    };
    const auto walk = std::make_shared<Walk>(Walk{std::move(rows)});
    loop.start(
        [this, walk, &file] {
            if (m_stopped || walk->next >= walk->rows.size())
                return false;
            if (file)
                file(walk->rows.at(walk->next));
            return ++walk->next < walk->rows.size();
        },
        std::move(done));
}

// ------------------------------------------------------------------------------------------
// The directories.

// Tells a missing result, request or completed directory once, and again when it is back.
// Returns True when all of them are there.
bool MessagePolls::checkDirectories()
{
    QList<QPair<QString, QString>> directories{{QStringLiteral("Results"), gblResultDir}};
    if (gblConnectionMode)
        directories << qMakePair(QStringLiteral("Requests"), gblRequestDir)
                    << qMakePair(QStringLiteral("Completed"), gblCompletedDir);
    bool allThere = true;
    bool back = false;
    bool resultsBack = false;
    for (const auto &[label, dir] : std::as_const(directories)) {
        if (dir.trimmed().isEmpty())
            continue;
        const bool there = QFileInfo(dir).isDir();
        bool &missing = m_missing[dir];
        if (!there && !missing) {
            missing = true;
            if (label == u"Results") {
                if (playAlarm)
                    playAlarm();
                ServerMonitor::instance().Show_Warning_Symbol(true);
            }
            DisplayAndLogError(label + QStringLiteral(" directory is missing ---> ") + dir);
        } else if (there && missing) {
            missing = false;
            back = true;
            resultsBack = resultsBack || label == u"Results";
            DisplayAndLogError(label + QStringLiteral(" directory is back ---> ") + dir);
        }
        allThere = allThere && there;
    }
    if (allThere)
        m_presence.stop();
    else if (!m_presence.isActive())
        m_presence.start();
    if (back && m_running && gblConnectionMode) {
        watchDirectories();
        lookAgainAt(now());
    }
    if (resultsBack) {
        ServerMonitor::instance().Show_Warning_Symbol(false);
        moveStrandedResults();
    }
    return allThere;
}

void MessagePolls::watchDirectories()
{
    QStringList dirs;
    for (const QString &dir : {gblResultDir, gblCompletedDir})
        if (QFileInfo(dir).isDir() && !dirs.contains(dir))
            dirs << dir;
    QStringList presence;
    if (QFileInfo(gblRequestDir).isDir())
        presence << gblRequestDir;
    const QStringList watched = m_watcher.directories();
    if (!watched.isEmpty())
        m_watcher.removePaths(watched);
    if (m_events.available())
        m_events.watch(dirs, presence);
    else if (!dirs.isEmpty())
        m_watcher.addPaths(dirs);
}

// The results the workstation links stored in the program's directory while the result
// directory was missing ("MMddyyyyHHmmss-control id.hl7"), moved into it in the order they
// were received, where the result poll takes them.
void MessagePolls::moveStrandedResults()
{
    const QString home = programDirectory();
    if (gblResultDir.trimmed().isEmpty() || !QFileInfo(gblResultDir).isDir()
        || QFileInfo(gblResultDir).canonicalFilePath() == QFileInfo(home).canonicalFilePath())
        return;
    static const QRegularExpression stored(QStringLiteral("^(\\d{2})(\\d{2})(\\d{4})(\\d{6})-.*\\.hl7$"),
                                           QRegularExpression::CaseInsensitiveOption);
    struct Stranded {
        QString name;
        QString received; // yyyyMMddHHmmss
        qint64 modifiedNs;
    };
    QList<Stranded> found;
    const QDir dir(home);
    for (const QString &name : dir.entryList(QDir::Files | QDir::NoSymLinks)) {
        const QRegularExpressionMatch m = stored.match(name);
        if (!m.hasMatch() || ResultsInFlight::instance().holds(dir.filePath(name)))
            continue;
        found.append({name, m.captured(3) + m.captured(1) + m.captured(2) + m.captured(4),
                      stampOf(dir.filePath(name)).modifiedNs});
    }
    if (found.isEmpty())
        return;
    std::sort(found.begin(), found.end(), [](const Stranded &a, const Stranded &b) {
        if (a.received != b.received)
            return a.received < b.received;
        if (a.modifiedNs != b.modifiedNs)
            return a.modifiedNs < b.modifiedNs;
        return a.name < b.name;
    });
    int moved = 0;
    for (const Stranded &s : std::as_const(found)) {
        try {
            const QString path = moveFile(dir.filePath(s.name), gblResultDir, s.name, IfExists::KeepBoth);
            // Written whole by the links: taken at once.
            fileLearned(path, m_tracks.insert(path, Track{stampOf(path), now(), true})->stamp);
            ++moved;
        } catch (const FileError &e) {
            reportOnce(dir.filePath(s.name), e.description());
        }
    }
    if (moved > 0) {
        DisplayAndLogError(QString::number(moved) + QStringLiteral(" result file(s) stored in ") + home
                           + QStringLiteral(" while the result directory was missing moved into ") + gblResultDir);
        lookAgainAt(now());
    }
}

// The program's temporary files (".relayon-*.tmp") that a stopped run left in the directories
// it writes, older than this process. The ones a journal still names are kept: the order
// journal places its temporary files when it finishes a batch that a stop interrupted.
void MessagePolls::removeStrandedTemporaries()
{
    const QString home = programDirectory();
    QSet<QString> named;
    static const QRegularExpression temporary(QStringLiteral("\\.relayon-[0-9a-f]+\\.tmp"));
    for (const QString &journal : {QDir(home).filePath(QStringLiteral("Relayon_Orders.journal")), m_journal.path()}) {
        QFile f(journal);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(f.readAll());
        for (auto it = temporary.globalMatch(text); it.hasNext();)
            named.insert(it.next().captured(0));
    }
    QStringList directories{home, gblResultDir, gblCompletedDir, gblRequestDir};
    for (const QString &d : {gblResultDir, gblCompletedDir})
        directories << QDir(d).filePath(QStringLiteral("failed"));
    if (!gblMoveFileDir.trimmed().isEmpty()) {
        const QDir move(gblMoveFileDir);
        const QDate today = QDate::currentDate();
        directories << move.path() << move.filePath(QStringLiteral("bak"));
        for (const QDate &day : {today, today.addDays(-1)}) {
            const QString dated = day.toString(QStringLiteral("yyyy MM dd"));
            directories << move.filePath(dated) << move.filePath(QStringLiteral("bak/") + dated);
        }
    }
    QSet<QString> seen;
    int removed = 0;
    for (const QString &d : std::as_const(directories)) {
        if (d.trimmed().isEmpty() || !QFileInfo(d).isDir())
            continue;
        const QString canonical = QFileInfo(d).canonicalFilePath();
        if (seen.contains(canonical))
            continue;
        seen.insert(canonical);
        const QDir dir(d);
        for (const QString &name : dir.entryList({QStringLiteral(".relayon-*.tmp")}, QDir::Files | QDir::Hidden | QDir::System)) {
            const QString path = dir.filePath(name);
            const QFileInfo info(path);
            if (named.contains(name) || info.isSymLink() || info.lastModified() >= g_processStart)
                continue;
            if (QFile::remove(path)) {
                ++removed;
                TraceLog(QStringLiteral("Removed ") + path + QStringLiteral(", left by an earlier run"));
            }
        }
    }
    if (removed > 0)
        DisplayMessage(kSourceRelayon, QStringLiteral("Removed ") + QString::number(removed)
                                           + QStringLiteral(" temporary file(s) that an earlier run left unfinished"));
}

// ------------------------------------------------------------------------------------------
// Result and completion files.

void MessagePolls::resultPoll()
{
    if (m_resultLoop.running())
        return;
    if (TraceEnabled())
        TraceLog(QStringLiteral("tmrGetResult_Timer"));
    checkDirectories();
    if (QFileInfo(gblResultDir).isDir()) {
        moveStrandedResults();
        emit resultListChanged();
        ServerMonitor::instance().Show_Warning_Symbol(false);
        ReadHL7File();
    } else {
        // Told once (checkDirectories); the warning blinks while the directory is missing.
        ServerMonitor::instance().Show_Warning_Symbol(true);
    }
    const QDir dir(gblResultDir);
    for (const QString &frg : dir.entryList({QStringLiteral("*.FRG")}, QDir::Files))
        QFile::remove(dir.filePath(frg));
}

void MessagePolls::completedPoll()
{
    if (m_completedLoop.running() || !processCompleted)
        return;
    if (gblConnectionMode)
        checkDirectories();
    if (QFileInfo(gblCompletedDir).isDir()) {
        ServerMonitor::instance().Show_Warning_Symbol(false);
        ReadHL7Completed();
    }
}

void MessagePolls::ReadHL7File()
{
    resultPass(Trigger::Timer);
}

void MessagePolls::ReadHL7Completed()
{
    completedPass(Trigger::Timer);
}

MessagePolls::Stamp MessagePolls::stampOf(const QString &path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, quint64(st.st_ino),
            quint32(st.st_mode)};
}

MessagePolls::Read MessagePolls::readWhole(const QString &path)
{
    Read r;
    const auto stampOfStat = [](const struct stat &st) {
        return Stamp{qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, quint64(st.st_ino),
                     quint32(st.st_mode)};
    };
    // Not through a symbolic link, and without waiting on a named pipe.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            r.status = Read::Gone;
        } else if (errno == ELOOP) {
            r.status = Read::NotRegular;
        } else if (errno == EWOULDBLOCK) {
            r.status = Read::BeingWritten; // another process (a file server) holds it exclusively
        } else {
            r.error = QStringLiteral("Cannot read ") + path + QStringLiteral(": ") + systemError();
        }
        return r;
    }
    struct Closer {
        int fd;
        bool leased = false;
        ~Closer()
        {
            if (leased)
                ::fcntl(fd, F_SETLEASE, F_UNLCK);
            ::close(fd);
        }
    } closer{fd};
    struct stat before;
    if (::fstat(fd, &before) != 0) {
        r.error = QStringLiteral("Cannot read ") + path + QStringLiteral(": ") + systemError();
        return r;
    }
    if (!S_ISREG(before.st_mode)) {
        r.status = Read::NotRegular;
        return r;
    }
    if (before.st_size > kMaxMessageFileBytes) {
        r.status = Read::TooLarge;
        r.error = QStringLiteral("The file ") + path + QStringLiteral(" is larger than ")
                  + QString::number(kMaxMessageFileBytes / (1024 * 1024)) + QStringLiteral(" MiB and is not read");
        return r;
    }
    // No other process may have the file open for writing while it is read: the kernel
    // refuses a read lease then, and a writer that opens it while the lease is held waits
    // until it is read. A lease break is signalled with SIGURG, which the program ignores
    // (the default, SIGIO, would end it). Where no lease is to be had (another user's file, a
    // network share) the settle time alone decides.
    if (::fcntl(fd, F_SETSIG, SIGURG) == 0) {
        if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
            closer.leased = true;
        } else if (errno == EAGAIN) {
            r.status = Read::BeingWritten;
            return r;
        }
    }
    QByteArray bytes(qsizetype(before.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    for (;;) {
        if (done == bytes.size()) {
            if (bytes.size() > kMaxMessageFileBytes)
                break;
            bytes.resize(bytes.size() + 4096); // grown since the look: read to its end
        }
        const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            r.error = QStringLiteral("Cannot read ") + path + QStringLiteral(": ") + systemError();
            return r;
        }
        if (n == 0)
            break;
        done += n;
    }
    bytes.truncate(done);
    struct stat after;
    if (::fstat(fd, &after) != 0) {
        r.error = QStringLiteral("Cannot read ") + path + QStringLiteral(": ") + systemError();
        return r;
    }
    r.stamp = stampOfStat(after);
    if (r.stamp != stampOfStat(before) || done != after.st_size) {
        r.status = Read::BeingWritten; // it changed while it was read
        return r;
    }
    if (done > kMaxMessageFileBytes) {
        r.status = Read::TooLarge;
        r.error = QStringLiteral("The file ") + path + QStringLiteral(" is larger than ")
                  + QString::number(kMaxMessageFileBytes / (1024 * 1024)) + QStringLiteral(" MiB and is not read");
        return r;
    }
    r.bytes = std::move(bytes);
    r.status = Read::Whole;
    return r;
}

// The looks that decide whether a file written in place is still: the stamp seen now is
// compared with the last one. A file is settled once it has kept one stamp for its wait: none
// when the kernel said it was renamed into the directory, the settle time otherwise, ten
// settle times when it is empty; extraMs more on request (a message without its last
// terminator). A file not settled yet gets a look when it is due.
bool MessagePolls::settled(const QString &path, const Stamp &stamp, qint64 extraMs)
{
    Track &track = m_tracks[path];
    const qint64 t = now();
    if (track.stamp != stamp)
        track = Track{stamp, t, false};
    qint64 wait = track.movedIn ? 0 : settleMs;
    if (stamp.size == 0)
        wait = qint64(settleMs) * kEmptySettles;
    const qint64 due = track.since + wait + extraMs;
    if (t >= due)
        return true;
    lookAgainAt(due);
    return false;
}

void MessagePolls::lookAgainAt(qint64 due)
{
    if (m_settle.isActive() && m_settleDue >= 0 && m_settleDue <= due)
        return;
    m_settleDue = due;
    m_settle.start(int(std::clamp<qint64>(due - now(), 0, 24 * 3600 * 1000)));
}

// The kernel says the file was created or written (and closed): its wait starts again.
void MessagePolls::restartWait(const QString &path)
{
    fileLearned(path, m_tracks.insert(path, Track{stampOf(path), now(), false})->stamp);
    lookAgainAt(now() + settleMs);
}

void MessagePolls::noteStored(const QString &file, const QString &where)
{
    if (m_lastStored.size() >= kLastStoredKept)
        m_lastStored.clear();
    m_lastStored.insert(file, where);
}

void MessagePolls::forget(const QString &path)
{
    m_tracks.remove(path);
    m_waiting.remove(path);
    m_stuck.remove(path);
    m_reported.remove(path);
    metrics::fileGone(path);
}

// A name that is not valid in the file system's encoding (a RIS writing Latin-1 names on a
// UTF-8 system) cannot be opened through the program's names: the file is renamed to its
// name read as Latin-1, reported, and then taken like any other. Returns the name to take
// (empty when the file cannot be renamed: reported once).
QString MessagePolls::validName(const QString &directory, const QByteArray &rawName)
{
    const QString decoded = QFile::decodeName(rawName);
    if (QFile::encodeName(decoded) == rawName)
        return decoded;
    const QString readable = safeFileNamePart(QString::fromLatin1(rawName));
    const QByteArray from = QFile::encodeName(directory) + '/' + rawName;
    const QString target = renameToFreeName(from, directory, fittedFileName(readable));
    if (target.isEmpty()) {
        reportOnce(QDir(directory).filePath(readable),
                   QStringLiteral("Cannot take ") + QDir(directory).filePath(readable)
                       + QStringLiteral(": its name is not valid in the system's encoding, and renaming it failed: ")
                       + systemError());
        return QString();
    }
    m_ownRenames.insert(target);
    m_tracks.insert(target, Track{stampOf(target), now(), false});
    DisplayAndLogError(QStringLiteral("The name of ") + QDir(directory).filePath(readable)
                       + QStringLiteral(" is not valid in the system's encoding: the file is renamed to ") + target);
    return QFileInfo(target).fileName();
}

// The files of directory to take in this pass, by name: the settled regular files, and the
// entries that are not regular files (set aside unread). A pass started by the directory
// watch leaves the files that failed for the timed pass.
QStringList MessagePolls::candidates(const QString &directory, Trigger trigger)
{
    QStringList files;
    QSet<QString> listed;
    const quint64 scan = metrics::waitingScanStart();
    DIR *d = ::opendir(QFile::encodeName(directory).constData());
    if (!d) {
        if (errno == ENOENT || errno == ENOTDIR)
            metrics::waitingScanEnd(waitingIn(directory), scan); // none waits in a missing directory
        return files;
    }
    const QDir dir(directory);
    while (const struct dirent *e = ::readdir(d)) {
        const QByteArray raw(e->d_name);
        if (!endsWithHl7(raw))
            continue;
        const QString name = validName(directory, raw);
        if (name.isEmpty())
            continue;
        const QString path = dir.filePath(name);
        if (listed.contains(path))
            continue;
        const Stamp stamp = stampOf(path);
        if (stamp.mode == 0 || S_ISDIR(stamp.mode))
            continue;
        listed.insert(path);
        metrics::fileWaiting(waitingIn(directory), path, stamp.modifiedNs / 1000000);
        if (const auto stuck = m_stuck.constFind(path); stuck != m_stuck.cend()) {
            if (stuck->stamp == stamp) {
                if (trigger == Trigger::Timer)
                    files << path; // handled: its move is tried again
                continue;
            }
            m_stuck.remove(path); // replaced by a new file of that name
        }
        if (!S_ISREG(stamp.mode)) {
            files << path;
            continue;
        }
        // The watch takes new and changed files; one left after a failure waits for the timer.
        if (const auto waiting = m_waiting.constFind(path); waiting != m_waiting.cend()) {
            if (trigger == Trigger::Watch && *waiting == stamp)
                continue;
            m_waiting.remove(path);
        }
        if (ResultsInFlight::instance().holds(path)) {
            m_inFlight.insert(path); // looked at again when the links' turn has settled
            continue;
        }
        if (settled(path, stamp))
            files << path;
    }
    ::closedir(d);
    metrics::waitingScanEnd(waitingIn(directory), scan);
    // What was known of this directory's files that are gone (taken, or removed by hand).
    const QString prefix = dir.path() + u'/';
    const auto inDirectory = [&](const QString &path) {
        return path.startsWith(prefix) && path.indexOf(u'/', prefix.size()) < 0;
    };
    const auto prune = [&](auto &hash) {
        for (auto it = hash.begin(); it != hash.end();)
            it = inDirectory(it.key()) && !listed.contains(it.key()) ? hash.erase(it) : std::next(it);
    };
    prune(m_tracks);
    prune(m_waiting);
    prune(m_stuck);
    prune(m_reported);
    std::sort(files.begin(), files.end(), [](const QString &a, const QString &b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    return files;
}

void MessagePolls::leaveWaiting(const QString &path)
{
    m_waiting.insert(path, stampOf(path));
}

void MessagePolls::reportOnce(const QString &path, const QString &text)
{
    if (m_reported.value(path) == text)
        return;
    m_reported.insert(path, text);
    DisplayAndLogError(text);
}

// Moves a file the intake cannot take into its directory's "failed" folder, next to the
// files there (never replacing one). When even that fails, the file is left, reported once,
// and its move tried again at the next timed pass (it is not handled again).
bool MessagePolls::setAside(const QString &file, const QString &directory, const QString &reason,
                            metrics::SetAsideReason kind)
{
    if (!reason.isEmpty())
        DisplayAndLogError(reason);
    const QString failed = QDir(directory).filePath(QStringLiteral("failed"));
    MakeDirQuiet(failed, FileAccess::Private);
    try {
        moveFile(file, failed, QFileInfo(file).fileName(), IfExists::KeepBoth);
        metrics::fileSetAside(directory == gblCompletedDir, kind);
        forget(file);
        return true;
    } catch (const FileError &e) {
        reportOnce(file, QStringLiteral("Cannot set aside ") + file + QStringLiteral(": ") + e.description());
        m_stuck.insert(file, Stuck{stampOf(file), reason.isEmpty() ? QStringLiteral("refused") : reason});
        return false;
    }
}

// The same for an entry that is not a regular file: never opened or followed, the entry
// itself (a link, not what it points to) is moved.
void MessagePolls::setAsideUnread(const QString &file, const QString &directory, const QString &reason)
{
    if (!m_stuck.contains(file))
        DisplayAndLogError(reason);
    const QString failed = QDir(directory).filePath(QStringLiteral("failed"));
    MakeDirQuiet(failed, FileAccess::Private);
    const QString moved = QFileInfo(failed).isDir()
                              ? renameToFreeName(QFile::encodeName(file), failed, QFileInfo(file).fileName())
                              : QString();
    if (!moved.isEmpty()) {
        metrics::fileSetAside(directory == gblCompletedDir, metrics::kNotAFile);
        forget(file);
        return;
    }
    reportOnce(file, QStringLiteral("Cannot set aside ") + file + QStringLiteral(": ") + systemError());
    m_stuck.insert(file, Stuck{stampOf(file), reason});
}

// The first part of a unit: the file read whole (no other process writing it) and judged as
// a message. False when the unit ends here: the file waits (still being written, or its last
// segment not ended yet), is reported, or is set aside.
bool MessagePolls::takeWhole(const QString &file, const QString &directory, QByteArray &bytes, Stamp &stamp)
{
    Read r = readWhole(file);
    switch (r.status) {
    case Read::Gone:
        forget(file);
        return false;
    case Read::BeingWritten:
        restartWait(file);
        return false;
    case Read::NotRegular: // replaced since it was looked at
        setAsideUnread(file, directory, file + QStringLiteral(" is ") + kindOf(stampOf(file).mode)
                                            + QStringLiteral(": set aside unread"));
        return false;
    case Read::TooLarge:
        setAside(file, directory, r.error, metrics::kTooLarge);
        return false;
    case Read::Failed:
        reportOnce(file, r.error);
        leaveWaiting(file);
        return false;
    case Read::Whole:
        break;
    }
    // A file cut short mostly ends in the middle of a segment: such a message waits one settle
    // time more for the rest.
    if (!r.bytes.isEmpty() && !LastSegmentEnded(r.bytes) && !settled(file, r.stamp, settleMs))
        return false;
    if (const QString why = NotAnHL7Message(r.bytes); !why.isEmpty()) {
        // A writer that closed the file and wrote to it again after its first part was taken:
        // the operator is told where both parts went, to join them.
        if (const auto stored = m_lastStored.constFind(file); stored != m_lastStored.cend())
            DisplayAndLogError(QStringLiteral("The file ") + file + QStringLiteral(", set aside as not an HL7 message, follows a "
                                                                                   "result stored from a file of the same name (")
                               + *stored + QStringLiteral("): it may be the rest of that message"));
        setAside(file, directory, file + QStringLiteral(" is not an HL7 message (") + why + QStringLiteral("): set aside"),
                 metrics::kNotAMessage);
        return false;
    }
    bytes = std::move(r.bytes);
    stamp = r.stamp;
    return true;
}

void MessagePolls::resultPass(Trigger trigger)
{
    if (m_resultLoop.running()) {
        m_rescanResults = true;
        return;
    }
    if (m_stopped)
        return;
    if (TraceEnabled())
        TraceLog(QStringLiteral("ReadHL7File"));
    m_resultPass = {candidates(gblResultDir, trigger), 0};
    if (m_resultPass.files.isEmpty()) {
        if (TraceEnabled())
            TraceLog(QStringLiteral("no new result files in ") + gblResultDir);
        emit passFinished();
        return;
    }
    holdCommands();
    m_resultLoop.start([this] { return resultUnit(); },
                       [this] {
                           m_resultPass = {};
                           releaseCommands();
                           emit resultListChanged();
                           passEnded();
                       });
}

bool MessagePolls::entered(const QString &file, const QString &directory)
{
    const Stamp entry = stampOf(file);
    if (entry.mode == 0) {
        forget(file);
        return false;
    }
    if (const auto stuck = m_stuck.constFind(file); stuck != m_stuck.cend() && !stuck->setAsideReason.isEmpty()) {
        // Refused before, but could not be set aside: only the move is tried again.
        const QString reason = stuck->setAsideReason;
        if (S_ISREG(entry.mode))
            setAside(file, directory, QString());
        else
            setAsideUnread(file, directory, reason);
        return false;
    }
    if (!S_ISREG(entry.mode)) {
        setAsideUnread(file, directory, file + QStringLiteral(" is ") + kindOf(entry.mode)
                                            + QStringLiteral(": set aside unread"));
        return false;
    }
    return true;
}

// A turn of the result pass: up to resultTurnFiles files read whole, stored in one unit of
// work on the session's connection, each file a part of its own that a refusal undoes alone,
// with one commit for all; then archived, with one flush of the result directory. A passing
// fault ends the pass after the files before it are committed.
bool MessagePolls::resultUnit()
{
    QList<ResultFile> turn;
    qint64 turnBytes = 0;
    bool more = true;
    const int limit = m_resultsOneByOne ? 1 : std::max(1, resultTurnFiles);
    while (turn.size() < limit && turnBytes < kResultTurnBytes) {
        if (m_stopped || m_resultPass.next >= m_resultPass.files.size()) {
            more = false;
            break;
        }
        const QString file = m_resultPass.files.at(m_resultPass.next++);
        ++m_filesSinceRelease;
        try {
            ResultFile r;
            if (!entered(file, gblResultDir) || !takeWhole(file, gblResultDir, r.bytes, r.stamp))
                continue;
            r.file = file;
            r.name = QFileInfo(file).fileName();
            r.key = resultKey(r.name, r.bytes);
            turnBytes += r.bytes.size();
            turn.append(std::move(r));
        } catch (const std::exception &e) {
            TraceLog(QStringLiteral("ReadHL7File ") + errorDescription(e));
            leaveWaiting(file);
        }
    }
    if (turn.isEmpty())
        return more;
    return storeResults(turn) && more;
}

bool MessagePolls::storeResults(QList<ResultFile> &turn)
{
    // A journal that cannot be read or written (a full or failing disk) is a passing fault: the
    // files stay, and the pass ends until the retry.
    const auto journalFailed = [this](const FileError &e) {
        reportOnce(m_journal.path(), e.description());
        faultOccurred(e.description());
        return false;
    };
    bool toStore = false;
    try {
        for (ResultFile &r : turn) {
            r.state = m_journal.state(r.key);
            toStore = toStore || r.state != kStored;
        }
    } catch (const FileError &e) {
        return journalFailed(e);
    }

    // The unit of the turn. Without one (no session now) each file is a unit of its own, and
    // its failure is told as the intake finds it.
    std::optional<Transaction> unit;
    if (Connection *connection = toStore && handleInput ? sessionConnectionOrNull() : nullptr) {
        try {
            unit.emplace(*connection);
        } catch (const std::exception &) {
        }
    }
    // A storage whose commit ends the turn has its "storing" entry on the disk first: a power
    // cut after the commit leaves the file uncertain, never new.
    bool stopped = false;
    qsizetype handled = 0;
    MessageBox::instance().clear();
    for (ResultFile &r : turn) {
        if (stopped || (unit && !unit->intact()))
            break;
        ++handled;
        DisplayMessage(kSourceRelayon, QDir::toNativeSeparators(r.file));
        metrics::fileTaken(false);
        r.text = CleanMessageText(r.bytes);
        r.bytes = QByteArray(); // the text is what the rest of the turn needs
        if (r.state == kStored) {
            r.outcome = Intake::Done; // stored before: only its move is left
            continue;
        }
        if (!unit && r.state != kStoring) {
            try {
                m_journal.set(r.key, kStoring);
            } catch (const FileError &e) {
                return journalFailed(e);
            }
        }
        r.outcome = handleInput ? handleInput(r.text, r.state == kStoring) : Intake::Busy;
        if (r.outcome == Intake::Done) {
            if (lastResult)
                lastResult(r.hospNum, r.patientName, r.requestNum);
        } else if (r.outcome == Intake::Busy || r.outcome == Intake::Fault) {
            stopped = true; // nor can the files after it be stored: they wait for the retry
        }
    }
    turn.resize(handled); // the rest were not looked at: they wait for the next turn

    const auto stored = [&] {
        QList<Journal::Entry> entries;
        for (const ResultFile &r : turn)
            if (r.state != kStored && r.outcome == Intake::Done)
                entries.append({r.key, kStoring, QString()});
        return entries;
    };
    // A turn closes only the entries it opened itself (the file's state was none when it was
    // read): an entry of an earlier turn says what is still true of its file, stored but not
    // moved ("committed"), or perhaps stored by a run that stopped ("storing"). A refused file
    // leaves the directory, and its entry with it.
    const auto closeEntries = [&](bool committed) {
        QStringList keys;
        for (const ResultFile &r : turn) {
            if (m_journal.state(r.key) != kStoring)
                continue;
            if (committed ? r.outcome == Intake::Refused || (r.state == 0 && r.outcome != Intake::Done) : r.state == 0)
                keys << r.key;
        }
        if (!keys.isEmpty())
            m_journal.finish(keys, Journal::Sync::Later);
    };
    if (unit) {
        QList<Journal::Entry> storing = stored();
        storing.removeIf([&](const Journal::Entry &e) { return m_journal.state(e.key) == kStoring; });
        try {
            if (!storing.isEmpty())
                m_journal.set(storing);
        } catch (const FileError &e) {
            return journalFailed(e); // the unit is undone as it is left
        }
        try {
            unit->commit();
            m_resultsOneByOne = false;
        } catch (const std::exception &e) {
            // Every file waits for the retry, a turn of one file from now on, so that a file
            // whose failure undoes more than its own part holds up no other. Refused, nothing of
            // the turn is kept, and the entries it opened close. When whether the database kept
            // it is not known (the answer to the commit lost, the transaction ended by the
            // database before it), they stay "storing": the retry hands their files to the
            // intake as uncertain, which looks whether each is stored before it stores it.
            unit.reset();
            m_resultsOneByOne = true;
            FailureOutcome(e, Intake::Fault);
            TraceError(QStringLiteral("ReadHL7File ") + errorDescription(e));
            if (!dynamic_cast<const DbOutcomeUnknown *>(&e)) {
                try {
                    closeEntries(false);
                } catch (const FileError &) {
                }
            }
            faultOccurred(errorDescription(e));
            return false;
        }
    }
    // Committed: each stored file's entry moves on, and the turn's other entries close.
    try {
        QList<Journal::Entry> committed = stored();
        for (Journal::Entry &e : committed)
            e.state = kStored;
        if (!committed.isEmpty())
            m_journal.set(committed, Journal::Sync::Later);
        closeEntries(true);
    } catch (const FileError &e) {
        // Stored or not, an entry that stays open ("storing") hands its file to the intake as
        // uncertain at the retry, which stores it at most once.
        return journalFailed(e);
    }

    QStringList archived;
    for (ResultFile &r : turn) {
        const QString &file = r.file;
        try {
            switch (r.outcome) {
            case Intake::Busy:
                continue;
            case Intake::Fault:
                faultOccurred(LastFaultDescription());
                continue;
            case Intake::RetryLater:
                leaveWaiting(file);
                continue;
            case Intake::Refused:
                setAside(file, gblResultDir, QString());
                continue;
            case Intake::Done:
                break;
            }
            if (r.state != kStored) {
                metrics::fileStored(false);
                faultCleared();
                DisplayMessage(kSourceRelayon, QStringLiteral("Successfully Parsed HL7 File - > '") + file + u'\'');
                DisplayBody(QStringLiteral("HOST :"), r.text);
            }
            // Written to again since it was read: not archived with content that was not stored.
            if (stampOf(file) != r.stamp) {
                try {
                    m_journal.finish(r.key, Journal::Sync::Later);
                } catch (const FileError &) {
                }
                DisplayAndLogError(QStringLiteral("The file ") + file
                                   + QStringLiteral(" changed after it was read: its result was stored from what it held then, and "
                                                    "is stored again from its new content once the file is still"));
                restartWait(file);
                continue;
            }
            try {
                if (gblMoveFile) {
                    const QString dated = QDir(gblMoveFileDir).filePath(QDate::currentDate().toString(QStringLiteral("yyyy MM dd")));
                    MakeDirQuiet(dated, FileAccess::Private);
                    const QString archiveName = r.patientName.isEmpty()
                                                    ? r.name
                                                    : r.hospNum + u' ' + r.patientName + u' ' + r.requestNum + QStringLiteral(".HL7");
                    noteStored(file, moveFile(file, dated, archiveName, IfExists::KeepBoth));
                } else if (!QFile::remove(file)) {
                    throw FileError(QStringLiteral("Cannot delete ") + file);
                } else {
                    noteStored(file, QStringLiteral("deleted once stored"));
                }
                forget(file);
                archived << r.key;
            } catch (const FileError &e) {
                // Stored, but still in the result directory: the journal keeps it from being
                // stored again, here and after a restart; the next timed pass moves it.
                leftInPlace(file, QStringLiteral("ReadHL7File stored the result of "), e);
            }
        } catch (const std::exception &e) {
            TraceLog(QStringLiteral("ReadHL7File ") + errorDescription(e));
            leaveWaiting(file);
        }
    }
    // Their removal on the disk before their entries close: a closed entry whose file a power
    // cut brings back would be stored again. When the flush fails the entries stay open, and a
    // file that comes back is not stored again.
    if (!archived.isEmpty()) {
        try {
            syncDirectory(gblResultDir);
            m_journal.finish(archived, Journal::Sync::Later);
        } catch (const FileError &e) {
            reportOnce(m_journal.path(), e.description());
        }
    }
    return !stopped;
}

void MessagePolls::completedPass(Trigger trigger)
{
    if (m_completedLoop.running()) {
        m_rescanCompleted = true;
        return;
    }
    if (m_stopped)
        return;
    m_completedPass = {candidates(gblCompletedDir, trigger), 0};
    if (m_completedPass.files.isEmpty()) {
        emit passFinished();
        return;
    }
    tmrCompleted.stop();
    holdCommands();
    m_completedLoop.start([this] { return completedUnit(); },
                          [this] {
                              m_completedPass = {};
                              releaseCommands();
                              if (m_running)
                                  tmrCompleted.start();
                              passEnded();
                          });
}

bool MessagePolls::completedUnit()
{
    if (m_stopped || m_completedPass.next >= m_completedPass.files.size())
        return false;
    const QString file = m_completedPass.files.at(m_completedPass.next++);
    const bool more = m_completedPass.next < m_completedPass.files.size();
    ++m_filesSinceRelease;
    try {
        if (!entered(file, gblCompletedDir))
            return more;
        QByteArray bytes;
        Stamp stamp;
        if (!takeWhole(file, gblCompletedDir, bytes, stamp))
            return more;
        // Applied before (in this run, or in one that stopped before the file was moved): only
        // its move is left. A journal that cannot be read is a passing fault: the file waits.
        const QString key = completionKey(QFileInfo(file).fileName(), bytes);
        bool handled = m_stuck.contains(file);
        try {
            handled = handled || m_journal.state(key) == kStored;
        } catch (const FileError &e) {
            reportOnce(m_journal.path(), e.description());
            faultOccurred(e.description());
            return false;
        }
        metrics::fileTaken(true);
        const QString text = CleanMessageText(bytes);
        if (!handled) {
            const Intake outcome = handleInputComplete ? handleInputComplete(text) : Intake::Busy;
            if (outcome == Intake::Done)
                metrics::fileStored(true);
            switch (outcome) {
            case Intake::Busy:
                return false;
            case Intake::Fault:
                faultOccurred(LastFaultDescription());
                return false;
            case Intake::RetryLater:
                leaveWaiting(file); // tried again at the next timed pass
                return more;
            case Intake::Refused:
                setAside(file, gblCompletedDir, QString());
                return more;
            case Intake::Done:
                break;
            }
            // Remembered until the file is moved, across a stop too (the line outlives a killed
            // process), so that it is applied once. When that cannot be written, the file is
            // applied again only if it can neither be moved nor deleted and the program stops.
            try {
                m_journal.set(key, kStored, QString(), Journal::Sync::Later);
            } catch (const FileError &e) {
                reportOnce(m_journal.path(), e.description());
            }
            faultCleared();
            DisplayMessage(kSourceRelayon, QStringLiteral("Successfully Parsed HL7 File - > '") + file + u'\'');
            DisplayBody(QStringLiteral("HOST :"), text);
            WriteCommLog(QStringLiteral("HOST"), text, kLogResult, kRelayon, kRelayon);
        }
        const auto close = [&] {
            try {
                m_journal.finish(key, Journal::Sync::Later);
            } catch (const FileError &e) {
                reportOnce(m_journal.path(), e.description());
            }
        };
        if (stampOf(file) != stamp) {
            DisplayAndLogError(QStringLiteral("The file ") + file
                               + QStringLiteral(" changed after it was read: its exam date was stored from what it held "
                                                "then, and is stored again from its new content once the file is still"));
            close();
            m_stuck.remove(file);
            restartWait(file);
            return more;
        }
        try {
            const QString name = QFileInfo(file).fileName();
            if (gblMoveFile)
                moveFile(file, gblMoveFileDir,
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss")) + u'-' + name,
                         IfExists::KeepBoth);
            else if (!QFile::remove(file))
                throw FileError(QStringLiteral("Cannot delete ") + file);
            forget(file);
            close();
        } catch (const FileError &e) {
            leftInPlace(file, QStringLiteral("ReadHL7Completed stored the exam date of "), e);
        }
    } catch (const std::exception &e) {
        TraceLog(QStringLiteral("ReadHL7Completed ") + errorDescription(e));
        leaveWaiting(file);
    }
    return more;
}

// A handled file that could be neither moved nor deleted: told once, and only moved by the
// next timed pass.
void MessagePolls::leftInPlace(const QString &file, const QString &handled, const FileError &e)
{
    // Told once for the file, whatever the failure says: the name it is moved to changes from one
    // try to the next (a time stamp, the day's folder).
    if (!m_stuck.contains(file))
        reportOnce(file, handled + file + QStringLiteral(" but cannot move or delete the file: ") + e.description());
    m_stuck.insert(file, Stuck{stampOf(file), QString()});
}

// A pass has ended: files that came in meanwhile, or are still settling, are looked at again.
void MessagePolls::passEnded()
{
    if (m_filesSinceRelease >= 1000) {
        m_filesSinceRelease = 0;
        releaseFreedMemory();
    }
    emit passFinished();
    faultPassed();
    if (m_stopped)
        return;
    if (m_rescanResults || m_rescanCompleted) {
        m_rescanResults = m_rescanCompleted = false;
        lookAgainAt(now());
    }
}

void MessagePolls::directoryChanged()
{
    // After a passing fault the files wait for the retry, not for the next file to come in.
    if (!m_running || faulted())
        return;
    resultPass(Trigger::Watch);
    if (processCompleted && gblConnectionMode)
        completedPass(Trigger::Watch);
}

// ------------------------------------------------------------------------------------------
// Passing faults: the database busy, locked, full or out of reach, a time-out, a full disk.
// The file stays, the pass ends, and both file polls try again after a back-off; the operator
// hears of it once when it lasts, and once when it clears.

void MessagePolls::faultOccurred(const QString &description)
{
    const qint64 t = now();
    if (m_fault.since < 0) {
        m_fault = Fault{t, firstRetryMs, false, description, QDateTime::currentDateTime()};
    } else {
        m_fault.retryMs = std::min(m_fault.retryMs * 2, kMaxRetryMs);
        m_fault.description = description;
    }
    if (!m_fault.told && t - m_fault.since >= faultTellMs) {
        m_fault.told = true;
        if (playAlarm)
            playAlarm();
        DisplayAndLogError(QStringLiteral("Results and completions cannot be stored since ")
                           + m_fault.at.toString(QStringLiteral("MM/dd/yyyy HH:mm:ss")) + QStringLiteral(": ") + description
                           + QStringLiteral(". Their files wait where they are and are tried again every ")
                           + QString::number(m_fault.retryMs / 1000) + QStringLiteral(" seconds."));
    }
    m_retry.start(m_fault.retryMs);
}

void MessagePolls::faultCleared()
{
    if (m_fault.since < 0)
        return;
    m_retry.stop();
    if (m_fault.told)
        DisplayAndLogError(QStringLiteral("Results and completions are taken again: the fault since ")
                           + m_fault.at.toString(QStringLiteral("MM/dd/yyyy HH:mm:ss")) + QStringLiteral(" has cleared"));
    m_fault = Fault{};
    // The files of both polls that waited for the retry are tried now: the retry that would have
    // taken them is not coming, and a file stored by one poll says nothing of the other's.
    QTimer::singleShot(0, this, [this] {
        if (m_stopped || faulted())
            return;
        resultPass(Trigger::Timer);
        if (processCompleted)
            completedPass(Trigger::Timer);
    });
}

void MessagePolls::retryAfterFault()
{
    if (m_stopped || !faulted())
        return;
    // The retry is a timed pass of both polls: a fault in either brings the next retry, a
    // stored file ends the wait.
    resultPass(Trigger::Timer);
    if (processCompleted)
        completedPass(Trigger::Timer);
    faultPassed();
}

// A try that met no fault again (its files were stored, refused or are gone) ends the wait.
void MessagePolls::faultPassed()
{
    if (faulted() && !m_retry.isActive() && !m_resultLoop.running() && !m_completedLoop.running())
        faultCleared();
}
