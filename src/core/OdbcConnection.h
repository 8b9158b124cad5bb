#pragma once
// SQL Server through Qt's ODBC driver and FreeTDS. The statement text is sent unchanged.

#include "Database.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

// The ODBC connection string for FreeTDS (TDS 7.4). A server given as "host,port" names the
// port; "host\instance" names an instance that FreeTDS finds through the server's browser.
// Values holding ';', '{', '}' or '=' are enclosed in braces as ODBC requires.
// An encryption other than off, request or require is refused (DbError).
QString odbcConnectionString(const ConnectionParams &params);

// FreeTDS takes a certificate authority file only from its configuration file: the text of the
// program's own, which names it and has the server's host name checked against the certificate.
QByteArray freetdsConfiguration(const QString &caFile);

// Points FreeTDS at the program's own configuration file when a certificate authority file is
// set (FREETDSCONF). FreeTDS reads that variable from the process's environment while it
// connects, on whatever thread opens a connection (the session, the server monitor's test, the
// monitoring endpoint), and no thread may change the environment while another may read it:
// called once, at start-up, before any other thread runs; later calls change nothing. A
// connection opened later for another authority file rewrites the configuration file (the
// variable already names it), or, when none was set at start-up, is refused until a restart.
void prepareFreeTds(const QString &caFile);

// Whether a failure of the driver or the server is one of the moment rather than of the
// statement (DbError::passing): the connection lost or not to be had, a time-out, a deadlock
// or a lock not granted, the server out of memory or of room for its data or its log.
bool odbcFailureIsPassing(const QSqlError &e);

// Whether a failed commit may have been kept by the server all the same: the connection broke or
// the wait ran out before the server's answer came back.
bool odbcCommitOutcomeUnknown(const QSqlError &e);

// True when a failed connection's native error code or description says that the server
// refused the login (wrong login name or password), not that it could not be reached.
bool isLoginRefusal(const QString &nativeCode, const QString &description);

class OdbcConnection : public Connection {
public:
    explicit OdbcConnection(const ConnectionParams &params); // throws DbError (DbLoginRefused)
    ~OdbcConnection() override;

    Recordset open(const QString &sql) override;
    int execute(const QString &sql) override;
    void beginTrans() override;
    void commitTrans() override;
    void rollbackTrans() override;
    void setCommandTimeout(int seconds) override;
    // Learnt when a statement inside the transaction fails (XACT_STATE()): no statement of its own.
    bool transactionDoomed() override { return m_doomed; }
    QString connectionString() const override { return m_connectionString; }
    QString serverName() const override { return m_serverName; }

private:
    Recordset run(const QString &sql, bool wantRows, int *rowsAffected = nullptr);
    // The failure of a statement, after looking whether it ended the open transaction.
    DbError statementFailure(QSqlQuery &failed);

    QString m_name;
    QString m_connectionString;
    QString m_serverName;
    QSqlDatabase m_db;
    int m_commandTimeout = 0;
    bool m_inTransaction = false; // begun by beginTrans and not yet ended by a commit or rollback
    bool m_doomed = false;        // the server ended it, or may have
};
