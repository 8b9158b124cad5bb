// The embedded hospital's files: a commit is on the disk when it returns, one that changes
// several files is in all of them or in none after a crash at any moment of it, the files are
// their owner's alone, and a hospital an earlier version left in WAL mode is taken over.

#include "FaultShim.h"
#include "Hospital.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>
#include <sys/stat.h>

namespace {

// The child's work: one transaction that changes the radiology requests and the nurse log
// book, two files.
int commitAcrossFiles(const QString &dir)
{
    hospitaldb::Hospital h(dir);
    h.beginTransaction();
    h.exec(QStringLiteral("UPDATE Radiology.tbXRRequest SET StatusHl7 = 'Z'"));
    h.exec(QStringLiteral("UPDATE STATION.tbNurseLogBook SET RecordStatus = 'Z'"));
    h.commit();
    return 0;
}

int count(hospitaldb::Hospital &h, const QString &sql)
{
    return h.query(sql).rows.value(0).value(0).toInt();
}

mode_t modeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0;
}

} // namespace

class TestHospitalFiles : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void commitsAreFlushedAndSpanFilesAtomically();
    void crashDuringACommitLeavesAllFilesOrNone_data();
    void crashDuringACommitLeavesAllFilesOrNone();
    void filesAreTheOwnersAlone();
    void hospitalInWalModeIsTakenOver();

private:
    QTemporaryDir m_dir;
    QString m_template; // a demo hospital, copied for each case
};

void TestHospitalFiles::initTestCase()
{
    m_template = m_dir.filePath("template");
    hospitaldb::Hospital::create(m_template, true);
}

void TestHospitalFiles::commitsAreFlushedAndSpanFilesAtomically()
{
    hospitaldb::Hospital h(m_template);
    const hospitaldb::ResultSet list = h.query("PRAGMA database_list");
    QCOMPARE(list.rows.first().value(1).toString(), QString("main"));
    QCOMPARE(list.rows.first().value(2).toString(), QDir(m_template).filePath("main.db")); // on disk: super-journals
    for (const QString &db : hospitaldb::Hospital::databaseNames()) {
        QCOMPARE(h.query("PRAGMA " + db + ".journal_mode").rows.value(0).value(0).toString(), QString("truncate"));
        QCOMPARE(h.query("PRAGMA " + db + ".synchronous").rows.value(0).value(0).toInt(), 2); // FULL
    }
}

void TestHospitalFiles::crashDuringACommitLeavesAllFilesOrNone_data()
{
    QTest::addColumn<QString>("calls");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("killed");
    QTest::addColumn<bool>("committed");
    const QString writes = "write,pwrite64";
    // The commit writes the super-journal, then each file's journal and pages in turn: killed at
    // any of these, the files are rolled back together when the hospital is opened again.
    QTest::newRow("the second file's journal") << writes << "*/STATION.db-journal" << true << false;
    QTest::newRow("the super-journal") << writes << "*/main.db-mj*" << true << false;
    QTest::newRow("the first file") << writes << "*/Radiology.db" << true << false;
    QTest::newRow("the second file") << writes << "*/STATION.db" << true << false;
    // Once the super-journal is gone the transaction is committed, in every file, although
    // their journals are not closed yet.
    QTest::newRow("the first journal closed") << "ftruncate" << "*/Radiology.db-journal" << true << true;
    QTest::newRow("the second journal closed") << "ftruncate" << "*/STATION.db-journal" << true << true;
    // A write-ahead log commits each file by itself: there is none.
    QTest::newRow("a write-ahead log") << writes << "*/STATION.db-wal" << false << true;
}

void TestHospitalFiles::crashDuringACommitLeavesAllFilesOrNone()
{
    QFETCH(QString, calls);
    QFETCH(QString, file);
    QFETCH(bool, killed);
    QFETCH(bool, committed);
    const QString dir = m_dir.filePath(QTest::currentDataTag());
    QVERIFY(QDir().mkpath(dir));
    for (const QString &name : QDir(m_template).entryList({"*.db"}, QDir::Files))
        QVERIFY(QFile::copy(QDir(m_template).filePath(name), QDir(dir).filePath(name)));

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    faultshim::preloadInto(env);
    env.insert("RELAYON_COMMIT_CHILD", dir);
    env.insert("RELAYON_FAULT_CALLS", calls);
    env.insert("RELAYON_FAULT_PATH", file);
    env.insert("RELAYON_FAULT_EXIT", "9");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitCode(), killed ? 9 : 0);

    hospitaldb::Hospital h(dir);
    const int requests = count(h, "SELECT COUNT(*) FROM Radiology.tbXRRequest");
    const int logBook = count(h, "SELECT COUNT(*) FROM STATION.tbNurseLogBook");
    QVERIFY(requests > 0 && logBook > 0);
    const int requestsChanged = count(h, "SELECT COUNT(*) FROM Radiology.tbXRRequest WHERE StatusHl7 = 'Z'");
    const int logBookChanged = count(h, "SELECT COUNT(*) FROM STATION.tbNurseLogBook WHERE RecordStatus = 'Z'");
    QCOMPARE(requestsChanged, committed ? requests : 0);
    QCOMPARE(logBookChanged, committed ? logBook : 0);
}

void TestHospitalFiles::filesAreTheOwnersAlone()
{
    const QString dir = m_dir.filePath("private");
    const mode_t previous = ::umask(022);
    hospitaldb::Hospital::create(dir, false);
    ::umask(previous);
    QCOMPARE(modeOf(dir), mode_t(0700));
    for (const QString &db : hospitaldb::Hospital::databaseNames())
        QCOMPARE(modeOf(QDir(dir).filePath(db + ".db")), mode_t(0600));

    // Left readable by an earlier version: made private when opened, and said so.
    QVERIFY(::chmod(QFile::encodeName(dir).constData(), 0755) == 0);
    QVERIFY(::chmod(QFile::encodeName(QDir(dir).filePath("Password.db")).constData(), 0644) == 0);
    {
        hospitaldb::Hospital h(dir);
        QCOMPARE(h.madePrivate(), (QStringList{QDir(dir).absolutePath(), QDir(dir).filePath("Password.db")}));
        h.exec("CREATE TABLE Password.scratch (x)"); // a journal is made
    }
    QCOMPARE(modeOf(dir), mode_t(0700));
    QCOMPARE(modeOf(QDir(dir).filePath("Password.db")), mode_t(0600));
    QCOMPARE(modeOf(QDir(dir).filePath("main.db")), mode_t(0600));
    QCOMPARE(modeOf(QDir(dir).filePath("Password.db-journal")), mode_t(0600));
    QCOMPARE(hospitaldb::Hospital(dir).madePrivate(), QStringList{});
}

// A hospital whose files an earlier version left in WAL mode: its rows are kept and the files
// go over to rollback journals; while another program holds one open that cannot be done, and
// the hospital is not opened.
void TestHospitalFiles::hospitalInWalModeIsTakenOver()
{
    const QString dir = m_dir.filePath("wal");
    hospitaldb::Hospital::create(dir, false);
    const QByteArray station = QFile::encodeName(QDir(dir).filePath("STATION.db"));
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(station.constData(), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, "PRAGMA journal_mode=WAL; INSERT INTO tbNurseLogBook (RequestNum) VALUES ('W1')", nullptr,
                          nullptr, nullptr),
             SQLITE_OK);
    try {
        hospitaldb::Hospital h(dir);
        QFAIL("opened while another program holds a file in WAL mode");
    } catch (const hospitaldb::SqlError &e) {
        QVERIFY2(e.description().contains("STATION") && e.description().contains("in use by another program"),
                 qPrintable(e.description()));
    }
    sqlite3_close(db);

    hospitaldb::Hospital h(dir);
    QCOMPARE(h.query("PRAGMA STATION.journal_mode").rows.value(0).value(0).toString(), QString("truncate"));
    QCOMPARE(count(h, "SELECT COUNT(*) FROM STATION.tbNurseLogBook WHERE RequestNum = 'W1'"), 1);
    QVERIFY(!QFile::exists(QDir(dir).filePath("STATION.db-wal")));
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("RELAYON_COMMIT_CHILD")) {
        QCoreApplication app(argc, argv);
        return commitAcrossFiles(qEnvironmentVariable("RELAYON_COMMIT_CHILD"));
    }
    testsupport::isolatedHome();
    QCoreApplication app(argc, argv);
    TestHospitalFiles tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_hospitalfiles.moc"
