// The session component: sign-in with stored credentials, its dialog, and the connection
// it owns.

#include "Accounts.h"
#include "BrowseWindow.h"
#include "EmbeddedConnection.h"
#include "Globals.h"
#include "Startup.h"
#include "Hospital.h"
#include "Settings.h"
#include "SignInDialog.h"
#include "TestSupport.h"
#include "UserSession.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

// Each case signs in against the hospital that initTestCase builds once in m_dir. Before every
// case, init rewrites the stored server and clears the dialog provider, so a provider installed by
// one case never answers for the next.
class TestSession : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void storedCredentials_data();
    void storedCredentials();
    void dialogRetriesUntilSignedInAndKeepsParameters();
    void dialogCancelled();
    void missingHospitalIsAnError();
    void missingOperatorObjectsSaidInPlainWords_data();
    void missingOperatorObjectsSaidInPlainWords();
    void reconnectionWhileTheSignInDialogIsOpen();
    void browseOutlivesTheSessionItOpenedOn();

private:
    // Holds the one hospital the cases share. It lives as long as the test object, so the
    // directory stays until the run ends.
    QTemporaryDir m_dir;
};

void TestSession::initTestCase()
{
    // The hospital is created before it is opened. The added user has an apostrophe in both name
    // and password, for the storedCredentials row checking that quotes are treated as data.
    hospitaldb::Hospital::create(m_dir.path(), true);
    hospitaldb::Hospital h(m_dir.path());
    hospitaldb::addUser(h, "o'brien", "it's me");
}

void TestSession::init()
{
    // Each case starts with only the server stored for the current user, pointing at the shared
    // hospital. With no provider set, no dialog from an earlier case can answer.
    QFile::remove(settingsFile(kAppCurrentUser));
    WriteSetting(kAppCurrentUser, "Connection", "Server", m_dir.path());
    UserSession::setDialogProvider({});
}

void TestSession::storedCredentials_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("connected");
    // Together the rows assert three things. The user name matches whatever its case. The password
    // must match exactly ("relayon" against "Relayon"). A name built to alter a query matches
    // nobody.
    QTest::newRow("demo operator") << "operator" << "relayon" << true;
    QTest::newRow("name in other case") << "OPERATOR" << "relayon" << true;
    QTest::newRow("wrong password") << "operator" << "Relayon" << false;
    QTest::newRow("unknown user") << "nobody" << "relayon" << false;
    QTest::newRow("empty") << "" << "" << false;
    QTest::newRow("apostrophes are data") << "o'brien" << "it's me" << true;
    QTest::newRow("injection is data") << "x' OR '1'='1" << "relayon" << false;
}

// On success the session reports the absolute path of the server and can run a query. On failure
// it has no SQL connection and a non-empty lastError.
void TestSession::storedCredentials()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, connected);
    UserSession s;
    s.LoginUser(user, password);
    QCOMPARE(s.Connected(), connected);
    QCOMPARE(s.SQLConnection() != nullptr, connected);
    if (connected) {
        QCOMPARE(s.ServerName(), QDir(m_dir.path()).absolutePath());
        QCOMPARE(s.SQLConnection()->open("Select 1").recordCount(), 1);
    } else {
        QVERIFY(!s.lastError().isEmpty());
    }
}

void TestSession::dialogRetriesUntilSignedInAndKeepsParameters()
{
    QFile::remove(settingsFile(kAppCurrentUser)); // nothing stored: the embedded default is elsewhere
    int shown = 0;
    QStringList errorsShown;
    // The first showing supplies a wrong password and the second the right one. ShowMain must show
    // the dialog again after a failed attempt, passing that failure's text in e.error.
    UserSession::setDialogProvider([&](UserSession::DialogEntries &e) {
        ++shown;
        errorsShown << e.error;
        e.connection.server = m_dir.path();
        e.userName = "operator";
        e.password = shown == 1 ? "wrong" : "relayon";
        return true;
    });
    UserSession s;
    s.ShowMain();
    QVERIFY(s.Connected());
    QCOMPARE(shown, 2);
    // Only the second showing's error is fixed: it is the text the wrong password produced.
    QCOMPARE(errorsShown.value(1), QString("Invalid user name or password."));
    // After a sign-in through the dialog, the server the dialog supplied is stored in the
    // settings.
    QCOMPARE(ReadSetting(kAppCurrentUser, "Connection", "Server"), m_dir.path());
    // The file holding the connection's password is the owner's alone.
    QCOMPARE(QFile::permissions(settingsFile(kAppCurrentUser)) & 0x0077, QFileDevice::Permissions());
}

void TestSession::dialogCancelled()
{
    // Returning false is a cancel: ShowMain gives up and the session stays without a connection.
    UserSession::setDialogProvider([](UserSession::DialogEntries &) { return false; });
    UserSession s;
    s.LoginUser("operator", "wrong");
    s.ShowMain();
    QVERIFY(!s.Connected());
    QVERIFY(!s.SQLConnection());
}

void TestSession::missingHospitalIsAnError()
{
    // An empty directory holds no hospital, so the sign-in fails with an error saying so.
    QTemporaryDir empty;
    WriteSetting(kAppCurrentUser, "Connection", "Server", empty.path());
    UserSession s;
    s.LoginUser("operator", "relayon");
    QVERIFY(!s.Connected());
    QVERIFY2(s.lastError().contains("no hospital"), qPrintable(s.lastError()));
}

// A hospital whose staff table lacks the sign-in's columns (a SQL Server without Relayon's
// script) is named in the dialog in plain words, not as the database's "no such column".
void TestSession::missingOperatorObjectsSaidInPlainWords_data()
{
    // Each row lists the statements that damage a fresh hospital and the phrase expected in the
    // error. With three columns missing, the names are joined by commas and "and".
    QTest::addColumn<QStringList>("damage");
    QTest::addColumn<QString>("said");
    QTest::newRow("no staff table") << QStringList{"DROP TABLE Password.tbpasswordmain"}
                                    << "the staff table Password..tbpasswordmain is missing or this login may not read it";
    QTest::newRow("no hash columns")
        << QStringList{"ALTER TABLE Password.tbpasswordmain DROP COLUMN PasswordSalt",
                       "ALTER TABLE Password.tbpasswordmain DROP COLUMN PasswordHash",
                       "ALTER TABLE Password.tbpasswordmain DROP COLUMN PasswordIterations"}
        << "Password..tbpasswordmain lacks the columns PasswordSalt, PasswordHash and PasswordIterations";
    QTest::newRow("no iteration column")
        << QStringList{"ALTER TABLE Password.tbpasswordmain DROP COLUMN PasswordIterations"}
        << "Password..tbpasswordmain lacks the column PasswordIterations";
}

void TestSession::missingOperatorObjectsSaidInPlainWords()
{
    QFETCH(QStringList, damage);
    QFETCH(QString, said);
    QTemporaryDir dir;
    // Each row gets its own hospital, so the shared one in m_dir stays intact. The inner scope
    // closes h before the session opens the same database.
    hospitaldb::Hospital::create(dir.path(), true);
    {
        hospitaldb::Hospital h(dir.path());
        for (const QString &statement : damage)
            h.exec(statement);
    }
    WriteSetting(kAppCurrentUser, "Connection", "Server", dir.path());
    QStringList errorsShown;
    // Correct credentials are supplied once, then the second showing cancels. So the dialog
    // appears exactly twice: after LoginUser's failure, and again after the retry fails the same
    // way.
    UserSession::setDialogProvider([&](UserSession::DialogEntries &e) {
        errorsShown << e.error;
        if (errorsShown.size() > 1)
            return false;
        e.connection.server = dir.path();
        e.userName = "operator";
        e.password = "relayon";
        return true;
    });
    UserSession s;
    s.LoginUser("operator", "relayon");
    QVERIFY(!s.Connected());
    s.ShowMain();
    QVERIFY(!s.Connected());
    QCOMPARE(errorsShown.size(), 2);
    // lastError and both dialog errors must carry the same message. It has the fixed preamble plus
    // the row's phrase, and names the command that creates a hospital.
    for (const QString &error : {s.lastError(), errorsShown[0], errorsShown[1]}) {
        QVERIFY2(error.startsWith("This database is not set up for signing in to Relayon: " + said + ". "),
                 qPrintable(error));
        QVERIFY(error.contains("relayon-hospital create"));
    }

    // The dialog shows it.
    UserSession::DialogEntries entries;
    entries.error = errorsShown[1];
    // A SignInDialog built from entries carrying an error must show that text in its visible label
    // named lblError.
    SignInDialog dialog(entries);
    auto *label = dialog.findChild<QLabel *>("lblError");
    QVERIFY(label);
    QCOMPARE(label->text(), errorsShown[1]);
    QVERIFY(!label->isHidden());
}

// A reconnection comes round (Main again, from a timer the dialog's event loop serves) while
// the sign-in dialog of an earlier Login is open: it neither signs in a second time nor frees
// the session whose dialog is open.
void TestSession::reconnectionWhileTheSignInDialogIsOpen()
{
    // Login signs in with the program's stored user name and password. The wrong password stored
    // here sends it to the dialog.
    WriteSetting(kAppProgram, "Options", "UserName", "operator");
    WriteSetting(kAppProgram, "Options", "UserPassword", "wrong");
    int dialogs = 0;
    bool innerMain = true;
    UserSession::setDialogProvider([&](UserSession::DialogEntries &e) {
        ++dialogs;
        // Calling Main from inside the dialog stands for the reconnection timer. It must return
        // false and start no second sign-in, which dialogs staying at 1 confirms.
        innerMain = Main(); // nothing to run while this sign-in is under way
        e.userName = "operator";
        e.password = "relayon";
        return true;
    });
    Login();
    QCOMPARE(dialogs, 1);
    QVERIFY(!innerMain);
    QVERIFY(gblLoggedIn);
    QVERIFY(gblUser && gblUser->Connected());
    // gblSigningIn must be clear again once Login has returned.
    QVERIFY(!gblSigningIn);
    // Puts the right password back in the store for whatever runs afterwards.
    WriteSetting(kAppProgram, "Options", "UserPassword", "relayon");
}

// A browse window opened before a reconnection works on the new session afterwards.
void TestSession::browseOutlivesTheSessionItOpenedOn()
{
    WriteSetting(kAppProgram, "Options", "UserName", "operator");
    WriteSetting(kAppProgram, "Options", "UserPassword", "relayon");
    Login();
    QVERIFY(gblUser->Connected());
    // A find-first browse of tbHl7Logs in RADIOLOGY keyed on RequestNum, opened before the
    // reconnection.
    BrowseSpec b;
    b.PropOperation = "F";
    b.PropDatabaseName = "RADIOLOGY";
    b.proptable = "tbHl7Logs";
    b.PropFieldNameID = "RequestNum";
    b.PropFieldList = "RequestNum, Idnum";
    b.PropFindField1 = "RequestNum";
    b.PropFindBeforeListing = true;
    QPointer<BrowseWindow> w = BrowseWindow::open(b, false, false);
    // The QPointer becomes null when the old session is deleted, which is how the test sees it
    // released.
    QPointer<UserSession> before = gblUser.get();
    Login(); // the reconnection: a new session in place of the old one
    QVERIFY(gblUser->Connected());
    QTRY_VERIFY(!before); // the old one is released once the event has been handled
    // The search after the swap has to go through the new session. The row count assumes the
    // hospital's tbHl7Logs holds rows.
    w->search();
    QVERIFY(w->grid()->rowCount() > 0);
    delete w;
}

RELAYON_TEST_MAIN(TestSession)
#include "tst_session.moc"
