// The one way files that other systems exchange with the program are written and moved: whole
// or not at all, with the usual permissions, never replacing a file unless asked to, and under
// names that cannot leave their directory.

#include "Errors.h"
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
    void moveToAnotherFileSystem();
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

RELAYON_CORE_TEST_MAIN(TestSafeFiles)
#include "tst_safefiles.moc"
