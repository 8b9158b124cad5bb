// The settings store and LoadSettings: defaults of a fresh store, conversions, and what a
// stored value that does not convert does.

#include "CommLog.h"
#include "Globals.h"
#include "Settings.h"
#include "Startup.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QtTest>

// init empties the settings directory and the error log before every case. Each assertion about
// the log therefore counts only the records that case wrote.
class TestSettings : public QObject {
    Q_OBJECT
private slots:
    void init();
    void freshStoreDefaults();
    void booleans_data();
    void booleans();
    void badValuesGiveDefaultAndOneRecord_data();
    void badValuesGiveDefaultAndOneRecord();
    void readNeverCreatesAndWriteRoundTrips();
    void secretsFileReadableByOthersIsMadePrivate();

private:
    // An absent log file reads as an empty string, so an untouched log compares equal to
    // QString().
    QString errorLog();
};

void TestSettings::init()
{
    // Removing the whole directory means LoadSettings sees a fresh store, with no file of any
    // kind.
    QDir(settingsDirectory()).removeRecursively();
    QFile::remove(commLogFile(kLogError));
}

QString TestSettings::errorLog()
{
    QFile f(commLogFile(kLogError));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

void TestSettings::freshStoreDefaults()
{
    // On an empty store, every global takes its default, no error record is written and no file is
    // created.
    LoadSettings();
    const QString dir = programDirectory();
    QCOMPARE(gblConnectionMode, false); // socket mode
    QCOMPARE(gblRequestDir, dir);
    QCOMPARE(gblResultDir, dir);
    QCOMPARE(gblCompletedDir, dir);
    QCOMPARE(gblMoveFileDir, dir);
    QCOMPARE(gblResultPort, QString("1987"));
    QCOMPARE(gblRequestPort, QString("1988"));
    QCOMPARE(gblHostIP, QString());
    QCOMPARE(gblLISId, QString("ZAZ_LAB"));
    QCOMPARE(gblHL7Version, QString("2.3"));
    QCOMPARE(gblMessageTypeACK, QString("ORM^O01"));
    QCOMPARE(gblAppAckType, QString("AL"));
    QCOMPARE(gblAccAckType, QString("ER"));
    QCOMPARE(gblAutoStart, false);
    QCOMPARE(gblAlarmEnabled, false);
    QCOMPARE(gblMoveFile, false);
    QCOMPARE(gblAutoReconnect, false);
    QCOMPARE(gblNumericMsgControlId, false);
    // Cast to int so the comparison does not depend on the globals' own type.
    QCOMPARE(int(gblAlwaysShowWindow), 1);
    QCOMPARE(int(gblChkLIS), 1);
    QCOMPARE(int(gblChkRIS), 1);
    QCOMPARE(int(gblMsgCount), 0);
    QCOMPARE(gblWorkstationsFound, true);
    QCOMPARE(errorLog(), QString()); // nothing to complain about
    QVERIFY(!QFile::exists(settingsFile(kAppProgram))); // reading created nothing
}

void TestSettings::booleans_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("mode");
    // ConnectionMode is read as a boolean: -1, True and any other non-zero number give true; 0 and
    // False give false. None of these is an error.
    QTest::newRow("-1 file transfer") << "-1" << true;
    QTest::newRow("0 socket") << "0" << false;
    QTest::newRow("True") << "True" << true;
    QTest::newRow("False") << "False" << false;
    QTest::newRow("other non-zero") << "5" << true;
}

void TestSettings::booleans()
{
    QFETCH(QString, stored);
    QFETCH(bool, mode);
    WriteSetting(kAppProgram, "Connection", "ConnectionMode", stored);
    LoadSettings();
    QCOMPARE(gblConnectionMode, mode);
    QCOMPARE(errorLog(), QString());
}

void TestSettings::badValuesGiveDefaultAndOneRecord_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    // Each row stores one bad value. All defaults are checked in every row, so the bad key must
    // keep its default while the others are untouched. 70000 is above the 65535 a port can be.
    QTest::newRow("port abc") << "Connection" << "ResultPort" << "abc";
    QTest::newRow("port out of range") << "Connection" << "RequestPort" << "70000";
    QTest::newRow("flag not a number") << "Alarm" << "Enable" << "yes";
    QTest::newRow("boolean not a boolean") << "Connection" << "ConnectionMode" << "maybe";
    QTest::newRow("number too large") << "Settings" << "chkRIS" << "99999";
}

void TestSettings::badValuesGiveDefaultAndOneRecord()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    WriteSetting(kAppProgram, section, key, value);
    LoadSettings();
    QCOMPARE(gblResultPort, QString("1987"));
    QCOMPARE(gblRequestPort, QString("1988"));
    QCOMPARE(gblAlarmEnabled, false);
    QCOMPARE(gblConnectionMode, false);
    QCOMPARE(int(gblChkRIS), 1);
    const QString log = errorLog();
    // One bad key gives exactly one record, counted by its sender line, and the record names
    // section/key.
    QCOMPARE(log.count("Sender: RELAYON"), 1);
    QVERIFY2(log.contains(section + "/" + key), qPrintable(log));

    // A timer read at its point of use: "" gives its default and a record.
    WriteSetting(kAppProgram, "Options", "txtTimer", "");
    // settingInterval reads its value where it is used rather than in LoadSettings. An empty value
    // falls back to the given 50000 and is logged like the others.
    QCOMPARE(settingInterval(kAppProgram, "Options", "txtTimer", 50000), 50000);
    QVERIFY(errorLog().contains("Options/txtTimer"));
}

void TestSettings::readNeverCreatesAndWriteRoundTrips()
{
    // Reading a missing key of a missing file returns the given default and must not create the
    // file.
    QCOMPARE(ReadSetting(kAppForms, "LIS_MessageWindow", "AlwaysShowWindow", "1"), QString("1"));
    QVERIFY(!QFile::exists(settingsFile(kAppForms)));
    // Commas, a semicolon, an equals sign, double quotes and an apostrophe must all come back
    // unchanged.
    const QString odd = "a, b; c=d \"q\" O'Brien";
    WriteSetting(kAppForms, "HL7 Result Reader and Edit Patient HL7 messages", "chkRequests", odd);
    QCOMPARE(ReadSetting(kAppForms, "HL7 Result Reader and Edit Patient HL7 messages", "chkRequests"), odd);
    // Only files that hold a password are private.
    WriteSetting(kAppProgram, "Options", "UserPassword", "secret");
    // Masking with 0x0077 keeps only the group and other bits (ReadGroup down to ExeOther); zero
    // means the owner alone may use the file.
    QCOMPARE(QFile::permissions(settingsFile(kAppProgram)) & 0x0077, QFileDevice::Permissions());
}

// A file with a password that an administrator wrote by hand, readable by everyone: made the
// owner's alone at its first use, with one record saying so; other files are left as they are.
void TestSettings::secretsFileReadableByOthersIsMadePrivate()
{
    // Writing any setting creates the settings directory, and that directory itself must be closed
    // to group and others.
    WriteSetting(kAppForms, "LIS_MessageWindow", "AlwaysShowWindow", "1");
    QCOMPARE(QFile::permissions(settingsDirectory()) & 0x0077, QFileDevice::Permissions());
    const QString secrets = settingsFile(kAppCurrentUser);
    const QString plain = settingsFile(kAppForms);
    {
        QFile f(secrets);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Connection]\nServer=db1\nUser=relayon\nPassword=secret\n");
    }
    // Owner read-write plus read for group and others, the state a hand-written file is given
    // here.
    const QFileDevice::Permissions readable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                                              | QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    QVERIFY(QFile::setPermissions(secrets, readable));
    QVERIFY(QFile::setPermissions(plain, readable));

    // Reading the secrets file makes it private. The forms file, read the same way, keeps the
    // loose permissions it was given.
    QCOMPARE(ReadSetting(kAppCurrentUser, "Connection", "Server"), QString("db1"));
    QCOMPARE(ReadSetting(kAppCurrentUser, "Connection", "Password"), QString("secret"));
    QCOMPARE(ReadSetting(kAppForms, "LIS_MessageWindow", "AlwaysShowWindow"), QString("1"));
    QCOMPARE(QFile::permissions(secrets) & 0x0077, QFileDevice::Permissions());
    QCOMPARE(QFile::permissions(plain), readable);
    // Two reads of the secrets file yield a single record, and it names the file.
    QCOMPARE(errorLog().count("was readable by other users"), 1);
    QVERIFY(errorLog().contains("The settings file " + secrets + " holds a password"));
}

RELAYON_CORE_TEST_MAIN(TestSettings)
#include "tst_settings.moc"
