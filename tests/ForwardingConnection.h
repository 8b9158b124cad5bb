#pragma once
// A connection for tests that hands every call on to another one, after check has seen the
// statement (and thrown, to fail it). The recording and failing connections of the tests are
// built on it. It also plays a server's faults around a transaction: a commit whose answer is
// lost or that is refused (nextCommit), and a transaction that the server ends on its own as
// SQL Server does at a deadlock (doomTransaction).

#include "Database.h"

#include <utility>

class ForwardingConnection : public Connection {
public:
    explicit ForwardingConnection(Connection &inner) : m_inner(inner) {}

    Recordset open(const QString &sql) override
    {
        check(sql);
        return m_inner.open(sql);
    }
    int execute(const QString &sql) override
    {
        check(sql);
        return m_inner.execute(sql);
    }
    // What becomes of the next commit: kept; kept, but the connection breaks before the answer
    // comes back; refused, the transaction still open (the caller rolls it back).
    enum class Commit { Keep, AnswerLost, Refused };
    Commit nextCommit = Commit::Keep;

    // Ends the open transaction as SQL Server does at a deadlock (1205), also on a read outside
    // any savepoint: rolled back, what follows runs without it, and the commit or rollback that
    // comes later finds nothing to end and says nothing. Called by check() before it throws.
    void doomTransaction()
    {
        m_inner.rollbackTrans();
        m_doomed = true;
    }
    bool transactionDoomed() override { return m_doomed || m_inner.transactionDoomed(); }

    void beginTrans() override
    {
        m_doomed = false;
        m_inner.beginTrans();
    }
    void commitTrans() override
    {
        const Commit commit = std::exchange(nextCommit, Commit::Keep);
        if (std::exchange(m_doomed, false)) {
            endQuietly([&] { m_inner.commitTrans(); });
            return;
        }
        if (commit == Commit::Refused)
            throw DbError(QStringLiteral("Simulated refusal of the commit"), true);
        m_inner.commitTrans();
        if (commit == Commit::AnswerLost)
            throw DbOutcomeUnknown(QStringLiteral("[FreeTDS][SQL Server]Communication link failure"));
    }
    void rollbackTrans() override
    {
        if (std::exchange(m_doomed, false))
            endQuietly([&] { m_inner.rollbackTrans(); });
        else
            m_inner.rollbackTrans();
    }
    void savepoint(const QString &name) override { m_inner.savepoint(name); }
    void rollbackToSavepoint(const QString &name) override { m_inner.rollbackToSavepoint(name); }
    void releaseSavepoint(const QString &name) override { m_inner.releaseSavepoint(name); }
    void setCommandTimeout(int seconds) override { m_inner.setCommandTimeout(seconds); }
    QString connectionString() const override { return m_inner.connectionString(); }
    QString serverName() const override { return m_inner.serverName(); }
    bool answers() override { return m_inner.answers(); }
    bool readsCheaperInOneUnit() const override { return m_inner.readsCheaperInOneUnit(); }

protected:
    virtual void check(const QString &sql) = 0;
    Connection &inner() { return m_inner; }

private:
    // What ran after the end of a doomed transaction may have opened another on the inner
    // connection (a savepoint does on SQLite): it is ended, and nothing is said.
    template <typename F>
    static void endQuietly(F &&end)
    {
        try {
            end();
        } catch (const DbError &) {
        }
    }

    Connection &m_inner;
    bool m_doomed = false;
};
