#include "Hospital.h"
#include "Accounts.h"
#include "TsqlDates.h"
#include "TsqlTranslator.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QUuid>

#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The schema scripts are a resource of this static library: nothing refers to it, so it
// is registered by hand before the first use.
static void initSchemaResource()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(hospitalschema);
        return true;
    }();
    Q_UNUSED(done);
}

namespace hospitaldb {

namespace {

QString fileOf(const QString &dir, const QString &database)
{
    return QDir(dir).filePath(database + QStringLiteral(".db"));
}

// The connection's main database: empty, and a file beside the hospital's, so that a
// transaction that changes several of them commits through a super-journal (an in-memory main
// database would let a crash commit it in one file and not in another).
const QString kMainDatabase = QStringLiteral("main");

// Makes path its owner's alone (mode: 0600 for a file, 0700 for the directory) when others may
// read it; true when it was changed.
bool makePrivate(const QString &path, mode_t mode)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0 || (st.st_mode & 077) == 0)
        return false;
    return ::chmod(native.constData(), mode) == 0;
}

// Creates an empty database file readable by its owner only, unless it is there; SQLite gives
// the journals it makes the mode of their database.
void createPrivateFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw SqlError(QStringLiteral("cannot create ") + path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
    ::close(fd);
}

QString describe(const QSqlError &e)
{
    QString text = e.databaseText();
    if (text.isEmpty())
        text = e.text();
    return text;
}

// Splits a script of SQLite statements at the semicolons that end them (outside literals,
// identifiers and comments), so that each runs on its own.
QStringList splitScript(const QString &script)
{
    QStringList out;
    QString current;
    const int n = script.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = script[i];
        if (c == u'\'' || c == u'"' || c == u'[') {
            const QChar close = c == u'[' ? QChar(u']') : c;
            current += c;
            for (++i; i < n; ++i) {
                current += script[i];
                if (script[i] == close) {
                    if (close != u']' && i + 1 < n && script[i + 1] == close) {
                        current += script[++i];
                        continue;
                    }
                    break;
                }
            }
        } else if (c == u'-' && i + 1 < n && script[i + 1] == u'-') {
            while (i < n && script[i] != u'\n')
                ++i;
            current += u'\n';
        } else if (c == u'/' && i + 1 < n && script[i + 1] == u'*') {
            i += 2;
            while (i + 1 < n && !(script[i] == u'*' && script[i + 1] == u'/'))
                ++i;
            ++i;
            current += u' ';
        } else if (c == u';') {
            if (!current.trimmed().isEmpty())
                out << current.trimmed();
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.trimmed().isEmpty())
        out << current.trimmed();
    return out;
}

// Runs every script of the resource folder whose name is "<database>.sql" or
// "<database>-<topic>.sql" against that database's own file.
void runScripts(const QString &dir, const QString &database, const QString &folder)
{
    QStringList scripts;
    QDirIterator it(QStringLiteral(":/hospitaldb/") + folder, QDir::Files);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString base = QFileInfo(path).completeBaseName();
        if (base.compare(database, Qt::CaseInsensitive) == 0
            || base.startsWith(database + u'-', Qt::CaseInsensitive))
            scripts << path;
    }
    scripts.sort();
    if (scripts.isEmpty())
        return;

    const QString name = QStringLiteral("hospital-create-") + QUuid::createUuid().toString(QUuid::Id128);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(fileOf(dir, database));
        if (!db.open())
            throw SqlError(describe(db.lastError()));
        QSqlQuery q(db);
        q.exec(QStringLiteral("BEGIN"));
        for (const QString &path : scripts) {
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly))
                throw SqlError(QStringLiteral("cannot read ") + path);
            const QStringList statements = splitScript(QString::fromUtf8(f.readAll()));
            for (const QString &s : statements) {
                if (!q.exec(s)) {
                    const QString why = describe(q.lastError());
                    q.exec(QStringLiteral("ROLLBACK"));
                    throw SqlError(QFileInfo(path).fileName() + QStringLiteral(": ") + why
                                   + QStringLiteral(" in: ") + s.left(200));
                }
            }
        }
        q.exec(QStringLiteral("COMMIT"));
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

} // namespace

const QStringList &Hospital::databaseNames()
{
    static const QStringList names{
        QStringLiteral("Radiology"), QStringLiteral("Laboratory"),  QStringLiteral("STATION"),
        QStringLiteral("Patient_Data"), QStringLiteral("Build_File"), QStringLiteral("Password"),
        QStringLiteral("bac")};
    return names;
}

void Hospital::create(const QString &dir, bool demo)
{
    initSchemaResource();
    if (!QDir().mkpath(dir))
        throw SqlError(QStringLiteral("cannot create the directory ") + dir);
    makePrivate(dir, 0700);
    for (const QString &database : databaseNames()) {
        createPrivateFile(fileOf(dir, database));
        runScripts(dir, database, QStringLiteral("schema"));
    }
    if (demo) {
        for (const QString &database : databaseNames())
            runScripts(dir, database, QStringLiteral("schema/demo"));
        // The demo hospital's operator account (a fictional hospital; the README names it).
        Hospital hospital(dir);
        addUser(hospital, QStringLiteral("operator"), QStringLiteral("relayon"));
    }
}

Hospital::Hospital(const QString &dir)
    : m_dir(QDir(dir).absolutePath()),
      m_connectionName(QStringLiteral("hospital-") + QUuid::createUuid().toString(QUuid::Id128))
{
    for (const QString &database : databaseNames()) {
        if (!QFileInfo::exists(fileOf(m_dir, database)))
            throw SqlError(QStringLiteral("Cannot open database \"") + database
                           + QStringLiteral("\": no hospital in ") + m_dir);
    }
    // Patient data and password hashes: the owner's alone, however an earlier version or an
    // administrator left them.
    if (makePrivate(m_dir, 0700))
        m_madePrivate << m_dir;
    for (const QString &database : databaseNames() + QStringList{kMainDatabase})
        if (makePrivate(fileOf(m_dir, database), 0600))
            m_madePrivate << fileOf(m_dir, database);
    createPrivateFile(fileOf(m_dir, kMainDatabase));

    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    // A hospital that cannot be opened leaves no connection behind holding its files.
    try {
        open();
    } catch (...) {
        close();
        throw;
    }
}

void Hospital::open()
{
    m_db.setDatabaseName(fileOf(m_dir, kMainDatabase));
    if (!m_db.open())
        throw SqlError(describe(m_db.lastError()));
    sqlite3_busy_handler(handle(), &Hospital::waitForLock, this);
    for (const QString &database : databaseNames())
        exec(QStringLiteral("ATTACH DATABASE ? AS ") + database, {fileOf(m_dir, database)});
    // Every file with a rollback journal, flushed at every commit: a commit that returned is on
    // the disk, and one that changed several files is there in all of them or in none.
    for (const QString &database : databaseNames()) {
        useRollbackJournal(database);
        exec(QStringLiteral("PRAGMA ") + database + QStringLiteral(".synchronous=FULL"));
    }
    exec(QStringLiteral("PRAGMA main.synchronous=FULL"));

    registerTsqlFunctions(handle());
    registerRadiologyObjects(*this);
    registerLaboratoryObjects(*this);
    tsqldates::normalizeStoredDates(*this);
}

void Hospital::useRollbackJournal(const QString &database)
{
    // A hospital of an earlier version keeps its files in WAL mode; leaving it needs the file to
    // itself (its log is written back into it first), so another program that has it open is
    // waited for a while.
    QString mode;
    for (int attempt = 0; attempt < 100; ++attempt) {
        try {
            mode = query(QStringLiteral("PRAGMA ") + database + QStringLiteral(".journal_mode=TRUNCATE"))
                       .rows.value(0).value(0).toString();
        } catch (const SqlError &) {
            mode.clear();
        }
        if (mode.compare(QLatin1String("truncate"), Qt::CaseInsensitive) == 0)
            return;
        QThread::msleep(50);
    }
    throw SqlError(QStringLiteral("Cannot open database \"") + database + QStringLiteral("\": ")
                   + fileOf(m_dir, database) + QStringLiteral(" is in use by another program in ")
                   + (mode.isEmpty() ? QStringLiteral("WAL") : mode) + QStringLiteral(" mode; stop it and start again."));
}

Hospital::~Hospital()
{
    close();
}

void Hospital::close()
{
    finalizeStatements(true);
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
}

int Hospital::waitForLock(void *hospital, int count)
{
    auto *h = static_cast<Hospital *>(hospital);
    const qint64 now = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    if (count == 0)
        h->m_lockWaitSince = now;
    if (now - h->m_lockWaitSince >= kLockWaitMs || (h->m_keepWaiting && !h->m_keepWaiting()))
        return 0;
    // Short sleeps at first, so that a lock held for a moment costs a moment.
    sqlite3_sleep(count < 10 ? 2 : 20);
    return 1;
}

sqlite3 *Hospital::handle() const
{
    const QVariant v = m_db.driver()->handle();
    if (v.isValid() && qstrcmp(v.typeName(), "sqlite3*") == 0)
        return *static_cast<sqlite3 *const *>(v.data());
    return nullptr;
}

QString Hospital::translate(const QString &tsql)
{
    const TranslatedStatement t = translateTsql(tsql);
    return t.isProcedureCall ? QString() : t.sql;
}

const StatementTemplate *Hospital::shapedTranslation(const QString &tsql, const StatementShape &shape)
{
    if (shape.key.isEmpty())
        return nullptr;
    if (const Shaped *known = m_templates.object(shape.key))
        return known->shaped ? &*known->shaped : nullptr;
    std::optional<StatementTemplate> shaped;
    try {
        shaped = translateTemplate(tsql);
    } catch (const SqlError &) {
        // Translated as it stands, which fails as the statement fails; the shape is not
        // remembered, as the failure may be this statement's value.
        return nullptr;
    }
    auto *entry = new Shaped{std::move(shaped)};
    m_templates.insert(shape.key, entry);
    return entry->shaped ? &*entry->shaped : nullptr;
}

ResultSet Hospital::run(const QString &tsql)
{
    if (m_cacheEnabled) {
        // Statements of one shape share one translation with their values bound, and so one
        // prepared statement.
        const StatementShape shape = shapeOf(tsql);
        if (const StatementTemplate *shaped = shapedTranslation(tsql, shape)) {
            if (std::optional<QVariantList> values = templateValues(*shaped, shape)) {
                const QString sql = shaped->sql; // the cache may change while it runs
                return runSqlite(sql, *values, BindsMayGoUnused);
            }
        }
        if (const QString *hit = m_cache.object(tsql); hit && !hit->isEmpty())
            return runSqlite(*hit, {});
    }
    // The translation of a text is kept by the text; a procedure call is kept as such with an
    // empty translation and parsed again (its arguments are in the text).
    const TranslatedStatement t = translateTsql(tsql);
    if (t.isProcedureCall) {
        const auto p = m_procedures.constFind(t.procedure.toLower());
        if (p == m_procedures.constEnd())
            throw SqlError(QStringLiteral("Could not find stored procedure '") + t.procedure
                           + QStringLiteral("'."));
        if (m_cacheEnabled)
            m_cache.insert(tsql, new QString());
        return (*p)(*this, t.arguments);
    }
    if (m_cacheEnabled)
        m_cache.insert(tsql, new QString(t.sql));
    return runSqlite(t.sql, {});
}

ResultSet Hospital::query(const QString &sqliteSql, const QVariantList &binds)
{
    return runSqlite(sqliteSql, binds);
}

void Hospital::exec(const QString &sqliteSql, const QVariantList &binds)
{
    runSqlite(sqliteSql, binds);
}

qint64 Hospital::lastInsertId() const
{
    sqlite3 *h = handle();
    return h ? sqlite3_last_insert_rowid(h) : 0;
}

ResultSet Hospital::runSqlite(const QString &sql, const QVariantList &binds, BindUse use)
{
    // Straight on SQLite: every statement of the program passes here, and Qt's SQL layer would
    // cost as much again as the statement itself.
    sqlite3 *db = handle();
    if (!db)
        throw SqlError(QStringLiteral("The hospital is not open."));
    sqlite3_stmt *st = nullptr;
    Prepared *cached = nullptr;
    if (auto it = m_prepared.find(sql); it != m_prepared.end() && !it->inUse) {
        cached = &*it;
        st = cached->statement;
    } else {
        if (sqlite3_prepare_v3(db, sql.toUtf8().constData(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) {
            sqlite3_finalize(st);
            throw SqlError(QString::fromUtf8(sqlite3_errmsg(db)));
        }
        if (!st)
            return {}; // only blanks or a comment
        if (it == m_prepared.end()) {
            if (m_prepared.size() >= kPreparedCacheSize)
                finalizeStatements(false);
            cached = &*m_prepared.insert(sql, Prepared{st, false});
        }
    }
    // Handed back reset, its values unbound, whatever happens; or finalized when not kept.
    if (cached)
        cached->inUse = true;
    struct Release {
        Hospital *hospital;
        QString sql;
        sqlite3_stmt *st;
        bool kept;
        ~Release()
        {
            if (!kept) {
                sqlite3_finalize(st);
                return;
            }
            sqlite3_reset(st);
            sqlite3_clear_bindings(st);
            if (auto it = hospital->m_prepared.find(sql); it != hospital->m_prepared.end() && it->statement == st)
                it->inUse = false;
        }
    } release{this, sql, st, cached != nullptr};
    cached = nullptr; // the table may grow while the statement runs
    // A shape's parameter that its translation came not to use (a literal read as a date is
    // bound in its stored form instead) may stand beyond the statement's last one.
    const int bound = use == BindsMayGoUnused ? std::min(int(binds.size()), sqlite3_bind_parameter_count(st))
                                              : int(binds.size());
    for (int i = 0; i < bound; ++i) {
        const QVariant &v = binds[i];
        int rc = SQLITE_OK;
        switch (v.isNull() ? QMetaType::UnknownType : v.typeId()) {
        case QMetaType::UnknownType:
            rc = sqlite3_bind_null(st, i + 1);
            break;
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
            rc = sqlite3_bind_int64(st, i + 1, v.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(st, i + 1, v.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray b = v.toByteArray();
            rc = sqlite3_bind_blob(st, i + 1, b.constData(), int(b.size()), SQLITE_TRANSIENT);
            break;
        }
        default: {
            const QString t = v.toString();
            rc = sqlite3_bind_text16(st, i + 1, t.utf16(), int(t.size() * sizeof(char16_t)), SQLITE_TRANSIENT);
            break;
        }
        }
        if (rc != SQLITE_OK)
            throw SqlError(QString::fromUtf8(sqlite3_errmsg(db)));
    }
    ResultSet rs;
    const int n = sqlite3_column_count(st);
    rs.columns.reserve(n);
    for (int i = 0; i < n; ++i)
        rs.columns << QString::fromUtf8(sqlite3_column_name(st, i));
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        QVariantList row;
        row.reserve(n);
        for (int i = 0; i < n; ++i) {
            switch (sqlite3_column_type(st, i)) {
            case SQLITE_INTEGER:
                row << QVariant(qlonglong(sqlite3_column_int64(st, i)));
                break;
            case SQLITE_FLOAT:
                row << QVariant(sqlite3_column_double(st, i));
                break;
            case SQLITE_BLOB:
                row << QVariant(QByteArray(static_cast<const char *>(sqlite3_column_blob(st, i)),
                                           sqlite3_column_bytes(st, i)));
                break;
            case SQLITE_NULL:
                row << QVariant();
                break;
            default:
                row << QVariant(QString(reinterpret_cast<const QChar *>(sqlite3_column_text16(st, i)),
                                        sqlite3_column_bytes16(st, i) / int(sizeof(QChar))));
                break;
            }
        }
        rs.rows << row;
    }
    if (rc != SQLITE_DONE)
        throw SqlError(QString::fromUtf8(sqlite3_errmsg(db)));
    if (n == 0)
        rs.rowsAffected = sqlite3_changes(db);
    return rs;
}

void Hospital::finalizeStatements(bool all)
{
    for (auto it = m_prepared.begin(); it != m_prepared.end();) {
        if (it->inUse && !all) {
            ++it;
            continue;
        }
        sqlite3_finalize(it->statement);
        it = m_prepared.erase(it);
    }
}

void Hospital::beginTransaction()
{
    exec(QStringLiteral("BEGIN"));
}

void Hospital::commit()
{
    exec(QStringLiteral("COMMIT"));
}

void Hospital::rollback()
{
    exec(QStringLiteral("ROLLBACK"));
}

void Hospital::registerProcedure(const QString &name, Procedure procedure)
{
    m_procedures.insert(name.toLower(), std::move(procedure));
}

bool Hospital::isProcedure(const QString &name) const
{
    return m_procedures.contains(name.toLower());
}

} // namespace hospitaldb
