// Results taken whole, proven on the real program on a bad day of the RIS and of the
// hospital's database: relayon in file mode on a demo hospital, with its default settle time;
// each case is a RIS writer or a fault of the database. Each case counts, for each result it
// drops, the times it was stored (and with its whole report), and whether it was lost or set
// aside: every result must be stored once with its whole report, and nothing set aside for a
// passing fault. What is no result (an empty file, random bytes, a link) is set aside unread.

#include "Hospital.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>

namespace {

constexpr int kReportLines = 60;

// A RIS's result for demo request 10001 (chest PA of ANA SANTOS): a report of 60 lines,
// "Finding N, line I of 60.", about 7,500 bytes.
QByteArray resultMessage(int n)
{
    QByteArray m = "MSH|^~\\&|RIS|MEDAVIS|RELAYON|KALDRA|20240105140509||ORU^R01|R" + QByteArray::number(n) + "|P|2.3\r"
                   "PID|||100201||SANTOS^ANA^REYES\r"
                   "PV1||I|301-A||||1010^MERCADO^ELISA||||||||||||240101\r"
                   "ORC|RE|10001XR|||||||20240105123000\r"
                   "OBR|1|10001XR||CR88^CHEST PA|||20240105130000|||||||||||||||20240105131000||CR||||||||1001^^DR "
                   "MANALO^1001\r";
    for (int i = 1; i <= kReportLines; ++i)
        m += "OBX|" + QByteArray::number(i) + "|TX|CR88||Finding " + QByteArray::number(n) + ", line "
             + QByteArray::number(i) + " of " + QByteArray::number(kReportLines)
             + ", as the radiologist dictated it.||||||F\r";
    m += "OBX|" + QByteArray::number(kReportLines + 1) + "|TX|CR88||Radiologist  : DR MANALO||||||F\r";
    return m;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The entries of a directory whose names end in ".hl7", by their bytes: a name that is not
// valid in the file system's encoding counts too.
int waitingEntries(const QString &dir)
{
    int n = 0;
    if (DIR *d = ::opendir(QFile::encodeName(dir).constData())) {
        while (const struct dirent *e = ::readdir(d)) {
            const QByteArray name(e->d_name);
            n += name.size() > 4 && name.right(4).toLower() == ".hl7";
        }
        ::closedir(d);
    }
    return n;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    return ::write(fd, bytes.constData(), size_t(bytes.size())) == ssize_t(bytes.size());
}

} // namespace

class TestIntakeWhole : public QObject {
    Q_OBJECT
public:
    enum Case {
        ChunkedAppend,
        LateWrite,
        PauseMidReport,
        CutAtFullDisk,
        WriteLock,
        HospitalDiskFull,
        Latin1Name,
        SymbolicLink,
        EmptyFile,
        RandomBytes,
    };
    Q_ENUM(Case)

private slots:
    void initTestCase();
    void badDay_data();
    void badDay();
    void cleanup();

private:
    QString path(const QString &name) const { return m_home->filePath(name); }
    void start(bool diskFull);
    void stop();
    // Drops a result as a RIS that writes aside and renames.
    void drop(int n);

    QTemporaryDir m_template;
    std::unique_ptr<QTemporaryDir> m_home;
    QProcess m_relayon;
    QByteArray m_output;
};

void TestIntakeWhole::initTestCase()
{
    hospitaldb::Hospital::create(m_template.filePath("hospital"), true);
    connect(&m_relayon, &QProcess::readyRead, this, [this] { m_output += m_relayon.readAll(); });
}

void TestIntakeWhole::cleanup()
{
    if (m_relayon.state() != QProcess::NotRunning) {
        m_relayon.kill();
        m_relayon.waitForFinished(10000);
    }
}

void TestIntakeWhole::start(bool diskFull)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", path("config"));
    env.insert("XDG_DATA_HOME", path("data"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    if (diskFull) {
        env.insert("LD_PRELOAD", RELAYON_FULLDISK_SHIM);
        env.insert("RELAYON_FULL_DIR", path("hospital"));
        env.insert("RELAYON_FULL_FLAG", path("full"));
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
    }
    m_relayon.setProcessEnvironment(env);
    m_relayon.setProcessChannelMode(QProcess::MergedChannels);
    m_output.clear();
    m_relayon.start(QStringLiteral(RELAYON_BIN "/relayon"), {});
    QVERIFY(m_relayon.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(m_output.contains("RELAYON is now ready for communication"), 30000);
}

void TestIntakeWhole::stop()
{
    ::kill(pid_t(m_relayon.processId()), SIGTERM);
    QVERIFY(m_relayon.waitForFinished(30000));
    m_output += m_relayon.readAll();
    QCOMPARE(m_relayon.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_relayon.exitCode(), 0);
}

void TestIntakeWhole::drop(int n)
{
    QFile f(path("results/.r%1.part").arg(n));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(resultMessage(n));
    f.close();
    QVERIFY(f.rename(path("results/r%1.hl7").arg(n)));
}

void TestIntakeWhole::badDay_data()
{
    QTest::addColumn<Case>("what");
    QTest::addColumn<QList<int>>("results"); // the results the case drops
    QTest::addColumn<int>("setAside");       // files that are no result

    QTest::newRow("a result appended in 10 chunks over 5 s") << ChunkedAppend << QList<int>{1} << 0;
    QTest::newRow("created, written 2 s later") << LateWrite << QList<int>{2} << 0;
    QTest::newRow("2 report lines, a pause of 2.5 s, the rest") << PauseMidReport << QList<int>{3} << 0;
    QTest::newRow("cut at 4,096 bytes by a full disk, the rest once there is room") << CutAtFullDisk << QList<int>{4} << 0;
    QTest::newRow("a write lock held 12 s by a second connection") << WriteLock << QList<int>{5, 6, 7, 8, 9} << 0;
    QTest::newRow("the hospital's disk full for 10 s") << HospitalDiskFull << QList<int>{10, 11, 12, 13, 14} << 0;
    QTest::newRow("a name in Latin-1") << Latin1Name << QList<int>{15} << 0;
    QTest::newRow("a symbolic link to /etc/passwd") << SymbolicLink << QList<int>{} << 1;
    QTest::newRow("an empty file") << EmptyFile << QList<int>{} << 1;
    QTest::newRow("random bytes") << RandomBytes << QList<int>{} << 1;
}

void TestIntakeWhole::badDay()
{
    QFETCH(Case, what);
    QFETCH(QList<int>, results);
    QFETCH(int, setAside);

    m_home = std::make_unique<QTemporaryDir>();
    for (const char *d : {"config/relayon", "data/relayon", "hospital", "requests", "results", "completed", "moved"})
        QVERIFY(QDir().mkpath(path(d)));
    const QDir source(m_template.filePath("hospital"));
    for (const QString &f : source.entryList(QDir::Files))
        QVERIFY(QFile::copy(source.filePath(f), path("hospital/") + f));
    const auto ini = [&](const QString &name, const QByteArray &text) {
        QVERIFY(testsupport::writeSettingsFile(path("config"), name, text));
    };
    ini("KALDRA Current User.ini", "[Connection]\nServer=" + path("hospital").toUtf8() + "\n");
    ini("KALDRA HL7 Relayon.ini",
        "[Options]\nUserName=operator\nUserPassword=relayon\ntxtTimer=1000\n[Connection]\nConnectionMode=-1\n"
        "[Directory]\nRequests=" + path("requests").toUtf8() + "\nResults=" + path("results").toUtf8()
            + "\nRISCompleted=" + path("completed").toUtf8() + "\nMoveFile=1\nMoveFileDir=" + path("moved").toUtf8()
            + "\n");
    start(what == HospitalDiskFull);

    const QString file = path("results/written.hl7");
    const QByteArray encoded = QFile::encodeName(file);
    switch (what) {
    case ChunkedAppend: {
        const QByteArray m = resultMessage(results[0]);
        for (int i = 0; i < 10; ++i) {
            const int fd = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            QVERIFY(writeAll(fd, m.mid(i * m.size() / 10, (i + 1) * m.size() / 10 - i * m.size() / 10)));
            ::close(fd);
            QTest::qWait(500);
        }
        break;
    }
    case LateWrite:
    case PauseMidReport:
    case CutAtFullDisk: {
        const QByteArray m = resultMessage(results[0]);
        const qsizetype first = what == LateWrite ? 0 : what == CutAtFullDisk ? 4096 : m.indexOf("OBX|3|");
        const int fd = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        QVERIFY(fd >= 0);
        QVERIFY(writeAll(fd, m.left(first)));
        QTest::qWait(what == LateWrite ? 2000 : what == PauseMidReport ? 2500 : 6000);
        QVERIFY(writeAll(fd, m.mid(first)));
        ::close(fd);
        break;
    }
    case WriteLock: {
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(path("hospital/Radiology.db")).constData(), &db), SQLITE_OK);
        // Its commit waits, as any client's does, for a read of relayon's that is under way.
        sqlite3_busy_timeout(db, 30000);
        QCOMPARE(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        for (const int n : std::as_const(results))
            drop(n);
        QTest::qWait(12000);
        QCOMPARE(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        break;
    }
    case HospitalDiskFull: {
        QFile flag(path("full")); // from now on the hospital's disk is full
        QVERIFY(flag.open(QIODevice::WriteOnly));
        flag.close();
        for (const int n : std::as_const(results))
            drop(n);
        QTest::qWait(10000);
        QVERIFY(QFile::remove(path("full")));
        break;
    }
    case Latin1Name: {
        const int fd = ::open((QFile::encodeName(path("results")) + "/r\xE9sultat N\xB0" "1.hl7").constData(),
                              O_WRONLY | O_CREAT | O_TRUNC, 0644);
        QVERIFY(writeAll(fd, resultMessage(results[0])));
        ::close(fd);
        break;
    }
    case SymbolicLink:
        QVERIFY(QFile::link("/etc/passwd", file));
        break;
    case EmptyFile:
        QVERIFY(QFile(file).open(QIODevice::WriteOnly));
        break;
    case RandomBytes: {
        QByteArray random(7000, '\0');
        for (int i = 0; i < random.size(); ++i)
            random[i] = char((i * 7919 + 13) % 251);
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(random);
        break;
    }
    }

    // Every file is taken: stored and archived, or set aside.
    QTRY_COMPARE_WITH_TIMEOUT(waitingEntries(path("results")), 0, 90000);
    stop();

    QHash<int, int> stored, whole, archived, failed;
    {
        hospitaldb::Hospital h(path("hospital"));
        static const QRegularExpression finding("Finding (\\d+), line 1 of");
        for (const QVariantList &row : h.query("SELECT Interpretation FROM Radiology.tbXRResultHistory "
                                               "WHERE RequestNum = '10001' AND Interpretation LIKE 'Finding %'").rows) {
            const QString text = row[0].toString();
            const int n = finding.match(text).captured(1).toInt();
            ++stored[n];
            if (text.contains(QStringLiteral("Finding %1, line %2 of").arg(n).arg(kReportLines)))
                ++whole[n];
        }
    }
    const auto count = [](const QString &dir, QHash<int, int> &counts) {
        static const QRegularExpression finding("Finding (\\d+), line");
        for (const QString &f : QDir(dir).entryList(QDir::Files | QDir::System)) {
            const QRegularExpressionMatch m = finding.match(QString::fromLatin1(readAll(QDir(dir).filePath(f))));
            ++counts[m.hasMatch() ? m.captured(1).toInt() : -1];
        }
    };
    count(path("moved/") + QDate::currentDate().toString("yyyy MM dd"), archived);
    count(path("results/failed"), failed);
    int once = 0, twice = 0, lost = 0, partial = 0;
    for (const int n : std::as_const(results)) {
        once += stored.value(n) == 1;
        twice += stored.value(n) > 1;
        lost += stored.value(n) == 0 && failed.value(n) == 0;
        partial += stored.value(n) != whole.value(n);
    }
    const int setAsideFiles = int(QDir(path("results/failed")).entryList(QDir::Files | QDir::System).size());
    qInfo("%s: %d results, stored once %d, twice %d, with part of the report %d, lost %d, set aside %d",
          QTest::currentDataTag(), int(results.size()), once, twice, partial, lost, setAsideFiles);
    QCOMPARE(once, int(results.size()));
    QCOMPARE(twice, 0);
    QCOMPARE(partial, 0);
    QCOMPARE(lost, 0);
    QCOMPARE(setAsideFiles, setAside);
    for (const int n : std::as_const(results))
        QCOMPARE(archived.value(n), 1);
    if (what == SymbolicLink) {
        QVERIFY(QFileInfo(path("results/failed/written.hl7")).isSymLink());
        QVERIFY(!m_output.contains("root:x:0:0"));
    }
    if (what == Latin1Name)
        QVERIFY(m_output.contains("is not valid in the system's encoding"));
    // The faults were met, and waited out.
    if (what == WriteLock)
        QVERIFY(m_output.contains("database is locked"));
    if (what == HospitalDiskFull)
        QVERIFY(m_output.contains("database or disk is full") || m_output.contains("disk I/O error"));
}

RELAYON_TEST_MAIN(TestIntakeWhole)
#include "tst_intakewhole.moc"
