// The code-table windows in the main window: the hidden Build menu's shortcut keys, the
// placement at the top left, the main window's activation without an active workstation,
// and the closing of the workstation and examination windows before the links connect.

#include "CodeTableWindow.h"
#include "Globals.h"
#include "MainCommands.h"
#include "MainWindow.h"
#include "MainWindowFixture.h"
#include "TestSupport.h"
#include "Windows.h"

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMenuBar>
#include <QtTest>

// Test functions share one fixture, started once in initTestCase, so each one closes the windows
// it opens before the next runs.
class TestCodeTables : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void shortcutsOpenTheWindowsAtTheTopLeft_data();
    void shortcutsOpenTheWindowsAtTheTopLeft();
    void activationWithoutActiveWorkstationOpensTheWorkstationWindow();
    void connectClosesTheWorkstationAndExaminationWindows();

private:
    MainWindowFixture m_app;
};

void TestCodeTables::initTestCase()
{
    m_app.start();
}

void TestCodeTables::cleanupTestCase()
{
    m_app.stop();
}

void TestCodeTables::shortcutsOpenTheWindowsAtTheTopLeft_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("title");
    // Each row gives the letter pressed with Ctrl, the window's name as windows::openCodeTable
    // takes it, and the title its engine must report.
    QTest::newRow("Ctrl+W") << int(Qt::Key_W) << "frmBuildWorkstation" << "Build Workstation";
    QTest::newRow("Ctrl+E") << int(Qt::Key_E) << "frmBuildExaminations" << "Build Examination";
    QTest::newRow("Ctrl+I") << int(Qt::Key_I) << "frmBuildInstrument" << "Build Instrument";
    QTest::newRow("Ctrl+O") << int(Qt::Key_O) << "frmBuildInstrumentCode" << "Build Instrument Code";
    QTest::newRow("Ctrl+R") << int(Qt::Key_R) << "frmBuildReferenceRange" << "Build Reference Range";
}

void TestCodeTables::shortcutsOpenTheWindowsAtTheTopLeft()
{
    QFETCH(int, key);
    QFETCH(QString, window);
    QFETCH(QString, title);
    // The Build menu stays hidden; its shortcuts must work anyway.
    for (QAction *menu : m_app.main->menuBar()->actions())
        if (menu->text() == u"&Build")
            QVERIFY(!menu->isVisible());
    // The window must not be open yet, so the shortcut is what opens it.
    QVERIFY(!windows::openCodeTable(window));
    // The key click goes to the main window, so it is made active again after the previous row's
    // window.
    m_app.main->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_app.main));
    QTest::keyClick(m_app.main, Qt::Key(key), Qt::ControlModifier);
    // Opening may not be immediate, so this polls for up to five seconds.
    QTRY_VERIFY_WITH_TIMEOUT(windows::openCodeTable(window), 5000);
    CodeTableWindow *w = windows::openCodeTable(window);
    QCOMPARE(w->engine().title(), title);
    // The window's frame must sit at the top left of the main window's area.
    QCOMPARE(w->frameWidget()->pos(), QPoint(0, 0));
    QVERIFY(w->isVisible());
    w->closeWindow();
    // Waiting here lets the next row start without this window open.
    QTRY_VERIFY_WITH_TIMEOUT(!windows::openCodeTable(window), 5000);
}

void TestCodeTables::activationWithoutActiveWorkstationOpensTheWorkstationWindow()
{
    QEvent activation(QEvent::ActivationChange);
    // With workstations found, activation must not open the workstation window; with none found,
    // it must.
    gblWorkstationsFound = true;
    QApplication::sendEvent(m_app.main, &activation);
    QVERIFY(!windows::openCodeTable("frmBuildWorkstation"));
    gblWorkstationsFound = false;
    QApplication::sendEvent(m_app.main, &activation);
    QVERIFY(windows::openCodeTable("frmBuildWorkstation"));
    // Set back before closing, so a later activation does not open the window again.
    gblWorkstationsFound = true;
    windows::openCodeTable("frmBuildWorkstation")->closeWindow();
    QTRY_VERIFY_WITH_TIMEOUT(!windows::openCodeTable("frmBuildWorkstation"), 5000);
}

void TestCodeTables::connectClosesTheWorkstationAndExaminationWindows()
{
    windows::buildWorkstation();
    windows::buildExaminations();
    windows::buildInstrument();
    // The command is a callable, checked as set before it is called.
    QVERIFY(MainCommands::instance().closeWorkstationWindows);
    MainCommands::instance().closeWorkstationWindows();
    QTRY_VERIFY_WITH_TIMEOUT(!windows::openCodeTable("frmBuildWorkstation"), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!windows::openCodeTable("frmBuildExaminations"), 5000);
    // Only workstation and examination windows close; the instrument window stays open until
    // cleanupTestCase closes all windows.
    QVERIFY(windows::openCodeTable("frmBuildInstrument"));
}

RELAYON_TEST_MAIN(TestCodeTables)
#include "tst_codetables.moc"
