#pragma once
// A connection for tests that hands every call on to another one, after check has seen the
// statement (and thrown, to fail it). The recording and failing connections of the tests are
// built on it.

#include "Database.h"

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
    void beginTrans() override { m_inner.beginTrans(); }
    void commitTrans() override { m_inner.commitTrans(); }
    void rollbackTrans() override { m_inner.rollbackTrans(); }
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
    Connection &m_inner;
};
