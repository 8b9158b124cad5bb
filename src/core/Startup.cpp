/*
 * Start-up and sign-in: forwarding helpers that reach the user interface through optional AppHooks
 * callbacks, the sign-in that builds a new UserSession and swaps it into gblUser, the load of
 * every global setting, and small process helpers. Main signs in, loads revenues and, only with a
 * connected session, loads settings and shows the order generator; gblSigningIn keeps Login and
 * Main from starting a second sign-in while one is under way. ConnectDB probes the current session
 * and on failure hands the sign-in to ServerMonitor::signInLater instead of signing in inside the
 * caller's unit of work.
 */
#include "Startup.h"

#include "OdbcConnection.h"

#include "AppHooks.h"
#include "CommLog.h"
#include "Database.h"
#include "Globals.h"
#include "RevenueTable.h"
#include "ServerMonitor.h"
#include "Settings.h"
#include "UserSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sys/resource.h>

AppHooks &AppHooks::instance()
{
    static AppHooks hooks; // set by the composition root at start-up: how the lower layers reach the faces
    return hooks;
}

void WaitCursor(bool on)
{
    // Each hook is optional: an unset one makes its helper do nothing, except ConfirmStop, which
    // then answers true.
    if (AppHooks::instance().waitCursor)
        AppHooks::instance().waitCursor(on);
}

bool ConfirmStop(const QString &text)
{
    const auto &confirm = AppHooks::instance().confirmStop;
    return !confirm || confirm(text);
}

void Alert(const QString &text)
{
    if (AppHooks::instance().alert) {
        AppHooks::instance().alert(text);
        return;
    }
    // Without an alert hook the text goes to DisplayAndLogError instead.
    DisplayAndLogError(text);
}

void adoptSession(std::unique_ptr<UserSession> session)
{
    // Ownership of the old session passes from the unique_ptr to deleteLater; release comes first
    // so the unique_ptr does not delete it as well.
    std::unique_ptr<UserSession> old = std::move(gblUser);
    gblUser = std::move(session);
    // Whatever still runs on the old session's behalf finishes with the current event.
    if (old)
        old.release()->deleteLater();
}

void Login()
{
    if (gblSigningIn)
        return; // the sign-in under way gives the session
    // Done clears gblSigningIn on every way out of Login, the exception path included.
    gblSigningIn = true;
    struct Done {
        ~Done() { gblSigningIn = false; }
    } done;
    // gblLoggedIn stays false during the sign-in and is set only from the new session's state.
    gblLoggedIn = false;
    auto session = std::make_unique<UserSession>();
    try {
        session->PasswordDeptCode = QStringLiteral("3");
        const QString user = ReadSetting(kAppProgram, QStringLiteral("Options"), QStringLiteral("UserName"));
        const QString password = ReadSetting(kAppProgram, QStringLiteral("Options"), QStringLiteral("UserPassword"));
        // Signs in with the stored user name and password; if the session is not connected
        // afterwards, ShowMain is called on it before it is adopted, and gblLoggedIn records
        // whether it ends connected.
        session->LoginUser(user, password);
        if (!session->Connected())
            session->ShowMain();
        gblLoggedIn = session->Connected();
        adoptSession(std::move(session));
    } catch (const std::exception &) {
        adoptSession(std::move(session));
        gblLoggedIn = LoginWithDialog();
    }
}

bool LoginWithDialog()
{
    // A session is made when none exists, so LoginWithDialog can also be called on its own.
    if (!gblUser)
        adoptSession(std::make_unique<UserSession>());
    gblUser->PasswordDeptCode = QStringLiteral("3");
    gblUser->ShowMain();
    if (!gblUser->Connected())
        return false;
    // Only a connected session's connection string is stored, under kAppConnectionString, which
    // the settings store keeps owner-only.
    WriteSetting(kAppConnectionString, QStringLiteral("Con"), QStringLiteral("ConStr"),
                 gblUser->SQLConnection()->connectionString());
    return true;
}

void LoadSettings()
{
    // Main calls this after every successful sign-in, so the globals are read again from the
    // stored settings each time.
    gblMsgCount = 0;
    if (gblUser && gblUser->SQLConnection())
        gblUser->SQLConnection()->setCommandTimeout(120);
    gblWorkstationsFound = true;

    gblAlwaysShowWindow = settingNumber(kAppForms, QStringLiteral("LIS_MessageWindow"), QStringLiteral("AlwaysShowWindow"), 1);
    const QString p = kAppProgram;
    gblAutoStart = settingNumber(p, QStringLiteral("StartUp"), QStringLiteral("AutoStart"), 0) != 0;
    gblConnectionMode = settingBoolean(p, QStringLiteral("Connection"), QStringLiteral("ConnectionMode"), false);
    gblRequestDir = settingDirectory(p, QStringLiteral("Directory"), QStringLiteral("Requests"));
    gblResultDir = settingDirectory(p, QStringLiteral("Directory"), QStringLiteral("Results"));
    gblAlarmEnabled = settingNumber(p, QStringLiteral("Alarm"), QStringLiteral("Enable"), 0) != 0;
    gblMoveFile = settingBoolean(p, QStringLiteral("Directory"), QStringLiteral("MoveFile"), false);
    gblMoveFileDir = settingDirectory(p, QStringLiteral("Directory"), QStringLiteral("MoveFileDir"));
    gblAutoReconnect = settingNumber(p, QStringLiteral("StartUp"), QStringLiteral("AutoReconnect"), 0) != 0;
    gblLISId = settingText(p, QStringLiteral("Connection"), QStringLiteral("LISId"), QStringLiteral("ZAZ_LAB"));
    // Read in their place in the order although only the control panel uses them: a bad
    // stored value is reported at every load like the others.
    settingBoolean(p, QStringLiteral("OBR"), QStringLiteral("MultiOrder"), false);
    settingBoolean(p, QStringLiteral("PV1"), QStringLiteral("Active"), false);
    gblNumericMsgControlId = settingBoolean(p, QStringLiteral("MSH"), QStringLiteral("NumericMessageControlId"), false);
    gblHL7Version = settingText(p, QStringLiteral("MSH"), QStringLiteral("HL7Version"), QStringLiteral("2.3"));
    gblResultPort = settingPort(p, QStringLiteral("Connection"), QStringLiteral("ResultPort"), QStringLiteral("1987"));
    gblMessageTypeACK = settingText(p, QStringLiteral("MSH"), QStringLiteral("MessageTypeACK"), QStringLiteral("ORM^O01"));
    settingBoolean(p, QStringLiteral("ORC"), QStringLiteral("MultiORC"), false);
    settingBoolean(p, QStringLiteral("SPM"), QStringLiteral("Active"), false);
    gblAppAckType = settingText(p, QStringLiteral("MSH"), QStringLiteral("AppAckType"), QStringLiteral("AL"));
    gblAccAckType = settingText(p, QStringLiteral("MSH"), QStringLiteral("AccAckType"), QStringLiteral("ER"));
    settingBoolean(p, QStringLiteral("Connection"), QStringLiteral("UseLISCode"), false);
    settingBoolean(p, QStringLiteral("EVN"), QStringLiteral("Active"), false);
    settingBoolean(p, QStringLiteral("OBR"), QStringLiteral("TestName"), true);
    gblHostIP = settingText(p, QStringLiteral("Connection"), QStringLiteral("HostIP"), QString());
    gblRequestPort = settingPort(p, QStringLiteral("Connection"), QStringLiteral("RequestPort"), QStringLiteral("1988"));
    gblCompletedDir = settingDirectory(p, QStringLiteral("Directory"), QStringLiteral("RISCompleted"));
    gblChkLIS = settingNumber(p, QStringLiteral("Settings"), QStringLiteral("chkLIS"), 1);
    gblChkRIS = settingNumber(p, QStringLiteral("Settings"), QStringLiteral("chkRIS"), 1);

    AppHooks &hooks = AppHooks::instance();
    if (hooks.ensureMainAndMessageWindows)
        hooks.ensureMainAndMessageWindows();
    ServerMonitor &monitor = ServerMonitor::instance();
    // Clears what a failure turned on, the alarm and the warning; the reconnection timer is left
    // as it is.
    monitor.tmrAlarm.stop();
    monitor.Show_Warning_Symbol(false);

    if (hooks.setStatusTexts)
        hooks.setStatusTexts(QStringLiteral("Server: ") + (gblUser ? gblUser->ServerName() : QString()),
                             QStringLiteral("Mode: ") + (gblConnectionMode ? QStringLiteral("FTP") : QStringLiteral("TCP/IP")),
                             QStringLiteral("Host: ") + gblLISId);
    if (hooks.settingsLoaded)
        hooks.settingsLoaded();
    DisplayMessage(kSourceRelayon, QStringLiteral("RELAYON is now ready for communication..."));
}

void PrepareDatabaseClient()
{
    prepareFreeTds(UserSession::storedConnectionParams().caFile);
}

bool Main()
{
    if (gblSigningIn)
        return gblUser && gblUser->Connected(); // the Main under way (its sign-in dialog is open) goes on
    Login();
    // LoadRevenues runs even when the sign-in failed; only the steps after the check need a
    // connected session.
    LoadRevenues();
    if (!gblUser || !gblUser->Connected())
        return false;
    LoadSettings();
    // The bak folder under the move directory is made each time; an existing one or a missing
    // parent is ignored.
    MakeDirQuiet(QDir(gblMoveFileDir).filePath(QStringLiteral("bak")));
    if (AppHooks::instance().showOrderGenerator)
        AppHooks::instance().showOrderGenerator();
    return true;
}

bool TestServerConnection()
{
    return TestServerConnection(UserSession::storedConnectionParams());
}

bool TestServerConnection(const ConnectionParams &params)
{
    try {
        // The connection is opened only to see that it works and is closed when the unique_ptr
        // goes out of scope; a DbError counts as no answer, while other exceptions reach the
        // caller.
        std::unique_ptr<Connection> c = openConnection(params);
        return c != nullptr;
    } catch (const DbError &) {
        return false;
    }
}

bool ConnectDB()
{
    try {
        if (gblUser && gblUser->SQLConnection()) {
            // A trivial query proves the session's connection still answers; a DbError and a
            // missing session both lead to signInLater.
            gblUser->SQLConnection()->execute(QStringLiteral("Select 1"));
            return true;
        }
    } catch (const DbError &) {
    }
    // The sign-in is deferred, so the caller's unit of work finishes before the session is
    // replaced.
    ServerMonitor::instance().signInLater();
    return false;
}

QString GetToken(QString &source, const QString &delimiter)
{
    // An empty or unfound delimiter returns the whole source and empties it; e.g. source "a|b|c"
    // with "|" returns "a" and leaves "b|c".
    const qsizetype at = delimiter.isEmpty() ? -1 : source.indexOf(delimiter);
    if (at < 0) {
        const QString all = source;
        source.clear();
        return all;
    }
    const QString token = source.left(at);
    source.remove(0, at + delimiter.size());
    return token;
}

void readTimeZoneOnce()
{
    // An existing TZ is kept; otherwise TZ names the system zone file, the leading colon telling
    // the C library to read that file.
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", ":/etc/localtime");
}

void raiseDescriptorLimit()
{
    rlimit limit{};
    // The soft limit is raised to the hard limit only when it is lower; a failing setrlimit is
    // ignored.
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

void releaseFreedMemory()
{
#ifdef __GLIBC__
    // Asks glibc to give free heap memory back to the system; on other C libraries this does
    // nothing.
    malloc_trim(0);
#endif
}

void MakeDirQuiet(const QString &path, FileAccess access)
{
    // Only the last level: a missing parent is an error, and errors are ignored.
    if (access == FileAccess::Private)
        QDir().mkdir(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    else
        QDir().mkdir(path);
}

bool PathExists(const QString &path)
{
    // An empty path gives false without asking the filesystem.
    return !path.isEmpty() && QFileInfo::exists(path);
}
