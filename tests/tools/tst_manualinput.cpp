// The "Handle Input" window: a message typed or in a file pushed through the intake by hand.

#include "CommLog.h"
#include "HandleInputWindow.h"
#include "TestSupport.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

class TestManualInput : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test function: it clears what earlier tests recorded and builds a new
    // window, so each test starts from the window's defaults. The handler records every text it is
    // given and reports failure only when the text contains "FAIL".
    void init();
    void missingFileIsCreatedEmptyAndAccepted();
    void typedMessageLosesLineFeedsAndApostrophes();
    void invalidPathShowsTheErrorAndProcessesNothing_data();
    void invalidPathShowsTheErrorAndProcessesNothing();

private:
    // Only the window is rebuilt in init, so this engine lives across all the tests, and each test
    // installs its handler again.
    ManualInput m_engine;
    std::unique_ptr<HandleInputWindow> m_window;
    QStringList m_boxes;
    QStringList m_handled;
    QTemporaryDir m_dir;
};

void TestManualInput::init()
{
    m_boxes.clear();
    m_handled.clear();
    m_window = std::make_unique<HandleInputWindow>(m_engine);
    m_window->showBox = [this](const QString &t) { m_boxes << t; };
    m_window->engine().handleInput = [this](const QString &t) {
        m_handled << t;
        return !t.contains("FAIL");
    };
}

void TestManualInput::missingFileIsCreatedEmptyAndAccepted()
{
    // The default file name is temp.hl7 in the program directory, checked before the test changes
    // it.
    QCOMPARE(m_window->txtFname()->text(), QDir(programDirectory()).filePath("temp.hl7"));
    const QString path = m_dir.filePath("none.hl7");
    m_window->txtFname()->setText(path);
    m_window->cmdProcessFile()->click();
    QVERIFY(QFile::exists(path));
    // The created file is empty, so the intake is called once with an empty text, and the
    // handler's success shows as "OK".
    QCOMPARE(m_handled, QStringList{""});
    QCOMPARE(m_boxes, QStringList{"OK"});
}

void TestManualInput::typedMessageLosesLineFeedsAndApostrophes()
{
    const QString path = m_dir.filePath("typed.hl7");
    m_window->txtFname()->setText(path);
    m_window->txtInput()->setPlainText("MSH|A\r\nOBX|1|TX|||O'Brien\r\nOBX|2|TX|||FAIL");
    m_window->cmdProcess()->click();
    // Each CRLF becomes a single CR, a CR is added after the last segment too, and the apostrophe
    // turns into a backquote.
    QCOMPARE(m_handled, QStringList{"MSH|A\rOBX|1|TX|||O`Brien\rOBX|2|TX|||FAIL\r"});
    // The last segment contains FAIL, so the handler returns false and the box reads "Fail".
    QCOMPARE(m_boxes, QStringList{"Fail"});
    // The file holds a patient's message: the operator's alone.
    QCOMPARE(QFile::permissions(path) & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
             QFile::Permissions());
}

void TestManualInput::invalidPathShowsTheErrorAndProcessesNothing_data()
{
    QTest::addColumn<QString>("name"); // "<dir>": the test's directory
    QTest::addColumn<bool>("typed");   // "Process" (else "Process File")
    QTest::addColumn<QString>("box");  // a part of the box's text
    QTest::newRow("no such directory") << "no/such/dir/x.hl7" << true << "x.hl7";
    QTest::newRow("empty name, typed") << "  " << true << "Type the name of the HL7 file to process";
    QTest::newRow("empty name, file") << "" << false << "Type the name of the HL7 file to process";
    QTest::newRow("a directory") << "<dir>" << false << "is a directory, not an HL7 file";
}

void TestManualInput::invalidPathShowsTheErrorAndProcessesNothing()
{
    QFETCH(QString, name);
    QFETCH(bool, typed);
    QFETCH(QString, box);
    // Blank names are passed unchanged, so "  " stays two spaces. Other names are put under the
    // test directory, so "no/such/dir/x.hl7" names a file in directories that do not exist.
    const QString path = name == "<dir>" ? m_dir.path() : name.trimmed().isEmpty() ? name : m_dir.filePath(name);
    m_window->txtFname()->setText(path);
    m_window->txtInput()->setPlainText("MSH|A");
    (typed ? m_window->cmdProcess() : m_window->cmdProcessFile())->click();
    QVERIFY(m_handled.isEmpty());
    // Each bad path must produce exactly one box and no call to the handler.
    QCOMPARE(m_boxes.size(), 1);
    QVERIFY2(m_boxes[0].contains(box), qPrintable(m_boxes[0]));
    QVERIFY2(!m_boxes[0].contains(".tmp"), qPrintable(m_boxes[0])); // nothing of the program's own files
}

RELAYON_TEST_MAIN(TestManualInput)
#include "tst_manualinput.moc"
