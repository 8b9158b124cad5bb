#include "MessagePolls.h"

#include "Completion.h"
#include "CommLog.h"
#include "Errors.h"
#include "Globals.h"
#include "MainCommands.h"
#include "Metrics.h"
#include "SafeFiles.h"
#include "ServerMonitor.h"
#include "Settings.h"
#include "Startup.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

const QString MessagePolls::kSection = QStringLiteral("HL7 Result Reader and Edit Patient HL7 messages");

namespace {

const QString kHl7Pattern = QStringLiteral("*.hl7");

void showAndLogError(const QString &text)
{
    DisplayMessage(kSourceRelayon, text);
    WriteCommLog(kRelayon, text, kLogError, kRelayon, kRelayon);
}

QString defaultJournalPath()
{
    return QDir(programDirectory()).filePath(QStringLiteral("Relayon_Intake.journal"));
}

} // namespace

QString MessagePolls::resultKey(const QString &fileName, const QByteArray &content)
{
    return QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex()) + u' ' + fileName;
}

MessagePolls::MessagePolls(QObject *parent, const QString &journalPath)
    : QObject(parent), m_journal(journalPath.isEmpty() ? defaultJournalPath() : journalPath)
{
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
    m_settle.setSingleShot(true);
    connect(&m_settle, &QTimer::timeout, this, &MessagePolls::directoryChanged);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { m_settle.start(0); });
    connect(&m_events, &DirectoryEvents::fileComplete, this, [this](const QString &path) {
        m_complete.insert(path, stampOf(path));
        if (!m_settle.isActive() || m_settle.remainingTime() > 0)
            m_settle.start(0);
    });
    connect(&m_events, &DirectoryEvents::fileCreated, this, [this](const QString &) {
        if (!m_settle.isActive())
            m_settle.start(kStableMs);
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
    if (!gblConnectionMode)
        return true;
    for (const QString &dir : {gblResultDir, gblRequestDir, gblCompletedDir}) {
        if (!QFileInfo(dir).isDir()) {
            showAndLogError(QStringLiteral("Directory not found: ") + dir);
            return false;
        }
    }
    const int interval = settingInterval(kAppProgram, QStringLiteral("Options"), QStringLiteral("txtTimer"), 50000);
    for (QTimer *t : {&tmrGetRequests, &tmrGetResult, &tmrGetEditRequests, &tmrCompleted})
        t->setInterval(interval);
    start();
    watchDirectories();
    return true;
}

void MessagePolls::start()
{
    setRunning(true);
    m_stopped = false;
    tmrStart.stop();
    for (QTimer *t : {&tmrGetRequests, &tmrGetResult, &tmrGetEditRequests, &tmrCompleted})
        t->start();
}

void MessagePolls::startPolls(bool results, bool requests)
{
    setRunning(true);
    m_stopped = false;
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
    resultPoll();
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
    m_feedRows = pendingRequests();
    m_feedNext = 0;
    m_requestLoop.start(
        [this] {
            if (m_stopped || m_feedNext >= m_feedRows.size())
                return false;
            if (fileRequest)
                fileRequest(m_feedRows.at(m_feedNext));
            return ++m_feedNext < m_feedRows.size();
        },
        [this] {
            m_feedRows.clear();
            releaseCommands();
        });
}

void MessagePolls::editPoll()
{
    if (m_editLoop.running() || !processEdit)
        return;
    if (gblChkRIS != 1 || !pendingEditPatients)
        return;
    tmrGetEditRequests.stop();
    m_editRows = pendingEditPatients();
    m_editNext = 0;
    m_editLoop.start(
        [this] {
            if (m_stopped || m_editNext >= m_editRows.size())
                return false;
            if (fileEditPatient)
                fileEditPatient(m_editRows.at(m_editNext));
            return ++m_editNext < m_editRows.size();
        },
        [this] {
            m_editRows.clear();
            if (m_running)
                tmrGetEditRequests.start();
        });
}

// ------------------------------------------------------------------------------------------
// Result and completion files.

void MessagePolls::resultPoll()
{
    if (m_resultLoop.running())
        return;
    if (TraceEnabled())
        TraceLog(QStringLiteral("tmrGetResult_Timer"));
    if (QFileInfo(gblResultDir).isDir()) {
        emit resultListChanged();
        ServerMonitor::instance().Show_Warning_Symbol(false);
        ReadHL7File();
    } else {
        if (playAlarm)
            playAlarm();
        ServerMonitor::instance().Show_Warning_Symbol(true);
        showAndLogError(QStringLiteral("Results directory is missing ---> ") + gblResultDir);
    }
    const QDir dir(gblResultDir);
    for (const QString &frg : dir.entryList({QStringLiteral("*.FRG")}, QDir::Files))
        QFile::remove(dir.filePath(frg));
}

void MessagePolls::completedPoll()
{
    if (m_completedLoop.running() || !processCompleted)
        return;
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
    const QFileInfo info(path);
    return {info.size(), info.lastModified()};
}

bool MessagePolls::isStable(const QString &path)
{
    const Stamp stamp = stampOf(path);
    // Closed after writing or moved in, and not touched since: complete.
    if (const auto complete = m_complete.constFind(path); complete != m_complete.cend() && *complete == stamp)
        return true;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const bool oldEnough = stamp.modified.msecsTo(QDateTime::currentDateTime()) >= kStableMs;
    const auto it = m_seen.find(path);
    if (it == m_seen.end() || !(it->stamp == stamp)) {
        m_seen.insert(path, Seen{stamp, now});
        // A file whose last change is already old enough is stable at once.
        return oldEnough;
    }
    return oldEnough || now - it->since >= kStableMs;
}

// Forgets what it knew of files that are gone (taken, or removed by hand).
void MessagePolls::forgetGone()
{
    const auto prune = [](auto &hash) {
        for (auto it = hash.begin(); it != hash.end();)
            it = QFileInfo::exists(it.key()) ? std::next(it) : hash.erase(it);
    };
    prune(m_seen);
    prune(m_complete);
    prune(m_waiting);
    prune(m_stuck);
    prune(m_reported);
}

QStringList MessagePolls::candidates(const QString &directory, Trigger trigger)
{
    forgetGone();
    const QDir dir(directory);
    QStringList files;
    for (const QString &name : dir.entryList({kHl7Pattern}, QDir::Files, QDir::Name | QDir::IgnoreCase)) {
        const QString path = dir.filePath(name);
        const Stamp stamp = stampOf(path);
        if (const auto stuck = m_stuck.constFind(path); stuck != m_stuck.cend()) {
            if (*stuck == stamp)
                continue;
            m_stuck.remove(path); // replaced by a new file of that name
        }
        // The watch takes new and changed files; one left after a failure waits for the timer.
        if (const auto waiting = m_waiting.constFind(path); waiting != m_waiting.cend()) {
            if (trigger == Trigger::Watch && *waiting == stamp)
                continue;
            m_waiting.remove(path);
        }
        if (!isStable(path)) {
            m_unsettled = true;
            continue;
        }
        files << path;
    }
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
    showAndLogError(text);
}

// Moves a file the intake cannot take into its directory's "failed" folder, next to the
// files there (never replacing one). When even that fails, the file is left, reported once,
// and not taken again until it changes.
void MessagePolls::setAside(const QString &file, const QString &directory, const QString &reason)
{
    if (!reason.isEmpty())
        showAndLogError(reason);
    const QString failed = QDir(directory).filePath(QStringLiteral("failed"));
    MakeDirQuiet(failed);
    try {
        moveFile(file, failed, QFileInfo(file).fileName(), IfExists::KeepBoth);
        metrics::fileSetAside(directory == gblCompletedDir, reason.isEmpty() ? metrics::kRefused : metrics::kTooLarge);
        m_seen.remove(file);
    } catch (const FileError &e) {
        reportOnce(file, QStringLiteral("Cannot set aside ") + file + QStringLiteral(": ") + e.description());
        m_stuck.insert(file, stampOf(file));
    }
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

bool MessagePolls::resultUnit()
{
    if (m_stopped || m_resultPass.next >= m_resultPass.files.size())
        return false;
    const QString file = m_resultPass.files.at(m_resultPass.next++);
    ++m_filesSinceRelease;
    if (!QFileInfo::exists(file))
        return true;
    try {
        MessageBox::instance().clear();
        DisplayMessage(kSourceRelayon, QDir::toNativeSeparators(file));
        QByteArray bytes;
        try {
            bytes = readFileLimited(file);
        } catch (const FileError &e) {
            if (QFileInfo(file).size() > kMaxMessageFileBytes) {
                setAside(file, gblResultDir, e.description());
            } else {
                reportOnce(file, e.description());
                leaveWaiting(file);
            }
            return true;
        }
        metrics::fileTaken(false);
        const QString name = QFileInfo(file).fileName();
        const QString text = CleanMessageText(bytes);
        const QString key = resultKey(name, bytes);
        QString hospNum, patientName, requestNum;
        Intake outcome = Intake::Done;
        char state = 0;
        // On the disk before the storage begins: a power cut after the commit leaves the file
        // uncertain, never new. A journal that cannot be read or written stops the pass and
        // leaves the file in place.
        try {
            state = m_journal.state(key);
            if (state != kStoring && state != kStored)
                m_journal.set(key, kStoring);
        } catch (const FileError &e) {
            reportOnce(m_journal.path(), e.description());
            leaveWaiting(file);
            return false;
        }
        if (state != kStored) {
            outcome = handleInput ? handleInput(text, state == kStoring) : Intake::Busy;
            if (outcome == Intake::Done) metrics::fileStored(false);
            try {
                if (outcome == Intake::Done) {
                    m_journal.set(key, kStored, QString(), Journal::Sync::Later);
                    if (lastResult)
                        lastResult(hospNum, patientName, requestNum);
                } else {
                    m_journal.finish(key, Journal::Sync::Later);
                }
            } catch (const FileError &e) {
                reportOnce(m_journal.path(), e.description());
                leaveWaiting(file);
                return false;
            }
        }

        switch (outcome) {
        case Intake::Busy:
            return false; // nothing can be taken now; the file waits for the next pass
        case Intake::RetryLater:
            leaveWaiting(file);
            return true;
        case Intake::Refused:
            setAside(file, gblResultDir, QString());
            return true;
        case Intake::Done:
            break;
        }

        if (state != kStored) {
            DisplayMessage(kSourceRelayon, QStringLiteral("Successfully Parsed HL7 File - > '") + file + u'\'');
            DisplayBody(QStringLiteral("HOST :"), text);
        }
        try {
            if (gblMoveFile) {
                const QString dated = QDir(gblMoveFileDir).filePath(QDate::currentDate().toString(QStringLiteral("yyyy MM dd")));
                MakeDirQuiet(dated);
                const QString archiveName = patientName.isEmpty()
                                                ? name
                                                : hospNum + u' ' + patientName + u' ' + requestNum + QStringLiteral(".HL7");
                moveFile(file, dated, archiveName, IfExists::KeepBoth);
            } else if (!QFile::remove(file)) {
                throw FileError(QStringLiteral("Cannot delete ") + file);
            }
            m_seen.remove(file);
        } catch (const FileError &e) {
            // Stored, but still in the result directory: the journal keeps it from being
            // stored again, here and after a restart.
            reportOnce(file, QStringLiteral("ReadHL7File stored the result of ") + file
                                 + QStringLiteral(" but cannot move or delete the file: ") + e.description());
            m_stuck.insert(file, stampOf(file));
            return m_resultPass.next < m_resultPass.files.size();
        }
        // Its removal on the disk before its entry is closed: a closed entry whose file a power
        // cut brings back would be stored again. When the flush fails the entry stays open, and
        // the file, should it come back, is not stored again.
        try {
            syncDirectory(QFileInfo(file).path());
            m_journal.finish(key, Journal::Sync::Later);
        } catch (const FileError &e) {
            reportOnce(m_journal.path(), e.description());
        }
    } catch (const std::exception &e) {
        TraceLog(QStringLiteral("ReadHL7File ") + errorDescription(e));
        leaveWaiting(file);
    }
    return m_resultPass.next < m_resultPass.files.size();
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
    ++m_filesSinceRelease;
    if (!QFileInfo::exists(file))
        return true;
    try {
        QByteArray bytes;
        try {
            bytes = readFileLimited(file);
        } catch (const FileError &e) {
            if (QFileInfo(file).size() > kMaxMessageFileBytes) {
                setAside(file, gblCompletedDir, e.description());
            } else {
                reportOnce(file, e.description());
                leaveWaiting(file);
            }
            return true;
        }
        metrics::fileTaken(true);
        const QString text = CleanMessageText(bytes);
        const Intake outcome = handleInputComplete ? handleInputComplete(text) : Intake::Busy;
        if (outcome == Intake::Done) metrics::fileStored(true);
        switch (outcome) {
        case Intake::Busy:
            return false;
        case Intake::RetryLater:
            leaveWaiting(file); // tried again at the next timed pass
            return true;
        case Intake::Refused:
            setAside(file, gblCompletedDir, QString());
            return true;
        case Intake::Done:
            break;
        }
        DisplayMessage(kSourceRelayon, QStringLiteral("Successfully Parsed HL7 File - > '") + file + u'\'');
        DisplayBody(QStringLiteral("HOST :"), text);
        WriteCommLog(QStringLiteral("HOST"), text, kLogResult, kRelayon, kRelayon);
        try {
            const QString name = QFileInfo(file).fileName();
            if (gblMoveFile)
                moveFile(file, gblMoveFileDir,
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss")) + u'-' + name,
                         IfExists::KeepBoth);
            else if (!QFile::remove(file))
                throw FileError(QStringLiteral("Cannot delete ") + file);
            m_seen.remove(file);
        } catch (const FileError &e) {
            reportOnce(file, QStringLiteral("ReadHL7Completed stored the exam date of ") + file
                                 + QStringLiteral(" but cannot move or delete the file: ") + e.description());
            m_stuck.insert(file, stampOf(file));
        }
    } catch (const std::exception &e) {
        TraceLog(QStringLiteral("ReadHL7Completed ") + errorDescription(e));
        leaveWaiting(file);
    }
    return m_completedPass.next < m_completedPass.files.size();
}

// A pass has ended: files that came in meanwhile, or are still settling, are looked at again.
void MessagePolls::passEnded()
{
    if (m_filesSinceRelease >= 1000) {
        m_filesSinceRelease = 0;
        releaseFreedMemory();
    }
    emit passFinished();
    if (m_stopped)
        return;
    if (m_rescanResults || m_rescanCompleted) {
        m_rescanResults = m_rescanCompleted = false;
        m_settle.start(0);
    }
}

void MessagePolls::watchDirectories()
{
    QStringList dirs;
    for (const QString &dir : {gblResultDir, gblCompletedDir})
        if (QFileInfo(dir).isDir() && !dirs.contains(dir))
            dirs << dir;
    const QStringList watched = m_watcher.directories();
    if (!watched.isEmpty())
        m_watcher.removePaths(watched);
    if (m_events.available())
        m_events.watch(dirs);
    else if (!dirs.isEmpty())
        m_watcher.addPaths(dirs);
}

void MessagePolls::directoryChanged()
{
    if (!m_running || !gblConnectionMode)
        return;
    m_unsettled = false;
    resultPass(Trigger::Watch);
    if (processCompleted)
        completedPass(Trigger::Watch);
    // A file that was not stable yet is looked at again once it has had time to settle.
    if (m_unsettled)
        m_settle.start(kStableMs);
}
