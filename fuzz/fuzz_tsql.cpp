// The T-SQL translator of the embedded hospital, given any text (as an operator may type into
// relayon-hospital sql). A text it does not know must be refused with an SqlError; anything
// else it must turn into exactly one statement that SQLite can parse. Checked by preparing the
// translation on an empty hospital (the seven databases attached, the translation's functions
// registered): a missing table, column or function is fine, a syntax error or a second
// statement is a fault of the translator.

#include "Hospital.h"
#include "TsqlTranslator.h"

#include <QString>

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

sqlite3 *emptyHospital()
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(":memory:", &db) != SQLITE_OK)
        std::abort();
    hospitaldb::registerTsqlFunctions(db);
    for (const QString &name : hospitaldb::Hospital::databaseNames()) {
        const QByteArray attach = "ATTACH DATABASE ':memory:' AS " + name.toUtf8();
        if (sqlite3_exec(db, attach.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            std::abort();
    }
    return db;
}

// SQLite's "parser stack overflow" (a dozen nested subqueries, some ninety parentheses) is a
// refusal with a clear message, like the translator's own bound on nesting; not a fault.
bool isSyntaxError(const char *message)
{
    return std::strstr(message, "syntax error") || std::strstr(message, "unrecognized token")
           || std::strstr(message, "incomplete input");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static sqlite3 *db = emptyHospital();
    const QString tsql = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    hospitaldb::TranslatedStatement t;
    try {
        t = hospitaldb::translateTsql(tsql);
    } catch (const hospitaldb::SqlError &) {
        return 0;
    }
    if (t.isProcedureCall)
        return 0;

    const QByteArray sql = t.sql.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    const char *tail = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &stmt, &tail);
    if (rc != SQLITE_OK && isSyntaxError(sqlite3_errmsg(db))) {
        std::fprintf(stderr, "translation SQLite cannot parse: %s\n  T-SQL:  %s\n  SQLite: %s\n",
                     sqlite3_errmsg(db), tsql.toUtf8().constData(), sql.constData());
        std::abort();
    }
    sqlite3_finalize(stmt);
    if (rc == SQLITE_OK && tail) {
        while (*tail == ' ' || *tail == '\t' || *tail == '\r' || *tail == '\n')
            ++tail;
        if (*tail) {
            std::fprintf(stderr, "translation holds more than one statement\n  T-SQL:  %s\n  SQLite: %s\n",
                         tsql.toUtf8().constData(), sql.constData());
            std::abort();
        }
    }
    return 0;
}
