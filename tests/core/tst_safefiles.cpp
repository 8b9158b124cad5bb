// The one way files that other systems exchange with the program are written and moved: whole
// or not at all, with the usual permissions, never replacing a file unless asked to, and under
// names that cannot leave their directory.

#include "Errors.h"
#include "FaultShim.h"
#include "SafeFiles.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList namesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

class TestSafeFiles : public QObject {
    Q_OBJECT
private slots:
    void writeReplacesOrKeepsBoth();
    void writtenFilesHaveTheUsualPermissions();
    void failedWriteLeavesNothing();
    void namesCannotLeaveTheirDirectory_data();
    void namesCannotLeaveTheirDirectory();
    void longNamesAreFitted();
    void syncFilesReportsEachFailure();
    void flushFailuresAreToldOfTheirFile_data();
    void flushFailuresAreToldOfTheirFile();
    void directoryFlushFailuresAreThrown();
    void accessOfWrittenAndMovedFiles_data();
    void accessOfWrittenAndMovedFiles();
    void moveToAnotherFileSystem();
    void moveChangesNothingOutside_data();
    void moveChangesNothingOutside();
    void readRefusesFilesOverTheLimit();
};

void TestSafeFiles::writeReplacesOrKeepsBoth()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.hl7");
    QCOMPARE(writeFileAtomically(path, "one", IfExists::Replace), path);
    QCOMPARE(writeFileAtomically(path, "two", IfExists::Replace), path);
    QCOMPARE(readAll(path), QByteArray("two"));
    QCOMPARE(writeFileAtomically(path, "three", IfExists::KeepBoth), dir.filePath("a-1.hl7"));
    QCOMPARE(writeFileAtomically(path, "four", IfExists::KeepBoth), dir.filePath("a-2.hl7"));
    QCOMPARE(namesIn(dir.path()), (QStringList{"a-1.hl7", "a-2.hl7", "a.hl7"})); // no temporary left
    QCOMPARE(readAll(dir.filePath("a-2.hl7")), QByteArray("four"));

    // A move keeps both too.
    writeFileAtomically(dir.filePath("x.tmp"), "five", IfExists::Replace);
    QVERIFY(QDir().mkpath(dir.filePath("sub")));
    writeFileAtomically(dir.filePath("sub/a.hl7"), "old", IfExists::Replace);
    QCOMPARE(moveFile(dir.filePath("x.tmp"), dir.filePath("sub"), "a.hl7", IfExists::KeepBoth), dir.filePath("sub/a-1.hl7"));
    QCOMPARE(readAll(dir.filePath("sub/a.hl7")), QByteArray("old"));
}

// The RIS may run as another user: what the program writes for it is readable.
void TestSafeFiles::writtenFilesHaveTheUsualPermissions()
{
    QTemporaryDir dir;
    const mode_t previous = ::umask(022);
    const QString path = writeFileAtomically(dir.filePath("order.hl7"), "MSH|", IfExists::Replace);
    ::umask(previous);
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0644));
}

void TestSafeFiles::failedWriteLeavesNothing()
{
    QTemporaryDir dir;
    QVERIFY_THROWS_EXCEPTION(FileError, writeFileAtomically(dir.filePath("missing/a.hl7"), "x", IfExists::Replace));
    QVERIFY(QDir().mkpath(dir.filePath("taken")));
    // A directory of the target's name: the rename fails and the temporary file goes.
    QVERIFY_THROWS_EXCEPTION(FileError, writeFileAtomically(dir.filePath("taken"), "x", IfExists::Replace));
    QCOMPARE(namesIn(dir.path()), QStringList{});
}

void TestSafeFiles::namesCannotLeaveTheirDirectory_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("safe");
    QTest::newRow("plain") << "100201 SANTOS^ANA 10001.HL7" << "100201 SANTOS^ANA 10001.HL7";
    QTest::newRow("parent directory") << "../../etc/passwd" << "______etc_passwd";
    QTest::newRow("backslashes") << "..\\..\\x" << "______x";
    QTest::newRow("dot alone") << "." << "_";
    QTest::newRow("control characters") << QString("a\tb\nc") + QChar(0) + "d" << "a_b_c_d";
    QTest::newRow("characters Windows refuses") << "a:b*c?d\"e<f>g|h" << "a_b_c_d_e_f_g_h";
    QTest::newRow("C1 control characters") << QString("a") + QChar(0x85) + "b" + QChar(0x9B) << "a_b_";
    QTest::newRow("non-Latin-1 text stays") << QString::fromUtf8("PEÑA 王") << QString::fromUtf8("PEÑA 王");
}

void TestSafeFiles::namesCannotLeaveTheirDirectory()
{
    QFETCH(QString, name);
    QFETCH(QString, safe);
    QCOMPARE(safeFileNamePart(name), safe);
    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(dir.filePath("in")));
    writeFileAtomically(dir.filePath("f"), "x", IfExists::Replace);
    const QString moved = moveFile(dir.filePath("f"), dir.filePath("in"), name, IfExists::KeepBoth);
    QCOMPARE(QFileInfo(moved).dir().absolutePath(), QDir(dir.filePath("in")).absolutePath());
}

// A name longer than the file system takes is cut at its base, whole characters only, and
// keeps its extension; a short one is kept as it is.
void TestSafeFiles::longNamesAreFitted()
{
    QCOMPARE(fittedFileName("a.hl7"), QString("a.hl7"));
    const QString wide = QString::fromUtf8("王").repeated(200) + ".hl7"; // three bytes a character
    const QString fitted = fittedFileName(wide);
    QVERIFY(QFile::encodeName(fitted).size() <= kMaxFileNameBytes);
    QVERIFY(fitted.endsWith(".hl7") && fitted.startsWith(QString::fromUtf8("王王")));
    QCOMPARE(fittedFileName(QString("x").repeated(300) + QString::fromUtf8("😀") + ".HL7").size(),
             kMaxFileNameBytes);
    QTemporaryDir dir;
    writeFileAtomically(dir.filePath("f"), "x", IfExists::Replace);
    QVERIFY(QFileInfo::exists(moveFile(dir.filePath("f"), dir.path(), QString("O'").repeated(500) + ".hl7",
                                       IfExists::KeepBoth)));
}

void TestSafeFiles::syncFilesReportsEachFailure()
{
    QTemporaryDir dir;
    QStringList paths;
    for (int i = 0; i < 40; ++i)
        paths << writeTemporaryFile(dir.filePath(QString::number(i)), "x");
    const QString gone = dir.filePath("gone");
    paths.insert(17, gone);
    const QHash<QString, QString> failed = syncFiles(paths);
    QCOMPARE(failed.keys(), QStringList{gone});
    QVERIFY2(failed.value(gone).contains("gone"), qPrintable(failed.value(gone)));
    QVERIFY(syncFiles({}).isEmpty());
}

void TestSafeFiles::flushFailuresAreToldOfTheirFile_data()
{
    QTest::addColumn<QString>("calls");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("times");
    QTest::addColumn<QStringList>("failed");
    // After one syncfs() each file's write-back is checked by itself (sync_file_range), or, where
    // syncfs() does not stand for each file, each is flushed (fdatasync): either way the file
    // that fails is the one told of. A syncfs() that fails fails them all: no flush after it is
    // taken for success.
    const QStringList all{"0", "1", "2", "3", "4", "5", "6", "7"};
    QTest::newRow("one file's write-back fails") << "sync_file_range,fdatasync" << "*/7" << 1 << QStringList{"7"};
    QTest::newRow("syncfs fails once: all fail") << "syncfs" << "*" << 1 << all;
    QTest::newRow("syncfs and every flush fail") << "syncfs,fdatasync" << "*" << 1000 << all;
}

void TestSafeFiles::flushFailuresAreToldOfTheirFile()
{
    QFETCH(QString, calls);
    QFETCH(QString, pattern);
    QFETCH(int, times);
    QFETCH(QStringList, failed);
    QTemporaryDir dir;
    QStringList paths;
    for (int i = 0; i < 8; ++i) {
        const QString path = dir.filePath(QString::number(i));
        QVERIFY(QFile::rename(writeTemporaryFile(path, "x"), path));
        paths << path;
    }
    faultshim::Fault fault(calls, pattern, times);
    QStringList names;
    const QHash<QString, QString> result = syncFiles(paths);
    for (auto it = result.cbegin(); it != result.cend(); ++it) {
        names << QFileInfo(it.key()).fileName();
        QVERIFY2(it.value().startsWith("Cannot write " + it.key() + ": "), qPrintable(it.value()));
    }
    names.sort();
    QCOMPARE(names, failed);
    QVERIFY(!fault.failed().isEmpty());
}

// A rename is not on the disk until its directory is: a directory that cannot be opened or
// flushed is an error its caller must stop at.
void TestSafeFiles::directoryFlushFailuresAreThrown()
{
    QTemporaryDir dir;
    for (const char *d : {"a", "b"})
        QVERIFY(QDir().mkpath(dir.filePath(d)));
    syncDirectory(dir.filePath("a"));
    syncDirectories({dir.filePath("a"), dir.filePath("b"), dir.filePath("a")});
    QVERIFY_THROWS_EXCEPTION(FileError, syncDirectory(dir.filePath("missing")));
    QVERIFY_THROWS_EXCEPTION(FileError, syncDirectories({dir.filePath("a"), dir.filePath("missing")}));
    {
        faultshim::Fault fault("fsync", "*/a");
        QVERIFY_THROWS_EXCEPTION(FileError, syncDirectory(dir.filePath("a")));
    }
    // The grouped flush fails once: that is the failure, with no flush after it to say otherwise.
    faultshim::Fault fault("syncfs", dir.path() + "/*", 1);
    try {
        syncDirectories({dir.filePath("a"), dir.filePath("b")});
        QFAIL("the failed flush was not reported");
    } catch (const FileError &e) {
        QVERIFY2(e.description().startsWith("Cannot flush the directory " + dir.filePath("a") + ": "),
                 qPrintable(e.description()));
    }
    QCOMPARE(fault.failed().size(), 1);
}

void TestSafeFiles::accessOfWrittenAndMovedFiles_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("otherDisk");
    QTest::addColumn<int>("mode");
    QTest::newRow("written shared") << "write shared" << false << 0644;
    QTest::newRow("written private") << "write private" << false << 0600;
    QTest::newRow("moved into an archive") << "move private" << false << 0600;
    QTest::newRow("moved as it is (a displaced backup)") << "move shared" << false << 0644;
    QTest::newRow("moved into an archive on another disk") << "move private" << true << 0600;
    QTest::newRow("moved as it is to another disk") << "move shared" << true << 0644;
}

// What the RIS reads keeps the usual permissions; results, archives and journals are the
// owner's alone, also when they land on another disk.
void TestSafeFiles::accessOfWrittenAndMovedFiles()
{
    QFETCH(QString, how);
    QFETCH(bool, otherDisk);
    QFETCH(int, mode);
    QTemporaryDir here;
    QTemporaryDir there(otherDisk ? QStringLiteral("/dev/shm/relayon-XXXXXX") : QDir::tempPath() + "/relayon-XXXXXX");
    struct stat a {}, b {};
    if (otherDisk && (!there.isValid() || ::stat(QFile::encodeName(here.path()).constData(), &a) != 0
                      || ::stat(QFile::encodeName(there.path()).constData(), &b) != 0 || a.st_dev == b.st_dev))
        QSKIP("no second file system to move to");
    const mode_t previous = ::umask(022);
    const FileAccess access = how.endsWith("private") ? FileAccess::Private : FileAccess::Shared;
    QString path;
    if (how.startsWith("write")) {
        path = writeFileAtomically(here.filePath("r.hl7"), "MSH|", IfExists::Replace, false, access);
    } else {
        writeFileAtomically(here.filePath("r.hl7"), "MSH|", IfExists::Replace);
        path = moveFile(here.filePath("r.hl7"), there.path(), "r.hl7", IfExists::KeepBoth, access);
    }
    ::umask(previous);
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), mode);
}

// An archive on another disk: the file is written there whole, then removed here.
void TestSafeFiles::moveToAnotherFileSystem()
{
    QTemporaryDir here;
    QTemporaryDir there(QStringLiteral("/dev/shm/relayon-XXXXXX"));
    struct stat a {}, b {};
    if (!there.isValid() || ::stat(QFile::encodeName(here.path()).constData(), &a) != 0
        || ::stat(QFile::encodeName(there.path()).constData(), &b) != 0 || a.st_dev == b.st_dev)
        QSKIP("no second file system to move to");
    writeFileAtomically(here.filePath("r.hl7"), "MSH|R", IfExists::Replace);
    writeFileAtomically(there.filePath("r.hl7"), "older", IfExists::Replace);
    const QString moved = moveFile(here.filePath("r.hl7"), there.path(), "r.hl7", IfExists::KeepBoth);
    QCOMPARE(moved, there.filePath("r-1.hl7"));
    QCOMPARE(readAll(moved), QByteArray("MSH|R"));
    QCOMPARE(readAll(there.filePath("r.hl7")), QByteArray("older"));
    QVERIFY(!QFile::exists(here.filePath("r.hl7")));
    QCOMPARE(namesIn(there.path()), (QStringList{"r-1.hl7", "r.hl7"}));
}

// A name in the directory that leads to a file elsewhere (a hard link, a symbolic link) never
// makes the move change that file: its mode and content stay, and a symbolic link is refused.
void TestSafeFiles::moveChangesNothingOutside_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("otherDisk");
    QTest::newRow("hard link") << "hard" << false;
    QTest::newRow("symbolic link") << "symbolic" << false;
    QTest::newRow("symbolic link, archive on another disk") << "symbolic" << true;
}

void TestSafeFiles::moveChangesNothingOutside()
{
    QFETCH(QString, link);
    QFETCH(bool, otherDisk);
    QTemporaryDir outside, in;
    QTemporaryDir archive(otherDisk ? QStringLiteral("/dev/shm/relayon-XXXXXX") : QDir::tempPath() + "/relayon-XXXXXX");
    QVERIFY(archive.isValid());
    const QByteArray theirs = QFile::encodeName(outside.filePath("theirs.txt"));
    const QByteArray name = QFile::encodeName(in.filePath("r.hl7"));
    {
        QFile f(outside.filePath("theirs.txt"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a result");
    }
    QCOMPARE(::chmod(theirs.constData(), 0644), 0);
    if (link == "hard") {
        QCOMPARE(::link(theirs.constData(), name.constData()), 0);
        const QString moved = moveFile(in.filePath("r.hl7"), archive.path(), "r.hl7", IfExists::KeepBoth);
        QCOMPARE(moved, archive.filePath("r.hl7"));
    } else {
        QCOMPARE(::symlink(theirs.constData(), name.constData()), 0);
        try {
            moveFile(in.filePath("r.hl7"), archive.path(), "r.hl7", IfExists::KeepBoth);
            QFAIL("a symbolic link was moved as a file");
        } catch (const FileError &e) {
            QVERIFY2(e.description().contains("symbolic link"), qPrintable(e.description()));
        }
        QVERIFY(QFileInfo(in.filePath("r.hl7")).isSymLink());
        QCOMPARE(namesIn(archive.path()), QStringList());
    }
    struct stat st {};
    QCOMPARE(::stat(theirs.constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0644);
    QCOMPARE(readAll(outside.filePath("theirs.txt")), QByteArray("not a result"));
}

void TestSafeFiles::readRefusesFilesOverTheLimit()
{
    QTemporaryDir dir;
    writeFileAtomically(dir.filePath("m.hl7"), QByteArray(100, 'x'), IfExists::Replace);
    QCOMPARE(readFileLimited(dir.filePath("m.hl7"), 100).size(), 100);
    try {
        readFileLimited(dir.filePath("m.hl7"), 99);
        QFAIL("a file over the limit was read");
    } catch (const FileError &e) {
        QVERIFY2(e.description().contains("is larger than"), qPrintable(e.description()));
    }
    QVERIFY_THROWS_EXCEPTION(FileError, readFileLimited(dir.filePath("none.hl7")));
}

RELAYON_FAULT_TEST_MAIN(TestSafeFiles)
#include "tst_safefiles.moc"
