/*
 * Signs the operator in and keeps the one database connection. signIn opens a connection with the
 * given parameters, checks the operator with checkOperator, and keeps the connection only when the
 * operator is known; otherwise it records a Failure kind and an error text. LoginUser runs signIn
 * once with the stored parameters. ShowMain runs it from the dialog until it succeeds or the
 * operator cancels. The dialog provider and the browse opener are process-wide hooks that the
 * windows set. A post routine registered by the first UserSession releases the global session
 * while the application still exists.
 */
#include "UserSession.h"

#include "Accounts.h"
#include "Globals.h"
#include "OperatorAccounts.h"
#include "RevenueTable.h"
#include "Settings.h"

#include <QCoreApplication>

namespace {

UserSession::DialogProvider &dialogProvider()
{
    // Built on first call and empty until setDialogProvider runs; ShowMain treats an empty
    // provider as a cancelled dialog.
    static UserSession::DialogProvider provider; // the sign-in dialog, set by the windows at start-up
    return provider;
}

const QString kConnection = QStringLiteral("Connection");

} // namespace

// Splits on commas, drops empty parts and trims each name. For "A, B,,  ,C" the parts are "A", "
// B" and "  " and "C"; the "  " part survives the split but trims to empty and is skipped, giving
// A, B, C.
QStringList BrowseSpec::fields() const
{
    QStringList out;
    for (const QString &f : PropFieldList.split(u',', Qt::SkipEmptyParts)) {
        const QString name = f.trimmed();
        if (!name.isEmpty())
            out << name;
    }
    return out;
}

namespace {

ProgramClass::BrowseOpener &browseOpener()
{
    static ProgramClass::BrowseOpener opener; // the browse window's opener, set by the windows at start-up
    return opener;
}

} // namespace

void ProgramClass::setBrowseOpener(BrowseOpener opener)
{
    browseOpener() = std::move(opener);
}

void ProgramClass::newbrowse()
{
    // Does nothing without a session, without its connection or before the windows set an opener.
    if (!session || !session->SQLConnection() || !browseOpener())
        return;
    browseOpener()(Browse, staffAllowEdit, StaffAllowDelete);
}

void KaldraClassesLib::LoadRevenues()
{
    // Cleared first, so when the connection is missing and the call throws, the list is left
    // empty.
    m_revenues.clear();
    if (!m_session->SQLConnection())
        throw DbError(QStringLiteral("Operation is not allowed when the object is closed."));
    // The program's one revenue table, whose names were checked when it was loaded.
    for (const RevenueInfo &r : std::as_const(gblRevenues))
        m_revenues << QStringList{r.RevenueID,        r.SectionName,   r.RequestTableName, r.ResultTableName,
                                  r.HistoryTableName, r.ExamTableName, r.ExamCodeField};
}

QString KaldraClassesLib::GetRadiologyRevenue(int column, int row) const
{
    // Both indices are checked, and out of range gives an empty string. Rows run from 0 to
    // tbRadiologyrevenuesSize(), which is the row count less one: with 3 revenues it returns 2,
    // and rows 0, 1 and 2 are valid.
    if (row < 0 || row >= m_revenues.size() || column < 0 || column >= m_revenues[row].size())
        return QString();
    return m_revenues[row][column];
}

void UserSession::setDialogProvider(DialogProvider provider)
{
    dialogProvider() = std::move(provider);
}

namespace {

// The session's connection must close while the application still exists (the SQL
// drivers' registry is gone by the time static objects are destroyed).
void releaseSession()
{
    gblUser.reset();
    // Sessions replaced by a sign-in wait for the event loop to release them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

UserSession::UserSession()
{
    // The function-local static runs the lambda once per process, so releaseSession is registered
    // once however many sessions are made.
    static const bool registered = [] {
        qAddPostRoutine(releaseSession);
        return true;
    }();
    Q_UNUSED(registered);
}
UserSession::~UserSession() = default;

ConnectionParams UserSession::storedConnectionParams()
{
    ConnectionParams p;
    p.server = ReadSetting(kAppCurrentUser, kConnection, QStringLiteral("Server"));
    p.database = ReadSetting(kAppCurrentUser, kConnection, QStringLiteral("Database"));
    p.user = ReadSetting(kAppCurrentUser, kConnection, QStringLiteral("User"));
    p.password = ReadSetting(kAppCurrentUser, kConnection, QStringLiteral("Password"));
    // Encryption is trimmed and lower-cased and the CA file is trimmed; the other values are used
    // as stored.
    p.encryption = ReadSetting(kAppCurrentUser, kConnection, QStringLiteral("Encryption")).trimmed().toLower();
    p.caFile = ReadSetting(kAppCurrentUser, kConnection, QStringLiteral("CAFile")).trimmed();
    return p;
}

bool UserSession::signIn(const ConnectionParams &params, const QString &userName, const QString &password)
{
    // State is cleared before any attempt, so every failure path leaves no connection and
    // Connected() false.
    m_signedIn = false;
    m_lastError.clear();
    m_failure = Failure::None;
    m_connection.reset();
    try {
        // c is owned locally until the operator is known; on every failure it is destroyed on
        // return or throw.
        std::unique_ptr<Connection> c = openConnection(params);
        bool known = false;
        try {
            known = checkOperator(*c, userName, password);
        } catch (const DbError &) {
            // A database without the operator columns says so in plain words; any other
            // failure keeps the database's own description.
            QStringList missing;
            // When the column check itself fails, missing stays empty and the original error is
            // rethrown to the outer handler, which reports Unreachable.
            try {
                missing = missingOperatorColumns(*c);
            } catch (const DbError &) {
            }
            if (missing.isEmpty())
                throw;
            m_lastError = missingOperatorColumnsMessage(missing, params.isEmbedded());
            m_failure = Failure::Schema;
            return false;
        }
        if (!known) {
            m_lastError = QStringLiteral("Invalid user name or password.");
            m_failure = Failure::OperatorRefused;
            return false;
        }
        m_connection = std::move(c);
        m_userName = userName;
        m_signedIn = true;
        return true;
    } catch (const DbLoginRefused &e) {
        m_lastError = e.description();
        m_failure = Failure::DatabaseRefused;
        return false;
    } catch (const DbError &e) {
        m_lastError = e.description();
        m_failure = Failure::Unreachable;
        return false;
    }
}

void UserSession::LoginUser(const QString &userName, const QString &password)
{
    // The result is not returned: the caller reads Connected(), failure() and lastError().
    signIn(storedConnectionParams(), userName, password);
}

void UserSession::ShowMain()
{
    DialogEntries entries;
    entries.connection = storedConnectionParams();
    entries.userName = ReadSetting(kAppProgram, QStringLiteral("Options"), QStringLiteral("UserName"));
    entries.error = m_lastError;
    // The dialog reopens with the latest error after each failed attempt until one succeeds or the
    // operator cancels.
    for (;;) {
        const bool confirmed = dialogProvider() && dialogProvider()(entries);
        if (!confirmed) {
            m_connection.reset();
            m_signedIn = false;
            // A failure already recorded is kept. If an earlier sign-in ended as Unreachable and
            // the operator then cancels, failure() still says Unreachable.
            if (m_failure == Failure::None)
                m_failure = Failure::Cancelled;
            return;
        }
        if (signIn(entries.connection, entries.userName, entries.password)) {
            // The component keeps the parameters that worked for the next start.
            WriteSetting(kAppCurrentUser, kConnection, QStringLiteral("Server"), entries.connection.server);
            WriteSetting(kAppCurrentUser, kConnection, QStringLiteral("Database"), entries.connection.database);
            WriteSetting(kAppCurrentUser, kConnection, QStringLiteral("User"), entries.connection.user);
            WriteSetting(kAppCurrentUser, kConnection, QStringLiteral("Password"), entries.connection.password);
            return;
        }
        entries.error = m_lastError;
    }
}

QString UserSession::ServerName() const
{
    return m_connection ? m_connection->serverName() : QString();
}

bool checkOperator(Connection &connection, const QString &userName, const QString &password)
{
    // An empty user name is refused without querying the database.
    if (userName.isEmpty())
        return false;
    Recordset rs = connection.open(
        QStringLiteral("SELECT PasswordSalt, PasswordHash, PasswordIterations FROM Password..tbpasswordmain "
                       "WITH (NOLOCK) WHERE LoginName = ") + sqlStr(userName));
    if (rs.eof()) {
        hospitaldb::verifyPassword(password, QString(), QString(), 120000); // same time either way
        return false;
    }
    return hospitaldb::verifyPassword(password, rs.field(QStringLiteral("PasswordSalt")),
                                      rs.field(QStringLiteral("PasswordHash")),
                                      rs.field(QStringLiteral("PasswordIterations")).toInt());
}
