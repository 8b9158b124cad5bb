// The main window's way to the log viewer and the control panel on a signed-in demo hospital:
// the Communication Logs command with its browse, its enabled states and the viewer's closing,
// the progress frame of the viewer's load, and the control panel beside the main window.

#include "Engines.h"
#include "AppHooks.h"
#include "CommLog.h"
#include "ControlPanelWindow.h"
#include "EmbeddedConnection.h"
#include "Globals.h"
#include "Hospital.h"
#include "LogViewer.h"
#include "LogViewerWindow.h"
#include "MainWindow.h"
#include "Settings.h"
#include "Startup.h"
#include "TestSupport.h"
#include "UserSession.h"
#include "Windows.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtTest>

namespace {

QList<QWidget *> topLevels(const QString &objectName, const QString &title = QString())
{
    QList<QWidget *> out;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == objectName && (title.isNull() || w->windowTitle() == title) && w->isVisible())
            out << w;
    return out;
}

int readyCount()
{
    return int(MessageBox::instance().lines().count("RELAYON:  RELAYON is now ready for communication..."));
}

} // namespace

class TestConsole : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void communicationLogsCommand();
    void controlPanelBesideTheMainWindow();

private:
    void clickToolButton(int position);
    QTemporaryDir m_dir;
    MainWindow *m_main = nullptr;
};

void TestConsole::initTestCase()
{
    hospitaldb::Hospital::create(m_dir.path(), true);
    WriteSetting(kAppCurrentUser, "Connection", "Server", m_dir.path());
    WriteSetting(kAppProgram, "Options", "UserName", "operator");
    WriteSetting(kAppProgram, "Options", "UserPassword", "relayon");
    windows::install();
    AppHooks::instance().alert = [](const QString &text) { QFAIL(qPrintable(text)); };
    QVERIFY(Main());
    m_main = windows::mainWindow();
}

void TestConsole::clickToolButton(int position)
{
    auto *bar = m_main->findChild<QToolBar *>("tbrMain");
    auto *button = qobject_cast<QAbstractButton *>(bar->widgetForAction(m_main->toolButton(position)));
    QVERIFY(button);
    button->click();
}

void TestConsole::communicationLogsCommand()
{
    // Five messages at the start of this hour and five at the start of the next: the viewer
    // shows the five of whichever hour the server says it is.
    hospitaldb::Hospital &h = dynamic_cast<EmbeddedConnection *>(gblUser->SQLConnection())->hospital();
    h.exec("DELETE FROM Laboratory.tbLabCommMessages");
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime thisHour(now.date(), QTime(now.time().hour(), 0));
    for (const QDateTime &at : {thisHour, thisHour.addSecs(3600)})
        for (int i = 0; i < 5; ++i)
            h.exec("INSERT INTO Laboratory.tbLabCommMessages (Sender, Message, DateReceived) VALUES (?, ?, ?)",
                   {"LAB" + QString::number(i), "MSH|" + at.toString("H") + "\r\x1c\r",
                    at.addSecs(i).toString("yyyy-MM-dd HH:mm:ss.zzz")});

    QAction *commLog = m_main->action("mnuCommLog");
    QAction *messageWindow = m_main->action("mnuMsgWindow");
    QVERIFY(commLog->isEnabled());
    QVERIFY(!messageWindow->isEnabled());
    const int browses = topLevels("frmBrowseTable", "Hl7 Logs").size();
    commLog->trigger();

    // The "Hl7 Logs" browse and the viewer, maximised inside the main window.
    QCOMPARE(topLevels("frmBrowseTable", "Hl7 Logs").size(), browses + 1);
    QVERIFY(windows::exists("logviewer"));
    LogViewerWindow *viewer = windows::logViewerWindow();
    auto *frame = qobject_cast<QMdiSubWindow *>(viewer->parentWidget());
    QVERIFY(frame && m_main->mdiArea()->subWindowList().contains(frame));
    QVERIFY(frame->isMaximized());
    QVERIFY(!commLog->isEnabled() && !m_main->toolButton(5)->isEnabled());
    QVERIFY(messageWindow->isEnabled() && m_main->toolButton(4)->isEnabled());

    // The progress frame follows the load, one step per message.
    QVERIFY(m_main->loadProgressVisible());
    QCOMPARE(m_main->pbLoad()->maximum(), 5);
    QTRY_VERIFY(!engines::logViewer().loading());
    QVERIFY(!m_main->loadProgressVisible());
    QCOMPARE(m_main->pbLoad()->value(), 5);
    const QString hour = QString::number(engines::logViewer().hour());
    QCOMPARE(viewer->rtbHL7()->toPlainText().count("MSH|" + hour + "<CR>"), 5);

    // "&Close": the command and button 5 again, "Message Window" and button 4 off.
    viewer->cmdClose()->click();
    QTRY_VERIFY(!windows::exists("logviewer"));
    QVERIFY(commLog->isEnabled() && m_main->toolButton(5)->isEnabled());
    QVERIFY(!messageWindow->isEnabled() && !m_main->toolButton(4)->isEnabled());

    // Button 5 opens it again; the Message Window command closes it.
    clickToolButton(5);
    QVERIFY(windows::exists("logviewer"));
    QVERIFY(!commLog->isEnabled());
    messageWindow->trigger();
    QTRY_VERIFY(!windows::exists("logviewer"));
    QVERIFY(!engines::logViewer().loading());
    QVERIFY(!m_main->loadProgressVisible());
    QVERIFY(commLog->isEnabled() && m_main->toolButton(5)->isEnabled());
    QVERIFY(!messageWindow->isEnabled());

    // Without the LIS side: the browse only, and the command stays on.
    gblChkLIS = 0;
    commLog->trigger();
    gblChkLIS = 1;
    QCOMPARE(topLevels("frmBrowseTable", "Hl7 Logs").size(), browses + 3);
    QVERIFY(!windows::exists("logviewer"));
    QVERIFY(commLog->isEnabled());
    for (QWidget *w : topLevels("frmBrowseTable"))
        w->close();
}

void TestConsole::controlPanelBesideTheMainWindow()
{
    QAction *panelCommand = m_main->action("mnuStartUp");
    QCOMPARE(panelCommand->text(), QStringLiteral("Control Panel"));
    panelCommand->trigger();
    panelCommand->trigger();
    QCOMPARE(topLevels("frmControlPanel").size(), 1);
    QPointer<ControlPanelWindow> panel = qobject_cast<ControlPanelWindow *>(topLevels("frmControlPanel").first());
    QVERIFY(!panel->isModal());
    QVERIFY(!panel->parentWidget());
    QCOMPARE(panel->windowTitle(), QStringLiteral("Control Panel"));

    // Apply with "File Transfer": stored "-1", the status bar says so, the ready message again.
    const int ready = readyCount();
    panel->optFB()->click();
    panel->button("cmdApply")->click();
    QTRY_VERIFY(panel.isNull());
    QCOMPARE(ReadSetting(kAppProgram, "Connection", "ConnectionMode"), QStringLiteral("-1"));
    QCOMPARE(m_main->statusText("sbMode"), QStringLiteral("Mode: FTP"));
    QCOMPARE(readyCount(), ready + 1);
    QVERIFY(gblConnectionMode);
}

RELAYON_TEST_MAIN(TestConsole)
#include "tst_console.moc"
