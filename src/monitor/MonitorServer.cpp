/*
 * Serves /health and /metrics from a QHttpServer that is built on and answers from a thread of its
 * own, with MonitorListener bounding its connections. The application's thread calls publish() at
 * start and every kPublishMs, copying into atomics what the handlers need; the handlers read only
 * those atomics and the metrics counters. start() first tears down any earlier endpoint, then arms
 * the probe and publish timers, then builds the server on the new thread with a blocking call, so
 * the port is known on return. probeDatabase() posts connection tests to ServerProbe, one at a
 * time, and health() reads their outcome from metrics.
 */
#include "MonitorServer.h"

#include "CommLog.h"
#include "Globals.h"
#include "LinkWorker.h"
#include "Metrics.h"
#include "MonitorListener.h"
#include "ServerMonitor.h"
#include "ServerProbe.h"
#include "Settings.h"
#include "Startup.h"
#include "UserSession.h"

#include <QDateTime>
#include <QFile>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QThread>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kSection = QStringLiteral("Monitor");
// The Content-Type of the Prometheus text exposition format, version 0.0.4.
const QByteArray kTextFormat = "text/plain; version=0.0.4; charset=utf-8";

// The Prometheus text format, one family after the other.
class Exposition {
public:
    // Sets the name every later sample() repeats until the next family(); e.g. family("x",
    // "gauge", "h") then sample(1.0) gives "# HELP x h", "# TYPE x gauge" and "x 1".
    void family(const QByteArray &name, const char *type, const char *help)
    {
        m_name = name;
        m_text += "# HELP " + m_name + ' ' + help + "\n# TYPE " + m_name + ' ' + type + '\n';
    }
    // Labels are written in the order given, values escaped; e.g. value 3 with {{"code", "AA"}}
    // gives relayon_link_acknowledgements_total{code="AA"} 3.
    void sample(double value, const QList<std::pair<const char *, QString>> &labels = {})
    {
        m_text += m_name;
        if (!labels.isEmpty()) {
            m_text += '{';
            for (qsizetype i = 0; i < labels.size(); ++i) {
                if (i)
                    m_text += ',';
                m_text += labels[i].first;
                m_text += "=\"" + escaped(labels[i].second) + '"';
            }
            m_text += '}';
        }
        m_text += ' ' + number(value) + '\n';
    }
    // Counters go through double, exact up to 2^53.
    void sample(quint64 value) { sample(double(value)); }
    QByteArray text() const { return m_text; }

    // Up to 15 significant digits in 'g' form: 1.5 prints as 1.5, 1700000000.25 as 1700000000.25.
    static QByteArray number(double v) { return QByteArray::number(v, 'g', 15); }

private:
    // Escapes backslash, double quote and newline byte by byte on the UTF-8 form; those ASCII
    // bytes never occur inside a multi-byte sequence, so other characters pass through unchanged.
    static QByteArray escaped(const QString &value)
    {
        QByteArray out;
        for (char c : value.toUtf8()) {
            if (c == '\\')
                out += "\\\\";
            else if (c == '"')
                out += "\\\"";
            else if (c == '\n')
                out += "\\n";
            else
                out += c;
        }
        return out;
    }

    QByteArray m_name;
    QByteArray m_text;
};

// e.g. 1500 ms gives 1.5 s.
double seconds(qint64 ms)
{
    return double(ms) / 1000.0;
}

// The process's resident memory (bytes) and start time (seconds since the epoch), as the
// kernel says; 0 when it cannot be read. The memory file stays open: the kernel writes it
// anew at every read from its start.
qint64 residentBytes()
{
    // Opened on the first call only and kept; if that open fails, every call returns 0.
    static const int statm = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    static const long page = ::sysconf(_SC_PAGESIZE);
    char text[256];
    // pread at offset 0 reads the whole file from its start each time, leaving one byte of the
    // buffer for the terminator.
    const ssize_t n = statm >= 0 ? ::pread(statm, text, sizeof text - 1, 0) : -1;
    if (n <= 0)
        return 0;
    text[n] = '\0';
    // "size resident shared ..." in pages
    char *end = nullptr;
    // The first field, the total size, is skipped; the second, resident pages, is scaled, e.g.
    // 2500 pages of 4096 bytes give 10240000.
    std::strtoll(text, &end, 10);
    return std::strtoll(end, nullptr, 10) * page;
}

double startTimeSeconds()
{
    // Computed on the first call and kept; when either file cannot be opened, the time of that
    // first call stands in.
    static const double start = [] {
        QFile stat(QStringLiteral("/proc/self/stat"));
        QFile system(QStringLiteral("/proc/stat"));
        if (!stat.open(QIODevice::ReadOnly) || !system.open(QIODevice::ReadOnly))
            return seconds(QDateTime::currentMSecsSinceEpoch());
        // The fields after the command (which may hold blanks) in parentheses.
        const QByteArray line = stat.readAll();
        // The last ')' is used because the command itself may contain one; the +2 skips it and the
        // following blank.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        double bootTime = 0;
        // btime is the boot time in seconds since the epoch.
        for (const QByteArray &l : system.readAll().split('\n'))
            if (l.startsWith("btime "))
                bootTime = l.mid(6).trimmed().toDouble();
        // starttime is field 22 of the line, the 20th after the command.
        if (fields.size() < 20 || bootTime <= 0)
            return seconds(QDateTime::currentMSecsSinceEpoch());
        // starttime counts clock ticks since boot: btime 1000, starttime 500 and 100 ticks per
        // second give 1005.
        return bootTime + fields[19].toDouble() / double(::sysconf(_SC_CLK_TCK));
    }();
    return start;
}

double oldestAge(const metrics::Waiting &w)
{
    // 0 when nothing waits; an oldestSince ahead of now is clamped to an age of 0.
    return w.files ? seconds(std::max<qint64>(metrics::nowMs() - w.oldestSince, 0)) : 0.0;
}

} // namespace

// An absent or empty Address keeps the loopback default; the struct's defaults are the fallbacks
// for Port and DatabaseCheck. Port 0 lets the system choose a port, which serve() then returns.
MonitorServer::Settings MonitorServer::Settings::load()
{
    Settings s;
    s.enabled = settingBoolean(kAppProgram, kSection, QStringLiteral("Enabled"), true);
    const QString address = ReadSetting(kAppProgram, kSection, QStringLiteral("Address")).trimmed();
    if (!address.isEmpty())
        s.address = QHostAddress(address); // a wrong one is told when listening fails
    s.port = quint16(settingInRange(kAppProgram, kSection, QStringLiteral("Port"), 0, 65535, s.port));
    s.databaseCheckSeconds =
        int(settingInRange(kAppProgram, kSection, QStringLiteral("DatabaseCheck"), 0, 86400, s.databaseCheckSeconds));
    return s;
}

MonitorServer::MonitorServer(Sources sources, QObject *parent) : QObject(parent), m_sources(std::move(sources))
{
    // The probe timer is only armed by start(), and only when DatabaseCheck is above 0.
    connect(&m_probe, &QTimer::timeout, this, &MonitorServer::probeDatabase);
    m_publish.setInterval(kPublishMs);
    connect(&m_publish, &QTimer::timeout, this, &MonitorServer::publish);
}

MonitorServer::~MonitorServer()
{
    // Joins the endpoint's thread before the QThread it owns is destroyed.
    stopEndpoint();
}

void MonitorServer::publish()
{
    // gblUser is tested before Connected() is called on it.
    m_published.signedIn = gblLoggedIn && gblUser && gblUser->Connected();
    // A missing pollsRunning source reads as stopped.
    m_published.pollsRunning = m_sources.pollsRunning && m_sources.pollsRunning();
    // Before the sign-in the settings are not loaded: the mode is the one they name.
    m_published.fileMode = m_published.signedIn ? gblConnectionMode : m_storedFileMode;
    m_published.links = m_sources.links ? m_sources.links() : nullptr;
}

// The server, its listener and their connections are deleted on their own thread, before it
// ends (not left to the thread's last deferred deletions, which a process that is ending may
// never see); nothing of them is left to answer.
void MonitorServer::stopEndpoint()
{
    // Publishing stops even when no endpoint is running.
    m_publish.stop();
    if (!m_thread)
        return;
    // The QPointer turns null if deleteLater has already removed the endpoint, so the calls below
    // never reach a deleted object.
    const QPointer<QObject> endpoint = m_endpoint;
    // The server, its listener and their sockets are deleted on the endpoint's thread while this
    // thread waits; a call from that thread itself would never return.
    if (endpoint)
        QMetaObject::invokeMethod(
            endpoint, [endpoint] { qDeleteAll(endpoint->children()); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    // If finished's deleteLater did not run, the endpoint goes here; deleting a null pointer does
    // nothing.
    delete endpoint.data(); // its thread has ended: deleted here unless the end did it
    m_thread.reset();
    m_endpoint = nullptr;
}

bool MonitorServer::start(const Settings &settings)
{
    // A second start replaces the first: the endpoint and the probe are stopped and the port is
    // cleared before the settings are read.
    stopEndpoint();
    m_port = 0;
    m_probe.stop();
    // Disabled is not a failure: no thread, port 0, true.
    if (!settings.enabled)
        return true;
    if (settings.databaseCheckSeconds > 0) {
        m_probe.setInterval(settings.databaseCheckSeconds * 1000);
        m_probe.start();
    }
    // Read now because publish() uses it until the sign-in.
    m_storedFileMode = settingBoolean(kAppProgram, QStringLiteral("Connection"), QStringLiteral("ConnectionMode"), false);
    // Published at once, so the first scrape already sees current values.
    publish();
    m_publish.start();

    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(QStringLiteral("monitoring endpoint"));
    // Parentless so that it can be moved to the new thread.
    m_endpoint = new QObject;
    m_endpoint->moveToThread(m_thread.get());
    connect(m_thread.get(), &QThread::finished, m_endpoint, &QObject::deleteLater);
    m_thread->start();
    // The server is made and listens on its own thread, where it answers.
    quint16 port = 0;
    // Blocks until the lambda has run, which keeps the captured references to settings and port
    // valid.
    QMetaObject::invokeMethod(
        m_endpoint,
        [this, &settings, &port] {
            auto *http = new QHttpServer(m_endpoint);
            // 200 when ready, 503 otherwise, with the same JSON body either way.
            http->route(QStringLiteral("/health"), QHttpServerRequest::Method::Get, [this] {
                bool ready = false;
                const QJsonObject body = health(&ready);
                return QHttpServerResponse(body, ready ? QHttpServerResponse::StatusCode::Ok
                                                       : QHttpServerResponse::StatusCode::ServiceUnavailable);
            });
            http->route(QStringLiteral("/metrics"), QHttpServerRequest::Method::Get, [this] {
                return QHttpServerResponse(kTextFormat, metricsText());
            });
            http->setMissingHandler([](const QHttpServerRequest &, QHttpServerResponder &&responder) {
                responder.write(QByteArray("Not Found\n"), "text/plain", QHttpServerResponder::StatusCode::NotFound);
            });
            // A null address leaves port at 0, and start() then reports failure.
            if (!settings.address.isNull())
                port = MonitorListener::serve(*http, settings.address, settings.port);
            // serve() has already deleted its listener; the server without one goes too.
            if (port == 0)
                delete http;
        },
        Qt::BlockingQueuedConnection);
    const QString where = settings.address.toString() + u':' + QString::number(settings.port);
    if (port == 0) {
        // A failed start leaves no thread behind.
        stopEndpoint();
        const QString text = QStringLiteral("The monitoring endpoint cannot listen on ") + where
                             + QStringLiteral(" (Monitor/Address and Monitor/Port).");
        DisplayAndLogError(text);
        return false;
    }
    // The actual port, which differs from settings.port when that is 0.
    m_port = port;
    const QString text = QStringLiteral("Monitoring endpoint on http://")
                         + (settings.address.protocol() == QAbstractSocket::IPv6Protocol
                                ? u'[' + settings.address.toString() + u']'
                                : settings.address.toString())
                         + u':' + QString::number(m_port) + QStringLiteral("/ (/health, /metrics)");
    WriteCommLog(kRelayon, text, kLogGeneral, kRelayon, kRelayon);
    // The first test runs at once instead of after one interval.
    probeDatabase();
    return true;
}

// A new connection with the stored parameters, on the probe thread (a login may wait for its
// time-out), one at a time; its outcome is the database's state until the next test.
void MonitorServer::probeDatabase()
{
    // exchange() sets the flag and returns its previous value, so a call made while a test runs
    // returns at once; no test starts during a sign-in.
    if (gblSigningIn || m_probing->exchange(true))
        return;
    // Copied so the task carries its own function.
    const std::function<bool(const ConnectionParams &)> test = ServerMonitor::instance().testServerConnection;
    const ConnectionParams params = UserSession::storedConnectionParams(); // settings on this thread
    // The task holds its own reference, so the flag outlives this object if the test finishes
    // after it is gone.
    std::shared_ptr<std::atomic<bool>> probing = m_probing;
    // If the task cannot be posted, the database counts as not answering and the flag is cleared
    // at once.
    if (!ServerProbe::instance().post([test, params, probing] {
            // An empty test function counts as not answering.
            metrics::serverTested(test && test(params));
            *probing = false;
        })) {
        metrics::serverTested(false);
        *probing = false;
    }
}

QJsonObject MonitorServer::health(bool *ready) const
{
    QJsonArray problems;
    const bool signedIn = m_published.signedIn;
    if (!signedIn)
        problems << QStringLiteral("not signed in");
    const int answered = metrics::counters().databaseAnswered;
    // databaseAnswered below 0 means not tested, 0 not answering, anything above answering.
    QString database = answered < 0 ? QStringLiteral("not tested") : answered ? QStringLiteral("answering")
                                                                                : QStringLiteral("not answering");
    // Signed in is answering until a test says otherwise.
    if (answered == 0)
        problems << QStringLiteral("the database does not answer");
    else if (answered < 0 && signedIn)
        database = QStringLiteral("answering");
    const bool polls = m_published.pollsRunning;
    const bool fileMode = m_published.fileMode;
    if (!polls)
        problems << QStringLiteral("the polls are stopped");
    QJsonObject body{{QStringLiteral("signedIn"), signedIn},
                     {QStringLiteral("database"), database},
                     {QStringLiteral("polls"), polls ? QStringLiteral("running") : QStringLiteral("stopped")},
                     {QStringLiteral("mode"), fileMode ? QStringLiteral("file") : QStringLiteral("socket")}};
    // resultPort is reported, and can be a problem, in socket mode only.
    if (!fileMode) {
        const LinkState *links = m_published.links;
        const bool listening = links && links->listening;
        body.insert(QStringLiteral("resultPort"), listening ? QStringLiteral("listening") : QStringLiteral("not listening"));
        if (!listening)
            problems << QStringLiteral("the result port is not listening");
    }
    // Example: signed in, untested, polls running, socket mode, result port listening: no
    // problems, "ready", and a 200.
    const bool ok = problems.isEmpty();
    body.insert(QStringLiteral("status"), ok ? QStringLiteral("ready") : QStringLiteral("not ready"));
    body.insert(QStringLiteral("problems"), problems);
    // ready may be null when only the body is wanted.
    if (ready)
        *ready = ok;
    return body;
}

QByteArray MonitorServer::metricsText() const
{
    const metrics::Counters &c = metrics::counters();
    const LinkState *links = m_published.links;
    const bool fileMode = m_published.fileMode;
    Exposition e;

    bool ready = false;
    // relayon_ready follows the same rule as /health.
    health(&ready);
    e.family("relayon_ready", "gauge", "1 when the program is ready (what /health says), else 0.");
    e.sample(ready ? 1.0 : 0.0);

    e.family("relayon_link_messages_received_total", "counter", "Messages (frames) received on the laboratory links.");
    e.sample(links ? links->messagesReceived.load() : 0);
    e.family("relayon_link_acknowledgements_total", "counter", "Acknowledgements sent on the laboratory links, by code.");
    e.sample(double(links ? links->acknowledged.load() : 0), {{"code", QStringLiteral("AA")}});
    e.sample(double(links ? links->refused.load() : 0), {{"code", QStringLiteral("AE")}});
    // What a peer that pushes against the result port's bounds shows.
    e.family("relayon_link_connections_refused_total", "counter",
             "Connections to the result port refused: not an allowed peer, or the connections full.");
    e.sample(links ? links->refusedPeers.load() : 0);
    e.family("relayon_link_connections_closed_total", "counter",
             "Connections to the result port closed for a bound: idle or too slow in a message, holding too much, "
             "giving way to a new one.");
    e.sample(links ? links->closedForBounds.load() : 0);
    e.family("relayon_link_held_bytes", "gauge", "Bytes held for the result port's connections (read, or still to send).");
    e.sample(double(links ? links->heldBytes.load() : 0));
    e.family("relayon_link_tls_handshakes_failed_total", "counter",
             "TLS handshakes on the result port that failed, stalled past their deadline or were cut off.");
    e.sample(links ? links->failedHandshakes.load() : 0);

    // kind becomes part of each name, e.g. relayon_result_files_taken_total.
    const auto intake = [&e](const char *kind, const metrics::Intake &i) {
        const QByteArray base = QByteArray("relayon_") + kind + "_files_";
        e.family(base + "taken_total", "counter", "Files read from their directory and handed to the intake.");
        e.sample(i.taken.load());
        e.family(base + "stored_total", "counter", "Files whose content was stored in the database.");
        e.sample(i.stored.load());
        e.family(base + "set_aside_total", "counter", "Files set aside into \"failed\", by reason.");
        e.sample(double(i.setAside[metrics::kRefused].load()), {{"reason", QStringLiteral("refused")}});
        e.sample(double(i.setAside[metrics::kTooLarge].load()), {{"reason", QStringLiteral("too_large")}});
        e.sample(double(i.setAside[metrics::kNotAMessage].load()), {{"reason", QStringLiteral("not_a_message")}});
        e.sample(double(i.setAside[metrics::kNotAFile].load()), {{"reason", QStringLiteral("not_a_file")}});
    };
    intake("result", c.results);
    intake("completion", c.completions);

    e.family("relayon_orders_written_total", "counter", "Order files written to the request directory (cancel messages included).");
    e.sample(c.ordersWritten.load());
    e.family("relayon_cancel_messages_sent_total", "counter", "Cancel messages written to the request directory.");
    e.sample(c.cancelsSent.load());

    e.family("relayon_files_waiting", "gauge", "Message files waiting in a directory.");
    // As the polls and the links know them: the directories are not read here.
    const metrics::Waiting results = metrics::waiting(metrics::kResultDirectory);
    // The completed directory counts only in file mode; otherwise both of its samples are 0.
    const metrics::Waiting completed = fileMode ? metrics::waiting(metrics::kCompletedDirectory) : metrics::Waiting{};
    e.sample(double(results.files), {{"directory", QStringLiteral("results")}});
    e.sample(double(completed.files), {{"directory", QStringLiteral("completed")}});
    e.family("relayon_oldest_file_age_seconds", "gauge", "Age of the oldest file waiting in a directory (0 when none).");
    e.sample(oldestAge(results), {{"directory", QStringLiteral("results")}});
    e.sample(oldestAge(completed), {{"directory", QStringLiteral("completed")}});

    e.family("relayon_database_statements_failed_total", "counter", "Database statements that failed.");
    e.sample(c.statementsFailed.load());
    e.family("relayon_database_reconnections_total", "counter", "Connections to the database restored after a failure.");
    e.sample(c.reconnections.load());
    e.family("relayon_database_up", "gauge", "1 when the last test of the database server answered, else 0.");
    const int answered = c.databaseAnswered;
    // The same rule as /health: untested while signed in counts as up.
    e.sample(answered > 0 || (answered < 0 && m_published.signedIn) ? 1.0 : 0.0);

    // With no links, the two workstation families are written with their headers and no samples.
    const QList<WorkstationStatus> workstations = links ? links->workstations() : QList<WorkstationStatus>{};
    e.family("relayon_workstation_link_up", "gauge", "1 when the workstation's link to the laboratory host is connected.");
    for (const WorkstationStatus &w : workstations)
        e.sample(w.connected ? 1.0 : 0.0, {{"workstation", w.name}});
    e.family("relayon_workstation_last_message_timestamp_seconds", "gauge",
             "When the last message from the workstation came (0: none since start).");
    for (const WorkstationStatus &w : workstations)
        e.sample(seconds(w.lastMessage), {{"workstation", w.name}});

    e.family("relayon_last_result_stored_timestamp_seconds", "gauge", "When the last result was stored (0: none since start).");
    e.sample(seconds(c.results.lastStored));
    e.family("relayon_last_order_written_timestamp_seconds", "gauge", "When the last order file was written (0: none since start).");
    e.sample(seconds(c.lastOrder));

    e.family("process_start_time_seconds", "gauge", "Start time of the process since the epoch in seconds.");
    // Sampled once; every scrape repeats the same value.
    e.sample(startTimeSeconds());
    e.family("process_resident_memory_bytes", "gauge", "Resident memory size in bytes.");
    e.sample(double(residentBytes()));
    return e.text();
}
