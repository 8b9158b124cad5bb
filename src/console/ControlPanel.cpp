/*
 * A static table maps each control to a kind, a section, a key and an absent-value. load reads
 * each entry through readShown into m_values, and the setters change only that map, emitting
 * valueChanged on a real change. apply writes every value in one WriteSettings call, stores the
 * three client flags and reruns LoadSettings. The watchdog part writes a fresh Settings.ini beside
 * the program and starts it detached. The intake tests go through the replaceable handleInput
 * hook, with m_busy refusing overlapping runs.
 */
#include "ControlPanel.h"

#include "ClientOptions.h"
#include "CommLog.h"
#include "Database.h"
#include "Errors.h"
#include "Globals.h"
#include "ResultIntake.h"
#include "SafeFiles.h"
#include "Settings.h"
#include "Startup.h"
#include "UserSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace {

const QString kOne = QStringLiteral("1");
const QString kZero = QStringLiteral("0");

// Every kind except Text and Directory is a check box: Flag, Boolean, One and Mode all hold "1" or
// "0" in m_values.
bool isCheck(ControlPanel::Kind kind)
{
    return kind != ControlPanel::Kind::Text && kind != ControlPanel::Kind::Directory;
}

} // namespace

const QList<ControlPanel::Setting> &ControlPanel::settings()
{
    using K = Kind;
    // Built once on first use and returned by reference; setting() hands out pointers into it,
    // which stay valid because the list never changes. Its order is also the order apply writes
    // the values in.
    static const QList<Setting> table{
        {"chkAutoStart", K::Flag, "StartUp", "AutoStart", "0", "Enable Automatic Start Up"},
        {"chkAlarm", K::Flag, "Alarm", "Enable", "0", "Enable Alarm"},
        {"optFB", K::Mode, "Connection", "ConnectionMode", "0", "File Transfer"},
        {"txtRequests", K::Directory, "Directory", "Requests", "", "Outbound (request)"},
        {"txtResults", K::Directory, "Directory", "Results", "", "Inbound (results)"},
        {"chkMoveFile", K::Boolean, "Directory", "MoveFile", "0", "Move HL7 Result Files"},
        {"txtMoveDir", K::Directory, "Directory", "MoveFileDir", "", ""},
        {"chkAutoReconnect", K::Flag, "StartUp", "AutoReconnect", "0", "Auto-reconnect on disconnection from server"},
        {"chkMultiOrder", K::Boolean, "OBR", "MultiOrder", "0", "Multiple orders in one OBR (separated by tilde (~))"},
        {"chkPV1", K::Boolean, "PV1", "Active", "0", "Send PV1 Segment"},
        {"chkNumericMsgControlId", K::Boolean, "MSH", "NumericMessageControlId", "0", "Use Numeric Message Control ID"},
        {"chkEVN", K::Boolean, "EVN", "Active", "0", "Send EVN Segment"},
        {"chkSPM", K::Boolean, "SPM", "Active", "0", "Send SPM Segment"},
        {"chkUseLISCode", K::Boolean, "Connection", "UseLISCode", "0", "Use LIS Test Code"},
        {"chkMultiORC", K::Boolean, "ORC", "MultiORC", "0", "Multiple ORC"},
        {"chkOBRTestName", K::Boolean, "OBR", "TestName", "1", "Include Test Name in OBR"},
        {"txtHostName", K::Text, "Connection", "LISId", "ZAZ_LAB", "Host Name"},
        {"txtHostIP", K::Text, "Connection", "HostIP", "", "Host IP"},
        {"txtRequestPort", K::Text, "Connection", "RequestPort", "1988", "Request Port"},
        {"txtResultPort", K::Text, "Connection", "ResultPort", "1987", "Result Port"},
        {"txtPIDPxName", K::Text, "PID", "PxName", "<LN>^<FN>^<MN>", "Patient Name (PID)"},
        {"txtHL7Version", K::Text, "MSH", "HL7Version", "2.3", "HL7 Version"},
        {"txtMsgType", K::Text, "MSH", "MessageType", "ORM^O01", "Message Type For Order"},
        {"txtMsgTypeACK", K::Text, "MSH", "MessageTypeACK", "ORM^O01", "Message Type For ACK"},
        {"txtOrderControl", K::Text, "ORC", "OrderControl", "NW", "Order Control (ORC)"},
        {"txtMSHAppAckType", K::Text, "MSH", "AppAckType", "AL", "Application Acknowledgement Type (MSH.16)"},
        {"txtMSHAccAckType", K::Text, "MSH", "AccAckType", "ER", "Accept Acknowledgement Type (MSH.15)"},
        {"txtOBRActionCode", K::Text, "OBR", "SpecimenActionCode", "A", "Specimen Action Code (OBR.11)"},
        {"txtPV1Location", K::Text, "PV1", "Location", "", "PV1 Location (PV1.4)"},
        {"txtLoginUserName", K::Text, "Options", "UserName", "", "Login User Name:"},
        {"txtLoginPassword", K::Text, "Options", "UserPassword", "", "Login Password:"},
        {"txtTimer", K::Text, "Options", "txtTimer", "5000", "Timer (ms):"},
        {"txtIncludeItemCodes", K::Text, "Options", "txtIncludeItemCodes", "", "Include Procedure Item Codes:"},
        {"txtExcludeItemCodes", K::Text, "Options", "txtExcludeItemCodes", "", "Exclude Procedure Item Codes:"},
        {"chkLIS", K::One, "Settings", "chkLIS", "1", "LIS"},
        {"chkRIS", K::One, "Settings", "chkRIS", "1", "RIS"},
    };
    return table;
}

const ControlPanel::Setting *ControlPanel::setting(const QString &control)
{
    // Linear search by control name; an unknown name gives null, which setText and setChecked
    // ignore and storedText turns into empty text.
    for (const Setting &s : settings())
        if (s.control == control)
            return &s;
    return nullptr;
}

const QStringList &ControlPanel::clientCaptions()
{
    static const QStringList captions{QStringLiteral("VESK"), QStringLiteral("Fuji"), QStringLiteral("Medavis")};
    return captions;
}

ControlPanel::ControlPanel(QObject *parent)
    : QObject(parent)
{
    // Default hooks; tests may assign others after construction. The program is started with no
    // arguments.
    startDetached = [](const QString &program, const QString &workingDirectory) {
        return QProcess::startDetached(program, {}, workingDirectory);
    };
    handleInput = [](const QString &text) {
        qint16 mode = 0; // HandleInput takes the state of "w/o SP" for a result
        return HandleInput(text, mode);
    };
}

// ---------------------------------------------------------------------------------------
// Loading and storing

QString ControlPanel::readShown(const Setting &s) const
{
    // The check boxes show what the program runs with: the same conversions as the settings
    // load (a value that does not convert shows the default and is reported there).
    const QString &p = kAppProgram;
    // Each kind is read with the same conversion as the settings load, then reduced to "1" or "0".
    // Example: a stored 5 shows "1" for a Flag but "0" for a One, which needs exactly 1; with no
    // stored value, chkAutoStart falls back to 0 and shows "0".
    switch (s.kind) {
    case Kind::Flag:
        return settingNumber(p, s.section, s.key, qint16(s.shown.toInt())) != 0 ? kOne : kZero;
    case Kind::Boolean:
    case Kind::Mode:
        // The default is true only when the table's shown text is exactly "1".
        return settingBoolean(p, s.section, s.key, s.shown == kOne) ? kOne : kZero;
    case Kind::One:
        return settingNumber(p, s.section, s.key, qint16(s.shown.toInt())) == 1 ? kOne : kZero;
    case Kind::Directory:
        // Directory ignores the table's shown text; when the key is absent it shows the program
        // directory with native separators.
        return ReadSetting(p, s.section, s.key, QDir::toNativeSeparators(programDirectory()));
    case Kind::Text:
        return ReadSetting(p, s.section, s.key, s.shown);
    }
    // Reached only for a value outside the enum, since each enumerator returns above.
    return QString();
}

void ControlPanel::load()
{
    // Visibility is sampled before the reload, so watchdogVisibleChanged fires only when the
    // auto-start value actually flips; loaded comes first so listeners refresh every control.
    const bool wasVisible = watchdogVisible();
    m_values.clear();
    for (const Setting &s : settings())
        m_values.insert(s.control, readShown(s));
    const ClientOptions &options = ClientOptions::instance();
    // Three clients, matching m_client and clientCaptions.
    for (int i = 0; i < 3; ++i)
        m_client[i] = options.client(i);
    emit loaded();
    if (watchdogVisible() != wasVisible)
        emit watchdogVisibleChanged(watchdogVisible());
}

QString ControlPanel::text(const QString &control) const
{
    return m_values.value(control);
}

void ControlPanel::setText(const QString &control, const QString &value)
{
    // Ignored for unknown controls, for check-box kinds (those go through setChecked) and for an
    // unchanged value, so valueChanged fires only on a real change.
    const Setting *s = setting(control);
    if (!s || isCheck(s->kind) || m_values.value(control) == value)
        return;
    m_values.insert(control, value);
    emit valueChanged(control);
}

bool ControlPanel::checked(const QString &control) const
{
    // Any text other than exactly "1", including an absent control, reads as unchecked.
    return m_values.value(control) == kOne;
}

void ControlPanel::setChecked(const QString &control, bool on)
{
    const Setting *s = setting(control);
    // The reverse of setText: only check-box kinds are accepted here, and again only a change is
    // stored and announced.
    if (!s || !isCheck(s->kind) || checked(control) == on)
        return;
    m_values.insert(control, on ? kOne : kZero);
    emit valueChanged(control);
    // Only the auto-start box drives the watchdog button's visibility.
    if (control == u"chkAutoStart")
        emit watchdogVisibleChanged(on);
}

bool ControlPanel::client(int index) const
{
    // Out-of-range indexes read as false instead of indexing past the array.
    return index >= 0 && index < 3 && m_client[index];
}

void ControlPanel::setClient(int index, bool on)
{
    if (index < 0 || index >= 3 || m_client[index] == on)
        return;
    m_client[index] = on;
    // Client options are not in settings(), so their change is announced under the names
    // chkClient0 to chkClient2.
    emit valueChanged(QStringLiteral("chkClient") + QString::number(index));
}

QString ControlPanel::storedText(const QString &control) const
{
    const Setting *s = setting(control);
    if (!s)
        return QString();
    // Mode is tested before the general check-box case because a ticked mode is stored as "-1".
    // Example: optFB ticked gives "-1", while chkPV1 ticked gives "1".
    if (s->kind == Kind::Mode)
        return checked(control) ? QStringLiteral("-1") : kZero;
    if (isCheck(s->kind))
        return checked(control) ? kOne : kZero;
    // Text and Directory store exactly what m_values holds.
    return text(control);
}

void ControlPanel::apply()
{
    // One rewrite of the settings file for all of them.
    QList<SettingValue> values;
    // Every setting is written, changed or not, so after Apply the file holds the whole table.
    for (const Setting &s : settings())
        values.append({s.section, s.key, storedText(s.control)});
    WriteSettings(kAppProgram, values);
    ClientOptions &options = ClientOptions::instance();
    for (int i = 0; i < 3; ++i)
        options.setClient(i, m_client[i]);
    options.store();
    // LoadSettings runs after both stores, so the process takes up the new settings and client
    // options together; closeRequested follows only once all of these calls have returned.
    LoadSettings();
    emit closeRequested();
}

// ---------------------------------------------------------------------------------------
// The watchdog

QString ControlPanel::watchdogProgramName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("RestartOnCrash.exe");
#else
    return QStringLiteral("RestartOnCrash");
#endif
}

QString ControlPanel::watchdogProgram()
{
    return QDir(programDirectory()).filePath(watchdogProgramName());
}

QString ControlPanel::watchdogSettingsFile()
{
    return QDir(programDirectory()).filePath(QStringLiteral("Settings.ini"));
}

QByteArray ControlPanel::watchdogSettings(const QString &executable)
{
    // The path is written twice: bare as FileName and quoted as Command, so a path with spaces
    // stays one command.
    const QString path = QDir::toNativeSeparators(executable);
    const QStringList lines{
        QStringLiteral("[general]"),
        QStringLiteral("RestartGracePeriod = 5"),
        QStringLiteral("Autorun = 1"),
        QStringLiteral("[Application0]"),
        QStringLiteral("FileName=") + path,
        QStringLiteral("Enabled = 1"),
        QStringLiteral("Command = \"") + path + u'"',
        QStringLiteral("CommandEnabled = 1 "),
        QStringLiteral("CrashNotResponding = 0 "),
        QStringLiteral("CrashNotRunning = 1 "),
        QStringLiteral("KillIfHanged = 1 "),
        QStringLiteral("DelayEnabled = 0 "),
        QStringLiteral("CrashDelay = 0 "),
    };
    // Read by a program of this machine: its own code page.
    return (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toLocal8Bit();
}

QString ControlPanel::startWatchdog()
{
    // The program is checked first, so Settings.ini is written only when there is a watchdog to
    // start.
    const QString program = watchdogProgram();
    if (!QFileInfo(program).isFile())
        return QStringLiteral("Watchdog program (") + watchdogProgramName()
               + QStringLiteral(") does not exists. Make sure it is located in the same directory.");
    // Only the file write is guarded: a FileError becomes the warning text returned instead of
    // propagating.
    try {
        // Rewritten completely at every press, and replaced in one step.
        writeFileAtomically(watchdogSettingsFile(), watchdogSettings(QCoreApplication::applicationFilePath()),
                            IfExists::Replace);
    } catch (const FileError &e) {
        return e.description();
    }
    // A null hook counts as a failed start. The watchdog starts with the program directory as its
    // working directory, the same directory Settings.ini was just written to.
    if (!startDetached || !startDetached(program, programDirectory()))
        return QStringLiteral("Watchdog program (") + watchdogProgramName() + QStringLiteral(") could not be started.");
    return QString();
}

// ---------------------------------------------------------------------------------------
// The result-intake tests

void ControlPanel::setBusy(bool busy)
{
    // busyChanged fires only when the state actually changes.
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged(busy);
}

bool ControlPanel::runIntake(const QString &text)
{
    setBusy(true);
    // The guard clears busy when runIntake returns and also when handleInput throws, so an
    // exception cannot leave the panel stuck busy.
    struct Done {
        ControlPanel *panel;
        ~Done() { panel->setBusy(false); }
    } done{this};
    return handleInput(text);
}

bool ControlPanel::goTest(const QString &text)
{
    // The intake refuses a second message while one is walked; so does the panel, before it.
    if (m_busy || !handleInput)
        return false;
    // Reached only when idle and a hook is set; a refused call returns false, just as a failed
    // intake does.
    return runIntake(text);
}

QString ControlPanel::testResultPath()
{
    return QDir(programDirectory()).filePath(QStringLiteral("testresult.HL7"));
}

bool ControlPanel::testResultFile()
{
    if (m_busy || !handleInput)
        return false;
    const QString path = testResultPath();
    // A missing file is created empty so the read that follows has a file; a failed creation
    // throws FileError naming the path and the reason.
    if (!QFile::exists(path)) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            throw FileError(QStringLiteral("Cannot create ") + path + QStringLiteral(": ") + f.errorString());
    }
    // The text is read as Latin-1, line feeds are dropped (carriage returns stay) and each
    // apostrophe becomes a backquote. Example: "A'B\r\nC" becomes "A`B\rC".
    QString text = QString::fromLatin1(readFileLimited(path));
    text.remove(QChar(10));
    text.replace(QChar(39), QChar(96));
    const bool ok = runIntake(text);
    // The success line and the text go to the message window only when the intake accepted it.
    if (ok) {
        DisplayMessage(kSourceRelayon, QStringLiteral("Successfully Parsed HL7 File - > '")
                                           + QDir::toNativeSeparators(path) + u'\'');
        DisplayBody(QStringLiteral("HOST :"), text);
    }
    return ok;
}

// ---------------------------------------------------------------------------------------
// The session component

bool ControlPanel::changeMainConnection()
{
    // The dialog works on a session of its own: the program keeps its working connection
    // while the dialog is open and when it is cancelled.
    auto session = std::make_unique<UserSession>();
    session->PasswordDeptCode = QStringLiteral("3");
    session->ShowMain();
    // If the dialog ends unconnected, the new session is destroyed with its unique_ptr and the
    // working session is left as it was.
    if (!session->Connected())
        return false;
    session->SQLConnection()->setCommandTimeout(120);
    // Ownership passes to adoptSession; gblLoggedIn is set only after the replacement.
    adoptSession(std::move(session));
    gblLoggedIn = true;
    return true;
}

BrowseSpec ControlPanel::revenuesBrowse(QObject *parentWindow)
{
    BrowseSpec b;
    // Init comes first so that the fields set after it override its defaults.
    b.Init();
    b.PropOperation = QStringLiteral("AED");
    b.PropDatabaseName = QStringLiteral("RADIOLOGY");
    b.proptable = QStringLiteral("tbRadiologyRevenues");
    b.propwindowtitle = QStringLiteral("RadiologyRevenues");
    b.propparentwindow = parentWindow;
    b.PropFieldNameID = QStringLiteral("GType");
    b.PropFieldList = QStringLiteral(
        "GType , Description, Form, RevenueID, DeptNum, SectionName, RefNumSuffix, SortOrder, Active, Common, "
        "LocationID, ChargeSlipNum, RequestNum, DICOMModality, RequestTableName, ResultTableName, "
        "HistoryTableName, mainRevenueid,StatusSWFinField");
    return b;
}

void ControlPanel::openRevenues(QObject *parentWindow)
{
    // Without a signed-in user nothing opens.
    if (!gblUser)
        return;
    KaldraClassesLib *classes = gblUser->KALDRAClasses();
    // Order matters here: the classes are initialised with the database, the browse is reset and
    // then replaced by the spec with editing allowed and deleting refused, and only then does
    // newbrowse open it.
    classes->UseClasses = true;
    classes->InitWithDB();
    classes->PROGRAM.Browse.Init();
    classes->PROGRAM.staffAllowEdit = true;
    classes->PROGRAM.StaffAllowDelete = false;
    classes->PROGRAM.Browse = revenuesBrowse(parentWindow);
    classes->PROGRAM.newbrowse();
}
