// The database contract: quoting, recordsets, the ODBC connection string and the failure
// of a SQL Server that is not there.

#include "Database.h"
#include "EmbeddedConnection.h"
#include "Hospital.h"
#include "OdbcConnection.h"
#include "TestSupport.h"

#include <QDateTime>
#include <QSqlError>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QtTest>

#include <sqlite3.h>

class TestDatabase : public QObject {
    Q_OBJECT
private slots:
    void quoting_data();
    void quoting();
    void recordsetFieldsByNameAndNulls();
    void recordsetErrors();
    void odbcConnectionString_data();
    void odbcConnectionString();
    void sqlServerNotThere();
    void hospitalDirectoryNotThere();
    void freetdsConfigurationNamedOnceAtStart();
    void odbcFailuresOfTheMoment_data();
    void odbcFailuresOfTheMoment();
    void embeddedFailuresOfTheMomentAndLiveness();
    void unitsNestAsSavepoints();
    void readUnitHoldsNothingAfterIt();
};

void TestDatabase::quoting_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("literal");
    QTest::newRow("plain") << "XR" << "'XR'";
    QTest::newRow("apostrophe") << "O'Brien" << "'O''Brien'";
    QTest::newRow("two apostrophes") << "''" << "''''''";
    QTest::newRow("injection") << "x' OR '1'='1" << "'x'' OR ''1''=''1'";
    QTest::newRow("empty") << "" << "''";
    QTest::newRow("latin1") << QString::fromUtf8("Ñoño") << QString::fromUtf8("'Ñoño'");
}

void TestDatabase::quoting()
{
    QFETCH(QString, value);
    QFETCH(QString, literal);
    QCOMPARE(sqlStr(value), literal);
}

void TestDatabase::recordsetFieldsByNameAndNulls()
{
    Recordset rs({"RevenueID", "Sectionname", "Count", "TransDate"},
                 {{QVariant("XR"), QVariant(), QVariant(qlonglong(3)),
                   QVariant(QDateTime(QDate(2026, 12, 11), QTime(9, 5, 7, 12)))},
                  {QVariant("CT"), QVariant("CT Scan"), QVariant(qlonglong(0)), QVariant()}});
    QCOMPARE(rs.recordCount(), 2);
    QVERIFY(!rs.eof());
    QCOMPARE(rs.field("revenueid"), QString("XR"));
    QCOMPARE(rs.field("SECTIONNAME"), QString());
    QVERIFY(rs.isNull("SectionName"));
    QCOMPARE(rs.field("Count"), QString("3"));
    QCOMPARE(rs.field("TransDate"), QString("2026-12-11 09:05:07.012"));
    rs.moveNext();
    QCOMPARE(rs.field(0), QString("CT"));
    QVERIFY(!rs.isNull("SectionName"));
    rs.moveNext();
    QVERIFY(rs.eof());

    // A repeated column name (as with "Sectionname, ..., *") reads the first.
    Recordset dup({"RevenueID", "revenueid"}, {{QVariant("first"), QVariant("second")}});
    QCOMPARE(dup.field("RevenueID"), QString("first"));
    QCOMPARE(Recordset().recordCount(), 0);
    QVERIFY(Recordset().eof());
}

void TestDatabase::recordsetErrors()
{
    Recordset rs({"A"}, {{QVariant("1")}});
    QVERIFY_THROWS_EXCEPTION(DbError, rs.field("B"));
    rs.moveNext();
    QVERIFY_THROWS_EXCEPTION(DbError, rs.field("A"));
}

void TestDatabase::odbcConnectionString_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("encryption");
    const QString tail = "TDS_Version=7.4;ClientCharset=UTF-8;";
    QTest::newRow("name") << "HOSPSQL" << "pw"
                          << "DRIVER={FreeTDS};SERVER=HOSPSQL;DATABASE=Radiology;UID=relay;PWD=pw;" + tail << QString();
    QTest::newRow("host,port") << "10.0.0.5,1500" << "pw"
                               << "DRIVER={FreeTDS};SERVER=10.0.0.5;PORT=1500;DATABASE=Radiology;UID=relay;PWD=pw;" + tail << QString();
    QTest::newRow("host\\instance") << "HOSPSQL\\RADIO" << "pw"
                                    << "DRIVER={FreeTDS};SERVER=HOSPSQL\\RADIO;DATABASE=Radiology;UID=relay;PWD=pw;" + tail << QString();
    QTest::newRow("password with ; and }") << "HOSPSQL" << "a;b}c"
                                           << "DRIVER={FreeTDS};SERVER=HOSPSQL;DATABASE=Radiology;UID=relay;PWD={a;b}}c};" + tail << QString();
    QTest::newRow("encryption required") << "HOSPSQL" << "pw"
                                         << "DRIVER={FreeTDS};SERVER=HOSPSQL;DATABASE=Radiology;UID=relay;PWD=pw;" + tail
                                                + "Encryption=require;"
                                         << "require";
    QTest::newRow("encryption unknown") << "HOSPSQL" << "pw" << QString() << "always";
}

void TestDatabase::odbcConnectionString()
{
    QFETCH(QString, server);
    QFETCH(QString, password);
    QFETCH(QString, expected);
    QFETCH(QString, encryption);
    ConnectionParams p{server, "Radiology", "relay", password};
    p.encryption = encryption;
    QVERIFY(!p.isEmbedded());
    if (expected.isEmpty())
        QVERIFY_THROWS_EXCEPTION(DbError, ::odbcConnectionString(p));
    else
        QCOMPARE(::odbcConnectionString(p), expected);
    QCOMPARE(freetdsConfiguration("/etc/relayon/sql-ca.pem"),
             QByteArray("[global]\n\tca file = /etc/relayon/sql-ca.pem\n\tcheck certificate hostname = yes\n"));
}

void TestDatabase::sqlServerNotThere()
{
    // A port that was just free: nothing listens there.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();

    ConnectionParams p{"127.0.0.1," + QString::number(port), "Radiology", "sa", "x"};
    try {
        openConnection(p);
        QFAIL("a connection to a closed port opened");
    } catch (const DbError &e) {
        qInfo() << "driver says:" << e.description();
        // The driver's own description, not one of ours.
        QVERIFY2(!e.description().isEmpty(), "empty description");
        QVERIFY2(e.description().contains("FreeTDS") || e.description().contains("connect", Qt::CaseInsensitive),
                 qPrintable(e.description()));
        QVERIFY(e.passing()); // it may well be there later
    }
}

// A hospital directory that is missing (a share not mounted yet) is said to be missing, not
// looked for as a SQL Server of that name.
void TestDatabase::hospitalDirectoryNotThere()
{
    QTemporaryDir dir;
    const QString missing = dir.filePath("hospital");
    ConnectionParams p{missing, "Radiology", "operator", "x"};
    QVERIFY(p.isEmbedded());
    try {
        openConnection(p);
        QFAIL("a hospital that is not there opened");
    } catch (const DbError &e) {
        QCOMPARE(e.description(), "The hospital directory " + missing + " does not exist");
        QVERIFY(e.passing());
    }
}

// The variable that names the client's configuration is set at start-up only; a connection for
// another authority file changes the file it names, never the environment that other threads
// read while they connect.
void TestDatabase::freetdsConfigurationNamedOnceAtStart()
{
    QTemporaryDir dir;
    const QString a = dir.filePath("a.pem");
    const QString b = dir.filePath("b.pem");
    for (const QString &name : {a, b}) {
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    const auto configuration = [](const QByteArray &path) {
        QFile f(QFile::decodeName(path));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    qunsetenv("FREETDSCONF");
    prepareFreeTds(a);
    const QByteArray named = qgetenv("FREETDSCONF");
    QVERIFY(!named.isEmpty());
    QCOMPARE(configuration(named), freetdsConfiguration(a));
    prepareFreeTds(b); // once only
    QCOMPARE(configuration(named), freetdsConfiguration(a));

    qputenv("FREETDSCONF", named + ".untouched"); // what a connection would have to change
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    ConnectionParams p{"127.0.0.1," + QString::number(port), "Radiology", "sa", "x"};
    p.caFile = b;
    QVERIFY_THROWS_EXCEPTION(DbError, openConnection(p));
    QCOMPARE(qgetenv("FREETDSCONF"), named + ".untouched");
    QCOMPARE(configuration(named), freetdsConfiguration(b));
    qputenv("FREETDSCONF", named);
}

// What the server or the driver says of a failure that is not the statement's.
void TestDatabase::odbcFailuresOfTheMoment_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("passing");
    const int statement = QSqlError::StatementError;
    QTest::newRow("deadlock victim")
        << "[FreeTDS][SQL Server]Transaction (Process ID 57) was deadlocked on lock resources with another process"
        << "1205" << statement << true;
    QTest::newRow("lock request time out") << "[FreeTDS][SQL Server]Lock request time out period exceeded." << "1222"
                                           << statement << true;
    QTest::newRow("query time-out") << "[FreeTDS][SQL Server]Query timeout expired" << "0" << statement << true;
    QTest::newRow("connection lost") << "[FreeTDS][SQL Server]Write to the server failed" << "20006" << statement
                                     << true;
    QTest::newRow("data file full")
        << "[FreeTDS][SQL Server]Could not allocate space for object 'dbo.tbXRResult' in database 'Radiology' "
           "because the 'PRIMARY' filegroup is full."
        << "1105" << statement << true;
    QTest::newRow("log full") << "[FreeTDS][SQL Server]The transaction log for database 'Radiology' is full" << "9002"
                              << statement << true;
    QTest::newRow("connection error") << "Unable to connect" << "" << int(QSqlError::ConnectionError) << true;
    QTest::newRow("no such column") << "[FreeTDS][SQL Server]Invalid column name 'RoomID'." << "207" << statement
                                    << false;
    QTest::newRow("conversion") << "[FreeTDS][SQL Server]Conversion failed when converting date and/or time" << "241"
                                << statement << false;
    QTest::newRow("truncation") << "[FreeTDS][SQL Server]String or binary data would be truncated." << "8152"
                                << statement << false;
}

void TestDatabase::odbcFailuresOfTheMoment()
{
    QFETCH(QString, text);
    QFETCH(QString, code);
    QFETCH(int, type);
    QFETCH(bool, passing);
    QCOMPARE(odbcFailureIsPassing(QSqlError(QString(), text, QSqlError::ErrorType(type), code)), passing);
}

// The embedded hospital: a file locked by another process is a passing failure and the
// hospital still answers; a statement that is wrong is no passing failure; a hospital whose
// file is gone does not answer, although its connection (an in-memory database with the files
// attached) would still run "Select 1".
void TestDatabase::embeddedFailuresOfTheMomentAndLiveness()
{
    QTemporaryDir dir;
    hospitaldb::Hospital::create(dir.path(), false);
    EmbeddedConnection c(dir.path());
    QVERIFY(c.answers());
    try {
        c.execute("UPDATE Radiology..tbXRRequest SET NoSuchColumn = 1");
        QFAIL("a wrong statement ran");
    } catch (const DbError &e) {
        QVERIFY2(!e.passing(), qPrintable(e.description()));
    }

    sqlite3 *other = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(dir.filePath("Radiology.db")).constData(), &other), SQLITE_OK);
    QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    try {
        c.execute("UPDATE Radiology..tbXRRequest SET StatusHl7 = 'X' WHERE RequestNum = 'none'");
        QFAIL("a write went through another's write lock");
    } catch (const DbError &e) {
        QVERIFY2(e.passing(), qPrintable(e.description()));
    }
    QVERIFY(c.answers()); // locked is there
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    QVERIFY(QFile::rename(dir.filePath("STATION.db"), dir.filePath("STATION.away")));
    QVERIFY(!c.answers());
    c.open("Select 1"); // what the old check asked, and still answered
    QVERIFY(QFile::rename(dir.filePath("STATION.away"), dir.filePath("STATION.db")));
    QVERIFY(c.answers());
}

// A unit inside a unit is a savepoint: its failure undoes its own part only, and nothing is
// kept until the outermost commits. When an inner part cannot be undone alone, the outermost
// can no longer commit and keeps nothing.
void TestDatabase::unitsNestAsSavepoints()
{
    QTemporaryDir dir;
    hospitaldb::Hospital::create(dir.path(), false);
    EmbeddedConnection c(dir.path());
    const auto add = [&](int id) {
        c.execute("INSERT INTO Laboratory..tbLabSpecimen (BarcodeID, SpecimenId, Specimen) VALUES (" + sqlInt(id)
                  + ", 'S', 'Serum')");
    };
    const auto kept = [&] {
        QList<int> ids;
        const Recordset rs = c.open("SELECT BarcodeID FROM Laboratory..tbLabSpecimen ORDER BY BarcodeID");
        for (const QVariantList &row : rs.rows())
            ids << row.value(0).toInt();
        return ids;
    };

    {
        Transaction turn(c);
        inTransaction(c, [&] { add(1); });
        try {
            inTransaction(c, [&] {
                add(2);
                throw DbError("refused");
            });
            QFAIL("the failure was swallowed");
        } catch (const DbError &) {
        }
        QCOMPARE(inTransaction(c, [&] { add(3); return 7; }), 7);
        QVERIFY(turn.intact());
        turn.commit();
    }
    QCOMPARE(kept(), QList<int>({1, 3}));

    {
        Transaction turn(c);
        add(4);
    } // left without a commit
    QCOMPARE(kept(), QList<int>({1, 3}));

    // An inner part that cannot be undone alone: its savepoint is gone under it.
    {
        Transaction turn(c);
        add(5);
        try {
            inTransaction(c, [&] {
                add(6);
                c.releaseSavepoint("relayon_unit_2");
                throw DbError("refused");
            });
        } catch (const DbError &) {
        }
        QVERIFY(!turn.intact());
        QVERIFY_THROWS_EXCEPTION(DbError, turn.commit());
    }
    QCOMPARE(kept(), QList<int>({1, 3}));
    inTransaction(c, [&] { add(8); }); // the next unit starts whole
    QCOMPARE(kept(), QList<int>({1, 3, 8}));

    // The database ended the transaction on its own (SQLite does on a full disk or an I/O
    // error): the unit says so at once, and its commit sends nothing and cannot tell what the
    // statements after the end kept.
    {
        Transaction turn(c);
        add(9);
        QVERIFY(turn.intact());
        c.hospital().exec("ROLLBACK");
        QVERIFY(c.transactionDoomed());
        QVERIFY(!turn.intact());
        add(10);
        QVERIFY_THROWS_EXCEPTION(DbOutcomeUnknown, turn.commit());
    }
    QVERIFY(!c.transactionDoomed());
    QCOMPARE(kept(), QList<int>({1, 3, 8, 10}));
}

void TestDatabase::readUnitHoldsNothingAfterIt()
{
    QTemporaryDir dir;
    hospitaldb::Hospital::create(dir.path(), false);
    EmbeddedConnection c(dir.path());
    sqlite3 *db = c.hospital().handle();
    const auto count = [&](Connection &on) {
        return on.open("SELECT COUNT(*) FROM Laboratory..tbLabSpecimen").text(0, 0).toInt();
    };

    // The reads share one unit, a failed one among them; closed, it leaves nothing open.
    {
        ReadUnit reads(&c);
        QCOMPARE(sqlite3_get_autocommit(db), 0);
        QVERIFY_THROWS_EXCEPTION(DbError, c.open("SELECT * FROM Laboratory..NoSuchTable"));
        QCOMPARE(count(c), 0);
        reads.close();
        QCOMPARE(sqlite3_get_autocommit(db), 1);
    }
    // Another connection writes at once: no lock is left behind.
    EmbeddedConnection other(dir.path());
    inTransaction(other, [&] {
        other.execute("INSERT INTO Laboratory..tbLabSpecimen (BarcodeID, SpecimenId, Specimen) VALUES (1, 'S', 'Serum')");
    });
    QCOMPARE(count(c), 1);

    // Inside a unit that writes, it is a part of that unit, and the unit keeps its work.
    {
        Transaction unit(c);
        c.execute("INSERT INTO Laboratory..tbLabSpecimen (BarcodeID, SpecimenId, Specimen) VALUES (2, 'S', 'Serum')");
        {
            ReadUnit reads(&c);
            QCOMPARE(count(c), 2);
        }
        QVERIFY(unit.intact());
        unit.commit();
    }
    QCOMPARE(count(other), 2);
    QCOMPARE(sqlite3_get_autocommit(db), 1);

    // Nothing without a connection.
    ReadUnit none(nullptr);
}

RELAYON_CORE_TEST_MAIN(TestDatabase)
#include "tst_database.moc"
