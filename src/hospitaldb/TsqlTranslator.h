#pragma once
// Translation of the T-SQL the program sends into SQLite for the embedded hospital.
// Only the constructs the program uses are known; anything else is an error naming it.

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariantList>

#include <optional>
#include <utility>
#include <vector>

namespace hospitaldb {

// What a T-SQL statement is: a statement SQLite runs after translation, or a call of a
// stored procedure (with or without EXEC) with literal arguments.
struct TranslatedStatement {
    bool isProcedureCall = false;
    QString sql;            // the SQLite text (statement) when !isProcedureCall
    QString procedure;      // last part of the procedure's name (call)
    QString procedureDatabase; // first part of its name, may be empty (call)
    QVariantList arguments; // literal arguments in order: QString, qint64, double or null (call)
};

// Throws SqlError with a description that names the construct it could not translate.
TranslatedStatement translateTsql(const QString &tsql);

// Statements that differ only in their literal values (strings and whole numbers) have one
// shape. Where a shape's translation does not depend on those values, it is translated once
// with the values as parameters (?1, ?2, ...), and each statement of the shape runs it with its
// own values bound: the rows its own translation would give, without translating or preparing
// it again.
struct StatementShape {
    QString text;
    QString key; // the text with its literal values taken out; empty: the text has no shape
    // Where each literal stands in the text, in order: a string's text between its apostrophes
    // (doubled ones kept), a number's digits.
    std::vector<std::pair<qsizetype, qsizetype>> literals;
    QStringView literal(int i) const { return QStringView(text).mid(literals[size_t(i)].first, literals[size_t(i)].second); }
};
// Throws SqlError where the text cannot be cut into tokens.
StatementShape shapeOf(const QString &tsql);

struct StatementTemplate {
    enum class Form { Text, Integer, Date }; // Date: the stored form of a text read as a date
    struct Parameter {
        int literal;
        Form form;
    };
    QString sql;                         // the SQLite text, with ?n for parameter n
    std::vector<Parameter> parameters;   // ?1, ?2, ... in order
    std::vector<std::pair<int, QString>> fixed; // the literals the translation depends on, as written
    size_t literals = 0;                 // how many the statement has
};
// Nothing for a procedure call, or where the translation depends on the values as a whole (a
// number as an ORDER BY position, a value in a column that takes its name from its text, the
// expressions of a GROUP BY). Throws SqlError as translateTsql does.
std::optional<StatementTemplate> translateTemplate(const QString &tsql);
// The values a statement of the template's shape binds, or nothing when one of the literals
// the template depends on differs. Throws SqlError where the statement's own translation fails
// on a value (a text that is no date where a date is read).
std::optional<QVariantList> templateValues(const StatementTemplate &shaped, const StatementShape &shape);

} // namespace hospitaldb
