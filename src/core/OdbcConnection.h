#pragma once
// SQL Server through Qt's ODBC driver and FreeTDS. The statement text is sent unchanged.

#include "Database.h"

#include <QSqlDatabase>
#include <QSqlError>

// The ODBC connection string for FreeTDS (TDS 7.4). A server given as "host,port" names the
// port; "host\instance" names an instance that FreeTDS finds through the server's browser.
// Values holding ';', '{', '}' or '=' are enclosed in braces as ODBC requires.
// An encryption other than off, request or require is refused (DbError).
QString odbcConnectionString(const ConnectionParams &params);

// FreeTDS takes a certificate authority file only from its configuration file: the text of the
// program's own, which names it and has the server's host name checked against the certificate.
QByteArray freetdsConfiguration(const QString &caFile);

// Whether a failure of the driver or the server is one of the moment rather than of the
// statement (DbError::passing): the connection lost or not to be had, a time-out, a deadlock
// or a lock not granted, the server out of memory or of room for its data or its log.
bool odbcFailureIsPassing(const QSqlError &e);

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
    QString connectionString() const override { return m_connectionString; }
    QString serverName() const override { return m_serverName; }

private:
    Recordset run(const QString &sql, bool wantRows, int *rowsAffected = nullptr);

    QString m_name;
    QString m_connectionString;
    QString m_serverName;
    QSqlDatabase m_db;
    int m_commandTimeout = 0;
};
