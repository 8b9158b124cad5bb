// Operator accounts over a Connection: the statements sent to set a password (what a SQL
// Server receives), the same on the embedded hospital, and relayon-hospital adduser on a
// hospital directory and against a SQL Server that cannot be reached.

#include "Accounts.h"
#include "EmbeddedConnection.h"
#include "Hospital.h"
#include "OperatorAccounts.h"
#include "TestSupport.h"
#include "UserSession.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Records every statement; answers reads from a table of (statement prefix, rows).
class RecordingConnection : public Connection {
public:
    // Each statement given to open or execute, in the order sent; statementsSent compares it
    // whole, and refusalsInPlainWords counts the UPDATEs in it.
    QStringList sent;
    // Pairs of statement prefix and row count; open uses the first pair whose prefix starts the
    // statement, so the order of pairs matters when one prefix starts another.
    QList<std::pair<QString, int>> answers;

    // Records the statement, then answers with as many rows as the first matching prefix asks for,
    // each row holding one column "c" with "0480"; refusalsInPlainWords reads that value as the
    // employee id that already holds the login. A statement that matches no prefix gets an empty
    // recordset.
    Recordset open(const QString &sql) override
    {
        sent << sql;
        for (const auto &[prefix, rows] : answers) {
            if (sql.startsWith(prefix)) {
                QList<QVariantList> r;
                for (int i = 0; i < rows; ++i)
                    r << QVariantList{QStringLiteral("0480")};
                return Recordset({QStringLiteral("c")}, r);
            }
        }
        return Recordset({QStringLiteral("c")}, {});
    }
    // Records the statement and reports one affected row whatever it is, so every UPDATE looks to
    // the code under test as if it reached a row.
    int execute(const QString &sql) override
    {
        sent << sql;
        return 1;
    }
    // Transaction calls and the timeout do nothing here: only the statement text is checked.
    void beginTrans() override {}
    void commitTrans() override {}
    void rollbackTrans() override {}
    void setCommandTimeout(int) override {}
    QString connectionString() const override { return {}; }
    QString serverName() const override { return QStringLiteral("sqlhost"); }
};

// The random salt and the hash are masked.
QStringList masked(QStringList statements)
{
    // The quotes are part of both patterns, so a quoted 64-digit hash cannot match the 32-digit
    // salt pattern and the order of the two replacements does not matter; for example, 'ab…' with
    // 32 hex digits becomes <salt>.
    for (QString &s : statements) {
        s.replace(QRegularExpression(QStringLiteral("'[0-9a-f]{64}'")), QStringLiteral("<hash>"));
        s.replace(QRegularExpression(QStringLiteral("'[0-9a-f]{32}'")), QStringLiteral("<salt>"));
    }
    return statements;
}

} // namespace

// The tests drive setOperatorPassword over a recording connection, then over the embedded
// hospital, and then through the relayon-hospital tool as a separate process.
class TestOperatorAccounts : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void statementsSent_data();
    void statementsSent();
    void refusalsInPlainWords_data();
    void refusalsInPlainWords();
    void embeddedHospital();
    void toolOnHospitalDirectory_data();
    void toolOnHospitalDirectory();
    void toolAgainstUnreachableServer();
    void deploymentScriptAddsEveryColumnOnce();

private:
    // One hospital directory for the whole class: an account set by one test is still there in the
    // next.
    QTemporaryDir m_dir;
};

void TestOperatorAccounts::initTestCase()
{
    // Made once before all tests, so the tool rows run in order against the accounts that earlier
    // rows and tests left.
    hospitaldb::Hospital::create(m_dir.path(), true);
}

void TestOperatorAccounts::statementsSent_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("employee");
    QTest::addColumn<QStringList>("expected");

    // Without an employee id, the update finds the row by login name, and the quote in the name is
    // doubled inside the literal; the SELECT that follows reads the new hash back.
    QTest::newRow("new password of an existing login")
        << "o'brien" << ""
        << QStringList{"UPDATE Password..tbpasswordmain SET PasswordSalt = <salt>, PasswordHash = <hash>, "
                       "PasswordIterations = 120000 WHERE LoginName = 'o''brien'",
                       "SELECT LoginName FROM Password..tbpasswordmain WITH (NOLOCK) WHERE LoginName = 'o''brien' "
                       "AND PasswordHash = <hash>"};
    // With an employee id, the login name is first checked against the other employees, and the
    // update then finds the row by EmployeeID and also sets LoginName.
    QTest::newRow("first account of a staff member")
        << "kobrien" << "0461"
        << QStringList{"SELECT EmployeeID FROM Password..tbpasswordmain WITH (NOLOCK) WHERE LoginName = 'kobrien' "
                       "AND EmployeeID <> '0461'",
                       "UPDATE Password..tbpasswordmain SET LoginName = 'kobrien', PasswordSalt = <salt>, "
                       "PasswordHash = <hash>, PasswordIterations = 120000 WHERE EmployeeID = '0461'",
                       "SELECT LoginName FROM Password..tbpasswordmain WITH (NOLOCK) WHERE LoginName = 'kobrien' "
                       "AND PasswordHash = <hash>"};
}

void TestOperatorAccounts::statementsSent()
{
    QFETCH(QString, login);
    QFETCH(QString, employee);
    QFETCH(QStringList, expected);
    RecordingConnection c;
    // Only the read-back SELECT gets a row, so the password counts as stored; the EmployeeID check
    // gets none, so the login is free.
    c.answers = {{"SELECT LoginName", 1}};
    setOperatorPassword(c, login, "pw", employee);
    // The salt and the hash are random on each run; masking them makes the lists comparable.
    QCOMPARE(masked(c.sent), expected);
    // The same statements do what they say on the embedded hospital.
    EmbeddedConnection embedded(m_dir.path());
    // The recorded text, UPDATE included, is replayed through open on the embedded hospital, so
    // that engine must accept the same statements.
    for (const QString &s : c.sent)
        embedded.open(s);
}

void TestOperatorAccounts::refusalsInPlainWords_data()
{
    QTest::addColumn<QString>("employee");
    QTest::addColumn<int>("takenRows");
    QTest::addColumn<int>("readBackRows");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("updates");
    // The UPDATE is sent and the read-back finds no row, so the refusal comes after the write, and
    // the message asks for the employee id.
    QTest::newRow("no such login") << "" << 0 << 0
                                   << "No staff member has the login name 'nobody' in Password..tbpasswordmain: name "
                                      "the staff member by the employee id."
                                   << 1;
    // The employee id is given: the EmployeeID check finds no other holder, the update is sent
    // once, and the empty read-back names the missing id.
    QTest::newRow("no such employee") << "9999" << 0 << 0
                                      << "No staff member has the employee id '9999' in Password..tbpasswordmain." << 1;
    // The EmployeeID check answers one row holding "0480", so the login is refused before any
    // UPDATE is sent.
    QTest::newRow("login of another staff member")
        << "0461" << 1 << 1 << "The login name 'nobody' belongs to the staff member with the employee id '0480'." << 0;
}

void TestOperatorAccounts::refusalsInPlainWords()
{
    QFETCH(QString, employee);
    QFETCH(int, takenRows);
    QFETCH(int, readBackRows);
    QFETCH(QString, message);
    QFETCH(int, updates);
    RecordingConnection c;
    // One row count for the check of who holds the login and one for the read-back after the
    // update.
    c.answers = {{"SELECT EmployeeID", takenRows}, {"SELECT LoginName", readBackRows}};
    try {
        setOperatorPassword(c, "nobody", "pw", employee);
        QFAIL("no error");
    } catch (const DbError &e) {
        QCOMPARE(e.description(), message);
    }
    // The number of UPDATEs shows whether the refusal came before or after the write.
    QCOMPARE(c.sent.filter("UPDATE").size(), updates);
}

void TestOperatorAccounts::embeddedHospital()
{
    EmbeddedConnection c(m_dir.path());
    // The first password is set through the employee id, which also gives that employee the login
    // name.
    setOperatorPassword(c, "mcsantos", "first", "0451");
    QVERIFY(checkOperator(c, "mcsantos", "first"));
    setOperatorPassword(c, "MCSANTOS", "second"); // login names compare without case
    QVERIFY(!checkOperator(c, "mcsantos", "first"));
    QVERIFY(checkOperator(c, "mcsantos", "second"));
    QVERIFY(checkOperator(c, "operator", "relayon")); // no other account changed
    // The login "operator" belongs to another employee than 0452, so the change is refused, and
    // the next line shows its password stayed.
    QVERIFY_THROWS_EXCEPTION(DbError, setOperatorPassword(c, "operator", "x", "0452"));
    QVERIFY(checkOperator(c, "operator", "relayon"));
    // An empty list means the embedded hospital has every column that sign-in reads.
    QCOMPARE(missingOperatorColumns(c), QStringList());
}

void TestOperatorAccounts::toolOnHospitalDirectory_data()
{
    QTest::addColumn<QStringList>("args"); // after "adduser DIR"
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error");
    // The password comes in on standard input and holds a quote and a comment marker; on success
    // it must sign in exactly as typed.
    QTest::newRow("password from standard input") << QStringList{"jdelacruz", "--employee", "0460"} << QByteArray("x'; --\n")
                                                  << 0 << "";
    QTest::newRow("unknown employee") << QStringList{"ghost", "--employee", "9999"} << QByteArray("pw\n") << 1
                                      << "No staff member has the employee id '9999' in Password..tbpasswordmain.";
    // Every user of the machine sees a program's arguments.
    QTest::newRow("password on the command line") << QStringList{"jdelacruz", "pw", "--employee", "0460"} << QByteArray()
                                                  << 2
                                                  << "relayon-hospital adduser: the password is not taken from the "
                                                     "command line; it is asked on the terminal, or read from standard input";
    // Standard input is closed with nothing on it, so no password is read.
    QTest::newRow("no password") << QStringList{"jdelacruz", "--employee", "0460"} << QByteArray() << 1
                                 << "relayon-hospital adduser: no password given";
}

void TestOperatorAccounts::toolOnHospitalDirectory()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(int, exitCode);
    QFETCH(QString, error);
    QProcess p;
    // Arguments after "adduser DIR" come from the data row.
    p.start(RELAYON_BIN "/relayon-hospital", QStringList{"adduser", m_dir.path()} + args);
    QVERIFY(p.waitForStarted());
    // Closing the write channel gives the tool end of input, so it does not wait for more.
    p.write(input);
    p.closeWriteChannel();
    QVERIFY(p.waitForFinished(60000));
    // Standard error, trimmed, must equal the expected text: empty on success.
    QCOMPARE(QString::fromUtf8(p.readAllStandardError()).trimmed(), error);
    QCOMPARE(p.exitCode(), exitCode);
    EmbeddedConnection c(m_dir.path());
    // On the shared hospital the first row leaves jdelacruz with the password "x'; --", so "pw"
    // must still fail after each failed row.
    if (exitCode == 0)
        QVERIFY(checkOperator(c, "jdelacruz", "x'; --"));
    else
        QVERIFY(!checkOperator(c, "jdelacruz", "pw"));
}

// No SQL Server is reachable here: the tool must fail at once, say where it tried, and exit
// with an error, with the login's password from the environment (never on the command line).
void TestOperatorAccounts::toolAgainstUnreachableServer()
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("RELAYON_DB_PASSWORD", "s3cret");
    p.setProcessEnvironment(env);
    p.start(RELAYON_BIN "/relayon-hospital",
            {"adduser", "--server", "127.0.0.1,1", "--database", "Password", "--user", "relayon", "ana"});
    p.write("pw\n");
    p.closeWriteChannel();
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 1);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(err.startsWith("Cannot connect to 127.0.0.1,1: "), qPrintable(err));
    // The password from the environment must not show in the error, and no usage text means the
    // arguments were accepted.
    QVERIFY(!err.contains("s3cret"));
    QVERIFY(!err.contains("usage"));
}

// The SQL Server script adds each column the sign-in reads, each only when it is missing, so
// that it can run again; it must follow the code when a column is added.
void TestOperatorAccounts::deploymentScriptAddsEveryColumnOnce()
{
    // The script is found relative to RELAYON_FIXTURES.
    QFile f(RELAYON_FIXTURES "/../../deploy/sqlserver-relayon.sql");
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    QStringList added;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Captures the column name from each ALTER TABLE … ADD line of the script.
        static const QRegularExpression alter(QStringLiteral("^\\s*ALTER TABLE dbo\\.tbpasswordmain ADD (\\w+) "));
        const QRegularExpressionMatch m = alter.match(lines[i]);
        if (!m.hasMatch())
            continue;
        added << m.captured(1);
        // The line right before each ADD must be the IF COL_LENGTH … IS NULL guard for the same
        // column, so a second run skips it; i > 0 keeps a match on the first line from reading
        // before the start.
        QVERIFY2(i > 0 && lines[i - 1].trimmed() == "IF COL_LENGTH(N'dbo.tbpasswordmain', N'" + m.captured(1) + "') IS NULL",
                 qPrintable(lines[i]));
    }
    // The list comparison also checks order: the script must add the columns in the order
    // operatorColumns gives.
    QCOMPARE(added, operatorColumns());
}

RELAYON_CORE_TEST_MAIN(TestOperatorAccounts)
#include "tst_operatoraccounts.moc"
