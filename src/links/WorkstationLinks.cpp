#include "WorkstationLinks.h"

#include "CommLog.h"
#include "Database.h"
#include "Errors.h"
#include "Globals.h"
#include "HL7Header.h"
#include "ServerMonitor.h"
#include "SessionConnection.h"

#include <QCoreApplication>

const QString WorkstationLinks::kWorkstationsSql = QStringLiteral(
    "SELECT * FROM Build_File..tbVeVodZAZWorkstation WITH (NOLOCK) WHERE Active = 1 and "
    "ISNULL(ComputerName,'') <> '' and ISNULL(SocketNum,'') <> '' ORDER BY ComputerName ");

WorkstationLinks::WorkstationLinks(QObject *parent)
    : QObject(parent)
{
    connect(&m_clock, &QTimer::timeout, this, [] { ServerClock::instance().refresh(); });
}

WorkstationLinks::~WorkstationLinks()
{
    stopThread();
}

LinkWorker &WorkstationLinks::worker()
{
    if (!m_worker) {
        m_thread = new QThread(this);
        m_thread->setObjectName(QStringLiteral("workstation links"));
        m_worker = new LinkWorker(m_state);
        m_worker->moveToThread(m_thread);
        // What the links' thread says arrives here, on the application's thread.
        connect(m_worker, &LinkWorker::stored, this, [this](const QStringList &paths) {
            for (const QString &path : paths)
                emit messageStored(path);
        });
        connect(m_worker, &LinkWorker::changed, this, &WorkstationLinks::linksChanged);
        connect(m_worker, &LinkWorker::requestPoll, this, [this](bool on) {
            if (requestPoll)
                requestPoll(on);
        });
        connect(m_worker, &LinkWorker::controlIdWanted, this, [this](quint64 token) {
            // The database is asked here, never on the links' thread.
            const QString id = NewMessageControlId();
            LinkWorker *w = m_worker;
            QMetaObject::invokeMethod(w, [w, token, id] { w->controlIdTaken(token, id); }, Qt::QueuedConnection);
        });
        m_thread->start();
    }
    return *m_worker;
}

template <typename F>
void WorkstationLinks::onLinks(F &&f)
{
    LinkWorker *w = &worker();
    QMetaObject::invokeMethod(w, std::forward<F>(f), Qt::BlockingQueuedConnection);
}

void WorkstationLinks::stopThread()
{
    if (!m_worker)
        return;
    LinkWorker *w = m_worker;
    m_worker = nullptr;
    // The worker goes on its own thread (its sockets and timers are there), then the thread.
    // At the application's end that thread may have ended first, and the call is dropped
    // unrun: the worker is then deleted here, where nothing else runs it any more.
    // What was posted to the thread before the worker went (a name lookup's answer, whose
    // receiver is gone now) is delivered and let go there, not left queued when it ends.
    bool deleted = false;
    if (m_thread->isRunning())
        QMetaObject::invokeMethod(
            w,
            [w, &deleted] {
                delete w;
                QCoreApplication::sendPostedEvents();
                deleted = true;
            },
            Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    if (!deleted)
        delete w;
    delete m_thread;
    m_thread = nullptr;
}

// ---------------------------------------------------------------------------------------
// Setting up and tearing down

void WorkstationLinks::getLISWorkStations()
{
    QList<WorkstationRow> rows;
    try {
        const Recordset rs = sessionConnection().open(kWorkstationsSql);
        for (int r = 0; r < rs.recordCount(); ++r) {
            WorkstationRow row;
            row.computerName = rs.text(r, QStringLiteral("ComputerName"));
            row.socketNum = rs.text(r, QStringLiteral("SocketNum"));
            row.sectionId = rs.text(r, QStringLiteral("SectionID"));
            row.chosen = r < choices.size() && choices[r] == u"Y";
            rows << row;
        }
    } catch (const DbError &e) {
        ReportServerError(e.description());
        DisplayAndLogError(e.description());
        return;
    }
    LinkSettings settings = LinkSettings::fromGlobals();
    settings.retryInterval = retryInterval;
    settings.watchInterval = watchInterval;
    settings.listenInterval = listenInterval;
    settings.refusalMemoryMs = refusalMemory;
    for (const WorkstationRow &row : std::as_const(rows))
        settings.workstationNames << row.computerName.trimmed(); // they may connect to the result port
    onLinks([w = &worker()] { w->teardown(); });
    m_linksUp = false;
    m_workstationCount = 0;
    if (rows.isEmpty())
        return;
    m_linksUp = true;
    m_workstationCount = int(rows.size());
    ServerClock::instance().refresh();
    m_clock.start(clockInterval);
    onLinks([w = &worker(), settings, rows] { w->setUp(settings, rows); });
    emit linksChanged();
}

void WorkstationLinks::settingsChanged()
{
    if (!m_worker)
        return;
    const LinkSettings settings = LinkSettings::fromGlobals();
    onLinks([w = m_worker, settings] { w->applySettings(settings); });
}

void WorkstationLinks::ConnectToWorkStation(int index)
{
    onLinks([w = &worker(), index] { w->connectTo(index); });
}

void WorkstationLinks::ListenResultPort(int index)
{
    Q_UNUSED(index); // one listening socket serves every workstation
    if (!m_worker || !m_linksUp) {
        // Listening without workstations (the benchmarks, tests): the links as loaded.
        LinkSettings settings = LinkSettings::fromGlobals();
        settings.retryInterval = retryInterval;
        settings.watchInterval = watchInterval;
        settings.listenInterval = listenInterval;
        settings.refusalMemoryMs = refusalMemory;
        onLinks([w = &worker(), settings] { w->setUp(settings, {}); });
    }
    onLinks([w = &worker()] { w->listen(); });
}

void WorkstationLinks::DisconnectToWorkStation()
{
    if (stopPolls)
        stopPolls();
    if (gblConnectionMode)
        return; // file mode: the message window stays open
    if (m_worker)
        onLinks([w = m_worker] { w->disconnectAll(); });
    m_clock.stop();
    m_linksUp = false;
    m_workstationCount = 0;
    WriteCommLog(kRelayon, QStringLiteral("RELAYON DISCONNECTED"), kLogGeneral, kRelayon, kRelayon);
    emit linksChanged();
    if (closeMessageWindow)
        closeMessageWindow();
}

// ---------------------------------------------------------------------------------------

QByteArray WorkstationLinks::ackMessage(const QString &controlId, const QString &ackCode)
{
    const QByteArray time = formatServerDateTime(ServerClock::instance().now(), 0).toLatin1();
    const QByteArray id = controlId.isEmpty() ? NewMessageControlId().toLatin1() : controlId.toLatin1();
    return LinkWorker::ackPieces(LinkSettings::fromGlobals(), id, controlId.toLatin1(), ackCode.toLatin1(), time).join();
}

QString WorkstationLinks::GetMsgControlId(const QString &text)
{
    return QString::fromLatin1(LinkWorker::controlIdOf(text.toLatin1()));
}
