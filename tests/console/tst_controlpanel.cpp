// The control panel: what it shows for every setting, Apply storing as typed and taking effect
// at once, Cancel storing nothing, the watchdog's file and start, the result-intake tests, the
// connection dialog and the revenue browse.

#include "AppHooks.h"
#include "BrowseWindow.h"
#include "BrowseEngine.h"
#include "ClientOptions.h"
#include "ControlPanel.h"
#include "ControlPanelWindow.h"
#include "IntakeFixture.h"
#include "ResultIntake.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QtTest>

namespace {

// The message box line that applyTakesEffectAtOnce expects exactly once after Apply, and that
// cancelStoresNothing expects never to appear after Cancel.
const QString kReady = QStringLiteral("RELAYON:  RELAYON is now ready for communication...");

// The store as on a fresh machine, and the client options as a start-up reads them.
void freshStore()
{
    // Removing the settings file gives every row the values of its "absent" column. Reloading the
    // singleton options keeps values loaded by an earlier test from carrying into this one.
    QFile::remove(settingsFile(kAppProgram));
    ClientOptions::instance().load();
}

// Client boxes are matched by name first because they are handled by index, not through the
// setting table. Any other control counts as a check unless its kind is Text or Directory, so
// option buttons such as optFB are read and set as checked states.
bool isCheck(const QString &control)
{
    if (control.startsWith(u"chkClient"))
        return true;
    // The control must be one that ControlPanel::setting knows; every data row's control is.
    const ControlPanel::Kind k = ControlPanel::setting(control)->kind;
    return k != ControlPanel::Kind::Text && k != ControlPanel::Kind::Directory;
}

QString shownOf(const ControlPanel &panel, const QString &control)
{
    // The client index is the name's last character, so "chkClient2" reads client(2). Checked
    // states come back as "1" or "0" so that every row can compare strings.
    if (control.startsWith(u"chkClient"))
        return panel.client(control.right(1).toInt()) ? QStringLiteral("1") : QStringLiteral("0");
    if (isCheck(control))
        return panel.checked(control) ? QStringLiteral("1") : QStringLiteral("0");
    return panel.text(control);
}

// This mirrors shownOf. For a check or client box, only "1" turns it on and any other text turns
// it off. Text controls take the value as given.
void typeInto(ControlPanel &panel, const QString &control, const QString &value)
{
    if (control.startsWith(u"chkClient"))
        panel.setClient(control.right(1).toInt(), value == u"1");
    else if (isCheck(control))
        panel.setChecked(control, value == u"1");
    else
        panel.setText(control, value);
}

// "<absent>" stands for a file that cannot be opened, so an empty file and a missing one compare
// differently.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<absent>");
}

} // namespace

class TestControlPanel : public QObject {
    Q_OBJECT
private slots:
    void init();
    void everySettingRoundTrips_data();
    void everySettingRoundTrips();
    void applyTakesEffectAtOnce();
    void cancelStoresNothing();
    void watchdogFileAndStart();
    void goTestTypedMessage();
    void testResultFile();
    void changeMainConnection();
    void revenueBrowse();

private:
    // The server, mode and host texts from the latest status hook call. Entry 1 is the mode and
    // entry 2 the host.
    QStringList m_status;
};

// Runs before each test function, so every test starts from a fresh store, an empty message box
// and its own status hook.
void TestControlPanel::init()
{
    freshStore();
    MessageBox::instance().clear();
    m_status.clear();
    // Each call replaces the whole list, so only the last status update can be checked.
    AppHooks::instance().setStatusTexts = [this](const QString &server, const QString &mode, const QString &host) {
        m_status = QStringList{server, mode, host};
    };
}

void TestControlPanel::everySettingRoundTrips_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("key");     // Section/Key of "KALDRA HL7 Relayon"
    QTest::addColumn<QString>("absent");  // shown when the key is absent ("<dir>": the program's directory)
    QTest::addColumn<QString>("stored");  // a stored text ...
    QTest::addColumn<QString>("shown");   // ... and what it shows
    QTest::addColumn<QString>("typed");   // what the operator sets ...
    QTest::addColumn<QString>("written"); // ... and what Apply stores

    const auto row = [](const char *name, const char *control, const char *key, const char *absent, const char *stored,
                        const char *shown, const char *typed, const char *written) {
        QTest::newRow(name) << control << key << absent << stored << shown << typed << written;
    };
    // Each row first checks the absent value, then stored → shown, then typed → written, and
    // finally that a new panel shows the typed value again.
    row("auto start", "chkAutoStart", "StartUp/AutoStart", "0", "1", "1", "0", "0");
    // Any non-zero number shows the box as checked, while Apply writes "0" when it is off.
    row("alarm, any number on", "chkAlarm", "Alarm/Enable", "0", "5", "1", "0", "0");
    // The mode accepts "-1" and "True" as on. Apply writes "-1" for on and "0" for off, not the
    // "1" that the other checks write.
    row("mode file transfer", "optFB", "Connection/ConnectionMode", "0", "-1", "1", "0", "0");
    row("mode socket", "optFB", "Connection/ConnectionMode", "0", "0", "0", "1", "-1");
    row("mode True", "optFB", "Connection/ConnectionMode", "0", "True", "1", "1", "-1");
    row("requests", "txtRequests", "Directory/Requests", "<dir>", "/srv/ris/out", "/srv/ris/out", "/srv/ris/orders", "/srv/ris/orders");
    row("results", "txtResults", "Directory/Results", "<dir>", "/srv/ris/in", "/srv/ris/in", "/srv/ris/res ults", "/srv/ris/res ults");
    row("move file", "chkMoveFile", "Directory/MoveFile", "0", "True", "1", "0", "0");
    // A key stored empty shows empty, unlike an absent key, which shows the program directory.
    row("move dir stored empty", "txtMoveDir", "Directory/MoveFileDir", "<dir>", "", "", "/srv/moved", "/srv/moved");
    row("auto reconnect", "chkAutoReconnect", "StartUp/AutoReconnect", "0", "1", "1", "0", "0");
    row("multi order", "chkMultiOrder", "OBR/MultiOrder", "0", "-1", "1", "0", "0");
    row("pv1", "chkPV1", "PV1/Active", "0", "1", "1", "0", "0");
    row("numeric control id", "chkNumericMsgControlId", "MSH/NumericMessageControlId", "0", "True", "1", "0", "0");
    row("evn", "chkEVN", "EVN/Active", "0", "0", "0", "1", "1");
    // "False" reads as off, and Apply writes "1" for on.
    row("spm", "chkSPM", "SPM/Active", "0", "False", "0", "1", "1");
    row("lis code", "chkUseLISCode", "Connection/UseLISCode", "0", "1", "1", "0", "0");
    row("multi orc", "chkMultiORC", "ORC/MultiORC", "0", "1", "1", "0", "0");
    // This box defaults to on when its key is absent.
    row("obr test name", "chkOBRTestName", "OBR/TestName", "1", "0", "0", "1", "1");
    row("host name", "txtHostName", "Connection/LISId", "ZAZ_LAB", "MEDAVIS", "MEDAVIS", "LAB 2", "LAB 2");
    row("host ip", "txtHostIP", "Connection/HostIP", "", "10.1.2.3", "10.1.2.3", "lab-host", "lab-host");
    // Port and timer texts are stored as typed without a numeric check, so "21x0" and "abc" go
    // through unchanged.
    row("request port, not checked", "txtRequestPort", "Connection/RequestPort", "1988", "2100", "2100", "21x0", "21x0");
    row("result port", "txtResultPort", "Connection/ResultPort", "1987", "2575", "2575", "2576", "2576");
    row("patient name", "txtPIDPxName", "PID/PxName", "<LN>^<FN>^<MN>", "<LN>^<FN>", "<LN>^<FN>", "<FN> <LN>", "<FN> <LN>");
    row("hl7 version", "txtHL7Version", "MSH/HL7Version", "2.3", "2.5", "2.5", "2.4", "2.4");
    row("order type", "txtMsgType", "MSH/MessageType", "ORM^O01", "OMG^O19", "OMG^O19", "ORM^O02", "ORM^O02");
    row("ack type", "txtMsgTypeACK", "MSH/MessageTypeACK", "ORM^O01", "ACK^R01", "ACK^R01", "ACK", "ACK");
    row("order control", "txtOrderControl", "ORC/OrderControl", "NW", "XO", "XO", "CA", "CA");
    row("app ack", "txtMSHAppAckType", "MSH/AppAckType", "AL", "NE", "NE", "ER", "ER");
    row("accept ack", "txtMSHAccAckType", "MSH/AccAckType", "ER", "AL", "AL", "NE", "NE");
    row("action code", "txtOBRActionCode", "OBR/SpecimenActionCode", "A", "G", "G", "L", "L");
    row("pv1 location", "txtPV1Location", "PV1/Location", "", "ER^1", "ER^1", "OPD", "OPD");
    row("user name", "txtLoginUserName", "Options/UserName", "", "operator", "operator", "O'Neil", "O'Neil");
    // Leading and trailing spaces, commas and '=' in the password are kept exactly.
    row("password as typed", "txtLoginPassword", "Options/UserPassword", "", "s3cret", "s3cret", " pa ss,w=rd ", " pa ss,w=rd ");
    row("timer, not checked", "txtTimer", "Options/txtTimer", "5000", "20000", "20000", "abc", "abc");
    row("include codes", "txtIncludeItemCodes", "Options/txtIncludeItemCodes", "", "XR88", "XR88", "XR88,CT12", "XR88,CT12");
    row("exclude codes", "txtExcludeItemCodes", "Options/txtExcludeItemCodes", "", "US1", "US1", "US1, US2", "US1, US2");
    row("vesk", "chkClient0", "Options/chkClient0", "0", "1", "1", "0", "0");
    row("fuji", "chkClient1", "Options/chkClient1", "0", "1", "1", "0", "0");
    row("medavis", "chkClient2", "Options/chkClient2", "0", "0", "0", "1", "1");
    // Only "1" counts as on here, so a stored "2" shows unchecked, unlike the alarm row where any
    // number is on.
    row("lis, only 1 is on", "chkLIS", "Settings/chkLIS", "1", "2", "0", "1", "1");
    row("ris", "chkRIS", "Settings/chkRIS", "1", "0", "0", "1", "1");
}

void TestControlPanel::everySettingRoundTrips()
{
    QFETCH(QString, control);
    QFETCH(QString, key);
    QFETCH(QString, absent);
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QFETCH(QString, typed);
    QFETCH(QString, written);
    // The key splits at its first slash into section and name, so "Alarm/Enable" gives "Alarm" and
    // "Enable".
    const QString section = key.section(u'/', 0, 0);
    const QString name = key.section(u'/', 1);
    // Directory fields show the program directory in native separators when absent, so the
    // placeholder is expanded before comparing.
    absent.replace(QStringLiteral("<dir>"), QDir::toNativeSeparators(programDirectory()));

    ControlPanel panel;
    panel.load();
    // The fresh store from init must show the default.
    QCOMPARE(shownOf(panel, control), absent);

    WriteSetting(kAppProgram, section, name, stored);
    // The options are reloaded before the panel so that the panel reads the raw stored text the
    // way a start-up would.
    ClientOptions::instance().load();
    panel.load();
    QCOMPARE(shownOf(panel, control), shown);

    typeInto(panel, control, typed);
    panel.apply();
    // The "<absent>" default makes a key that Apply failed to write fail the comparison instead of
    // passing as empty.
    QCOMPARE(ReadSetting(kAppProgram, section, name, QStringLiteral("<absent>")), written);

    ControlPanel again;
    again.load();
    // A new panel shows the typed value even where the stored form differs, as with optFB, which
    // stores "-1" but shows "1".
    QCOMPARE(shownOf(again, control), typed);
}

void TestControlPanel::applyTakesEffectAtOnce()
{
    // A settings file made by hand, readable by others: Apply stores the password in it.
    WriteSetting(kAppProgram, "Options", "UserName", "operator");
    // The file is widened to group and other read, so the later permission check proves that Apply
    // narrows it when it stores the password.
    QFile::setPermissions(settingsFile(kAppProgram), QFile::permissions(settingsFile(kAppProgram)) | QFile::ReadOther
                                                         | QFile::ReadGroup);
    ControlPanel panel;
    panel.load();
    panel.setChecked("optFB", true);
    panel.setText("txtHostName", "MEDAVIS");
    panel.setText("txtResultPort", "2575");
    panel.setText("txtLoginPassword", "new secret");
    panel.setChecked("chkRIS", false);
    panel.setClient(0, true);
    // setClient changes only the panel; the shared options stay unchanged until Apply.
    QVERIFY(!ClientOptions::instance().vesk()); // nothing before Apply
    // The spy is made before Apply so that it counts the close request emitted by Apply.
    QSignalSpy closing(&panel, &ControlPanel::closeRequested);

    panel.apply();
    // After Apply, the globals, the client options, the status texts, the ready line and the close
    // request all reflect the typed values without a restart.
    QVERIFY(gblConnectionMode);
    QCOMPARE(gblLISId, QStringLiteral("MEDAVIS"));
    QCOMPARE(gblResultPort, QStringLiteral("2575"));
    QCOMPARE(gblChkRIS, qint16(0));
    QVERIFY(ClientOptions::instance().vesk());
    QCOMPARE(m_status.value(1), QStringLiteral("Mode: FTP"));
    QCOMPARE(m_status.value(2), QStringLiteral("Host: MEDAVIS"));
    QCOMPARE(MessageBox::instance().lines().count(kReady), 1);
    QCOMPARE(closing.count(), 1);
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                      | QFile::WriteOther | QFile::ExeOther;
    // No group or other bit may remain on the settings file after Apply.
    QCOMPARE(QFile::permissions(settingsFile(kAppProgram)) & others, QFile::Permissions());
    QCOMPARE(ReadSetting(kAppProgram, "Options", "UserPassword"), QStringLiteral("new secret"));
}

void TestControlPanel::cancelStoresNothing()
{
    WriteSetting(kAppProgram, "Connection", "LISId", "MEDAVIS");
    // The raw bytes are kept so that Cancel can be shown to leave the file byte for byte as it
    // was.
    const QByteArray before = fileBytes(settingsFile(kAppProgram));
    ControlPanel engine;
    // QPointer goes null once the window is destroyed. QTRY_VERIFY below keeps processing events
    // until then, so a deferred deletion also passes.
    QPointer<ControlPanelWindow> w = new ControlPanelWindow(engine);
    QStringList warnings;
    // Warnings are collected here instead of being shown in a dialog.
    w->showWarning = [&](const QString &t) { warnings << t; };
    QCOMPARE(w->textBox("txtHostName")->text(), QStringLiteral("MEDAVIS"));
    // The window fills its controls from the store when it is built.
    QVERIFY(w->optLAN()->isChecked());

    // "Enable Automatic Start Up" shows the watchdog button at once, and hides it again.
    QVERIFY(w->button("cmdWatchDog")->isHidden());
    // Toggling auto start shows and hides the watchdog button at once. Clicking it with no
    // watchdog program in the directory gives the not-found warning.
    w->checkBox("chkAutoStart")->click();
    QVERIFY(!w->button("cmdWatchDog")->isHidden());
    w->button("cmdWatchDog")->click();
    QCOMPARE(warnings, QStringList{"Watchdog program (RestartOnCrash) does not exists. Make sure it is located in "
                                   "the same directory."});
    w->checkBox("chkAutoStart")->click();
    QVERIFY(w->button("cmdWatchDog")->isHidden());

    w->checkBox("chkClient0")->click();
    w->textBox("txtHostName")->setText("CHANGED");
    w->optFB()->click();
    // Window edits reach the engine as they are made, but nothing is stored before Apply.
    QVERIFY(engine.client(0));
    QVERIFY(engine.checked("optFB"));
    w->button("cmdCancel")->click();
    QTRY_VERIFY(w.isNull());
    // After Cancel, the file, the client options and the message box are all unchanged.
    QCOMPARE(fileBytes(settingsFile(kAppProgram)), before);
    QVERIFY(!ClientOptions::instance().vesk());
    QCOMPARE(MessageBox::instance().lines().count(kReady), 0);

    // The next panel reads the store again.
    ControlPanelWindow next(engine);
    // A window built on the same engine reloads from the store and discards the engine's unapplied
    // edits.
    QVERIFY(!next.checkBox("chkClient0")->isChecked());
    QCOMPARE(next.textBox("txtHostName")->text(), QStringLiteral("MEDAVIS"));
    QVERIFY(next.optLAN()->isChecked());
}

void TestControlPanel::watchdogFileAndStart()
{
    ControlPanel panel;
    const QString program = QDir(programDirectory()).filePath("RestartOnCrash");
    const QString ini = QDir(programDirectory()).filePath("Settings.ini");
    const QString started = QDir(programDirectory()).filePath("started.txt");
    // Both files are removed so that the first call finds no program. That call must then return
    // its message and write no Settings.ini.
    QFile::remove(program);
    QFile::remove(ini);
    QCOMPARE(panel.startWatchdog(), QStringLiteral("Watchdog program (RestartOnCrash) does not exists. Make sure it "
                                                   "is located in the same directory."));
    QVERIFY(!QFile::exists(ini));

    // A stand-in watchdog that says where it was started.
    {
        QFile f(program);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The script writes its working directory to started.txt, so the test can see where the
        // watchdog was started.
        f.write("#!/bin/sh\npwd > started.txt\n");
    }
    // Only the owner may read, write and execute the script; without execute permission it cannot
    // be started, as checked at the end.
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    {
        QFile f(ini); // an older, longer file is replaced whole
        QVERIFY(f.open(QIODevice::WriteOnly));
        // This 4000-byte file is longer than the expected content, so an in-place overwrite would
        // leave trailing bytes and fail the exact comparison.
        f.write(QByteArray(4000, 'x'));
    }
    // An empty string means the watchdog was started.
    QCOMPARE(panel.startWatchdog(), QString());
    const QByteArray exe = QCoreApplication::applicationFilePath().toLocal8Bit();
    // The exact bytes expected, with CRLF endings and trailing spaces on some lines. FileName and
    // Command both hold this test binary's path, the Command quoted.
    const QByteArray expected = "[general]\r\n"
                                "RestartGracePeriod = 5\r\n"
                                "Autorun = 1\r\n"
                                "[Application0]\r\n"
                                "FileName=" + exe + "\r\n"
                                "Enabled = 1\r\n"
                                "Command = \"" + exe + "\"\r\n"
                                "CommandEnabled = 1 \r\n"
                                "CrashNotResponding = 0 \r\n"
                                "CrashNotRunning = 1 \r\n"
                                "KillIfHanged = 1 \r\n"
                                "DelayEnabled = 0 \r\n"
                                "CrashDelay = 0 \r\n";
    QCOMPARE(fileBytes(ini), expected);
    // Waits up to 10 s for the script. Its output must begin with the canonical program directory,
    // so the watchdog runs there.
    QTRY_VERIFY_WITH_TIMEOUT(fileBytes(started).startsWith(QDir(programDirectory()).canonicalPath().toLocal8Bit()), 10000);

    // A program that cannot be started is said so, not taken as started.
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner);
    // With the execute bit gone, the call reports that the program could not be started instead of
    // returning success.
    QCOMPARE(panel.startWatchdog(), QStringLiteral("Watchdog program (RestartOnCrash) could not be started."));
    QFile::remove(program);
}

void TestControlPanel::goTestTypedMessage()
{
    DemoHospital h;
    QVERIFY(h.connected());
    ControlPanel engine;
    ControlPanelWindow w(engine);
    QStringList boxes;
    w.showBox = [&](const QString &t) { boxes << t; };

    // Typed or pasted lines are the message's segments; the text is otherwise as typed.
    ResultMessage m;
    m.reportLines = QStringList{QStringLiteral("O'Brien sign absent.")};
    // The built message's carriage returns become line feeds, as typed in the text box, and it is
    // still taken as one message of segments.
    w.txtHL7MSG()->setPlainText(m.build().replace(u'\r', u'\n'));
    w.button("cmdGoTestHL7")->click();
    QCOMPARE(boxes, QStringList{"True"});
    // The SQL doubles the apostrophe only for the LIKE literal; the interpretation keeps it as
    // typed, unlike the file intake below.
    QCOMPARE(h.count("SELECT RequestNum FROM Radiology..tbXRResult WHERE RequestNum = '10001' AND Interpretation "
                     "LIKE '%O''Brien sign absent.%'"),
             1);

    // The failing message carries order 10002 in its ORC, matching failOn, so its intake fails.
    h.recorder->failOn = QStringLiteral("10002");
    ResultMessage failing;
    failing.orc = QStringLiteral("ORC|RE|10002XR|||||||20240105123000");
    w.txtHL7MSG()->setPlainText(failing.build());
    w.button("cmdGoTestHL7")->click();
    QCOMPARE(boxes, (QStringList{"True", "False"}));
    // After a failure the box shows "False" and the button is enabled again for another try.
    QVERIFY(w.button("cmdGoTestHL7")->isEnabled());
}

void TestControlPanel::testResultFile()
{
    DemoHospital h;
    ControlPanel panel;
    const QString path = ControlPanel::testResultPath();
    QFile::remove(path);

    // No file: an empty one is made, and the empty message is accepted.
    QVERIFY(panel.testResultFile());
    QVERIFY(QFile::exists(path));
    QCOMPARE(QFileInfo(path).size(), 0);
    QCOMPARE(MessageBox::instance().lines(),
             QStringList{"RELAYON:  Successfully Parsed HL7 File - > '" + QDir::toNativeSeparators(path) + "'"});

    // A file is cleaned as the result poll cleans one: no line feeds, apostrophes as backquotes.
    ResultMessage m;
    m.reportLines = QStringList{QStringLiteral("O'Brien sign absent.")};
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The CR segment ends are written as CRLF in Latin-1, as a result file from another system
        // might be.
        f.write(m.build().replace(QStringLiteral("\r"), QStringLiteral("\r\n")).toLatin1());
    }
    MessageBox::instance().clear();
    QVERIFY(panel.testResultFile());
    // The stored interpretation has a backquote where the message had an apostrophe.
    QCOMPARE(h.count("SELECT RequestNum FROM Radiology..tbXRResult WHERE RequestNum = '10001' AND Interpretation "
                     "LIKE '%O`Brien sign absent.%'"),
             1);
    const QStringList lines = MessageBox::instance().lines();
    // After the success line, each segment is echoed with the "HOST : " prefix, the last one
    // ending in "<CR>".
    QVERIFY(lines.size() > 2);
    QVERIFY(lines[0].startsWith("RELAYON:  Successfully Parsed HL7 File - > '"));
    QVERIFY2(lines[1].startsWith("HOST : MSH|^~\\&|RIS|"), qPrintable(lines[1]));
    QVERIFY(lines.last().endsWith("Signed electronically||||||F<CR>"));

    // A failing message shows nothing.
    h.recorder->failOn = QStringLiteral("10001");
    MessageBox::instance().clear();
    // A failing intake returns false and adds no success line.
    QVERIFY(!panel.testResultFile());
    QVERIFY(MessageBox::instance().lines().filter("Successfully Parsed").isEmpty());
}

void TestControlPanel::changeMainConnection()
{
    DemoHospital h;
    // The raw pointer is kept to tell whether the session object was replaced.
    UserSession *before = gblUser.get();
    ControlPanel panel;

    // Cancelled: the program keeps its working session.
    UserSession::setDialogProvider([](UserSession::DialogEntries &) { return false; });
    QVERIFY(!panel.changeMainConnection());
    QCOMPARE(gblUser.get(), before);
    QVERIFY(gblUser->Connected());

    // Confirmed: the session is the dialog's.
    const QString server = h.dir.path();
    // The provider fills the dialog entries and confirms, so the session is built from these
    // values.
    UserSession::setDialogProvider([server](UserSession::DialogEntries &e) {
        e.connection.server = server;
        e.userName = QStringLiteral("operator");
        e.password = QStringLiteral("relayon");
        return true;
    });
    QVERIFY(panel.changeMainConnection());
    // A confirmed dialog gives a new, connected session and sets the logged-in flag.
    QVERIFY(gblUser.get() != before);
    QVERIFY(gblUser->Connected());
    QVERIFY(gblLoggedIn);
    // Provider and connection override are both reset so they do not reach later tests.
    UserSession::setDialogProvider({});
    setSessionConnectionOverride(nullptr);
}

void TestControlPanel::revenueBrowse()
{
    DemoHospital h;
    // Every column of the field list exists, and rows may be added and edited, not deleted.
    BrowseEngine browse(ControlPanel::revenuesBrowse(nullptr), true, false);
    // The revenues browse allows adding and editing but never deleting.
    QVERIFY(browse.canAdd() && browse.canEdit() && !browse.canDelete());
    const Recordset rs = browse.list(QString(), QString(), QDate(), QDate());
    // The listing with no find text and no dates returns all 19 columns of the field list and at
    // least 10 rows.
    QCOMPARE(rs.fieldCount(), 19);
    QVERIFY(rs.recordCount() >= 10);

    ControlPanel panel;
    QWidget owner;
    // The opener is routed to BrowseWindow so that openRevenues opens a real window parented to
    // owner.
    ProgramClass::setBrowseOpener([](const BrowseSpec &b, bool edit, bool del) { BrowseWindow::open(b, edit, del); });
    panel.openRevenues(&owner);
    // The browse window is found among owner's children by object name, and its title is the
    // table's name.
    QWidget *window = owner.findChild<QWidget *>("frmBrowseTable");
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), QStringLiteral("RadiologyRevenues"));
}

RELAYON_TEST_MAIN(TestControlPanel)
#include "tst_controlpanel.moc"
