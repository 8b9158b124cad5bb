#pragma once
// The program's one way to the hospital's databases: a Connection that sends T-SQL text and
// returns Recordsets fetched whole. Two backends: SQL Server through ODBC, and the embedded
// hospital. Every failure is a DbError carrying the database's own description.

#include "Dates.h"
#include "Errors.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>


// Text values go into statements only through sqlStr, integers only through sqlInt.
// sqlStr("O'Brien") is the literal 'O''Brien' with its quotes.
QString sqlStr(const QString &value);
QString sqlInt(qint64 value);
// The LIKE pattern, quoted, of the texts that begin with text, as a find box takes it: the
// wildcards typed into it ("%", "_", "[A-Z]") work as wildcards. A text longer than
// kMaxLikePrefix characters is cut there: both servers bound the length of a pattern, and no
// name is that long.
inline constexpr qsizetype kMaxLikePrefix = 1000;
QString sqlLikePrefix(const QString &text);
// Dates go in through the dates module (sqlDateTime, sqlDateTimeText, sqlDayStartText).

// A result fetched whole on the client: the row count is known before any row is read,
// fields are found by name without regard to case, and a null reads as the empty text.
// It has a current row (starting at the first) for the callers that walk it.
class Recordset {
public:
    Recordset() = default;
    Recordset(QStringList columns, QList<QVariantList> rows);

    int recordCount() const { return int(m_rows.size()); }
    int fieldCount() const { return int(m_columns.size()); }
    const QStringList &columnNames() const { return m_columns; }
    const QList<QVariantList> &rows() const { return m_rows; }
    int columnIndex(const QString &name) const; // -1 when there is no such column

    bool eof() const { return m_pos >= m_rows.size(); }
    void moveNext() { if (m_pos < m_rows.size()) ++m_pos; }
    void moveFirst() { m_pos = 0; }
    int position() const { return int(m_pos); }

    // The current row's field as text ("" for null). Throws DbError for an unknown column
    // or when there is no current row.
    QString field(const QString &name) const { return text(m_pos, name); }
    QString field(int column) const { return text(m_pos, column); }
    QVariant value(const QString &name) const { return raw(m_pos, columnOrThrow(name)); }
    bool isNull(const QString &name) const { return value(name).isNull(); }

    // Random access by row.
    QString text(qsizetype row, const QString &name) const { return text(row, columnOrThrow(name)); }
    QString text(qsizetype row, int column) const;

    // How a database value reads as text: null is empty, dates as 'YYYY-MM-DD HH:MM:SS.mmm'.
    static QString toText(const QVariant &value);

private:
    int columnOrThrow(const QString &name) const;
    QVariant raw(qsizetype row, int column) const;

    QStringList m_columns;
    QList<QVariantList> m_rows;
    QHash<QString, int> m_index; // lower-case name -> first column of that name
    qsizetype m_pos = 0;
};

class Connection {
public:
    virtual ~Connection() = default;

    virtual Recordset open(const QString &sql) = 0;
    // Returns the number of rows the statement changed (-1 when the server does not say).
    virtual int execute(const QString &sql) = 0;
    virtual void beginTrans() = 0;
    virtual void commitTrans() = 0;
    virtual void rollbackTrans() = 0;
    // A point inside the open transaction that rollbackToSavepoint returns to; release drops
    // it and keeps what was done since. SQL Server's statements here; the embedded hospital
    // has its own.
    virtual void savepoint(const QString &name) { execute(QStringLiteral("SAVE TRANSACTION ") + name); }
    virtual void rollbackToSavepoint(const QString &name) { execute(QStringLiteral("ROLLBACK TRANSACTION ") + name); }
    virtual void releaseSavepoint(const QString &) {}

    // Seconds a statement may run before it fails; 0 waits without limit.
    virtual void setCommandTimeout(int seconds) = 0;
    virtual QString connectionString() const = 0;
    virtual QString serverName() const = 0;

    // Whether the database ended the open transaction on its own: SQL Server does at a deadlock
    // (1205) and at the errors that doom a transaction, also when they strike a statement
    // outside any savepoint, and then runs what follows without it. Answered without a
    // statement where the backend can (asked after every unit of a turn); never throws.
    virtual bool transactionDoomed() { return false; }

    // Whether reads taken together in one unit (ReadUnit) cost less than each on its own.
    virtual bool readsCheaperInOneUnit() const { return false; }

    // True when the database that holds the data answers; busy or locked counts as an answer
    // (it is there). Never throws. A server answers a trivial statement.
    virtual bool answers()
    {
        try {
            open(QStringLiteral("Select 1"));
            return true;
        } catch (const std::exception &) {
            return false;
        }
    }

private:
    friend class Transaction;
    // The units of work open on this connection (Transaction), and whether one of the inner
    // ones failed in a way that undid more than its own part.
    int m_unitDepth = 0;
    bool m_unitBroken = false;
};

// One unit of work on a connection: begun when made, kept by commit(), undone when it is left
// without a commit (a failure on its way). Made while another unit is open on the same
// connection, it is a savepoint of that one: its failure undoes only its own part, and what it
// did reaches the disk with the outermost unit's commit. When undoing an inner part fails, or
// the database ended the transaction on its own (Connection::transactionDoomed), the outermost
// unit can no longer commit: intact() says so, and its commit() sends no commit and throws (for
// an ended transaction DbOutcomeUnknown: what ran after its end may have been kept without it),
// leaving the rest to be rolled back.
//
// The work of one stored result, one completion or one order batch is such a unit; so is a turn
// of result files stored together.
class Transaction {
public:
    explicit Transaction(Connection &connection);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    // Throws DbError; the unit is then undone when it is left. DbOutcomeUnknown when whether
    // the database kept the work is not known (the answer to the commit lost, the transaction
    // ended by the database before it); any other DbError of the outermost unit: nothing kept.
    void commit();
    // False once an inner unit's failure undid more than its own part, or the database ended
    // the transaction on its own.
    bool intact() const { return !m_connection.m_unitBroken && !m_connection.transactionDoomed(); }

private:
    void undo() noexcept;

    Connection &m_connection;
    int m_level = 0; // 1 for the outermost unit
    bool m_done = false;
};

// Reads taken together: one unit where the connection says that costs less (the embedded
// hospital, where outside a unit SQLite locks and checks every attached file around each
// statement), nothing otherwise (SQL Server's reads keep no locks, and a unit would only add
// two round trips). For reads only: close(), or leaving it, ends the unit, and a failure to end
// it changes nothing that was read.
class ReadUnit {
public:
    explicit ReadUnit(Connection *connection); // none: nothing
    ~ReadUnit() { close(); }
    ReadUnit(const ReadUnit &) = delete;
    ReadUnit &operator=(const ReadUnit &) = delete;

    void close() noexcept;

private:
    std::optional<Transaction> m_unit;
};

// Runs work as one unit (Transaction) and returns what it returns.
template <typename F>
decltype(auto) inTransaction(Connection &connection, F &&work)
{
    Transaction unit(connection);
    if constexpr (std::is_void_v<decltype(work())>) {
        work();
        unit.commit();
    } else {
        decltype(auto) result = work();
        unit.commit();
        return result;
    }
}

// The connection parameters of the operator's session.
struct ConnectionParams {
    QString server;
    QString database;
    QString user;
    QString password;
    // Encryption of the link to SQL Server: "off", "request" or "require"; empty leaves it to
    // what the server asks (FreeTDS's "request"). caFile: the authorities that sign the server's
    // certificate; when set, the certificate and its host name are checked.
    QString encryption;
    QString caFile;

    // An empty server, one that names an existing directory, or a path (a name with a slash),
    // is the embedded hospital.
    bool isEmbedded() const;
    QString embeddedDirectory() const; // empty server: $XDG_DATA_HOME/relayon/hospital
};

// Opens the backend the parameters choose. Throws DbError when the database cannot be reached.
std::unique_ptr<Connection> openConnection(const ConnectionParams &params);
