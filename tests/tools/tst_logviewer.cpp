// The log viewer: the database view of one hour from the embedded hospital, the log files
// (unchanged, an unreadable one as its error, a long one from its tail) and the keyword search.

#include "CommLog.h"
#include "EmbeddedConnection.h"
#include "Hospital.h"
#include "LogViewer.h"
#include "LogViewerWindow.h"
#include "SessionConnection.h"
#include "TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// A connection whose every statement fails, as a server that went away.
class DeadConnection : public Connection {
public:
    Recordset open(const QString &) override { throw DbError(QStringLiteral("Communication link failure")); }
    int execute(const QString &) override { throw DbError(QStringLiteral("Communication link failure")); }
    void beginTrans() override {}
    void commitTrans() override {}
    void rollbackTrans() override {}
    void setCommandTimeout(int) override {}
    QString connectionString() const override { return QString(); }
    QString serverName() const override { return QString(); }
};

} // namespace

class TestLogViewer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void databaseViewOfOneHour();
    void viewerOpensOnTheServersHour();
    void databaseFailureIsReported();
    void logFiles();
    void longLogShowsItsTail();
    void keywordSearch();
    void windowSelectsWhatTheSearchFinds();

private:
    void addMessage(const QString &sender, const QString &message, const QString &when);
    QTemporaryDir m_dir;
    std::unique_ptr<EmbeddedConnection> m_db;
};

void TestLogViewer::initTestCase()
{
    hospitaldb::Hospital::create(m_dir.path(), false);
    m_db = std::make_unique<EmbeddedConnection>(m_dir.path());
    setSessionConnectionOverride(m_db.get());
}

void TestLogViewer::cleanupTestCase()
{
    setSessionConnectionOverride(nullptr);
}

void TestLogViewer::addMessage(const QString &sender, const QString &message, const QString &when)
{
    m_db->hospital().exec(
        QStringLiteral("INSERT INTO Laboratory.tbLabCommMessages (Sender, Message, DateReceived) VALUES (?, ?, ?)"),
        {sender, message, when});
}

void TestLogViewer::databaseViewOfOneHour()
{
    m_db->hospital().exec(QStringLiteral("DELETE FROM Laboratory.tbLabCommMessages"));
    const QString framed = QStringLiteral("\x0bMSH|^~\\&|HX500\rOBX|1|TX|||line one\nline two\r\x1c\r");
    addMessage("192.168.10.21 [5001]:", framed, "2026-03-07 04:00:05.000");
    addMessage("RELAYON", "Connection closed\nby the peer", "2026-03-07 04:30:00.000");
    addMessage("RELAYON", "", "2026-03-07 04:40:00.000");
    addMessage("RELAYON", "not this hour", "2026-03-07 05:00:00.000");
    QCOMPARE(LogViewer::databaseViewStatement(QDate(2026, 3, 7), 4),
             QStringLiteral("Laboratory..Lab_Barcode_GetCommMessages '2026-03-07T04:00:00','2026-03-07T04:59:59'"));

    LogViewer viewer;
    QSignalSpy started(&viewer, &LogViewer::progressStarted);
    QSignalSpy advanced(&viewer, &LogViewer::progressValue);
    QSignalSpy finished(&viewer, &LogViewer::progressFinished);
    viewer.setDateHour(QDate(2026, 3, 7), 4);
    viewer.loadDatabaseView();
    QVERIFY(viewer.loading());
    QCOMPARE(started.count(), 1);
    QCOMPARE(started[0][0].toInt(), 3);
    QTRY_VERIFY(!viewer.loading());
    QCOMPARE(advanced.count(), 3);
    QCOMPARE(advanced.last()[0].toInt(), 3);
    QCOMPARE(finished.count(), 1);
    // Rendered as the message box renders, the line feeds kept.
    QCOMPARE(viewer.text(), QStringLiteral("192.168.10.21 [5001]: <VT>MSH|^~\\&|HX500<CR>\n"
                                           "192.168.10.21 [5001]: OBX|1|TX|||line one\nline two<CR>\n"
                                           "192.168.10.21 [5001]: <FS><CR>\n"
                                           "RELAYON Connection closed\nby the peer"));

    // Another view while one loads: the old rows stop, the new hour is shown alone.
    viewer.loadDatabaseView();
    viewer.setDateHour(QDate(2026, 3, 7), 5);
    viewer.loadDatabaseView();
    QTRY_VERIFY(!viewer.loading());
    QCOMPARE(viewer.text(), QStringLiteral("RELAYON not this hour"));

    // A closed viewer stops its load and hides the progress.
    viewer.setDateHour(QDate(2026, 3, 7), 4);
    viewer.loadDatabaseView();
    finished.clear();
    viewer.close();
    QVERIFY(!viewer.loading());
    QCOMPARE(finished.count(), 1);
    const QString partial = viewer.text();
    QTest::qWait(0);
    QCoreApplication::processEvents();
    QCOMPARE(viewer.text(), partial);

    // An hour without messages: empty, and no progress shown.
    started.clear();
    viewer.setDateHour(QDate(2026, 3, 8), 4);
    viewer.loadDatabaseView();
    QVERIFY(!viewer.loading());
    QCOMPARE(viewer.text(), QString());
    QCOMPARE(started.count(), 0);
}

void TestLogViewer::viewerOpensOnTheServersHour()
{
    // A message at the start of this hour and of the next: whichever hour the server says it
    // is when the viewer opens, exactly that hour's message shows.
    m_db->hospital().exec(QStringLiteral("DELETE FROM Laboratory.tbLabCommMessages"));
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime thisHour(now.date(), QTime(now.time().hour(), 0));
    for (const QDateTime &at : {thisHour, thisHour.addSecs(3600)})
        addMessage("LAB", at.toString("H"), at.toString("yyyy-MM-dd HH:mm:ss.zzz"));
    LogViewer viewer;
    viewer.open();
    QTRY_VERIFY(!viewer.loading());
    QCOMPARE(viewer.text(), "LAB " + QString::number(viewer.hour()));
    QVERIFY(viewer.date() == thisHour.date() || viewer.date() == thisHour.addSecs(3600).date());
}

void TestLogViewer::databaseFailureIsReported()
{
    DeadConnection dead;
    setSessionConnectionOverride(&dead);
    QFile::remove(commLogFile(kLogError));
    MessageBox::instance().clear();
    LogViewer viewer;
    viewer.setDateHour(QDate(2026, 3, 7), 4);
    viewer.loadDatabaseView();
    setSessionConnectionOverride(m_db.get());
    QVERIFY(!viewer.loading());
    QCOMPARE(viewer.text(), QStringLiteral("Communication link failure"));
    QVERIFY(MessageBox::instance().lines().contains("RELAYON:  Communication link failure"));
    QFile log(commLogFile(kLogError));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll().contains("Communication link failure"));
}

void TestLogViewer::logFiles()
{
    for (int t = 1; t <= 4; ++t)
        QFile::remove(commLogFile(t));
    WriteCommLog("LAB1", "MSH|^~\\&|HX500\rOBX|1", kLogResult, "1987", "RELAYON");
    WriteCommLog("RELAYON", "Connected to LAB1", kLogGeneral, "1988", "LAB1");
    LogViewer viewer;
    QCOMPARE(LogViewer::logNames(), (QStringList{"Outgoing", "Incoming", "Errors", "Connection"}));

    // Nothing writes the request log: its error shows instead.
    viewer.showLog(0);
    QCOMPARE(viewer.text(), "Cannot read " + commLogFile(kLogRequest) + ": No such file or directory");

    // A log is shown as it is, its line breaks as the box shows them.
    for (int index : {1, 3}) {
        viewer.showLog(index);
        QFile f(commLogFile(index + 1));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QString expected = QString::fromLatin1(f.readAll());
        expected.replace("\r\n", "\n").replace('\r', '\n');
        QCOMPARE(viewer.text(), expected);
    }
    QVERIFY(viewer.text().startsWith("Sender: RELAYON\nReceiver: LAB1\nType: 4\n"));
}

void TestLogViewer::longLogShowsItsTail()
{
    // A result log of more than 16 MiB: records 0 .. n, each on lines of their own.
    QByteArray bytes;
    int n = 0;
    while (bytes.size() <= LogViewer::kMaxShownBytes + 100000)
        bytes += "Record " + QByteArray::number(n++).rightJustified(8, '0') + " \xc9 received\r\n";
    writeFile(commLogFile(kLogResult), bytes);
    LogViewer viewer;
    viewer.showLog(1);
    const QString text = viewer.text();
    const QString notice = "The log file is " + QString::number(bytes.size())
                           + " bytes long; only its last 16 MiB are shown, from the first whole line.\n";
    QVERIFY(text.startsWith(notice));
    // The last 16 MiB of the file from its first whole line on, nothing else.
    QByteArray tail = bytes.right(LogViewer::kMaxShownBytes);
    tail.remove(0, tail.indexOf('\n') + 1);
    QVERIFY(tail.startsWith("Record "));
    QCOMPARE(text.mid(notice.size()), QString::fromLatin1(tail).replace("\r\n", "\n"));
    QVERIFY(text.endsWith("Record " + QString::number(n - 1).rightJustified(8, '0') + QString::fromLatin1(" \xc9 received\n")));
    QFile::remove(commLogFile(kLogResult));
}

void TestLogViewer::keywordSearch()
{
    writeFile(commLogFile(kLogError), "alpha BETA gamma\r\nbeta delta\r\n");
    LogViewer viewer;
    viewer.showLog(2);
    QCOMPARE(viewer.text(), QStringLiteral("alpha BETA gamma\nbeta delta\n"));

    struct Step {
        const char *keyword;
        bool found;
        int start;
        int length;
    };
    // Twice found, a miss, then the first again; a changed keyword starts at the beginning;
    // an empty one finds nothing; a one-letter keyword moves on.
    const Step steps[] = {
        {"beta", true, 6, 4},  {"beta", true, 17, 4}, {"beta", false, 17, 0}, {"beta", true, 6, 4},
        {"ALPHA", true, 0, 5}, {"", false, 0, 0},      {"a", true, 0, 1},      {"a", true, 4, 1},
        {"a", true, 9, 1},
    };
    for (const Step &s : steps) {
        viewer.setKeyword(QLatin1String(s.keyword));
        QCOMPARE(viewer.findNext(), s.found);
        QCOMPARE(viewer.selectionLength(), qsizetype(s.length));
        if (s.found)
            QCOMPARE(viewer.selectionStart(), qsizetype(s.start));
    }

    // A new text is searched from its beginning.
    viewer.setKeyword("delta");
    QVERIFY(viewer.findNext());
    viewer.showLog(2);
    QVERIFY(viewer.findNext());
    QCOMPARE(viewer.selectionStart(), qsizetype(22));
}

void TestLogViewer::windowSelectsWhatTheSearchFinds()
{
    writeFile(commLogFile(kLogGeneral), "first line\r\nsecond Keyword line\r\nthird keyword\r\n");
    LogViewer engine;
    LogViewerWindow w(engine);
    QCOMPARE(w.cbMessageType()->currentIndex(), -1);
    w.cbMessageType()->setCurrentIndex(3);
    emit w.cbMessageType()->activated(3);
    QCOMPARE(w.rtbHL7()->toPlainText(), QStringLiteral("first line\nsecond Keyword line\nthird keyword\n"));

    w.txtKeyword()->setText("KEYWORD");
    QTest::keyClick(w.txtKeyword(), Qt::Key_Return);
    QCOMPARE(w.rtbHL7()->textCursor().selectedText(), QStringLiteral("Keyword"));
    QCOMPARE(w.rtbHL7()->textCursor().selectionStart(), 18);
    w.cmdView()->click();
    QCOMPARE(w.rtbHL7()->textCursor().selectedText(), QStringLiteral("keyword"));
    QCOMPARE(w.rtbHL7()->textCursor().selectionStart(), 37);
    w.cmdView()->click();
    QVERIFY(!w.rtbHL7()->textCursor().hasSelection());
}

RELAYON_TEST_MAIN(TestLogViewer)
#include "tst_logviewer.moc"
