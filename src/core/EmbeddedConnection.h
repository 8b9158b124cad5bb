#pragma once
// The embedded hospital as a Connection: T-SQL goes through its translator (cached by
// statement text) and procedure calls to its procedures. A failure of SQLite that is not the
// statement's (busy, locked, full, I/O, the file gone) is a passing DbError. A commit that fails
// on an I/O error may have reached the disk all the same: DbOutcomeUnknown.

#include "Database.h"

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
    bool readsCheaperInOneUnit() const override { return true; }
    // SQLite ends a transaction on its own after some failures (a full disk, an I/O error,
    // memory): the library says so without a statement.
    bool transactionDoomed() override;

    hospitaldb::Hospital &hospital() { return *m_hospital; }

private:
    std::unique_ptr<hospitaldb::Hospital> m_hospital;
    bool m_inTransaction = false; // begun by beginTrans and not yet ended by a commit or rollback
};
