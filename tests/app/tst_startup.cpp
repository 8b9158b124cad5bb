// Start-up on a demo hospital: sign-in, the windows, the ready message, and the server
// reconnection that re-runs the start-up.

#include "AppHooks.h"
#include "CommLog.h"
#include "Globals.h"
#include "Hospital.h"
#include "MainCommands.h"
#include "MainWindow.h"
#include "MessageBoxView.h"
#include "MessageWindow.h"
#include "ServerMonitor.h"
#include "Settings.h"
#include "Startup.h"
#include "TestSupport.h"
#include "UserSession.h"
#include "Windows.h"
#include "frmBrowse.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QtTest>

// The slots run in the order they are declared and share one state: initTestCase makes the demo
// hospital once, and each test builds on what the one before left, such as the operator name, the
// signed-in session, the open windows and the server setting.
class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cancelledSignInEndsWithoutWindow();
    void goodCredentialsOpenTheWindows();
    void alarmWithoutAutomaticRetry();
    void automaticReconnection();

private:
    int readyCount() const;
    QTemporaryDir m_dir;
    QStringList m_alerts;
};

// Each start-up that gets through adds one such line to the message box, so the tests compare this
// count before and after a call to Main.
int TestStartup::readyCount() const
{
    return int(MessageBox::instance().lines().count("RELAYON:  RELAYON is now ready for communication..."));
}

void TestStartup::initTestCase()
{
    hospitaldb::Hospital::create(m_dir.path(), true);
    // The current user's server is the hospital's directory; automaticReconnection moves it away
    // and back to make the server go and come back.
    WriteSetting(kAppCurrentUser, "Connection", "Server", m_dir.path());
    windows::install();
    // Alerts are kept in m_alerts instead of being shown, so a test can count them and read their
    // text.
    AppHooks::instance().alert = [this](const QString &text) { m_alerts << text; };
}

void TestStartup::cancelledSignInEndsWithoutWindow()
{
    WriteSetting(kAppProgram, "Options", "UserName", "operator");
    WriteSetting(kAppProgram, "Options", "UserPassword", "wrong");
    int shown = 0;
    // Takes the place of the sign-in dialog: it counts each showing and answers false, as Cancel
    // would.
    UserSession::setDialogProvider([&](UserSession::DialogEntries &) { ++shown; return false; });
    // The wrong password brings up the dialog once; cancelling it makes Main return false, with no
    // windows and no ready line.
    QVERIFY(!Main());
    QCOMPARE(shown, 1);
    QVERIFY(!gblLoggedIn);
    QVERIFY(!windows::exists("main"));
    QVERIFY(!windows::exists("message"));
    QCOMPARE(readyCount(), 0);
    // The revenue load needed the connection and said so first.
    QCOMPARE(m_alerts.size(), 1);
    QVERIFY(m_alerts[0].startsWith("LoadRevenues "));
}

void TestStartup::goodCredentialsOpenTheWindows()
{
    // The operator name is the one cancelledSignInEndsWithoutWindow wrote; with the right password
    // the sign-in needs no dialog, so a provider that is called at all ends the run with qFatal.
    WriteSetting(kAppProgram, "Options", "UserPassword", "relayon");
    UserSession::setDialogProvider([](UserSession::DialogEntries &) -> bool {
        qFatal("the sign-in dialog was shown");
        return false;
    });
    QVERIFY(Main());
    QVERIFY(gblLoggedIn);
    MainWindow *main = windows::mainWindow();
    QVERIFY(windows::exists("message"));
    QCOMPARE(main->windowTitle(), QString("KALDRA HL7 Relayon 8.1.462"));
    QVERIFY(main->isMaximized());
    QCOMPARE(readyCount(), 1);
    // The status bar shows the server as an absolute path, whatever form the setting was written
    // in.
    QCOMPARE(main->statusText("sbServer"), "Server: " + QDir(m_dir.path()).absolutePath());
    QCOMPARE(main->statusText("sbMode"), QString("Mode: TCP/IP"));
    QCOMPARE(main->statusText("sbHost"), QString("Host: ZAZ_LAB"));
    QCOMPARE(windows::messageWindow()->windowTitle(), MessageWindow::kCaption);
    QVERIFY(gblRevenueMax >= 0);
    QVERIFY(windows::orderGenerator()->isVisible()); // Main ends by showing the order generator

    // The state at creation.
    QVERIFY(main->action("mnuConnect")->isEnabled());
    QVERIFY(!main->action("mnuDisconnect")->isEnabled());
    QVERIFY(!main->action("mnuTray")->isEnabled());
    QVERIFY(!main->action("mnuMsgWindow")->isEnabled());
    QVERIFY(main->action("mnuCommLog")->isEnabled());
    QCOMPARE(main->toolButton(1)->text(), QString("Connect"));
    QCOMPARE(main->toolButton(10)->text(), QString("Exit"));
    QCOMPARE(main->action("mnuExit")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));

    // Main again (as after a reconnection): one more ready message, the revenues once each.
    const int revenues = gblRevenues.size();
    QVERIFY(Main());
    QCOMPARE(readyCount(), 2);
    QCOMPARE(gblRevenues.size(), revenues);
    // The second start-up keeps the main window it found rather than making a new one.
    QCOMPARE(windows::mainWindow(), main);
}

void TestStartup::alarmWithoutAutomaticRetry()
{
    ServerMonitor &m = ServerMonitor::instance();
    gblAlarmEnabled = true;
    gblAutoReconnect = false;
    // The message box's line count before the error; with no retry it must not grow.
    const int lines = MessageBox::instance().lines().size();
    // With the alarm on and no automatic retry, the error starts the alarm (2 s) and warning (500
    // ms) timers and leaves the reconnection timer stopped.
    ReportServerError("[FreeTDS] the server went away");
    QVERIFY(m.tmrAlarm.isActive());
    QCOMPARE(m.tmrAlarm.interval(), 2000);
    QVERIFY(m.tmrWarning.isActive());
    QCOMPARE(m.tmrWarning.interval(), 500);
    QVERIFY(!m.tmrReconnectServer.isActive());
    QCOMPARE(MessageBox::instance().lines().size(), lines); // nothing retries, nothing said
    QFrame *panel = windows::messageWindow()->pctReconnect();
    // The reconnect panel's state now; the warning timer must flip it within 2 s.
    const bool before = panel->isVisibleTo(panel->parentWidget());
    QTRY_VERIFY_WITH_TIMEOUT(panel->isVisibleTo(panel->parentWidget()) != before, 2000); // it blinks

    // F5 in the message box reconnects by hand: Main once more, warning gone.
    const int ready = readyCount();
    QTest::keyClick(windows::messageWindow()->rtbHL7(), Qt::Key_F5);
    QTRY_COMPARE_WITH_TIMEOUT(readyCount(), ready + 1, 5000); // the test runs on a thread of its own
    QVERIFY(MessageBox::instance().lines().contains("RELAYON:  Connection to server has been restored!..."));
    QVERIFY(!m.tmrWarning.isActive());
    QVERIFY(!m.tmrAlarm.isActive()); // the settings load switched it off
    QVERIFY(!panel->isVisibleTo(panel->parentWidget()));
}

void TestStartup::automaticReconnection()
{
    ServerMonitor &m = ServerMonitor::instance();
    gblAlarmEnabled = false;
    gblAutoReconnect = true;
    // The server "goes away": its parameters point where there is no hospital.
    WriteSetting(kAppCurrentUser, "Connection", "Server", m_dir.path() + "/gone");
    const int ready = readyCount();
    ReportServerError("[FreeTDS] the server went away");
    QVERIFY(m.tmrReconnectServer.isActive());
    QCOMPARE(m.tmrReconnectServer.interval(), 3000);
    const auto lines = [] { return MessageBox::instance().lines(); };
    QVERIFY(lines().contains("RELAYON:  ATTEMPTING TO RECONNECT TO THE SERVER, PLEASE WAIT..."));
    QVERIFY(lines().contains("RELAYON:  [FreeTDS] the server went away"));
    const auto disrupted = [&] { return int(lines().count("RELAYON:  Connection to server has been disrupted!...")); };
    // Each failed tick of the 3 s timer writes a "disrupted" line; two of them show that it keeps
    // retrying.
    QTRY_COMPARE_WITH_TIMEOUT(disrupted(), 2, 8000);

    // It comes back: the next tick runs Main once and stops retrying.
    WriteSetting(kAppCurrentUser, "Connection", "Server", m_dir.path());
    QTRY_VERIFY_WITH_TIMEOUT(!m.tmrReconnectServer.isActive(), 5000);
    QCOMPARE(readyCount(), ready + 1);
    // The restored line is the last one: once the server is back, nothing is written after it.
    QVERIFY(lines().last() == "RELAYON:  Connection to server has been restored!...");
    QFile log(commLogFile(kLogError));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray records = log.readAll();
    // The error log holds records of the whole run, so its counts take in what the earlier tests
    // wrote as well as this one.
    QCOMPARE(records.count("Connection to server has been disrupted! \r\n"), 2);
    QCOMPARE(records.count("Connection to server has been restored! \r\n"), 2); // manual one before
}

RELAYON_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
