#pragma once
// The embedded hospital: seven SQLite files, one per hospital database, attached to one
// SQLite connection under the databases' names. The program talks T-SQL to it; statements
// are translated (the translation kept by the statement's shape, its values bound to it),
// procedure calls are dispatched to the C++ procedures registered below.
//
// What a commit promises: once it returns, the transaction is on the disk (every file has a
// rollback journal and is flushed at every commit), and a transaction that changed several
// files is, after a crash or a power cut, in all of them or in none (the connection's main
// database is the empty file "main.db" beside them, which lets SQLite commit such a
// transaction through a super-journal). That holds on a local disk that honours flushes; on a
// network file system it is as good as that system's locks and flushes. The files and their
// directory are their owner's alone.

#include "TsqlTranslator.h"

#include <QCache>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>
#include <stdexcept>
#include <type_traits>

struct sqlite3;
struct sqlite3_stmt;

namespace hospitaldb {

// A failure of the hospital: its description is what the caller shows and logs.
class SqlError : public std::runtime_error {
public:
    explicit SqlError(const QString &description)
        : std::runtime_error(description.toStdString()), m_description(description) {}
    QString description() const { return m_description; }

private:
    QString m_description;
};

// One result, fetched whole.
struct ResultSet {
    QStringList columns;
    QList<QVariantList> rows;
    int rowsAffected = -1; // rows a statement without results changed (-1: not known)
};

class Hospital;

// A stored procedure: receives the literal arguments of the call in order (text as QString,
// numbers as qint64 or double, NULL as a null QVariant) and returns its result set, which is
// empty (no columns) for procedures that return no rows.
using Procedure = std::function<ResultSet(Hospital &, const QVariantList &args)>;

class Hospital {
public:
    // The databases, in the order they are attached.
    static const QStringList &databaseNames();

    // Creates the seven database files in dir with the whole schema; with demo, the demo
    // hospital's data too. Existing files are left as they are (the schema is idempotent).
    static void create(const QString &dir, bool demo);

    // Opens the hospital in dir. Throws SqlError when a file cannot be opened or attached.
    explicit Hospital(const QString &dir);
    ~Hospital();
    Hospital(const Hospital &) = delete;
    Hospital &operator=(const Hospital &) = delete;

    QString directory() const { return m_dir; }
    // The files (and the directory) that others could read when the hospital was opened, and
    // that were made its owner's alone.
    QStringList madePrivate() const { return m_madePrivate; }

    // Runs one T-SQL statement (or procedure call) and returns its rows. Throws SqlError
    // carrying the database's own description.
    ResultSet run(const QString &tsql);

    // The SQLite text a T-SQL statement becomes, its values written in (translated on each
    // call; run() keeps one translation per shape). Throws SqlError for a construct the
    // translator does not know.
    QString translate(const QString &tsql);

    // Native SQLite access for the procedures and for the schema. Binds are positional (?).
    ResultSet query(const QString &sqliteSql, const QVariantList &binds = {});
    void exec(const QString &sqliteSql, const QVariantList &binds = {});
    qint64 lastInsertId() const;

    void beginTransaction();
    void commit();
    void rollback();

    // Runs f as one unit inside whatever transaction is open (a savepoint): everything f did
    // is undone when it throws, and the exception goes on. Procedures use this, never BEGIN.
    template <typename F>
    auto atomically(F &&f) -> decltype(f())
    {
        exec(QStringLiteral("SAVEPOINT hospital_unit"));
        try {
            if constexpr (std::is_void_v<decltype(f())>) {
                f();
                exec(QStringLiteral("RELEASE hospital_unit"));
            } else {
                auto result = f();
                exec(QStringLiteral("RELEASE hospital_unit"));
                return result;
            }
        } catch (...) {
            exec(QStringLiteral("ROLLBACK TO hospital_unit"));
            exec(QStringLiteral("RELEASE hospital_unit"));
            throw;
        }
    }

    // Procedures are looked up by their last name part, without regard to case.
    void registerProcedure(const QString &name, Procedure procedure);
    bool isProcedure(const QString &name) const;

    sqlite3 *handle() const;
    QSqlDatabase database() const { return m_db; }

    // How long a statement waits for a lock that another connection holds: up to kLockWaitMs,
    // in short sleeps. keepWaiting, when set, is asked before each and ends the wait by
    // answering False; the statement then fails as busy ("database is locked").
    static constexpr int kLockWaitMs = 5000;
    void setLockWait(std::function<bool()> keepWaiting) { m_keepWaiting = std::move(keepWaiting); }

    // The translations kept: of the most recently used shapes of statement, and of statement
    // texts whose shape has no translation of its own, at most this many of each.
    static constexpr int kTranslationCacheSize = 2048;
    // Translation cache statistics (for tests and benchmarks).
    int translationCacheSize() const { return int(m_cache.size()); }
    int shapeCacheSize() const { return int(m_templates.size()); }
    void setTranslationCacheEnabled(bool enabled) { m_cacheEnabled = enabled; }

private:
    enum BindUse { EveryBindUsed, BindsMayGoUnused };
    ResultSet runSqlite(const QString &sql, const QVariantList &binds, BindUse use = EveryBindUsed);
    // The translation kept for the statement's shape, made now for a shape not seen before;
    // none where the shape has none that stands for all its statements (procedure calls, a
    // translation that depends on the values as a whole) or the text has no shape.
    const StatementTemplate *shapedTranslation(const QString &tsql, const StatementShape &shape);
    void open();
    void close();
    void useRollbackJournal(const QString &database);
    void finalizeStatements(bool all);

    // Prepared statements kept by their text: the procedures run the same statements with
    // other values bound for every message. One in use (a function of a statement running
    // another) is not handed out twice: a second user prepares its own.
    struct Prepared {
        sqlite3_stmt *statement = nullptr;
        bool inUse = false;
    };
    static constexpr int kPreparedCacheSize = 512;
    QHash<QString, Prepared> m_prepared;

    QString m_dir;
    QStringList m_madePrivate;
    QString m_connectionName;
    QSqlDatabase m_db;
    QCache<QString, QString> m_cache{kTranslationCacheSize};
    // The shapes seen (StatementShape::key): the translation of each with its values as
    // parameters, or nothing where the shape has none that stands for all its statements.
    struct Shaped {
        std::optional<StatementTemplate> shaped;
    };
    QCache<QString, Shaped> m_templates{kTranslationCacheSize};
    bool m_cacheEnabled = true;
    QHash<QString, Procedure> m_procedures;
    static int waitForLock(void *hospital, int count);
    std::function<bool()> m_keepWaiting;
    qint64 m_lockWaitSince = 0; // when the current wait for a lock began (ms, monotonic)
};

// Registered by each group of procedures and functions (one file each).
void registerTsqlFunctions(sqlite3 *db);                 // TsqlFunctions.cpp: helpers the translation uses
void registerRadiologyObjects(Hospital &hospital);       // RadiologyProcedures.cpp
void registerLaboratoryObjects(Hospital &hospital);      // LaboratoryProcedures.cpp

} // namespace hospitaldb
