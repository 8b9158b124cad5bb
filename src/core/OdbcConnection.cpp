#include "OdbcConnection.h"

#include "Metrics.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>
#include <QSqlDriver>
#include <QStandardPaths>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>

#include <exception>
#include <utility>

#include <sql.h>
#include <sqlext.h>

namespace {

constexpr int kLoginTimeoutSeconds = 15;

QString odbcValue(const QString &value)
{
    static const QString special = QStringLiteral(";{}=");
    bool needsBraces = value.startsWith(u' ') || value.endsWith(u' ');
    for (const QChar c : value)
        needsBraces = needsBraces || special.contains(c);
    if (!needsBraces)
        return value;
    QString v = value;
    v.replace(QStringLiteral("}"), QStringLiteral("}}"));
    return u'{' + v + u'}';
}

QString describe(const QSqlError &e)
{
    QString text = e.databaseText().trimmed();
    if (text.isEmpty())
        text = e.driverText().trimmed();
    if (text.isEmpty())
        text = e.text().trimmed();
    return text;
}

DbError failure(const QSqlError &e)
{
    return DbError(describe(e), odbcFailureIsPassing(e));
}

} // namespace

bool odbcFailureIsPassing(const QSqlError &e)
{
    if (e.type() == QSqlError::ConnectionError)
        return true;
    static const QSet<QString> codes{
        QStringLiteral("1205"),  QStringLiteral("1222"),  QStringLiteral("1204"),  QStringLiteral("701"),
        QStringLiteral("802"),   QStringLiteral("8645"),  QStringLiteral("8651"),  QStringLiteral("1105"),
        QStringLiteral("9002"),  QStringLiteral("3960"),  QStringLiteral("233"),   QStringLiteral("10053"),
        QStringLiteral("10054"), QStringLiteral("10060"), QStringLiteral("10061"), QStringLiteral("40501"),
        QStringLiteral("40613"), QStringLiteral("40197"), QStringLiteral("20004"), QStringLiteral("20006"),
        QStringLiteral("20003"), QStringLiteral("20009"), QStringLiteral("20017")};
    for (const QString &code : e.nativeErrorCode().split(u';', Qt::SkipEmptyParts))
        if (codes.contains(code.trimmed()))
            return true;
    static const char *const texts[] = {
        "timeout expired", "timed out", "communication link failure", "connection is busy", "deadlock",
        "lock request time out", "write to the server failed", "read from the server failed",
        "unable to connect", "server closed the connection", "connection reset", "broken pipe",
        "connection failed", "could not allocate space", "transaction log for database", "insufficient system memory",
        "connection is not open", "not connected"};
    const QString text = (e.databaseText() + u' ' + e.driverText()).toLower();
    for (const char *t : texts)
        if (text.contains(QLatin1String(t)))
            return true;
    return false;
}

bool odbcCommitOutcomeUnknown(const QSqlError &e)
{
    if (e.type() == QSqlError::ConnectionError)
        return true;
    // The server's own refusal of a commit (an error number of its own) leaves nothing kept;
    // the driver's codes of a link that broke or a wait that ran out do not tell.
    static const QSet<QString> codes{QStringLiteral("08S01"), QStringLiteral("08S02"), QStringLiteral("08003"),
                                     QStringLiteral("08007"), QStringLiteral("HYT00"), QStringLiteral("HYT01"),
                                     QStringLiteral("20003"), QStringLiteral("20004"), QStringLiteral("20006"),
                                     QStringLiteral("20009"), QStringLiteral("20017"), QStringLiteral("233"),
                                     QStringLiteral("10053"), QStringLiteral("10054"), QStringLiteral("10060")};
    for (const QString &code : e.nativeErrorCode().split(u';', Qt::SkipEmptyParts))
        if (codes.contains(code.trimmed().toUpper()))
            return true;
    static const char *const texts[] = {
        "timeout expired", "timed out", "communication link failure", "write to the server failed",
        "read from the server failed", "server closed the connection", "connection reset", "broken pipe",
        "connection is not open", "not connected", "connection failure during transaction"};
    const QString text = (e.databaseText() + u' ' + e.driverText()).toLower();
    for (const char *t : texts)
        if (text.contains(QLatin1String(t)))
            return true;
    return false;
}

bool isLoginRefusal(const QString &nativeCode, const QString &description)
{
    // SQL Server's "Login failed for user" is error 18456, SQLSTATE 28000 (invalid
    // authorization); the drivers put either in the native code or the text.
    static const QRegularExpression refusal(QStringLiteral("\\b(18456|28000)\\b|Login failed"));
    return refusal.match(nativeCode).hasMatch() || refusal.match(description).hasMatch();
}

QString odbcConnectionString(const ConnectionParams &params)
{
    QString host = params.server.trimmed();
    QString port;
    const int comma = int(host.lastIndexOf(u','));
    if (comma >= 0) {
        port = host.mid(comma + 1).trimmed();
        host = host.left(comma).trimmed();
    }
    QString s = QStringLiteral("DRIVER={FreeTDS};SERVER=") + odbcValue(host) + u';';
    if (!port.isEmpty())
        s += QStringLiteral("PORT=") + odbcValue(port) + u';';
    s += QStringLiteral("DATABASE=") + odbcValue(params.database) + u';';
    s += QStringLiteral("UID=") + odbcValue(params.user) + u';';
    s += QStringLiteral("PWD=") + odbcValue(params.password) + u';';
    s += QStringLiteral("TDS_Version=7.4;ClientCharset=UTF-8;");
    if (!params.encryption.isEmpty()) {
        static const QStringList known{QStringLiteral("off"), QStringLiteral("request"), QStringLiteral("require")};
        if (!known.contains(params.encryption))
            throw DbError(QStringLiteral("The database connection's encryption \"") + params.encryption
                          + QStringLiteral("\" is none of off, request, require."));
        s += QStringLiteral("Encryption=") + params.encryption + u';';
    }
    return s;
}

QByteArray freetdsConfiguration(const QString &caFile)
{
    return "[global]\n\tca file = " + QFile::encodeName(caFile) + "\n\tcheck certificate hostname = yes\n";
}

namespace {

QString freetdsConfigurationPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/relayon/freetds.conf");
}

// The configuration file for caFile, written owner-only beside the program's data when it does
// not say so already (a new authority file, or the file went away). Throws DbError.
void writeFreeTdsConfiguration(const QString &caFile)
{
    if (!QFileInfo(caFile).isReadable())
        throw DbError(QStringLiteral("The database connection's certificate authority file ") + caFile
                      + QStringLiteral(" cannot be read."));
    const QString path = freetdsConfigurationPath();
    QDir().mkpath(QFileInfo(path).path());
    const QByteArray text = freetdsConfiguration(caFile);
    QFile f(path);
    if (f.open(QIODevice::ReadOnly) && f.readAll() == text)
        return;
    f.close();
    QSaveFile out(path); // renamed into place: a connection opening meanwhile reads it whole
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit())
        throw DbError(QStringLiteral("Cannot write ") + path + QStringLiteral(": ") + out.errorString());
}

// What prepareFreeTds did: written once, before any other thread runs, and only read after.
struct FreeTdsSetup {
    bool prepared = false;
    bool variableSet = false; // FREETDSCONF names the program's configuration file
};
FreeTdsSetup g_freeTds;
// The authority file the configuration file was last written for (empty: not yet).
QMutex g_writtenForLock;
QString g_writtenFor;

// Before a connection opens: the configuration file says caFile.
void useCertificateAuthority(const QString &caFile)
{
    if (caFile.isEmpty())
        return;
    if (!g_freeTds.variableSet)
        throw DbError(QStringLiteral("The database connection's certificate authority file ") + caFile
                      + QStringLiteral(" was set after Relayon started; it is used once Relayon is started again."));
    const QMutexLocker lock(&g_writtenForLock);
    if (g_writtenFor == caFile && QFileInfo::exists(freetdsConfigurationPath()))
        return;
    writeFreeTdsConfiguration(caFile);
    g_writtenFor = caFile;
}

} // namespace

void prepareFreeTds(const QString &caFile)
{
    if (std::exchange(g_freeTds.prepared, true) || caFile.isEmpty())
        return;
    // The variable names the file even when it cannot be written now: a connection writes it
    // then, or says why it cannot.
    qputenv("FREETDSCONF", QFile::encodeName(freetdsConfigurationPath()));
    g_freeTds.variableSet = true;
    try {
        writeFreeTdsConfiguration(caFile);
        g_writtenFor = caFile;
    } catch (const DbError &) {
    }
}

OdbcConnection::OdbcConnection(const ConnectionParams &params)
    : m_name(QStringLiteral("odbc-") + QUuid::createUuid().toString(QUuid::Id128)),
      m_connectionString(odbcConnectionString(params)),
      m_serverName(params.server.trimmed())
{
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QODBC")))
        throw DbError(QStringLiteral("The ODBC driver of Qt (libqt6sql6-odbc) is not installed."));
    useCertificateAuthority(params.caFile);
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), m_name);
    m_db.setDatabaseName(m_connectionString);
    m_db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1;SQL_ATTR_CONNECTION_TIMEOUT=%1")
                               .arg(kLoginTimeoutSeconds));
    if (!m_db.open()) {
        // A server that cannot be reached now may be reached later; one that refuses the
        // login will not let it in until the settings are mended.
        const QSqlError error = m_db.lastError();
        const QString why = describe(error);
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
        if (isLoginRefusal(error.nativeErrorCode(), why))
            throw DbLoginRefused(why);
        throw DbError(why, true);
    }
}

OdbcConnection::~OdbcConnection()
{
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

Recordset OdbcConnection::run(const QString &sql, bool wantRows, int *rowsAffected)
{
    struct FailureCount { // a statement that throws counts as failed
        int uncaught = std::uncaught_exceptions();
        ~FailureCount() { if (std::uncaught_exceptions() > uncaught) metrics::statementFailed(); }
    } counted;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw statementFailure(q);
    if (m_commandTimeout > 0) {
        const QVariant h = q.result()->handle();
        if (h.isValid() && (qstrcmp(h.typeName(), "SQLHANDLE") == 0 || qstrcmp(h.typeName(), "void*") == 0)) {
            SQLHANDLE stmt = *static_cast<const SQLHANDLE *>(h.data());
            SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT,
                           reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(m_commandTimeout)), 0);
        }
    }
    if (!q.exec())
        throw statementFailure(q);
    if (!wantRows) {
        if (rowsAffected)
            *rowsAffected = q.numRowsAffected();
        return {};
    }
    // A procedure may send row counts before its rows: take the first result with columns.
    do {
        const QSqlRecord rec = q.record();
        if (!q.isSelect() || rec.isEmpty())
            continue;
        QStringList columns;
        for (int i = 0; i < rec.count(); ++i)
            columns << rec.fieldName(i);
        QList<QVariantList> rows;
        while (q.next()) {
            QVariantList row;
            row.reserve(columns.size());
            for (int i = 0; i < columns.size(); ++i)
                row << q.value(i);
            rows << row;
        }
        if (q.lastError().isValid())
            throw statementFailure(q);
        return Recordset(std::move(columns), std::move(rows));
    } while (q.nextResult());
    if (q.lastError().isValid())
        throw statementFailure(q);
    return {};
}

Recordset OdbcConnection::open(const QString &sql)
{
    return run(sql, true);
}

int OdbcConnection::execute(const QString &sql)
{
    int rows = -1;
    run(sql, false, &rows);
    return rows;
}

DbError OdbcConnection::statementFailure(QSqlQuery &failed)
{
    const QSqlError e = failed.lastError();
    failed.finish(); // nothing of it pending on the connection before the question below
    if (m_inTransaction && !m_doomed) {
        // A deadlock and the errors that doom a transaction end it on the server, also where the
        // statement stood outside any savepoint, and what follows runs without it: 0 (no
        // transaction) or -1 (one that can only be rolled back). A question that fails too
        // cannot tell that the transaction is whole.
        try {
            QSqlQuery state(m_db);
            state.setForwardOnly(true);
            m_doomed = !state.exec(QStringLiteral("SELECT XACT_STATE()")) || !state.next() || state.value(0).toInt() != 1;
        } catch (const std::exception &) {
            m_doomed = true;
        }
    }
    return failure(e);
}

void OdbcConnection::beginTrans()
{
    if (!m_db.transaction())
        throw failure(m_db.lastError());
    m_inTransaction = true;
    m_doomed = false;
}

void OdbcConnection::commitTrans()
{
    if (!m_db.commit()) {
        const QSqlError e = m_db.lastError();
        if (odbcCommitOutcomeUnknown(e)) {
            m_inTransaction = false;
            throw DbOutcomeUnknown(describe(e));
        }
        throw failure(e);
    }
    m_inTransaction = false;
    m_doomed = false;
}

void OdbcConnection::rollbackTrans()
{
    m_inTransaction = false;
    m_doomed = false;
    if (!m_db.rollback())
        throw failure(m_db.lastError());
}

void OdbcConnection::setCommandTimeout(int seconds)
{
    // Applied to every statement through the driver's query-timeout attribute.
    m_commandTimeout = qMax(0, seconds);
}
