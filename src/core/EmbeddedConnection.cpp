#include "EmbeddedConnection.h"

#include "CommLog.h"
#include "EventLoopPulse.h"
#include "Globals.h"
#include "Hospital.h"
#include "Metrics.h"

#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

namespace {

// The failures of SQLite that are not the statement's: the file busy or locked by another
// process, the disk full, failing or read-only, the file gone, damaged or out of memory. The
// same statement may succeed once that has passed (or the operator has seen to it).
bool passingFailure(const QString &description)
{
    static const int codes[] = {SQLITE_BUSY,      SQLITE_LOCKED, SQLITE_NOMEM,   SQLITE_READONLY,
                                SQLITE_INTERRUPT, SQLITE_IOERR,  SQLITE_CORRUPT, SQLITE_FULL,
                                SQLITE_CANTOPEN,  SQLITE_PROTOCOL, SQLITE_SCHEMA, SQLITE_NOTADB};
    for (const int code : codes)
        if (description.startsWith(QLatin1String(sqlite3_errstr(code))))
            return true;
    return description == u"The hospital is not open.";
}

bool busyOrLocked(const QString &description)
{
    return description.startsWith(QLatin1String(sqlite3_errstr(SQLITE_BUSY)))
           || description.startsWith(QLatin1String(sqlite3_errstr(SQLITE_LOCKED)));
}

template <typename F>
auto guarded(F &&f) -> decltype(f())
{
    try {
        return f();
    } catch (const hospitaldb::SqlError &e) {
        metrics::statementFailed();
        throw DbError(e.description(), passingFailure(e.description()));
    }
}

} // namespace

EmbeddedConnection::EmbeddedConnection(const QString &directory)
{
    // Missing for now (a share not mounted yet): the hospital is out of reach, and said so.
    if (!QFileInfo(directory).isDir())
        throw DbError(QStringLiteral("The hospital directory ") + directory + QStringLiteral(" does not exist"), true);
    try {
        m_hospital = std::make_unique<hospitaldb::Hospital>(directory);
    } catch (const hospitaldb::SqlError &e) {
        // Its files missing or not to be opened: the hospital is out of reach for now.
        throw DbError(e.description(), true);
    }
    // On the application's thread a lock held elsewhere keeps its event loop waiting only so
    // long in all (statements that meet it one after the other included): past that the
    // statement fails as busy and its work waits for the retry.
    eventloop::startPulse();
    m_hospital->setLockWait([] { return eventloop::heldMs() < eventloop::maxHeldByWaitsMs(); });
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
    m_inTransaction = true;
}

void EmbeddedConnection::commitTrans()
{
    try {
        guarded([&] { m_hospital->commit(); });
    } catch (const DbError &e) {
        // Busy, locked or full, the transaction is still open or rolled back: nothing is kept.
        // An I/O error may strike after the commit reached the disk (removing a journal).
        if (e.description().startsWith(QLatin1String(sqlite3_errstr(SQLITE_IOERR))))
            throw DbOutcomeUnknown(e.description());
        throw;
    }
    m_inTransaction = false;
}

void EmbeddedConnection::rollbackTrans()
{
    m_inTransaction = false;
    guarded([&] { m_hospital->rollback(); });
}

bool EmbeddedConnection::transactionDoomed()
{
    return m_inTransaction && sqlite3_get_autocommit(m_hospital->handle()) != 0;
}

void EmbeddedConnection::savepoint(const QString &name)
{
    guarded([&] { m_hospital->exec(QStringLiteral("SAVEPOINT ") + name); });
}

void EmbeddedConnection::rollbackToSavepoint(const QString &name)
{
    guarded([&] { m_hospital->exec(QStringLiteral("ROLLBACK TO ") + name); });
}

void EmbeddedConnection::releaseSavepoint(const QString &name)
{
    guarded([&] { m_hospital->exec(QStringLiteral("RELEASE ") + name); });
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

bool EmbeddedConnection::answers()
{
    // The connection's own main database holds none of the data and answers as long as its
    // empty file does: the data lies in the attached files. Each must still be where it was opened (SQLite reads on from a
    // file deleted or moved away under it) and answer a read of its schema; a file busy or
    // locked by another process answers, it is only busy.
    try {
        const hospitaldb::ResultSet files = m_hospital->query(QStringLiteral("PRAGMA database_list"));
        int attached = 0;
        for (const QVariantList &row : files.rows) {
            const QString name = row.value(1).toString();
            const QString file = row.value(2).toString();
            if (name == u"main" || name == u"temp")
                continue;
            ++attached;
            if (file.isEmpty() || !QFileInfo(file).isFile())
                return false;
            try {
                m_hospital->query(QStringLiteral("SELECT count(*) FROM \"") + name + QStringLiteral("\".sqlite_master"));
            } catch (const hospitaldb::SqlError &e) {
                if (!busyOrLocked(e.description()))
                    return false;
            }
        }
        return attached > 0;
    } catch (const hospitaldb::SqlError &) {
        return false;
    }
}
