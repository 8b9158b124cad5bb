/*
 * Quotes values into T-SQL text, runs nested units of work on a Connection, holds fetched results
 * and picks the backend. Transaction keeps a depth counter and a broken flag on its Connection.
 * The first unit begins the transaction and each later one takes a savepoint. Each commit or undo
 * sets the depth to one below its own level, so units must end in the reverse of the order they
 * were made. ReadUnit wraps a Transaction only where the connection reports reads cheaper in one
 * unit.
 */
#include "Database.h"
#include "EmbeddedConnection.h"
#include "OdbcConnection.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString sqlStr(const QString &value)
{
    QString out;
    // The two extra characters cover the enclosing quotes; each doubled quote grows the text past
    // this.
    out.reserve(value.size() + 2);
    out += u'\'';
    for (const QChar c : value) {
        if (c == u'\'')
            out += u'\'';
        out += c;
    }
    out += u'\'';
    return out;
}

QString sqlLikePrefix(const QString &text)
{
    // The cut comes before '%' is added, so a 1500-character text yields its first 1000 characters
    // plus '%', and the wildcard is never cut off.
    return sqlStr(text.left(kMaxLikePrefix) + u'%');
}

QString sqlInt(qint64 value)
{
    return QString::number(value);
}

namespace {

QString savepointName(int level)
{
    // One name per nesting level: the unit at level 2 uses relayon_unit_2, and a later unit at
    // that level reuses the name.
    return QStringLiteral("relayon_unit_") + QString::number(level);
}

} // namespace

Transaction::Transaction(Connection &connection)
    : m_connection(connection)
{
    // Depth is read from the connection, so a unit made while another is open becomes level 2 and
    // takes a savepoint rather than a new transaction.
    const int level = m_connection.m_unitDepth + 1;
    if (level == 1) {
        m_connection.beginTrans();
        m_connection.m_unitBroken = false;
    } else {
        m_connection.savepoint(savepointName(level));
    }
    // Level and depth are set only after beginTrans or savepoint succeeded; if either throws, the
    // constructor fails, no destructor runs, and the depth stays as it was.
    m_level = level;
    m_connection.m_unitDepth = level;
}

Transaction::~Transaction()
{
    // A unit left without commit, by an exception or an early return, is undone here; a commit
    // that threw leaves m_done false and also lands here.
    if (!m_done)
        undo();
}

void Transaction::commit()
{
    if (m_level == 1) {
        // Left to the destructor to undo, as for any failed commit.
        if (m_connection.transactionDoomed())
            throw DbOutcomeUnknown(QStringLiteral("The database ended this unit of work on its own after a failure; "
                                                  "what ran after that may have been kept without it"));
        if (m_connection.m_unitBroken)
            throw DbError(QStringLiteral("A part of this unit of work could not be undone on its own; nothing of it "
                                         "is kept"),
                          true);
        // If commitTrans throws, m_done stays false and the destructor rolls back.
        m_connection.commitTrans();
    } else {
        // The default releaseSavepoint sends nothing; the embedded connection sends RELEASE.
        m_connection.releaseSavepoint(savepointName(m_level));
    }
    m_done = true;
    // The depth drops only after a successful commit; after a failed one, undo restores it.
    m_connection.m_unitDepth = m_level - 1;
}

void Transaction::undo() noexcept
{
    m_done = true;
    // Done and depth are set before anything that can throw, so a failing rollback still leaves
    // the count right for the next unit.
    m_connection.m_unitDepth = m_level - 1;
    try {
        if (m_level == 1) {
            // Cleared before the rollback, so the next outermost unit starts clean even if the
            // rollback throws.
            m_connection.m_unitBroken = false;
            m_connection.rollbackTrans();
        } else {
            const QString name = savepointName(m_level);
            // Returns to the savepoint and drops it, leaving the outer transaction open for the
            // rest of its work.
            m_connection.rollbackToSavepoint(name);
            m_connection.releaseSavepoint(name);
        }
    } catch (const std::exception &) {
        // The failure that got us here is the one to report. An inner part that could not be
        // undone alone leaves the outermost unit unable to commit.
        if (m_level > 1)
            m_connection.m_unitBroken = true;
    }
}

ReadUnit::ReadUnit(Connection *connection)
{
    // With no connection, or reads not cheaper in a unit, m_unit stays empty and close() does
    // nothing.
    if (!connection || !connection->readsCheaperInOneUnit())
        return;
    try {
        m_unit.emplace(*connection);
    } catch (const std::exception &) {
        // Read statement by statement, as without it.
    }
}

void ReadUnit::close() noexcept
{
    if (!m_unit)
        return;
    try {
        m_unit->commit();
    } catch (const std::exception &) {
        // Undone as it is left: it held nothing but locks.
    }
    // Destroying the Transaction rolls back if the commit failed; a second close() finds m_unit
    // empty.
    m_unit.reset();
}

Recordset::Recordset(QStringList columns, QList<QVariantList> rows)
    : m_columns(std::move(columns)), m_rows(std::move(rows))
{
    m_index.reserve(m_columns.size());
    for (int i = 0; i < m_columns.size(); ++i) {
        const QString key = m_columns[i].toLower();
        // Only the first column of a name is indexed, ignoring case: for columns ID and id,
        // columnIndex("Id") gives 0.
        if (!m_index.contains(key))
            m_index.insert(key, i);
    }
}

int Recordset::columnIndex(const QString &name) const
{
    return m_index.value(name.toLower(), -1);
}

int Recordset::columnOrThrow(const QString &name) const
{
    const int i = columnIndex(name);
    if (i < 0)
        throw DbError(QStringLiteral("Item cannot be found in the collection corresponding to the "
                                     "requested name or ordinal. (") + name + u')');
    return i;
}

QVariant Recordset::raw(qsizetype row, int column) const
{
    if (row < 0 || row >= m_rows.size())
        throw DbError(QStringLiteral("Either BOF or EOF is True, or the current record has been deleted. "
                                     "Requested operation requires a current record."));
    if (column < 0 || column >= m_columns.size())
        throw DbError(QStringLiteral("Item cannot be found in the collection corresponding to the "
                                     "requested name or ordinal."));
    const QVariantList &r = m_rows[row];
    // A row shorter than the column list reads its missing fields as null, which toText makes
    // empty.
    return column < r.size() ? r[column] : QVariant();
}

QString Recordset::text(qsizetype row, int column) const
{
    return toText(raw(row, column));
}

QString Recordset::toText(const QVariant &value)
{
    if (value.isNull())
        return QString();
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    case QMetaType::QDate:
        // A date alone reads with midnight: 2026-12-01 becomes "2026-12-01 00:00:00.000", the same
        // shape as a date-time.
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00.000");
    case QMetaType::QByteArray:
        // Latin-1 maps each byte to one character, so no byte is lost or rejected.
        return QString::fromLatin1(value.toByteArray());
    default:
        return value.toString();
    }
}

bool ConnectionParams::isEmbedded() const
{
    const QString s = server.trimmed();
    // A SQL Server is named "host", "host,port" or "host\\instance": a name with a slash is a
    // directory, there or not.
    return s.isEmpty() || s.contains(u'/') || QFileInfo(s).isDir();
}

QString ConnectionParams::embeddedDirectory() const
{
    const QString s = server.trimmed();
    // A server that is set is taken as the directory exactly; only an empty one falls back to the
    // user's data location.
    if (!s.isEmpty())
        return s;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("relayon/hospital"));
}

std::unique_ptr<Connection> openConnection(const ConnectionParams &params)
{
    if (params.isEmbedded())
        return std::make_unique<EmbeddedConnection>(params.embeddedDirectory());
    return std::make_unique<OdbcConnection>(params);
}
