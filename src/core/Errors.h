#pragma once
// The program's failures. Each carries the description the operator sees and the logs keep;
// errorDescription is the one way any exception is turned into that text.

#include <QString>

#include <stdexcept>

class RelayonError : public std::runtime_error {
public:
    explicit RelayonError(const QString &description)
        : std::runtime_error(description.toStdString()), m_description(description) {}
    QString description() const { return m_description; }

private:
    QString m_description;
};

// A failure of the database or of the way to it, with the database's own description.
// A passing failure is one of the moment, not of the statement: the database busy or locked,
// a deadlock, a time-out, a full disk, an I/O error, the connection lost. The same statement
// may well succeed later, so the work is kept and tried again.
class DbError : public RelayonError {
public:
    explicit DbError(const QString &description, bool passing = false)
        : RelayonError(description), m_passing(passing) {}
    bool passing() const { return m_passing; }

private:
    bool m_passing = false;
};

// The database server answered and refused the connection's credentials (its login or
// password): trying again changes nothing until someone mends the settings.
class DbLoginRefused : public DbError {
public:
    using DbError::DbError;
};

// A commit whose outcome is not known: the connection broke while the database was committing,
// or the database had already ended the transaction on its own (SQL Server after a deadlock),
// after which what followed may have run without it. Whether anything of the work is kept must
// be looked up; a plain DbError from a commit means nothing of it is.
class DbOutcomeUnknown : public DbError {
public:
    explicit DbOutcomeUnknown(const QString &description) : DbError(description, true) {}
};

// A file that cannot be read, written, moved or deleted.
class FileError : public RelayonError {
public:
    using RelayonError::RelayonError;
};

// The description of any exception: a RelayonError's own, else its what() text.
QString errorDescription(const std::exception &e);
