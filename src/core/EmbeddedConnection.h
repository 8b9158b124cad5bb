#pragma once
// The embedded hospital as a Connection: T-SQL goes through its translator (cached by
// statement text) and procedure calls to its procedures. A failure of SQLite that is not the
// statement's (busy, locked, full, I/O, the file gone) is a passing DbError.

#include "Database.h"

#include <optional>

namespace hospitaldb { class Hospital; }

class EmbeddedConnection : public Connection {
public:
    explicit EmbeddedConnection(const QString &directory); // throws DbError
    ~EmbeddedConnection() override;

    Recordset open(const QString &sql) override;
    int execute(const QString &sql) override;
    void beginTrans() override;
    void commitTrans() override;
    void rollbackTrans() override;
    void savepoint(const QString &name) override;
    void rollbackToSavepoint(const QString &name) override;
    void releaseSavepoint(const QString &name) override;
    void setCommandTimeout(int seconds) override;
    QString connectionString() const override;
    QString serverName() const override;
    bool answers() override;

    hospitaldb::Hospital &hospital() { return *m_hospital; }

private:
    std::unique_ptr<hospitaldb::Hospital> m_hospital;
};

// Reads taken together. On the embedded hospital they run as one unit: outside a unit SQLite
// locks and checks every attached file around each statement, which costs a batch of orders
// more than its reads do. On any other connection it does nothing: SQL Server's reads keep no
// locks, and a unit would only add two round trips. For reads only: close(), or leaving it,
// ends the unit, and a failure to end it changes nothing that was read.
class ReadUnit {
public:
    explicit ReadUnit(Connection *connection);
    ~ReadUnit() { close(); }
    ReadUnit(const ReadUnit &) = delete;
    ReadUnit &operator=(const ReadUnit &) = delete;

    void close() noexcept;

private:
    std::optional<Transaction> m_unit;
};
