/*
 * Sets operator passwords and checks the sign-in's columns of the staff table, all over a
 * Connection. setOperatorPassword first makes sure, when given an employee id, that no other row
 * holds the login name. It then sends the UPDATE built by operatorPasswordStatement and reads the
 * row back by login name and new hash to learn whether the change took. missingOperatorColumns
 * asks COL_LENGTH of every column in one SELECT, and missingOperatorColumnsMessage turns that
 * answer into the dialog's text.
 */
#include "OperatorAccounts.h"

#include "Accounts.h"

namespace {

const QString kTable = QStringLiteral("Password..tbpasswordmain");

// Joins names as prose: {"A","B","C"} gives "A, B and C", {"A"} gives "A", and an empty list gives
// an empty string.
QString joinedNames(const QStringList &names)
{
    if (names.size() <= 1)
        return names.join(QString());
    return names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + names.last();
}

} // namespace

const QStringList &operatorColumns()
{
    static const QStringList columns{QStringLiteral("LoginName"), QStringLiteral("PasswordSalt"),
                                     QStringLiteral("PasswordHash"), QStringLiteral("PasswordIterations")};
    return columns;
}

QString operatorPasswordStatement(const QString &loginName, const QString &employeeId, const QString &saltHex,
                                  const QString &hashHex, int iterations)
{
    QString sql = QStringLiteral("UPDATE Password..tbpasswordmain SET ");
    // With an employee id the row is found by EmployeeID and also gets the login name; without one
    // the row is found by LoginName, which stays as it is.
    if (!employeeId.isEmpty())
        sql += QStringLiteral("LoginName = ") + sqlStr(loginName) + QStringLiteral(", ");
    sql += QStringLiteral("PasswordSalt = ") + sqlStr(saltHex) + QStringLiteral(", PasswordHash = ") + sqlStr(hashHex)
           + QStringLiteral(", PasswordIterations = ") + sqlInt(iterations);
    if (employeeId.isEmpty())
        sql += QStringLiteral(" WHERE LoginName = ") + sqlStr(loginName);
    else
        sql += QStringLiteral(" WHERE EmployeeID = ") + sqlStr(employeeId);
    return sql;
}

void setOperatorPassword(Connection &connection, const QString &loginName, const QString &password,
                         const QString &employeeId)
{
    // A name of only spaces counts as empty, but the name is used untrimmed everywhere below.
    if (loginName.trimmed().isEmpty())
        throw DbError(QStringLiteral("An operator needs a login name."));
    if (!employeeId.isEmpty()) {
        // Any other row that already has this login name stops the change, and the message names
        // the first such row's employee id.
        const Recordset taken = connection.open(
            QStringLiteral("SELECT EmployeeID FROM Password..tbpasswordmain WITH (NOLOCK) WHERE LoginName = ")
            + sqlStr(loginName) + QStringLiteral(" AND EmployeeID <> ") + sqlStr(employeeId));
        if (taken.recordCount() > 0)
            throw DbError(QStringLiteral("The login name '") + loginName
                          + QStringLiteral("' belongs to the staff member with the employee id '")
                          + taken.text(0, 0) + QStringLiteral("'."));
    }
    const hospitaldb::PasswordHash hash = hospitaldb::hashPassword(password);
    connection.execute(operatorPasswordStatement(loginName, employeeId, hash.saltHex, hash.hashHex, hash.iterations));
    // The count of changed rows is not told by every server setting (NOCOUNT): the row itself
    // says whether the password is set.
    const Recordset check = connection.open(
        QStringLiteral("SELECT LoginName FROM Password..tbpasswordmain WITH (NOLOCK) WHERE LoginName = ")
        + sqlStr(loginName) + QStringLiteral(" AND PasswordHash = ") + sqlStr(hash.hashHex));
    // Only a row with both the login name and the new hash counts as set. When an employee id
    // matches no row, the UPDATE changes nothing and this check finds nothing.
    if (check.recordCount() == 0) {
        if (employeeId.isEmpty())
            throw DbError(QStringLiteral("No staff member has the login name '") + loginName + QStringLiteral("' in ")
                          + kTable + QStringLiteral(": name the staff member by the employee id."));
        throw DbError(QStringLiteral("No staff member has the employee id '") + employeeId + QStringLiteral("' in ")
                      + kTable + u'.');
    }
}

QStringList missingOperatorColumns(Connection &connection)
{
    QStringList items;
    for (const QString &column : operatorColumns())
        items << QStringLiteral("COL_LENGTH('Password.dbo.tbpasswordmain', ") + sqlStr(column) + QStringLiteral(") AS ")
                     + column;
    // One SELECT with no FROM: COL_LENGTH gives NULL for a column the login cannot see, including
    // every column of a missing or unreadable table.
    const Recordset rs = connection.open(QStringLiteral("SELECT ") + items.join(QStringLiteral(", ")));
    QStringList missing;
    for (const QString &column : operatorColumns()) {
        // No row at all is taken to mean that every column is missing.
        if (rs.recordCount() == 0 || rs.isNull(column))
            missing << column;
    }
    return missing;
}

QString missingOperatorColumnsMessage(const QStringList &missing, bool embedded)
{
    QString what;
    // All columns missing reads as the table being absent or unreadable. Otherwise one missing
    // column, such as {"PasswordSalt"}, gives "lacks the column PasswordSalt".
    if (missing.size() == operatorColumns().size())
        what = QStringLiteral("the staff table ") + kTable + QStringLiteral(" is missing or this login may not read it");
    else
        what = kTable + QStringLiteral(" lacks the ") + (missing.size() == 1 ? QStringLiteral("column ") : QStringLiteral("columns "))
               + joinedNames(missing);
    QString text = QStringLiteral("This database is not set up for signing in to Relayon: ") + what + QStringLiteral(". ");
    if (embedded)
        text += QStringLiteral("The embedded hospital was not made by this Relayon: create it with "
                               "relayon-hospital create, then add the operators with relayon-hospital adduser.");
    else
        text += QStringLiteral("Ask the database administrator to run Relayon's script deploy/sqlserver-relayon.sql on "
                               "this server, then add the operators with relayon-hospital adduser.");
    return text;
}
