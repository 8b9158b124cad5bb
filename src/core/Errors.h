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
class DbError : public RelayonError {
public:
    using RelayonError::RelayonError;
};

// The database server answered and refused the connection's credentials (its login or
// password): trying again changes nothing until someone mends the settings.
class DbLoginRefused : public DbError {
public:
    using DbError::DbError;
};

// A file that cannot be read, written, moved or deleted.
class FileError : public RelayonError {
public:
    using RelayonError::RelayonError;
};

// The description of any exception: a RelayonError's own, else its what() text.
QString errorDescription(const std::exception &e);
