// Socket mode end to end on a demo hospital with two active workstations and automatic start:
// the main window's Connect, Disconnect and Exit commands with the workstation links, the
// laboratory host's request port being a QTcpServer of the test.

#include "AppHooks.h"
#include "Engines.h"
#include "CommLog.h"
#include "Globals.h"
#include "Hospital.h"
#include "MainCommands.h"
#include "MainWindow.h"
#include "MessagePolls.h"
#include "MessageWindow.h"
#include "Settings.h"
#include "Startup.h"
#include "TestSupport.h"
#include "Windows.h"
#include "WorkstationLinks.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMdiSubWindow>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

class TestLinks : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void automaticStartConnectsBothWorkstations();
    void toolBarExitLeavesTheLinksUp();
    void disconnectClosesLinksAndMessageWindow();
    void closingMessageWindowDisconnects();
    void fileExitDisconnectsFirst();

private:
    void verifyConnectedState();
    void verifyDisconnectedState();
    QByteArray generalLog() const;

    QTemporaryDir m_dir;
    QTcpServer m_host;
    QList<QTcpSocket *> m_hostLinks;
};

QByteArray TestLinks::generalLog() const
{
    FlushCommLog(); // the records of the current turn
    QFile f(commLogFile(kLogGeneral));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void TestLinks::initTestCase()
{
    QVERIFY(m_host.listen(QHostAddress::LocalHost, 0));
    connect(&m_host, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *s = m_host.nextPendingConnection())
            m_hostLinks << s;
    });
    QTcpServer probe; // a free port for the result port
    QVERIFY(probe.listen(QHostAddress::Any, 0));
    const QString resultPort = QString::number(probe.serverPort());
    probe.close();

    const QString hospital = m_dir.filePath("hospital");
    hospitaldb::Hospital::create(hospital, true);
    QDir().mkpath(m_dir.filePath("results"));
    WriteSetting(kAppCurrentUser, "Connection", "Server", hospital);
    WriteSetting(kAppProgram, "Options", "UserName", "operator");
    WriteSetting(kAppProgram, "Options", "UserPassword", "relayon");
    WriteSetting(kAppProgram, "Connection", "ConnectionMode", "0");
    WriteSetting(kAppProgram, "Connection", "HostIP", "127.0.0.1");
    WriteSetting(kAppProgram, "Connection", "RequestPort", QString::number(m_host.serverPort()));
    WriteSetting(kAppProgram, "Connection", "ResultPort", resultPort);
    WriteSetting(kAppProgram, "StartUp", "AutoStart", "1");
    WriteSetting(kAppProgram, "Directory", "Results", m_dir.filePath("results"));
    windows::install();
    QVERIFY(Main());
}

void TestLinks::verifyConnectedState()
{
    MainWindow *main = windows::mainWindow();
    QVERIFY(!main->action("mnuConnect")->isEnabled());
    QVERIFY(!main->toolButton(1)->isEnabled());
    QVERIFY(main->action("mnuDisconnect")->isEnabled());
    QVERIFY(main->toolButton(2)->isEnabled());
    QVERIFY(main->action("mnuTray")->isEnabled());
    QVERIFY(main->toolButton(6)->isEnabled());
    QVERIFY(!main->action("mnuWorkstation")->isEnabled());
    QVERIFY(!main->action("mnuMsgWindow")->isEnabled()); // the message window is shown
    QVERIFY(windows::messageWindow()->polls().tmrGetResult.isActive());
}

void TestLinks::verifyDisconnectedState()
{
    MainWindow *main = windows::mainWindow();
    QVERIFY(main->action("mnuConnect")->isEnabled());
    QVERIFY(main->toolButton(1)->isEnabled());
    QVERIFY(!main->action("mnuDisconnect")->isEnabled());
    QVERIFY(!main->action("mnuTray")->isEnabled());
    // The message window is closed: "Message Window" brings it back.
    QTRY_VERIFY(main->action("mnuMsgWindow")->isEnabled());
    QVERIFY(main->toolButton(4)->isEnabled());
    QVERIFY(main->action("mnuWorkstation")->isEnabled());
}

void TestLinks::automaticStartConnectsBothWorkstations()
{
    // Without a click: the dialog confirmed itself with both workstations ticked.
    WorkstationLinks &links = engines::links();
    QVERIFY(links.LinksUp());
    QCOMPARE(links.WorkstationCount(), 2);
    QCOMPARE(links.choices, (QStringList{"Y", "Y"}));
    QTRY_COMPARE_WITH_TIMEOUT(m_hostLinks.size(), 2, 10000);
    QVERIFY(gblConnectRequested);
    verifyConnectedState();
    // The outbound links connected: the result port listens (tmrListen) and the request poll runs.
    QTRY_VERIFY_WITH_TIMEOUT(links.isListening(), 10000);
    QVERIFY(windows::messageWindow()->polls().tmrGetRequests.isActive());
    QCOMPARE(int(links.listeningPort()), gblResultPort.toInt());
}

void TestLinks::toolBarExitLeavesTheLinksUp()
{
    // The process is not ended here (an exit without a running event loop would end every
    // later one at once): the spy stands for the application's end.
    QObject::disconnect(windows::mainWindow(), &MainWindow::exitRequested, nullptr, nullptr);
    QSignalSpy exit(windows::mainWindow(), &MainWindow::exitRequested);
    QStringList asked;
    bool answer = false;
    const auto restore = qScopeGuard([] { AppHooks::instance().confirmStop = [](const QString &) { return true; }; });
    AppHooks::instance().confirmStop = [&](const QString &text) {
        asked << text;
        return answer;
    };
    // The operator is asked first: No leaves everything running.
    windows::mainWindow()->toolButton(10)->trigger();
    QCOMPARE(asked.size(), 1);
    QCOMPARE(exit.count(), 0);
    answer = true;
    windows::mainWindow()->toolButton(10)->trigger();
    QCOMPARE(asked.size(), 2);
    QCOMPARE(exit.count(), 1);
    QVERIFY(engines::links().LinksUp());
    QVERIFY(!generalLog().contains("RELAYON DISCONNECTED"));
}

void TestLinks::disconnectClosesLinksAndMessageWindow()
{
    windows::mainWindow()->action("mnuDisconnect")->trigger();
    WorkstationLinks &links = engines::links();
    QVERIFY(!links.LinksUp());
    QCOMPARE(links.WorkstationCount(), 0);
    const QByteArray log = generalLog();
    QCOMPARE(log.count("Connection to 127.0.0.1[" + QByteArray::number(m_host.serverPort()) + "] has been closed!"), 2);
    QVERIFY(log.contains("RELAYON DISCONNECTED"));
    QTRY_VERIFY_WITH_TIMEOUT(!windows::exists("message"), 5000);
    verifyDisconnectedState();
    for (QTcpSocket *s : m_hostLinks)
        QTRY_VERIFY_WITH_TIMEOUT(s->state() == QAbstractSocket::UnconnectedState, 5000);
}

void TestLinks::closingMessageWindowDisconnects()
{
    qDeleteAll(m_hostLinks);
    m_hostLinks.clear();
    windows::mainWindow()->action("mnuConnect")->trigger();
    QVERIFY(engines::links().LinksUp());
    QTRY_COMPARE_WITH_TIMEOUT(m_hostLinks.size(), 2, 10000);
    verifyConnectedState();
    QFile::remove(commLogFile(kLogGeneral));

    windows::messageWindow()->parentWidget()->close();
    QTRY_VERIFY_WITH_TIMEOUT(!engines::links().LinksUp(), 5000);
    QVERIFY(generalLog().contains("RELAYON DISCONNECTED"));
    verifyDisconnectedState();
}

void TestLinks::fileExitDisconnectsFirst()
{
    windows::mainWindow()->action("mnuConnect")->trigger();
    QVERIFY(engines::links().LinksUp());
    QFile::remove(commLogFile(kLogGeneral));
    // No to the question leaves the links up and the window open.
    bool answer = false;
    const auto restore = qScopeGuard([] { AppHooks::instance().confirmStop = [](const QString &) { return true; }; });
    AppHooks::instance().confirmStop = [&answer](const QString &) { return answer; };
    windows::mainWindow()->action("mnuExit")->trigger();
    QVERIFY(engines::links().LinksUp());
    QVERIFY(windows::exists("main") && windows::mainWindow()->isVisible());
    QVERIFY(!gblStopProcessing);
    answer = true;
    windows::mainWindow()->action("mnuExit")->trigger();
    QVERIFY(!engines::links().LinksUp());
    QVERIFY(generalLog().contains("RELAYON DISCONNECTED"));
    QVERIFY(gblStopProcessing);
}

RELAYON_TEST_MAIN(TestLinks)
#include "tst_links.moc"
