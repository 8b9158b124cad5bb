#pragma once
// The operator accounts the sign-in reads: the columns LoginName, PasswordSalt, PasswordHash
// and PasswordIterations of the hospital's staff table Password..tbpasswordmain (a salted
// PBKDF2-HMAC-SHA256 hash per operator). The embedded hospital has them from its creation; on
// the hospital's SQL Server the script deploy/sqlserver-relayon.sql adds them.
//
// Everything here goes over a Connection, so it works the same on both backends.

#include "Database.h"

#include <QStringList>

// The columns of Password..tbpasswordmain that the sign-in needs, in the order the script adds
// them.
const QStringList &operatorColumns();

// Sets the password of the staff member who signs in as loginName. With an employee id, that
// staff member's row gets the login name too (the first account of a member of the staff);
// without one, the row that has the login name already is changed. The new hash is read back
// before it counts as set. Throws DbError: the database's own, or one in plain words when no
// row matches or the login name belongs to another staff member.
void setOperatorPassword(Connection &connection, const QString &loginName, const QString &password,
                         const QString &employeeId = QString());

// The statement setOperatorPassword sends: one UPDATE of the matching row.
QString operatorPasswordStatement(const QString &loginName, const QString &employeeId, const QString &saltHex,
                                  const QString &hashHex, int iterations);

// The sign-in's columns that the database lacks (all of them when the table itself is missing
// or cannot be read), by COL_LENGTH. Empty when all are there. Throws DbError when the
// database cannot be asked.
QStringList missingOperatorColumns(Connection &connection);

// What the sign-in dialog says when the columns are missing: the missing names, and what to do
// on the embedded hospital (embedded) or on SQL Server.
QString missingOperatorColumnsMessage(const QStringList &missing, bool embedded);
