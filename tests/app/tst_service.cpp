// Relayon as a service, proven on the real relayon program: "relayon --service" (no display,
// no dialog) and the windowed program on the offscreen platform, stopped with SIGTERM as the
// service manager stops them, started with settings that cannot work, and run beside a
// database that goes away, comes back or is held locked.

#include "CommLog.h"
#include "Hospital.h"
#include "Settings.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstring>

#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A TCP server that accepts connections and never says a word: a database login to it waits
// for its time-out. It keeps count of what the clients sent.
class SilentServer : public QTcpServer {
public:
    QList<QTcpSocket *> peers;
    qint64 received = 0;
    SilentServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = nextPendingConnection()) {
                peers << s;
                connect(s, &QTcpSocket::readyRead, this, [this, s] { received += s->readAll().size(); });
            }
        });
    }
};

// Whether the process's main thread waits in poll or ppoll, as an event loop waits for its
// next event (the kernel's word: the system call it sits in).
bool mainThreadWaitsForEvents(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/task/%1/syscall").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray call = f.readAll().split(' ').value(0).trimmed();
    bool ok = false;
    const long number = call.toLong(&ok);
#ifdef SYS_poll
    if (ok && number == SYS_poll)
        return true;
#endif
    return ok && number == SYS_ppoll;
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

class TestService : public QObject {
    Q_OBJECT
private slots:
    void init();
    void sigtermDisconnectsTheWorkstationsAndEnds_data();
    void sigtermDisconnectsTheWorkstationsAndEnds();
    void whatWaitingCannotMendEndsItAtOnce_data();
    void whatWaitingCannotMendEndsItAtOnce();
    void aDatabaseThatComesBackMakesItReady();
    void sigtermEndsItWhileTheDatabaseKeepsItWaiting_data();
    void sigtermEndsItWhileTheDatabaseKeepsItWaiting();
    void sigtermClosesTheSignInDialog();
    void aLockedDatabaseDelaysNoAcknowledgement();
    void aLongLockKeepsTheWatchdogFed();
    void checkSaysWhatItFound();

private:
    void writeSettings(const QByteArray &program, const QByteArray &server);
    void start(QProcess &relayon, const QStringList &args, const QProcessEnvironment &extra = {});
    // Every database of the hospital held in an exclusive transaction on the connection "lock"
    // (closed when the hold could not be had), until the caller rolls it back.
    QSqlDatabase holdHospital();
    // Waits for text on the program's output (both channels), keeping what came.
    bool waitForOutput(QProcess &relayon, const QByteArray &text, int ms);

    std::unique_ptr<QTemporaryDir> m_home;
    QString m_config, m_data, m_hospital;
    QByteArray m_output;
};

void TestService::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    m_config = m_home->filePath("config");
    m_data = m_home->filePath("data");
    m_hospital = m_home->filePath("hospital");
    QDir().mkpath(m_config + "/relayon");
    QDir().mkpath(m_data + "/relayon/results");
    m_output.clear();
}

void TestService::writeSettings(const QByteArray &program, const QByteArray &server)
{
    const auto write = [&](const QString &name, const QByteArray &text) {
        QVERIFY(testsupport::writeSettingsFile(m_config, name, text));
    };
    write("KALDRA Current User.ini", "[Connection]\nServer=" + server + "\n");
    write("KALDRA HL7 Relayon.ini", program);
}

void TestService::start(QProcess &relayon, const QStringList &args, const QProcessEnvironment &extra)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(extra);
    env.insert("XDG_CONFIG_HOME", m_config);
    env.insert("XDG_DATA_HOME", m_data);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    relayon.setProcessEnvironment(env);
    relayon.setProcessChannelMode(QProcess::MergedChannels);
    relayon.start(QStringLiteral(RELAYON_BIN "/relayon"), args);
    QVERIFY(relayon.waitForStarted());
}

QSqlDatabase TestService::holdHospital()
{
    QSqlDatabase lock = QSqlDatabase::addDatabase("QSQLITE", "lock");
    lock.setDatabaseName(m_hospital + "/Radiology.db");
    if (!lock.open())
        return lock;
    QSqlQuery q(lock);
    bool held = true;
    for (const char *db : {"Laboratory", "STATION", "Patient_Data", "Build_File", "Password", "bac"})
        held = held && q.exec(QStringLiteral("ATTACH DATABASE '%1/%2.db' AS %2").arg(m_hospital, db));
    held = held && q.exec("BEGIN EXCLUSIVE");
    for (const char *db : {"main", "Laboratory", "STATION", "Patient_Data", "Build_File", "Password", "bac"})
        held = held && q.exec(QStringLiteral("SELECT count(*) FROM %1.sqlite_master").arg(db));
    if (!held) {
        qWarning() << "the hospital could not be held:" << q.lastError().text();
        lock.close();
    }
    return lock;
}

bool TestService::waitForOutput(QProcess &relayon, const QByteArray &text, int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        m_output += relayon.readAll();
        if (m_output.contains(text))
            return true;
        if (relayon.state() == QProcess::NotRunning)
            return false;
        QTest::qWait(20);
    }
    return false;
}

void TestService::sigtermDisconnectsTheWorkstationsAndEnds_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("windows") << QStringList{};
    QTest::newRow("service") << QStringList{"--service"};
}

// Stopped as the service manager stops it: the workstation links are disconnected (their
// records written) and the process ends by itself.
void TestService::sigtermDisconnectsTheWorkstationsAndEnds()
{
    QFETCH(QStringList, args);
    hospitaldb::Hospital::create(m_hospital, true);
    // The workstation's side of the outbound link: Relayon connects to this request port.
    QTcpServer workstation;
    QVERIFY(workstation.listen(QHostAddress::LocalHost, 0));
    writeSettings("[Options]\nUserName=operator\nUserPassword=relayon\n[Connection]\nConnectionMode=0\nHostIP=127.0.0.1\n"
                  "RequestPort=" + QByteArray::number(workstation.serverPort()) + "\nResultPort="
                      + QByteArray::number(freePort()) + "\n[StartUp]\nAutoStart=1\n[Directory]\nResults="
                      + m_data.toUtf8() + "/relayon/results\n",
                  m_hospital.toUtf8());
    QProcess relayon;
    start(relayon, args);

    // The automatic start connects the demo workstations to the request port.
    QTRY_VERIFY_WITH_TIMEOUT(workstation.hasPendingConnections(), 20000);
    QTcpSocket *link = workstation.nextPendingConnection();
    QVERIFY(waitForOutput(relayon, "Listening to port", 10000));

    ::kill(pid_t(relayon.processId()), SIGTERM);
    QVERIFY(relayon.waitForFinished(5000));
    QCOMPARE(relayon.exitStatus(), QProcess::NormalExit);
    QCOMPARE(relayon.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(link->state() == QAbstractSocket::UnconnectedState, 5000);

    QFile log(m_data + "/relayon/Relayon_Log.log");
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray records = log.readAll();
    QVERIFY2(records.contains("has been closed!"), records.right(2000).constData());
    QVERIFY(records.contains("RELAYON DISCONNECTED"));
}

void TestService::whatWaitingCannotMendEndsItAtOnce_data()
{
    QTest::addColumn<QByteArray>("program");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("says");
    const QByteArray fileMode = "[Connection]\nConnectionMode=-1\n";
    QTest::newRow("wrong password") << "[Options]\nUserName=operator\nUserPassword=wrong\n" + fileMode
                                    << QStringList{"--service"} << 4 << QByteArray("was refused: Invalid user name or password.");
    QTest::newRow("no operator") << fileMode << QStringList{"--service"} << 3
                                 << QByteArray("Options/UserName");
    QTest::newRow("socket mode without a host")
        << QByteArray("[Options]\nUserName=operator\nUserPassword=relayon\n[Connection]\nConnectionMode=0\n")
        << QStringList{"--service"} << 3 << QByteArray("Connection/HostIP");
    QTest::newRow("unknown argument") << QByteArray() << QStringList{"--servce"} << 2
                                      << QByteArray("unknown argument --servce");
}

// A sign-in that is refused or a setting that is missing ends the service at once, with a line
// that says why and a status of its own: the service manager's restart applies, and nothing
// waits for a dialog nobody can see.
void TestService::whatWaitingCannotMendEndsItAtOnce()
{
    QFETCH(QByteArray, program);
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QByteArray, says);
    hospitaldb::Hospital::create(m_hospital, true);
    writeSettings(program, m_hospital.toUtf8());
    QProcess relayon;
    start(relayon, args);
    QVERIFY(relayon.waitForFinished(5000));
    const QByteArray out = relayon.readAll();
    QCOMPARE(relayon.exitStatus(), QProcess::NormalExit);
    QCOMPARE(relayon.exitCode(), status);
    QVERIFY2(out.contains(says), out.constData());
}

// Started while the hospital is away, the service says so and tries again; when the hospital
// is there, it signs in and becomes ready.
void TestService::aDatabaseThatComesBackMakesItReady()
{
    writeSettings("[Options]\nUserName=operator\nUserPassword=relayon\n[Connection]\nConnectionMode=-1\n",
                  m_hospital.toUtf8());
    QProcess relayon;
    start(relayon, {"--service"});
    QVERIFY2(waitForOutput(relayon, "trying again every 3 seconds", 10000), m_output.constData());
    QVERIFY(!m_output.contains("relayon: ready")); // (not "already": a monitor port another test holds)

    hospitaldb::Hospital::create(m_hospital, true);
    QVERIFY2(waitForOutput(relayon, "relayon: ready", 10000), m_output.constData());
    QVERIFY(m_output.contains("RELAYON is now ready for communication..."));

    ::kill(pid_t(relayon.processId()), SIGTERM);
    QVERIFY(relayon.waitForFinished(5000));
    QCOMPARE(relayon.exitCode(), 0);
}

void TestService::sigtermEndsItWhileTheDatabaseKeepsItWaiting_data()
{
    QTest::addColumn<bool>("atStart");
    QTest::newRow("before the event loop, signing in") << true;
    QTest::newRow("during a reconnection attempt") << false;
}

// A database server that accepts the connection and never answers keeps a sign-in waiting for
// its login time-out (15 s): SIGTERM ends the service within 5 s all the same.
void TestService::sigtermEndsItWhileTheDatabaseKeepsItWaiting()
{
    QFETCH(bool, atStart);
    SilentServer database;
    const quint16 port = freePort();
    if (atStart)
        QVERIFY(database.listen(QHostAddress::LocalHost, port));
    writeSettings("[Options]\nUserName=operator\nUserPassword=relayon\n[Connection]\nConnectionMode=-1\n",
                  "127.0.0.1," + QByteArray::number(port));
    QProcess relayon;
    start(relayon, {"--service"});
    if (!atStart) {
        // Refused at first (nobody listens): the service waits and tries again every 3 s;
        // then the server is there and keeps the next try waiting.
        QVERIFY2(waitForOutput(relayon, "trying again every 3 seconds", 20000), m_output.constData());
        QVERIFY(database.listen(QHostAddress::LocalHost, port));
    }
    // The login has begun and waits for the server's answer.
    QTRY_VERIFY_WITH_TIMEOUT(database.received > 0, 20000);
    QVERIFY(relayon.state() == QProcess::Running);

    QElapsedTimer stopping;
    stopping.start();
    ::kill(pid_t(relayon.processId()), SIGTERM);
    QVERIFY2(relayon.waitForFinished(5000), "still running 5 s after SIGTERM");
    QVERIFY(stopping.elapsed() < 5000);
    QCOMPARE(relayon.exitStatus(), QProcess::NormalExit);
    QCOMPARE(relayon.exitCode(), 0);
}

// The windowed program shows its sign-in dialog for a wrong password; SIGTERM closes it and
// the program ends without a window.
void TestService::sigtermClosesTheSignInDialog()
{
    hospitaldb::Hospital::create(m_hospital, true);
    writeSettings("[Options]\nUserName=operator\nUserPassword=wrong\n[Connection]\nConnectionMode=-1\n",
                  m_hospital.toUtf8());
    QProcess relayon;
    start(relayon, {});
    // Before the main window the one event loop that can wait is the sign-in dialog's: the
    // main thread waiting for events says the dialog is open.
    QTRY_VERIFY_WITH_TIMEOUT(mainThreadWaitsForEvents(relayon.processId()), 20000);
    QVERIFY(relayon.state() == QProcess::Running);
    ::kill(pid_t(relayon.processId()), SIGTERM);
    QVERIFY2(relayon.waitForFinished(5000), "still running 5 s after SIGTERM");
    QCOMPARE(relayon.exitCode(), 0);
    // Closed by the signal, not ended by the guard that ends a program deaf to it.
    const QByteArray output = relayon.readAll();
    QVERIFY2(!output.contains("after the stop signal; ending now"), output.constData());
}

// The links answer on a thread of their own: a hospital held locked by another program (so
// that the result poll waits on it) delays no acknowledgement.
void TestService::aLockedDatabaseDelaysNoAcknowledgement()
{
    hospitaldb::Hospital::create(m_hospital, true);
    QTcpServer host;
    QVERIFY(host.listen(QHostAddress::LocalHost, 0));
    const quint16 resultPort = freePort();
    writeSettings("[Options]\nUserName=operator\nUserPassword=relayon\ntxtTimer=200\n[Connection]\nConnectionMode=0\n"
                  "HostIP=127.0.0.1\nRequestPort=" + QByteArray::number(host.serverPort()) + "\nResultPort="
                      + QByteArray::number(resultPort) + "\n[Directory]\nResults=" + m_data.toUtf8()
                      + "/relayon/results\n",
                  m_hospital.toUtf8());
    QProcess relayon;
    start(relayon, {"--service"});
    QVERIFY2(waitForOutput(relayon, "Listening to port", 20000), m_output.constData());

    {
        QSqlDatabase lock = holdHospital();
        QVERIFY(lock.isOpen());
        QSqlQuery q(lock);

        QTcpSocket ws;
        ws.connectToHost(QHostAddress::LocalHost, resultPort);
        QVERIFY(ws.waitForConnected(5000));
        QElapsedTimer held;
        held.start();
        for (int n = 0; n < 20; ++n) {
            const QByteArray id = "LOCK" + QByteArray::number(n);
            ws.write("\vMSH|^~\\&|LABWS|LAB|KALDRA||20240105140509||ORU^R01|" + id + "|P|2.3\rOBX|1|NM|GLU||5.5|\r\x1c\r");
            QByteArray ack;
            while (!ack.endsWith("\x1c\r") && ws.waitForReadyRead(5000))
                ack += ws.readAll();
            QVERIFY2(ack.contains("MSA|AA|" + id + "|"), ack.constData());
        }
        // All answered while the hospital was still locked (the lock is held to here).
        QVERIFY(held.elapsed() < 10000);
        // The journal gets what the program did, not the patients' messages.
        QVERIFY(waitForOutput(relayon, "LOCK19.hl7", 5000));
        QVERIFY(m_output.contains("Successfully Generated - > "));
        QVERIFY2(!m_output.contains("GLU||5.5"), m_output.right(2000).constData());
        q.exec("ROLLBACK");
    }
    QSqlDatabase::removeDatabase("lock");
    ::kill(pid_t(relayon.processId()), SIGTERM);
    QVERIFY(relayon.waitForFinished(5000));
    QCOMPARE(relayon.exitCode(), 0);
}

// A lock held on the hospital far longer than the service manager's watchdog allows never keeps
// the event loop from its keep-alive: statements that meet it one after the other give up in
// time, the results wait for their retry, and every one is stored once the lock is gone.
void TestService::aLongLockKeepsTheWatchdogFed()
{
    hospitaldb::Hospital::create(m_hospital, true);
    const QString results = m_data + "/relayon/results";
    writeSettings("[Options]\nUserName=operator\nUserPassword=relayon\ntxtTimer=200\n[Connection]\nConnectionMode=-1\n"
                  "[Directory]\nSettleTime=100\nResults=" + results.toUtf8() + "\nRequests=" + m_data.toUtf8()
                      + "/relayon\nRISCompleted=" + m_data.toUtf8() + "/relayon\n",
                  m_hospital.toUtf8());
    // The service manager's end of the notification socket.
    const QString notifyPath = m_home->filePath("notify");
    const int notify = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    QVERIFY(notify >= 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, QFile::encodeName(notifyPath).constData(), sizeof address.sun_path - 1);
    QCOMPARE(::bind(notify, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    QElapsedTimer clock;
    clock.start();
    QList<qint64> keepAlives; // when each WATCHDOG=1 came (ms on clock)
    bool ready = false;
    const auto take = [&] {
        char buffer[4096];
        for (ssize_t n; (n = ::recv(notify, buffer, sizeof buffer, 0)) > 0;) {
            const QByteArray datagram(buffer, n);
            ready = ready || datagram.contains("READY=1");
            if (datagram.contains("WATCHDOG=1"))
                keepAlives << clock.elapsed();
        }
    };
    // A keep-alive every 1.5 s: one statement that waited its whole 5 s for the lock would
    // leave more than a whole interval without one.
    constexpr int kWatchdogMs = 4500;
    QProcessEnvironment env;
    env.insert("NOTIFY_SOCKET", notifyPath);
    env.insert("WATCHDOG_USEC", QString::number(kWatchdogMs * 1000));
    QProcess relayon;
    start(relayon, {"--service"}, env);
    QVERIFY(QTest::qWaitFor([&] { take(); return ready; }, 30000));

    QSqlDatabase lock = holdHospital();
    QVERIFY(lock.isOpen());
    {
        QSqlQuery q(lock);
        const qint64 lockedAt = clock.elapsed();
        for (int n = 0; n < 5; ++n) {
            QFile f(m_home->filePath("part"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("MSH|^~\\&|RIS|RAD|KALDRA||20240105140509||ORU^R01|W" + QByteArray::number(n) + "|P|2.3\r");
            f.close();
            QVERIFY(QFile::rename(f.fileName(), results + "/w" + QString::number(n) + ".hl7"));
        }
        // Held three times as long as the watchdog waits.
        QTest::qWaitFor([&] { take(); return clock.elapsed() - lockedAt > 3 * kWatchdogMs; }, 60000);
        const qint64 releasedAt = clock.elapsed();
        q.exec("ROLLBACK");
        // The longest time without a keep-alive while the lock was held, to its end.
        qint64 longest = 0, previous = lockedAt;
        for (const qint64 at : std::as_const(keepAlives)) {
            if (at <= lockedAt)
                previous = at;
            else if (at <= releasedAt)
                longest = std::max(longest, at - std::exchange(previous, at));
        }
        longest = std::max(longest, releasedAt - previous);
        QVERIFY2(longest < kWatchdogMs, qPrintable(QString::number(longest) + " ms without a keep-alive"));
    }
    lock.close();
    lock = QSqlDatabase();
    QSqlDatabase::removeDatabase("lock");
    // Nothing was lost to the lock: every result is taken once it is gone.
    QTRY_COMPARE_WITH_TIMEOUT(QDir(results).entryList(QDir::Files), QStringList{}, 60000);
    ::close(notify);
    ::kill(pid_t(relayon.processId()), SIGTERM);
    QVERIFY(relayon.waitForFinished(10000));
    QCOMPARE(relayon.exitCode(), 0);
}

// relayon --check: every finding on a line of its own, and a status that says whether any is
// a fault.
void TestService::checkSaysWhatItFound()
{
    hospitaldb::Hospital::create(m_hospital, true);
    writeSettings("[Options]\nUserName=operator\nUserPassword=relayon\ntxtTimer=abc\n[Connection]\nConnectionMode=-1\n"
                  "[Monitor]\nPort=99999\n[Directory]\nSettleTime=-5\nResults="
                      + m_data.toUtf8() + "/relayon/results\nRequests=" + m_data.toUtf8()
                      + "/relayon/results\nRISCompleted=" + m_data.toUtf8() + "/nowhere\n",
                  m_hospital.toUtf8());
    QProcess relayon;
    start(relayon, {"--check"});
    QVERIFY(relayon.waitForFinished(10000));
    const QByteArray out = relayon.readAll();
    QCOMPARE(relayon.exitCode(), 7);
    QVERIFY2(out.contains("sign-in: OK, operator \"operator\""), out.constData());
    QVERIFY(out.contains("results directory: OK"));
    QVERIFY(out.contains("completed directory: FAILED, " + m_data.toUtf8() + "/nowhere is not a directory"));
    // A number that the program would replace by its default is refused here, by its key.
    for (const QByteArray problem : {QByteArray("Options/txtTimer is \"abc\": not a number from 1 to 65535"),
                                     QByteArray("Directory/SettleTime is \"-5\": not a number from 1 to 65535"),
                                     QByteArray("Monitor/Port is \"99999\": not a number from 0 to 65535")})
        QVERIFY2(out.contains("settings: FAILED, " + problem), out.constData());
}

RELAYON_TEST_MAIN(TestService)
#include "tst_service.moc"
