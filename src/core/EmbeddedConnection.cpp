#include "EmbeddedConnection.h"

#include "CommLog.h"
#include "Globals.h"
#include "Hospital.h"
#include "Metrics.h"

#include <QDir>

namespace {

template <typename F>
auto guarded(F &&f) -> decltype(f())
{
    try {
        return f();
    } catch (const hospitaldb::SqlError &e) {
        metrics::statementFailed();
        throw DbError(e.description());
    }
}

} // namespace

EmbeddedConnection::EmbeddedConnection(const QString &directory)
{
    guarded([&] { m_hospital = std::make_unique<hospitaldb::Hospital>(directory); });
    for (const QString &path : m_hospital->madePrivate())
        WriteCommLog(kRelayon, path + QStringLiteral(" was readable by other users; it is now readable by its owner only."),
                     kLogError, kRelayon, kRelayon);
}

EmbeddedConnection::~EmbeddedConnection() = default;

Recordset EmbeddedConnection::open(const QString &sql)
{
    return guarded([&] {
        hospitaldb::ResultSet rs = m_hospital->run(sql);
        return Recordset(std::move(rs.columns), std::move(rs.rows));
    });
}

int EmbeddedConnection::execute(const QString &sql)
{
    return guarded([&] { return m_hospital->run(sql).rowsAffected; });
}

void EmbeddedConnection::beginTrans()
{
    guarded([&] { m_hospital->beginTransaction(); });
}

void EmbeddedConnection::commitTrans()
{
    guarded([&] { m_hospital->commit(); });
}

void EmbeddedConnection::rollbackTrans()
{
    guarded([&] { m_hospital->rollback(); });
}

void EmbeddedConnection::setCommandTimeout(int)
{
    // Statements of the embedded hospital run in-process; a busy file waits up to 5 s.
}

QString EmbeddedConnection::connectionString() const
{
    return QStringLiteral("Server=") + m_hospital->directory();
}

QString EmbeddedConnection::serverName() const
{
    return QDir::toNativeSeparators(m_hospital->directory());
}
