// The journals that carry work across a stop: what they hold is read back by the next process,
// a line that must be on the disk is flushed before the call returns, a write that fails stops
// the caller and never leaves the file saying something else than the journal answers.

#include "Errors.h"
#include "FaultShim.h"
#include "Journal.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// What a new process finds in the journal at path: its open entries, as "key=state:text".
QStringList reopened(const QString &path)
{
    Journal journal(path);
    QStringList entries;
    for (const Journal::Entry &e : journal.openEntries())
        entries << e.key + u'=' + QChar::fromLatin1(e.state) + u':' + e.text;
    entries.sort();
    return entries;
}

} // namespace

class TestJournal : public QObject {
    Q_OBJECT
private slots:
    void readBackByTheNextProcess();
    void failedWritesStopTheCallerAndAreRepaired_data();
    void failedWritesStopTheCallerAndAreRepaired();
    void laterLinesAreNotFlushedByThemselves();
    void unreadableJournalIsAnError();
    void fileIsTheOwnersAlone();
};

void TestJournal::readBackByTheNextProcess()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("orders.journal");
    {
        Journal journal(path);
        journal.set({{"a b", 'W', "/tmp/x\nUPDATE t SET s = 'X'"}, {"c%d", 'W', ""}});
        journal.set("e", 'S', QString(), Journal::Sync::Later);
        journal.set("e", 'C');
        journal.finish(QStringList{"c%d", "not open"});
    }
    QCOMPARE(reopened(path), (QStringList{"a b=W:/tmp/x\nUPDATE t SET s = 'X'", "e=C:"}));
    // A line a stop cut short is not taken; the file is written anew without it.
    QFile f(path);
    QVERIFY(f.open(QIODevice::Append));
    f.write("D e");
    f.close();
    QCOMPARE(reopened(path), (QStringList{"a b=W:/tmp/x\nUPDATE t SET s = 'X'", "e=C:"}));
    {
        Journal journal(path);
        journal.finish("a b");
    }
    QCOMPARE(reopened(path), QStringList{"e=C:"});
}

void TestJournal::failedWritesStopTheCallerAndAreRepaired_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<bool>("finishing");
    QTest::newRow("set, flush fails") << "fdatasync" << false;
    QTest::newRow("set, write fails") << "write" << false;
    QTest::newRow("finish, flush fails") << "fdatasync" << true;
    QTest::newRow("finish, write fails") << "write" << true;
}

// A set that fails opens nothing and a finish that fails closes all the same; the next write
// first writes the file anew, so that a new process reads what the journal answered, not
// what the failed write left.
void TestJournal::failedWritesStopTheCallerAndAreRepaired()
{
    QFETCH(QString, call);
    QFETCH(bool, finishing);
    QTemporaryDir dir;
    const QString path = dir.filePath("intake.journal");
    Journal journal(path);
    journal.set("kept", 'S');
    journal.set("done", 'C');
    {
        faultshim::Fault fault(call, "*/intake.journal");
        try {
            if (finishing)
                journal.finish("done");
            else
                journal.set("new", 'S');
            QFAIL("the failed write was not reported");
        } catch (const FileError &e) {
            QVERIFY2(e.description().startsWith("Cannot write the journal " + path), qPrintable(e.description()));
        }
        QCOMPARE(fault.failed().size(), 1);
    }
    QCOMPARE(journal.state("new"), char(0));
    QCOMPARE(journal.state("done"), finishing ? char(0) : 'C');
    journal.set("after", 'S');
    QCOMPARE(reopened(path), finishing ? (QStringList{"after=S:", "kept=S:"})
                                       : (QStringList{"after=S:", "done=C:", "kept=S:"}));
}

// A line written with Sync::Later goes to the operating system alone: the flush that a later
// line asks for carries it too.
void TestJournal::laterLinesAreNotFlushedByThemselves()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("intake.journal");
    Journal journal(path);
    journal.state("x"); // read (and written anew) before the fault
    faultshim::Fault fault("fdatasync", "*/intake.journal");
    journal.set("a", 'C', QString(), Journal::Sync::Later);
    journal.finish("a", Journal::Sync::Later);
    QVERIFY(fault.failed().isEmpty());
    QVERIFY_THROWS_EXCEPTION(FileError, journal.set("b", 'S'));
    QCOMPARE(fault.failed().size(), 1);
}

// A journal that is there but cannot be read leaves unknown what is open: no caller may go on.
void TestJournal::unreadableJournalIsAnError()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("orders.journal");
    QVERIFY(QDir().mkpath(path)); // a directory where the file should be
    Journal journal(path);
    QVERIFY_THROWS_EXCEPTION(FileError, journal.state("a"));
    QVERIFY_THROWS_EXCEPTION(FileError, journal.set("a", 'W'));
}

void TestJournal::fileIsTheOwnersAlone()
{
    QTemporaryDir dir;
    const mode_t previous = ::umask(022);
    const QString path = dir.filePath("orders.journal");
    {
        Journal journal(path);
        journal.set("a", 'W');
    }
    ::umask(previous);
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0600));
}

RELAYON_FAULT_TEST_MAIN(TestJournal)
#include "tst_journal.moc"
