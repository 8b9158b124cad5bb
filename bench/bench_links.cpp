// The workstation links under load: receive a message, store it as a result file, acknowledge.
//
// The server under test runs in a child process (this program with "serve"): Relayon's
// WorkstationLinks listening on an ephemeral port, storing into a temporary result
// directory, writing its communication logs and its message box as in production. Beside it,
// in the same run, python3-hl7's asyncio MLLP server (bench/links_peer.py) does the same
// work: parse, write the file under a temporary name and rename it, answer AA.
//
// Clients are threads of this process, each a blocking socket that sends a 450-byte
// laboratory ORU and waits for its acknowledgement before the next (lock-step); every
// acknowledgement is checked for "MSA|AA|" and the message's control id.
//
//   build-release/bin/bench_links [--messages N]            throughput and latency, 1 and 8
//                                                           connections (default 40000 each)
//   build-release/bin/bench_links --soak N                  resident memory of the server over
//                                                           N messages on 8 connections (the
//                                                           stored files are taken away as the
//                                                           result poll would)
//   build-release/bin/bench_links --kill9 [SECONDS]         kill -9 the server during a load run
//                                                           (default after 2 s) and check that
//                                                           every message that got an AA is on disk
//   build-release/bin/bench_links --scrape [N] [RATE]      the service's throughput on 8
//                                                           connections (N messages a round,
//                                                           default 40000), 6 rounds of each, in turn
//                                                           without and with /metrics and
//                                                           /health asked RATE times a second
//                                                           each (default 10); their medians
//   build-release/bin/bench_links serve PORT DIR [--consume]   the server alone
//   build-release/bin/bench_links client PORT CONNECTIONS N    a load against it

#include "BenchSupport.h"
#include "Hospital.h"
#include "CommLog.h"
#include "Globals.h"
#include "Startup.h"
#include "WorkstationLinks.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTextStream>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <csignal>
#include <unistd.h>

namespace {

QTextStream out(stdout);
quint16 g_monitorPort = 0; // the service's monitoring endpoint

// ---------------------------------------------------------------------------------------
// The server

int serve(quint16 port, const QString &dir, bool consume)
{
    gblConnectionMode = false;
    gblResultDir = dir;
    gblResultPort = QString::number(port);
    gblHostIP = QStringLiteral("127.0.0.1"); // the clients connect from the laboratory host's address
    gblMessageTypeACK = QStringLiteral("ACK");
    WorkstationLinks links;
    if (consume)
        QObject::connect(&links, &WorkstationLinks::messageStored, [](const QString &path) { QFile::remove(path); });
    links.ListenResultPort(0);
    if (!links.isListening())
        return 1;
    std::printf("listening %u\n", unsigned(links.listeningPort()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}

// ---------------------------------------------------------------------------------------
// The clients

// A 450-byte framed ORU with control id id (at most 20 characters).
std::string oru(const std::string &id)
{
    std::string m = "\x0bMSH|^~\\&|LABWS|CHEM|KALDRA||20240105140509||ORU^R01|" + id + "|P|2.3\r"
                    "PID|1||100201||DEMO^PATIENT||19700101|F\r"
                    "OBR|1|10001|L10001|GLU^Glucose|||20240105133000|||||||20240105134500||1010\r"
                    "OBX|1|NM|GLU^Glucose||5.5|mmol/L|3.9-6.1|N|||F|||20240105140000\r"
                    "OBX|2|NM|CREA^Creatinine||81|umol/L|53-97|N|||F|||20240105140000\r"
                    "NTE|1||";
    const size_t target = 450 - 3; // FS CR and the CR of the last segment
    if (m.size() < target)
        m.append(target - m.size(), 'x');
    m += "\r\x1c\r";
    return m;
}

struct ClientResult {
    std::vector<double> latencyUs;
    std::vector<std::string> acked; // control ids answered AA (kill -9 run)
    long bad = 0;
    std::string error;
};

bool sendAll(int fd, const std::string &data)
{
    size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += size_t(n);
    }
    return true;
}

// Reads one framed answer (up to FS CR) into ack.
bool readAck(int fd, std::string &buffer, std::string &ack)
{
    for (;;) {
        const size_t end = buffer.find("\x1c\r");
        if (end != std::string::npos) {
            ack = buffer.substr(0, end + 2);
            buffer.erase(0, end + 2);
            return true;
        }
        char chunk[4096];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        buffer.append(chunk, size_t(n));
    }
}

void client(quint16 port, int conn, long count, const std::atomic<bool> *stop, bool keepIds, ClientResult &r)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        r.error = std::strerror(errno);
        ::close(fd);
        return;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    r.latencyUs.reserve(size_t(std::min(count, 2000000L)));
    std::string buffer, ack;
    for (long i = 0; i < count && !(stop && stop->load(std::memory_order_relaxed)); ++i) {
        char id[32];
        std::snprintf(id, sizeof id, "B%02d-%09ld", conn, i);
        const std::string message = oru(id);
        const auto t0 = std::chrono::steady_clock::now();
        if (!sendAll(fd, message) || !readAck(fd, buffer, ack)) {
            r.error = "connection closed";
            break;
        }
        const auto t1 = std::chrono::steady_clock::now();
        r.latencyUs.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        if (ack.find(std::string("MSA|AA|") + id) == std::string::npos) {
            ++r.bad;
            continue;
        }
        if (keepIds)
            r.acked.emplace_back(id);
    }
    ::close(fd);
}

struct Run {
    double seconds = 0;
    long messages = 0;
    long bad = 0;
    double p50 = 0, p99 = 0;
    std::string error;
};

Run load(quint16 port, int connections, long total, const std::atomic<bool> *stop = nullptr,
         std::vector<ClientResult> *keep = nullptr)
{
    std::vector<ClientResult> results(static_cast<size_t>(connections));
    std::vector<std::thread> threads;
    const auto t0 = std::chrono::steady_clock::now();
    for (int c = 0; c < connections; ++c)
        threads.emplace_back(client, port, c, total / connections, stop, keep != nullptr, std::ref(results.at(size_t(c))));
    for (std::thread &t : threads)
        t.join();
    Run run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::vector<double> all;
    for (const ClientResult &r : results) {
        all.insert(all.end(), r.latencyUs.begin(), r.latencyUs.end());
        run.bad += r.bad;
        if (!r.error.empty())
            run.error = r.error;
    }
    run.messages = long(all.size());
    if (!all.empty()) {
        std::sort(all.begin(), all.end());
        run.p50 = all[all.size() / 2];
        run.p99 = all[std::min(all.size() - 1, size_t(double(all.size()) * 0.99))];
    }
    if (keep)
        *keep = std::move(results);
    return run;
}

// A server child: started, its port read from the first line that names it ("listening N"
// from this program's serve or the python peer, "Listening to port N..." from relayon).
struct Server {
    QProcess process;
    quint16 port = 0;
    QString output; // relayon's standard output goes to this file (it writes much)

    bool start(const QString &program, const QStringList &args, const QString &home,
               const QProcessEnvironment &extra = QProcessEnvironment())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        for (const QString &key : extra.keys())
            env.insert(key, extra.value(key));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (!output.isEmpty())
            process.setStandardOutputFile(output);
        process.start(program, args);
        if (!process.waitForStarted(10000))
            return false;
        if (!output.isEmpty()) {
            QFile f(output);
            for (int waited = 0; waited < 30000; waited += 50) {
                if (f.isOpen() || f.open(QIODevice::ReadOnly)) {
                    const QByteArray all = f.readAll();
                    f.seek(0);
                    const int at = all.indexOf("Listening to port ");
                    if (at >= 0 && all.indexOf("...", at) > at) {
                        port = quint16(all.mid(at + 18, all.indexOf("...", at) - at - 18).toUInt());
                        return true;
                    }
                }
                if (process.state() == QProcess::NotRunning)
                    return false;
                QThread::msleep(50);
            }
            return false;
        }
        while (process.waitForReadyRead(20000)) {
            while (process.canReadLine()) {
                const QByteArray line = process.readLine().trimmed();
                if (line.startsWith("listening ")) {
                    port = quint16(line.mid(10).toUInt());
                    return true;
                }
            }
        }
        return false;
    }
    ~Server()
    {
        if (process.state() != QProcess::NotRunning) {
            ::kill(pid_t(process.processId()), SIGTERM);
            if (!process.waitForFinished(10000)) {
                process.kill();
                process.waitForFinished(5000);
            }
        }
    }
};

enum class Face { Service, Windows, Component };

// The server under test in home: the real relayon (socket mode on a demo hospital of its own,
// its outbound link held by host) or this program's serve.
bool startServer(Server &server, Face face, const QString &home, QTcpServer &host, bool consume = false)
{
    const QString results = home + QStringLiteral("/results");
    QDir().mkpath(results);
    if (face == Face::Component) {
        QStringList args{QStringLiteral("serve"), QStringLiteral("0"), results};
        if (consume)
            args << QStringLiteral("--consume");
        return server.start(QCoreApplication::applicationFilePath(), args, home);
    }
    const QString hospital = home + QStringLiteral("/hospital");
    hospitaldb::Hospital::create(hospital, true);
    if (!host.isListening() && !host.listen(QHostAddress::LocalHost, 0))
        return false;
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 resultPort = probe.serverPort();
    probe.close();
    QDir().mkpath(home + QStringLiteral("/config/relayon"));
    const auto write = [&](const QString &name, const QString &text) {
        QFile f(home + QStringLiteral("/config/relayon/") + name);
        return f.open(QIODevice::WriteOnly) && f.write(text.toUtf8()) == text.toUtf8().size();
    };
    probe.listen(QHostAddress::LocalHost, 0);
    g_monitorPort = probe.serverPort();
    probe.close();
    write(QStringLiteral("KALDRA Current User.ini"), QStringLiteral("[Connection]\nServer=%1\n").arg(hospital));
    write(QStringLiteral("KALDRA HL7 Relayon.ini"),
          QStringLiteral("[Options]\nUserName=operator\nUserPassword=relayon\n[Connection]\nConnectionMode=0\n"
                         "HostIP=127.0.0.1\nRequestPort=%1\nResultPort=%2\n[MSH]\nMessageTypeACK=ACK\n"
                         "[StartUp]\nAutoStart=1\n[Directory]\nResults=%3\n[Monitor]\nPort=%4\n")
              .arg(host.serverPort())
              .arg(resultPort)
              .arg(results)
              .arg(g_monitorPort));
    server.output = home + QStringLiteral("/relayon.out");
    QProcessEnvironment env;
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QString relayon = QCoreApplication::applicationDirPath() + QStringLiteral("/relayon");
    return server.start(relayon, face == Face::Service ? QStringList{QStringLiteral("--service")} : QStringList{},
                        home, env);
}

const char *faceName(Face face)
{
    switch (face) {
    case Face::Service: return "relayon --service";
    case Face::Windows: return "relayon (windows, offscreen)";
    default: return "the links alone (serve)";
    }
}

QString peerScript()
{
    return QStringLiteral(RELAYON_BENCH_DIR "/links_peer.py");
}

void printRun(const char *who, int connections, const Run &r)
{
    out << QStringLiteral("%1 %2 conn: %3 msgs in %4 s = %5 msg/s, p50 %6 us, p99 %7 us%8%9\n")
               .arg(QLatin1String(who), -8)
               .arg(connections)
               .arg(r.messages)
               .arg(r.seconds, 0, 'f', 2)
               .arg(double(r.messages) / r.seconds, 0, 'f', 0)
               .arg(r.p50, 0, 'f', 0)
               .arg(r.p99, 0, 'f', 0)
               .arg(r.bad ? QStringLiteral(", %1 not AA").arg(r.bad) : QString())
               .arg(r.error.empty() ? QString() : QStringLiteral(", error: ") + QString::fromStdString(r.error));
    out.flush();
}

// One HTTP GET on the monitoring port; the answer's status line, or empty.
std::string httpGet(quint16 port, const char *path)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
        const std::string request = std::string("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        timeval wait{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        if (sendAll(fd, request)) {
            // Read up to the end of the body its Content-Length gives (the server may keep the
            // connection open).
            char buffer[65536];
            size_t want = std::string::npos;
            for (ssize_t n; answer.size() < want && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
                answer.append(buffer, size_t(n));
                const size_t head = answer.find("\r\n\r\n");
                const size_t length = answer.find("Content-Length: ");
                if (want == std::string::npos && head != std::string::npos && length != std::string::npos && length < head)
                    want = head + 4 + std::stoul(answer.substr(length + 16));
            }
        }
    }
    ::close(fd);
    return answer.substr(0, answer.find("\r\n"));
}

// The service's throughput with and without the monitoring endpoint being asked, in turn.
int scrape(long messages, double rate)
{
    QTemporaryDir tmp;
    QTcpServer host;
    Server relayon;
    if (!startServer(relayon, Face::Service, tmp.path(), host, true))
        return 1;
    out << "server: relayon --service; /metrics and /health each " << rate << " times a second in the scraped rounds\n";
    load(relayon.port, 8, 8000); // warm-up
    std::vector<double> plain, scraped;
    long scrapes = 0, bad = 0;
    // Before each round the stored files are taken away, as a result poll would, so that no
    // round pays for the storage of another's results; the order alternates (plain first, then
    // scraped first), so that a drift of the machine falls on both alike.
    const QDir results(tmp.path() + QStringLiteral("/results"));
    const auto takeAway = [&] {
        for (const QString &name : results.entryList({QStringLiteral("*.hl7")}, QDir::Files))
            QFile::remove(results.filePath(name));
    };
    for (int round = 0; round < 6; ++round) {
        const bool order[] = {round % 2 == 1, round % 2 == 0}; // asked first in the odd rounds
        for (bool asked : order) {
            takeAway();
            std::atomic<bool> stop{false};
            std::thread scraper([&] {
                if (!asked)
                    return;
                const auto period = std::chrono::duration<double>(1.0 / rate);
                auto next = std::chrono::steady_clock::now();
                while (!stop) {
                    for (const char *path : {"/metrics", "/health"}) {
                        ++scrapes;
                        if (httpGet(g_monitorPort, path).find(" 200") == std::string::npos)
                            ++bad;
                    }
                    next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
                    std::this_thread::sleep_until(next);
                }
            });
            const Run r = load(relayon.port, 8, messages);
            stop = true;
            scraper.join();
            printRun(asked ? "scraped" : "plain", 8, r);
            (asked ? scraped : plain).push_back(double(r.messages) / r.seconds);
        }
    }
    std::sort(plain.begin(), plain.end());
    std::sort(scraped.begin(), scraped.end());
    const double a = plain[plain.size() / 2], b = scraped[scraped.size() / 2];
    out << QStringLiteral("median: %1 msg/s without, %2 msg/s while asked (%3 %); %4 requests, %5 not answered 200\n")
               .arg(a, 0, 'f', 0)
               .arg(b, 0, 'f', 0)
               .arg((b - a) / a * 100.0, 0, 'f', 2)
               .arg(scrapes)
               .arg(bad);
    return bad ? 1 : 0;
}

int throughput(Face face, long messages)
{
    QTemporaryDir tmp;
    QDir().mkpath(tmp.filePath(QStringLiteral("relayon")));
    QDir().mkpath(tmp.filePath(QStringLiteral("python")));
    QTcpServer host;
    Server relayon;
    if (!startServer(relayon, face, tmp.filePath(QStringLiteral("relayon")), host)) {
        out << "the server did not start\n";
        return 1;
    }
    out << "server: " << faceName(face) << "\n";
    Server python;
    const bool havePython = python.start(QStringLiteral("/usr/bin/python3"),
                                         {peerScript(), QStringLiteral("0"), tmp.filePath(QStringLiteral("python"))},
                                         tmp.path());
    if (!havePython)
        out << "python3-hl7 peer did not start; Relayon alone\n";
    // Three rounds, the two servers in turn, so that a slow moment of the machine falls on both;
    // the medians are compared. The python server gets a quarter of the messages (it is slower),
    // at least 4,000.
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    double relayon8 = 0, python8 = 0;
    for (int connections : {1, 8}) {
        load(relayon.port, connections, 2000); // warm-up
        if (havePython)
            load(python.port, connections, 500);
        std::vector<double> relayonRates, pythonRates;
        for (int round = 0; round < 3; ++round) {
            const Run r = load(relayon.port, connections, messages);
            printRun("relayon", connections, r);
            relayonRates.push_back(double(r.messages) / r.seconds);
            if (havePython) {
                const Run p = load(python.port, connections, std::max(messages / 4, 4000L));
                printRun("python", connections, p);
                pythonRates.push_back(double(p.messages) / p.seconds);
            }
        }
        out << QStringLiteral("%1 conn, median of 3 rounds: relayon %2 msg/s").arg(connections).arg(median(relayonRates), 0, 'f', 0);
        if (havePython)
            out << QStringLiteral(", python3-hl7 %1 msg/s").arg(median(pythonRates), 0, 'f', 0);
        out << "\n";
        if (connections == 8) {
            relayon8 = median(relayonRates);
            python8 = median(pythonRates);
        }
    }
    if (python8 > 0)
        out << QStringLiteral("8 connections, medians: relayon / python3-hl7 = %1\n").arg(relayon8 / python8, 0, 'f', 1);
    out << QStringLiteral("relayon: peak resident memory %1 KiB\n").arg(peakRssKiB(relayon.process.processId()));
    return 0;
}

int soak(Face face, long messages)
{
    QTemporaryDir tmp;
    QTcpServer host;
    Server relayon;
    if (!startServer(relayon, face, tmp.path(), host, true))
        return 1;
    out << "server: " << faceName(face) << "\n";
    const qint64 pid = relayon.process.processId();
    const long step = std::min(100000L, std::max(messages / 10, 8L));
    out << QStringLiteral("rss before: %1 KiB\n").arg(rssKiB(pid));
    long done = 0;
    double firstRate = 0, lastRate = 0;
    MemorySoak memory{pid};
    while (done < messages) {
        const Run r = load(relayon.port, 8, std::min(step, messages - done));
        done += r.messages;
        lastRate = double(r.messages) / r.seconds;
        memory.sample(true);
        if (firstRate == 0)
            firstRate = lastRate;
        out << QStringLiteral("after %1 messages: %2 msg/s, rss %3 KiB, %4 files waiting%5\n")
                   .arg(done)
                   .arg(lastRate, 0, 'f', 0)
                   .arg(memory.lastRss)
                   .arg(QDir(tmp.filePath(QStringLiteral("results"))).entryList({QStringLiteral("*.hl7")}, QDir::Files).size())
                   .arg(r.bad || !r.error.empty() ? QStringLiteral(", failures") : QString());
        out.flush();
        if (r.messages == 0)
            return 1;
    }
    out << QStringLiteral("last stretch / first: rate %1%, rss %2%\n")
               .arg(100.0 * lastRate / firstRate, 0, 'f', 1)
               .arg(memory.lastPercent(), 0, 'f', 1);
    return 0;
}

// One connection sends a message whose control id is mib MiB long while seven others run in
// lock-step: how long their acknowledgements were held up, and how much the server's peak
// memory grew.
int big(Face face, int mib)
{
    QTemporaryDir tmp;
    QTcpServer host;
    Server relayon;
    if (!startServer(relayon, face, tmp.path(), host, true))
        return 1;
    out << "server: " << faceName(face) << "\n";
    const qint64 pid = relayon.process.processId();
    load(relayon.port, 8, 8000); // warm-up
    const long peakBefore = peakRssKiB(pid);
    std::atomic<bool> stop{false};
    std::vector<ClientResult> results;
    std::thread others([&] { load(relayon.port, 7, 1000000000L, &stop, &results); });
    std::this_thread::sleep_for(std::chrono::seconds(1));

    // The big one.
    const std::string id(size_t(mib) * 1024 * 1024, 'X');
    std::string message = oru(id);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(relayon.port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    const auto t0 = std::chrono::steady_clock::now();
    std::string buffer, ack;
    const bool answered = sendAll(fd, message) && readAck(fd, buffer, ack);
    const double bigMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    stop = true;
    others.join();

    double worst = 0;
    std::vector<double> all;
    for (const ClientResult &r : results)
        for (double us : r.latencyUs) {
            worst = std::max(worst, us);
            all.push_back(us);
        }
    std::sort(all.begin(), all.end());
    const long peakAfter = peakRssKiB(pid);
    out << QStringLiteral("a %1 MiB control id: answered %2 (%3) in %4 ms; the 7 others: %5 messages, p50 %6 us, "
                          "p99 %7 us, longest wait %8 ms; relayon peak memory %9 KiB -> %10 KiB (+%11 MiB)\n")
               .arg(mib)
               .arg(answered ? QStringLiteral("whole") : QStringLiteral("NOT"))
               .arg(answered && ack.size() > size_t(2 * mib) * 1024 * 1024 ? QStringLiteral("id echoed twice")
                                                                            : QStringLiteral("id cut"))
               .arg(bigMs, 0, 'f', 0)
               .arg(long(all.size()))
               .arg(all.empty() ? 0.0 : all[all.size() / 2], 0, 'f', 0)
               .arg(all.empty() ? 0.0 : all[std::min(all.size() - 1, size_t(double(all.size()) * 0.99))], 0, 'f', 0)
               .arg(worst / 1000.0, 0, 'f', 1)
               .arg(peakBefore)
               .arg(peakAfter)
               .arg(double(peakAfter - peakBefore) / 1024.0, 0, 'f', 1);
    return answered ? 0 : 1;
}

int kill9(double seconds)
{
    QTemporaryDir tmp;
    const QString dir = tmp.filePath(QStringLiteral("results"));
    QDir().mkpath(dir);
    Server relayon;
    if (!relayon.start(QCoreApplication::applicationFilePath(), {QStringLiteral("serve"), QStringLiteral("0"), dir},
                       tmp.path()))
        return 1;
    std::atomic<bool> stop{false};
    std::vector<ClientResult> results;
    std::thread killer([&] {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        ::kill(pid_t(relayon.process.processId()), SIGKILL);
    });
    load(relayon.port, 8, 1000000000L, &stop, &results);
    killer.join();
    relayon.process.waitForFinished(5000);

    // Every id that got an AA must be in a complete result file.
    QSet<QString> stored;
    long incomplete = 0;
    const QStringList files = QDir(dir).entryList({QStringLiteral("*.hl7")}, QDir::Files);
    for (const QString &name : files) {
        QFile f(QDir(dir).filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = f.readAll();
        if (!bytes.endsWith("\x1c\r\r\n")) {
            ++incomplete;
            continue;
        }
        const int at = bytes.indexOf("ORU^R01|");
        stored.insert(QString::fromLatin1(bytes.mid(at + 8, bytes.indexOf('|', at + 8) - at - 8)));
    }
    long acked = 0, lost = 0;
    for (const ClientResult &r : results)
        for (const std::string &id : r.acked) {
            ++acked;
            if (!stored.contains(QString::fromStdString(id)))
                ++lost;
        }
    const long temporaries = QDir(dir).entryList({QStringLiteral(".relayon-*")}, QDir::Files | QDir::Hidden).size();
    out << QStringLiteral("kill -9 after %1 s: %2 messages answered AA, %3 complete result files, %4 incomplete "
                          "*.hl7 files, %5 temporary files left, %6 AA messages missing\n")
               .arg(seconds)
               .arg(acked)
               .arg(files.size())
               .arg(incomplete)
               .arg(temporaries)
               .arg(lost);
    return lost == 0 && incomplete == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    readTimeZoneOnce(); // as relayon's main does
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.value(0) == u"serve" && args.size() >= 3)
        return serve(quint16(args[1].toUInt()), args[2], args.contains(QStringLiteral("--consume")));
    if (args.value(0) == u"client" && args.size() >= 4) { // a load against a server already running
        const Run r = load(quint16(args[1].toUInt()), args[2].toInt(), args[3].toLong());
        printRun("server", args[2].toInt(), r);
        return 0;
    }
    QStringList rest = args;
    Face face = Face::Service;
    if (rest.removeAll(QStringLiteral("--gui")))
        face = Face::Windows;
    if (rest.removeAll(QStringLiteral("--component")))
        face = Face::Component;
    if (rest.value(0) == u"--soak")
        return soak(face, rest.value(1, QStringLiteral("1000000")).toLong());
    if (rest.value(0) == u"--big")
        return big(face, rest.value(1, QStringLiteral("15")).toInt());
    if (rest.value(0) == u"--scrape")
        return scrape(rest.value(1, QStringLiteral("40000")).toLong(), rest.value(2, QStringLiteral("10")).toDouble());
    if (rest.value(0) == u"--kill9")
        return kill9(rest.value(1, QStringLiteral("2")).toDouble());
    long messages = 40000;
    if (rest.value(0) == u"--messages")
        messages = rest.value(1).toLong();
    return throughput(face, messages);
}
