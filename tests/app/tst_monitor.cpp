// The monitoring endpoint and the service manager's notifications, on the real relayon program
// over real HTTP on 127.0.0.1 and a real notification socket: /health follows the database,
// the counters move by exactly what went through, the metrics text is read by a Prometheus
// parser, nothing but the two paths is served, both answer while the application's thread is
// held, and the watchdog's keep-alives stop while it is. The fault shim (tests/syscalls/) holds
// that thread's event loop from outside the program.

#include "FaultShim.h"
#include "Hospital.h"
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Polls a condition until it holds or the deadline passes (a check that reads the metrics
// takes a while: QTRY's budget counts its waits, not the time).
bool waitFor(const std::function<bool()> &condition, int ms)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        if (condition())
            return true;
        if (t.elapsed() > ms)
            return false;
        QTest::qWait(100);
    }
}

struct Reply {
    int status = 0;
    QByteArray body;
};

} // namespace

class TestMonitor : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void healthFollowsTheDatabase();
    void countersMoveByWhatWentThrough();
    void linkCountersAndWorkstations();
    void nothingElseIsServed_data();
    void nothingElseIsServed();
    void answersWhileTheApplicationThreadIsHeld();
    void watchdogKeepAlivesStopWhileTheLoopHangs();
    void theEndpointBoundsWhatItHolds();

private:
    void writeSettings(const QByteArray &program);
    void start(const QProcessEnvironment &extra = {});
    // The fault shim in the program, ready to hold its application thread while m_hold exists.
    QProcessEnvironment holdable();
    QString shimLog() const;
    Reply get(const QByteArray &path, const QByteArray &method = "GET");
    // The samples of /metrics as a Prometheus text-format parser reads them: "name{l="v"}" -> value.
    QHash<QString, double> metrics();

    std::unique_ptr<QTemporaryDir> m_home;
    QString m_config, m_data, m_hospital, m_hold;
    quint16 m_port = 0;
    QProcess m_relayon;
    QNetworkAccessManager m_http;
};

void TestMonitor::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    m_config = m_home->filePath("config");
    m_data = m_home->filePath("data");
    m_hospital = m_home->filePath("hospital");
    m_hold = m_home->filePath("hold");
    QDir().mkpath(m_config + "/relayon");
    for (const char *d : {"results", "requests", "completed", "moved"})
        QDir().mkpath(m_data + "/" + d);
    m_port = freePort();
}

void TestMonitor::cleanup()
{
    QFile::remove(m_hold);
    if (m_relayon.state() != QProcess::NotRunning) {
        ::kill(pid_t(m_relayon.processId()), SIGTERM);
        if (!m_relayon.waitForFinished(5000))
            m_relayon.kill();
        m_relayon.waitForFinished(2000);
    }
}

void TestMonitor::writeSettings(const QByteArray &program)
{
    const auto write = [&](const QString &name, const QByteArray &text) {
        QVERIFY(testsupport::writeSettingsFile(m_config, name, text));
    };
    write("KALDRA Current User.ini", "[Connection]\nServer=" + m_hospital.toUtf8() + "\n");
    write("KALDRA HL7 Relayon.ini", "[Options]\nUserName=operator\nUserPassword=relayon\n[Monitor]\nPort="
                                        + QByteArray::number(m_port) + "\nDatabaseCheck=1\n" + program);
}

QByteArray fileModeSettings(const QString &data)
{
    const QByteArray d = data.toUtf8();
    return "[Connection]\nConnectionMode=-1\n[Directory]\nRequests=" + d + "/requests\nResults=" + d
           + "/results\nRISCompleted=" + d + "/completed\nMoveFile=1\nMoveFileDir=" + d
           + "/moved\n[HL7%20Result%20Reader%20and%20Edit%20Patient%20HL7%20messages]\nchkProcessCompleted=1\n";
}

void TestMonitor::start(const QProcessEnvironment &extra)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", m_config);
    env.insert("XDG_DATA_HOME", m_data);
    env.remove("NOTIFY_SOCKET");
    for (const QString &key : extra.keys())
        env.insert(key, extra.value(key));
    m_relayon.setProcessEnvironment(env);
    m_relayon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_relayon.setStandardOutputFile(QProcess::nullDevice());
    m_relayon.start(QStringLiteral(RELAYON_BIN "/relayon"), {"--service"});
    QVERIFY(m_relayon.waitForStarted());
}

QProcessEnvironment TestMonitor::holdable()
{
    QProcessEnvironment env;
    if (qEnvironmentVariableIsSet("ASAN_OPTIONS")) // kept, with what the shim adds
        env.insert("ASAN_OPTIONS", qEnvironmentVariable("ASAN_OPTIONS"));
    faultshim::preloadInto(env);
    env.insert("RELAYON_FAULT_HOLD", m_hold);
    env.insert("RELAYON_FAULT_LOG", m_home->filePath("shim.log"));
    return env;
}

QString TestMonitor::shimLog() const
{
    QFile f(m_home->filePath("shim.log"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
}

Reply TestMonitor::get(const QByteArray &path, const QByteArray &method)
{
    QNetworkRequest request(QUrl("http://127.0.0.1:" + QString::number(m_port) + QString::fromLatin1(path)));
    QNetworkReply *reply = m_http.sendCustomRequest(request, method);
    QSignalSpy done(reply, &QNetworkReply::finished);
    if (!reply->isFinished())
        done.wait(5000);
    Reply r{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    reply->deleteLater();
    return r;
}

QHash<QString, double> TestMonitor::metrics()
{
    const Reply r = get("/metrics");
    if (r.status != 200)
        return {};
    QProcess parser;
    // Debian's own python3, where python3-prometheus-client installs.
    parser.start("/usr/bin/python3", {"-c", "import sys\n"
                                   "from prometheus_client.parser import text_string_to_metric_families\n"
                                   "for f in text_string_to_metric_families(sys.stdin.read()):\n"
                                   "    for s in f.samples:\n"
                                   "        l = ','.join('%s=\"%s\"' % kv for kv in sorted(s.labels.items()))\n"
                                   "        print(s.name + ('{' + l + '}' if l else ''), repr(float(s.value)))\n"});
    parser.write(r.body);
    parser.closeWriteChannel();
    if (!parser.waitForFinished(10000) || parser.exitCode() != 0) {
        qWarning() << "the parser refused the text:" << parser.readAllStandardError() << r.body;
        return {};
    }
    QHash<QString, double> samples;
    for (const QByteArray &line : parser.readAllStandardOutput().split('\n')) {
        const qsizetype blank = line.lastIndexOf(' ');
        if (blank > 0)
            samples.insert(QString::fromUtf8(line.left(blank)), line.mid(blank + 1).toDouble());
    }
    return samples;
}

// Ready on a signed-in file-mode service; the hospital gone is 503, naming the database;
// back, 200 again.
void TestMonitor::healthFollowsTheDatabase()
{
    // Waiting for a hospital that is not there yet: the mode is the one the settings name, and
    // file mode has no result port to miss.
    writeSettings(fileModeSettings(m_data));
    start();
    QTRY_COMPARE_WITH_TIMEOUT(get("/health").status, 503, 20000);
    QJsonObject body = QJsonDocument::fromJson(get("/health").body).object();
    QCOMPARE(body.value("mode").toString(), QString("file"));
    QVERIFY(body.value("problems").toArray().contains(QString("not signed in")));
    QVERIFY(!body.value("problems").toArray().contains(QString("the result port is not listening")));

    hospitaldb::Hospital::create(m_hospital, true);
    QTRY_COMPARE_WITH_TIMEOUT(get("/health").status, 200, 30000);
    body = QJsonDocument::fromJson(get("/health").body).object();
    QCOMPARE(body.value("status").toString(), QString("ready"));
    QCOMPARE(body.value("database").toString(), QString("answering"));
    QCOMPARE(body.value("polls").toString(), QString("running"));
    QVERIFY(body.value("problems").toArray().isEmpty());

    QVERIFY(QDir().rename(m_hospital, m_hospital + ".away"));
    QTRY_COMPARE_WITH_TIMEOUT(get("/health").status, 503, 20000);
    body = QJsonDocument::fromJson(get("/health").body).object();
    QCOMPARE(body.value("status").toString(), QString("not ready"));
    QCOMPARE(body.value("database").toString(), QString("not answering"));
    QVERIFY(body.value("problems").toArray().contains(QString("the database does not answer")));
    QCOMPARE(metrics().value("relayon_database_up"), 0.0);

    QVERIFY(QDir().rename(m_hospital + ".away", m_hospital));
    QTRY_COMPARE_WITH_TIMEOUT(get("/health").status, 200, 20000);
    QCOMPARE(metrics().value("relayon_ready"), 1.0);
}

// File mode with the demo RIS beside it: every pending request goes out as an order, comes back
// as a completion and a result, and each counter says exactly how many.
void TestMonitor::countersMoveByWhatWentThrough()
{
    hospitaldb::Hospital::create(m_hospital, true);
    writeSettings(fileModeSettings(m_data));
    start();
    QTRY_COMPARE_WITH_TIMEOUT(get("/health").status, 200, 20000);
    QHash<QString, double> m = metrics();
    QVERIFY2(!m.isEmpty(), "no metrics");
    for (const char *name : {"relayon_orders_written_total", "relayon_result_files_stored_total",
                             "relayon_completion_files_stored_total", "relayon_link_messages_received_total"})
        QCOMPARE(m.value(name, -1), 0.0);
    QCOMPARE(m.value("relayon_last_order_written_timestamp_seconds", -1), 0.0);

    // A result the intake cannot take: set aside as refused.
    {
        QFile junk(m_data + "/results/junk.part");
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("MSH|^~\\&|RIS|RADIOLOGY|KALDRA|HOSPITAL|20261211093000||ORU^R01|9|P|2.3.1\rPID|1||\r");
        junk.close();
        QVERIFY(junk.rename(m_data + "/results/junk.hl7"));
    }
    QVERIFY(waitFor([&] { return metrics().value("relayon_result_files_set_aside_total{reason=\"refused\"}") == 1.0; }, 20000));

    QProcess ris;
    ris.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ris.setStandardOutputFile(QProcess::nullDevice());
    ris.start(QStringLiteral(RELAYON_BIN "/relayon-hospital"),
              {"demo-ris", m_data + "/requests", m_data + "/completed", m_data + "/results", "--delay", "0"});
    QVERIFY(ris.waitForStarted());
    const auto stopRis = qScopeGuard([&] {
        ris.terminate();
        if (!ris.waitForFinished(3000))
            ris.kill();
    });

    // The order generator starts ten seconds after the start. Each counter equals what the
    // files show: the order backups (patient edits aside), the cancel messages among them, the
    // results archived by date, the completions archived, and what was set aside.
    QVERIFY(waitFor([&] { return metrics().value("relayon_orders_written_total") > 0; }, 40000));
    const auto files = [&](const QString &dir, const std::function<bool(const QString &)> &which = {}) {
        double n = 0;
        for (QDirIterator it(m_data + "/" + dir, {"*.hl7"}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
            const QString path = it.next();
            if (!which || which(path))
                ++n;
        }
        return n;
    };
    const auto isCancel = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) && f.readAll().contains("ORC|CA|");
    };
    QString mismatch;
    const auto settled = [&] {
        m = metrics();
        const double resultsStored = m.value("relayon_result_files_stored_total");
        const double completionsStored = m.value("relayon_completion_files_stored_total");
        const double completionsAside = m.value("relayon_completion_files_set_aside_total{reason=\"refused\"}");
        const QList<std::pair<const char *, std::pair<double, double>>> checks = {
            {"orders", {m.value("relayon_orders_written_total"),
                        files("moved/bak", [](const QString &p) { return !p.contains("/edit request"); })}},
            {"cancels", {m.value("relayon_cancel_messages_sent_total"), files("moved/bak", isCancel)}},
            {"results stored", {resultsStored, files("moved", [](const QString &p) { return !p.contains("/bak/") && QFileInfo(p).dir().dirName() != "moved"; })}},
            {"results taken", {m.value("relayon_result_files_taken_total"), resultsStored + 1}},
            {"completions stored", {completionsStored, files("moved", [](const QString &p) { return QFileInfo(p).dir().dirName() == "moved"; })}},
            {"completions set aside", {completionsAside, files("completed/failed")}},
            {"completions taken", {m.value("relayon_completion_files_taken_total"), completionsStored + completionsAside}},
            {"waiting", {m.value("relayon_files_waiting{directory=\"results\"}") + m.value("relayon_files_waiting{directory=\"completed\"}"), 0}},
        };
        mismatch.clear();
        for (const auto &[what, values] : checks)
            if (values.first != values.second)
                mismatch += QString("%1: %2 counted, %3 found; ").arg(what).arg(values.first).arg(values.second);
        if (resultsStored == 0 || completionsStored == 0
            || !QDir(m_data + "/requests").entryList({"*.hl7"}, QDir::Files).isEmpty())
            mismatch += "the orders are not all answered yet";
        return mismatch.isEmpty();
    };
    QVERIFY2(waitFor(settled, 60000), qPrintable(mismatch));
    QCOMPARE(m.value("relayon_result_files_set_aside_total{reason=\"refused\"}"), 1.0);
    QCOMPARE(m.value("relayon_result_files_set_aside_total{reason=\"too_large\"}"), 0.0);
    const double now = double(QDateTime::currentSecsSinceEpoch());
    QVERIFY(qAbs(m.value("relayon_last_result_stored_timestamp_seconds") - now) < 120);
    QVERIFY(qAbs(m.value("relayon_last_order_written_timestamp_seconds") - now) < 120);
    QVERIFY(m.value("process_resident_memory_bytes") > 1e6);
    QVERIFY(m.value("process_start_time_seconds") <= now && m.value("process_start_time_seconds") > now - 600);
}

// Socket mode: messages received and acknowledged on the result port are counted exactly, and
// the demo workstations show their link state.
void TestMonitor::linkCountersAndWorkstations()
{
    hospitaldb::Hospital::create(m_hospital, true);
    QTcpServer host;
    QVERIFY(host.listen(QHostAddress::LocalHost, 0));
    const quint16 resultPort = freePort();
    writeSettings("[Connection]\nConnectionMode=0\nHostIP=127.0.0.1\nRequestPort=" + QByteArray::number(host.serverPort())
                  + "\nResultPort=" + QByteArray::number(resultPort) + "\n[StartUp]\nAutoStart=1\n[Directory]\nResults="
                  + m_data.toUtf8() + "/results\n");
    start();
    QTRY_COMPARE_WITH_TIMEOUT(get("/health").status, 200, 20000);
    QCOMPARE(QJsonDocument::fromJson(get("/health").body).object().value("resultPort").toString(), QString("listening"));

    QTcpSocket ws;
    ws.connectToHost(QHostAddress::LocalHost, resultPort);
    QVERIFY(ws.waitForConnected(5000));
    const int sent = 7;
    for (int n = 0; n < sent; ++n) {
        const QByteArray id = "MON" + QByteArray::number(n);
        // The last one holds no header: answered "AE".
        ws.write(n == sent - 1 ? QByteArray("\vnot a message\x1c\r")
                               : "\vMSH|^~\\&|LABWS|LAB|KALDRA||20240105140509||ORU^R01|" + id
                                     + "|P|2.3\rOBX|1|NM|GLU||5.5|\r\x1c\r");
        QByteArray ack;
        while (!ack.endsWith("\x1c\r") && ws.waitForReadyRead(5000))
            ack += ws.readAll();
        QVERIFY(ack.contains("MSA|"));
    }
    const QHash<QString, double> m = metrics();
    QCOMPARE(m.value("relayon_link_messages_received_total"), double(sent));
    QCOMPARE(m.value("relayon_link_acknowledgements_total{code=\"AA\"}"), double(sent - 1));
    QCOMPARE(m.value("relayon_link_acknowledgements_total{code=\"AE\"}"), 1.0);
    // The demo hospital's active workstations, each with its link to the host up.
    QStringList up;
    for (auto it = m.cbegin(); it != m.cend(); ++it)
        if (it.key().startsWith("relayon_workstation_link_up{") && it.value() == 1.0)
            up << it.key();
    QVERIFY2(!up.isEmpty(), qPrintable(QStringList(m.keys()).join('\n')));
    QVERIFY(waitFor([&] { return metrics().value("relayon_result_files_taken_total") == double(sent - 1); }, 20000));
}

void TestMonitor::nothingElseIsServed_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("status");
    QTest::newRow("health") << QByteArray("GET") << QByteArray("/health") << 200;
    QTest::newRow("metrics") << QByteArray("GET") << QByteArray("/metrics") << 200;
    QTest::newRow("root") << QByteArray("GET") << QByteArray("/") << 404;
    QTest::newRow("below health") << QByteArray("GET") << QByteArray("/health/x") << 404;
    QTest::newRow("prefix") << QByteArray("GET") << QByteArray("/metricsx") << 404;
    QTest::newRow("a file") << QByteArray("GET") << QByteArray("/../../etc/passwd") << 404;
    QTest::newRow("post") << QByteArray("POST") << QByteArray("/health") << 404;
    QTest::newRow("delete") << QByteArray("DELETE") << QByteArray("/metrics") << 404;
}

void TestMonitor::nothingElseIsServed()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(int, status);
    hospitaldb::Hospital::create(m_hospital, true);
    writeSettings(fileModeSettings(m_data));
    start();
    QTRY_COMPARE_WITH_TIMEOUT(get("/health").status, 200, 20000);
    QCOMPARE(get(path, method).status, status);
}

// A scrape never waits on the application's thread: held in its event loop (as by a long turn
// of the result poll or a sign-in waiting for its server) past the scrape's deadline, the
// program still answers /health and /metrics, with what it last published.
void TestMonitor::answersWhileTheApplicationThreadIsHeld()
{
    hospitaldb::Hospital::create(m_hospital, true);
    writeSettings(fileModeSettings(m_data));
    start(holdable());
    QTRY_COMPARE_WITH_TIMEOUT(get("/health").status, 200, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(metrics().value("relayon_ready"), 1.0, 10000);

    QVERIFY(QFile(m_hold).open(QIODevice::WriteOnly));
    QTRY_VERIFY_WITH_TIMEOUT(shimLog().contains("hold poll"), 10000);
    // Each request below has get()'s deadline; the thread stays held past all of them.
    const Reply health = get("/health");
    QCOMPARE(health.status, 200);
    const QJsonObject body = QJsonDocument::fromJson(health.body).object();
    QCOMPARE(body.value("status").toString(), QString("ready"));
    QCOMPARE(body.value("polls").toString(), QString("running"));
    QCOMPARE(body.value("mode").toString(), QString("file"));
    const QHash<QString, double> m = metrics();
    QCOMPARE(m.value("relayon_ready", -1), 1.0);
    QCOMPARE(m.value("relayon_database_up", -1), 1.0);
    QVERIFY(m.value("process_resident_memory_bytes") > 1e6);
    QCOMPARE(get("/nothing").status, 404);
    QVERIFY2(!shimLog().contains("release poll"), "the application's thread was let go before the answers");

    QVERIFY(QFile::remove(m_hold));
    QTRY_VERIFY_WITH_TIMEOUT(shimLog().contains("release poll"), 10000);
    QCOMPARE(get("/health").status, 200);
}

// The keep-alives come from the event loop: READY=1 once ready, WATCHDOG=1 at half the interval,
// none while the loop is held, again once it runs, and STOPPING=1 at SIGTERM.
void TestMonitor::watchdogKeepAlivesStopWhileTheLoopHangs()
{
    hospitaldb::Hospital::create(m_hospital, true);
    writeSettings(fileModeSettings(m_data));
    const QString socketPath = m_home->filePath("notify");
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    QVERIFY(fd >= 0);
    const auto closeSocket = qScopeGuard([fd] { ::close(fd); });
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(socketPath);
    QVERIFY(size_t(encoded.size()) < sizeof addr.sun_path);
    std::memcpy(addr.sun_path, encoded.constData(), size_t(encoded.size()));
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);

    QByteArrayList received;
    const auto drain = [&] {
        char buffer[4096];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            received << QByteArray(buffer, int(n));
    };
    const auto count = [&](const QByteArray &what) {
        drain();
        return std::count_if(received.cbegin(), received.cend(), [&](const QByteArray &m) { return m.contains(what); });
    };

    QProcessEnvironment env = holdable();
    env.insert("NOTIFY_SOCKET", socketPath);
    env.insert("WATCHDOG_USEC", "400000"); // a keep-alive every 200 ms
    start(env);
    QTRY_VERIFY_WITH_TIMEOUT(count("READY=1") == 1, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(count("WATCHDOG=1") >= 3, 5000);

    QVERIFY(QFile(m_hold).open(QIODevice::WriteOnly));
    // Held from here on: what was sent before is in the socket already.
    QTRY_VERIFY_WITH_TIMEOUT(shimLog().contains("hold poll"), 10000);
    drain();
    received.clear();
    // The claim is an absence, watched for six intervals; the thread is still held at their end.
    QTest::qWait(1200);
    QCOMPARE(count("WATCHDOG=1"), 0);
    QVERIFY(!shimLog().contains("release poll"));

    QVERIFY(QFile::remove(m_hold));
    QTRY_VERIFY_WITH_TIMEOUT(count("WATCHDOG=1") >= 2, 5000);
    QCOMPARE(count("STOPPING=1"), 0);
    ::kill(pid_t(m_relayon.processId()), SIGTERM);
    QVERIFY(m_relayon.waitForFinished(5000));
    QCOMPARE(m_relayon.exitCode(), 0);
    QVERIFY(count("STOPPING=1") >= 1);
}

// A local user may open connections and send what it likes: connections past a few dozen make
// the oldest give way, an idle one is closed after seconds, a request line longer than a few
// KiB is closed unread, and /health is answered all the while.
void TestMonitor::theEndpointBoundsWhatItHolds()
{
    hospitaldb::Hospital::create(m_hospital, true);
    writeSettings(fileModeSettings(m_data));
    start();
    QTRY_COMPARE_WITH_TIMEOUT(get("/health").status, 200, 20000);

    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < 40; ++i) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->connectToHost(QHostAddress::LocalHost, m_port);
        QVERIFY(idle.back()->waitForConnected(5000));
    }
    QCOMPARE(get("/health").status, 200);
    // The 40 and the request: the first nine gave way.
    for (int i = 0; i < 9; ++i)
        QTRY_COMPARE_WITH_TIMEOUT(idle[size_t(i)]->state(), QAbstractSocket::UnconnectedState, 5000);
    QCOMPARE(idle[20]->state(), QAbstractSocket::ConnectedState);

    QTcpSocket huge;
    huge.connectToHost(QHostAddress::LocalHost, m_port);
    QVERIFY(huge.waitForConnected(5000));
    huge.write("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Long: " + QByteArray(4 * 1024 * 1024, 'a'));
    QTRY_COMPARE_WITH_TIMEOUT(huge.state(), QAbstractSocket::UnconnectedState, 30000);
    QCOMPARE(get("/health").status, 200);

    // Idle ones are closed within seconds.
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(idle.cbegin(), idle.cend(),
                                         [](const auto &s) { return s->state() == QAbstractSocket::UnconnectedState; }),
                             30000);
    QCOMPARE(get("/health").status, 200);
}

RELAYON_TEST_MAIN(TestMonitor)
#include "tst_monitor.moc"
