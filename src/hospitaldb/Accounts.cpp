/*
 * Derives salted PBKDF2-SHA256 keys from passwords, keeps them as hex in Password.tbpasswordmain,
 * and checks logins against them. addUser hashes a password with a fresh salt, then updates the
 * login's row or inserts one. checkUser reads the login's salt, hash and iteration count and
 * passes them to verifyPassword, which derives with that row's own count.
 */
#include "Accounts.h"
#include "Hospital.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>

namespace hospitaldb {

namespace {

// Stored with each hash, so changing it leaves existing rows checkable with the count they were
// made with.
constexpr int kIterations = 120000;
constexpr int kKeyLength = 32;

QByteArray derive(const QString &password, const QByteArray &salt, int iterations)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt,
                                              iterations, kKeyLength);
}

// Runs over every byte whatever the first difference, so the time depends only on the length;
// differing lengths return false at once.
bool equalConstantTime(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace

PasswordHash hashPassword(const QString &password)
{
    QByteArray salt(16, Qt::Uninitialized);
    // Fills the 16 bytes as four 32-bit words; the size must stay a multiple of four.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(salt.data()), salt.size() / 4);
    return {QString::fromLatin1(salt.toHex()), QString::fromLatin1(derive(password, salt, kIterations).toHex()),
            kIterations};
}

void addUser(Hospital &hospital, const QString &loginName, const QString &password)
{
    const PasswordHash hash = hashPassword(password);
    const QString &saltHex = hash.saltHex;
    const QString &hashHex = hash.hashHex;

    const ResultSet existing = hospital.query(
        QStringLiteral("SELECT 1 FROM Password.tbpasswordmain WHERE LoginName = ?"), {loginName});
    // An existing row keeps its other columns; a new one gets the upper-cased login as EmployeeID
    // and LastName and an empty FirstName.
    if (!existing.rows.isEmpty()) {
        hospital.exec(QStringLiteral("UPDATE Password.tbpasswordmain SET PasswordSalt = ?, PasswordHash = ?, "
                                     "PasswordIterations = ? WHERE LoginName = ?"),
                      {saltHex, hashHex, kIterations, loginName});
    } else {
        hospital.exec(QStringLiteral("INSERT INTO Password.tbpasswordmain (EmployeeID, LastName, FirstName, "
                                     "LoginName, PasswordSalt, PasswordHash, PasswordIterations) "
                                     "VALUES (?, ?, '', ?, ?, ?, ?)"),
                      {loginName.toUpper(), loginName.toUpper(), loginName, saltHex, hashHex, kIterations});
    }
}

bool verifyPassword(const QString &password, const QString &saltHex, const QString &hashHex, int iterations)
{
    const QByteArray salt = QByteArray::fromHex(saltHex.toLatin1());
    const QByteArray stored = QByteArray::fromHex(hashHex.toLatin1());
    // The stored count is clamped, so 0 or a negative count derives with 1 iteration.
    const QByteArray derived = derive(password, salt, qBound(1, iterations, 10000000));
    // An empty stored hash, as on the unknown-name path, is always false even though the
    // derivation still runs.
    return !stored.isEmpty() && equalConstantTime(derived, stored);
}

bool checkUser(Hospital &hospital, const QString &loginName, const QString &password)
{
    const ResultSet rs = hospital.query(
        QStringLiteral("SELECT PasswordSalt, PasswordHash, PasswordIterations FROM Password.tbpasswordmain "
                       "WHERE LoginName = ? AND PasswordHash IS NOT NULL"),
        {loginName});
    // Derive even when the name is unknown, so the answer takes as long either way.
    if (rs.rows.isEmpty()) {
        verifyPassword(password, QString(), QString(), kIterations);
        return false;
    }
    // Only the first row is used when several match the login.
    return verifyPassword(password, rs.rows[0][0].toString(), rs.rows[0][1].toString(), rs.rows[0][2].toInt());
}

} // namespace hospitaldb
