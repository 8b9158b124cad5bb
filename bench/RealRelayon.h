#pragma once
// The real program as the benchmarks run it: relayon in file mode on a demo hospital of its
// own, and what the kernel tells of the files that come and go in its directories.

#include "Hospital.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <functional>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

// Waits for done, the events running, at most ms; returns done().
inline bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}

// The ".hl7" names the kernel reports for one directory (the events of mask), each with the
// time of its first report on clock. Names that are only a step aside (".part") do not count.
struct NameWatch {
    const QElapsedTimer &clock;
    int fd = -1;
    QHash<QString, qint64> seen; // name -> nanoseconds on clock
    // The first and the last report of a new name (the clock only goes forward).
    qint64 firstAt = 0;
    qint64 lastAt = 0;

    NameWatch(const QString &dir, uint32_t mask, const QElapsedTimer &clock) : clock(clock)
    {
        fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd < 0 || ::inotify_add_watch(fd, QFile::encodeName(dir).constData(), mask) < 0)
            qFatal("no inotify on %s", qPrintable(dir));
    }
    ~NameWatch() { ::close(fd); }
    NameWatch(const NameWatch &) = delete;
    NameWatch &operator=(const NameWatch &) = delete;

    // Takes what has been reported, without waiting.
    void read()
    {
        alignas(struct inotify_event) char buffer[64 * 1024];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
            const qint64 now = clock.nsecsElapsed();
            for (ssize_t i = 0; i < n;) {
                const auto *e = reinterpret_cast<const struct inotify_event *>(buffer + i);
                i += ssize_t(sizeof(struct inotify_event) + e->len);
                if (e->len == 0 || !QLatin1String(e->name).endsWith(QLatin1String(".hl7")))
                    continue;
                const QString name = QFile::decodeName(e->name);
                if (!seen.contains(name)) {
                    seen.insert(name, now);
                    if (seen.size() == 1)
                        firstAt = now;
                    lastAt = now;
                }
            }
        }
    }
    // Runs the events once (relayon's output is read by the event loop: a full pipe would stop
    // it), then waits at most ms for a report and takes it.
    void wait(int ms)
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        struct pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, ms) > 0)
            read();
    }
    qint64 first() const { return firstAt; }
    qint64 last() const { return lastAt; }
};

// The real program in file mode on a demo hospital of its own, in a temporary home: offscreen
// with its windows as an operator runs it, or as the service. launch() returns once it is
// signed in (prepare, when given, has had the hospital first); start() once its first order
// cycle (ten seconds after the start, an order file for every pending request) has ended.
struct RealRelayon {
    QTemporaryDir home;
    QProcess process;
    QByteArray output;

    QString at(const char *d) const { return QDir(home.path()).filePath(QLatin1String(d)); }
    QString results() const { return at("results"); }
    QString requests() const { return at("requests"); }

    void launch(bool service, const std::function<void(hospitaldb::Hospital &)> &prepare = {})
    {
        home.setAutoRemove(qEnvironmentVariableIsEmpty("BENCH_KEEP"));
        for (const char *d : {"config/relayon", "data/relayon", "results", "requests", "completed", "moved"})
            QDir().mkpath(at(d));
        hospitaldb::Hospital::create(at("hospital"), true);
        if (prepare) {
            hospitaldb::Hospital h(at("hospital"));
            prepare(h);
        }
        const auto ini = [&](const QString &name, const QByteArray &text) {
            QFile f(at("config/relayon/") + name);
            if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
                qFatal("cannot write %s", qPrintable(f.fileName()));
        };
        const auto path = [&](const char *d) { return at(d).toUtf8(); };
        ini(QStringLiteral("KALDRA Current User.ini"), "[Connection]\nServer=" + path("hospital") + "\n");
        ini(QStringLiteral("KALDRA HL7 Relayon.ini"),
            "[Options]\nUserName=operator\nUserPassword=relayon\n[Connection]\nConnectionMode=-1\n[Directory]\nRequests="
                + path("requests") + "\nResults=" + path("results") + "\nRISCompleted=" + path("completed")
                + "\nMoveFile=1\nMoveFileDir=" + path("moved") + "\n[Monitor]\nEnabled=0\n");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), at("config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), at("data"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&process, &QProcess::readyRead, [this] { output += process.readAll(); });
        process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/relayon"),
                      service ? QStringList{QStringLiteral("--service")} : QStringList{});
        if (!process.waitForStarted())
            qFatal("relayon did not start");
        if (!waitFor([&] { return output.contains("RELAYON is now ready for communication"); }, 60000))
            qFatal("relayon did not sign in: %s", output.right(2000).constData());
    }

    void start(bool service)
    {
        launch(service);
        const auto orders = [&] { return QDir(requests()).entryList(QDir::Files).size(); };
        waitFor([&] { return orders() > 0; }, 30000);
        for (qsizetype last = -1; last != orders();) {
            last = orders();
            waitFor([] { return false; }, 2000);
        }
    }

    void stop()
    {
        ::kill(pid_t(process.processId()), SIGTERM);
        process.waitForFinished(30000);
    }

    int inFailed() const { return int(QDir(QDir(results()).filePath(QStringLiteral("failed"))).entryList(QDir::Files).size()); }
};
