// The connect dialog on a demo hospital: its engine's ticking rules, the choice it hands to
// the links, and the dialog confirming itself with automatic start.

#include "ConnectDialogEngine.h"
#include "Database.h"
#include "EmbeddedConnection.h"
#include "Globals.h"
#include "Hospital.h"
#include "SessionConnection.h"
#include "TestSupport.h"
#include "frmConnectWorkstation.h"

#include <QApplication>
#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Tests run in the order their slots are declared and share one database, so a test that changes
// the workstation table has to put it back before the next test runs.
class TestConnectDialog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void threeWorkstationsOpenTicked();
    void clearingCheckAllClearsEveryItem();
    void enterFlipsTheCurrentItem();
    void noActiveWorkstation();
    void automaticStartConfirmsItself();
    void cancelConnectsNothing();

private:
    // Declared before m_db, so it is destroyed after it: the connection closes before the
    // temporary directory is removed.
    QTemporaryDir m_tmp;
    std::unique_ptr<EmbeddedConnection> m_db;
};

void TestConnectDialog::initTestCase()
{
    hospitaldb::Hospital::create(m_tmp.path(), true);
    m_db = std::make_unique<EmbeddedConnection>(m_tmp.path());
    // Hands the raw pointer to the session code, so m_db must stay alive through every test.
    setSessionConnectionOverride(m_db.get());
    // A third active workstation beside the demo's two (in the order of ComputerName).
    m_db->execute("INSERT INTO Build_File..tbVeVodZAZWorkstation (ComputerName, SocketNum, Active, SectionID) "
                  "VALUES('LABWS-MICRO','5004','1','4')");
}

// Resets the globals that automaticStartConfirmsItself and confirm() leave set, so each test
// starts without automatic start and without a pending request.
void TestConnectDialog::init()
{
    gblAutoStart = false;
    gblConnectRequested = false;
}

void TestConnectDialog::threeWorkstationsOpenTicked()
{
    ConnectDialogEngine e;
    e.load();
    QCOMPARE(e.items().size(), 3);
    // Items are ordered by ComputerName and read as socket, then section and name; for example
    // SocketNum 5004, SectionID 4 and LABWS-MICRO give "5004 [4-LABWS-MICRO]".
    QCOMPARE(e.items()[0].text, QString("5002 [2-LABWS-CHEM]"));
    QCOMPARE(e.items()[2].text, QString("5004 [4-LABWS-MICRO]"));
    QVERIFY(e.checkAll());
    QVERIFY(e.connectEnabled());
    QVERIFY(gblWorkstationsFound);
    QVERIFY(!gblConnectRequested);

    // Clearing one leaves the others and clears "Check All"; ticking it again ticks "Check All".
    e.setItemChecked(1, false);
    QVERIFY(!e.checkAll());
    // choices() has one entry per item, in list order: "Y" when the item is ticked and "N" when it
    // is not.
    QCOMPARE(e.choices(), (QStringList{"Y", "N", "Y"}));
    QVERIFY(e.connectEnabled());
    e.setItemChecked(1, true);
    QVERIFY(e.checkAll());
    e.setItemChecked(1, false);
    // confirm() returns the same choices and also sets gblConnectRequested.
    QCOMPARE(e.confirm(), (QStringList{"Y", "N", "Y"}));
    QVERIFY(gblConnectRequested);
}

void TestConnectDialog::clearingCheckAllClearsEveryItem()
{
    ConnectDialogEngine e;
    frmConnectWorkstation dialog(e);
    QVERIFY(dialog.chkAll()->isChecked());
    QVERIFY(dialog.cmdConnect()->isEnabled());
    dialog.chkAll()->click();
    // With every item cleared, nothing is chosen, so Connect is disabled.
    QCOMPARE(e.choices(), (QStringList{"N", "N", "N"}));
    QVERIFY(!dialog.cmdConnect()->isEnabled());
    for (int i = 0; i < dialog.lstWorkstation()->count(); ++i)
        QCOMPARE(dialog.lstWorkstation()->item(i)->checkState(), Qt::Unchecked);
    // Ticking one item by hand enables Connect again.
    dialog.lstWorkstation()->item(2)->setCheckState(Qt::Checked);
    QCOMPARE(e.choices(), (QStringList{"N", "N", "Y"}));
    QVERIFY(dialog.cmdConnect()->isEnabled());
    QVERIFY(!dialog.chkAll()->isChecked());
}

void TestConnectDialog::enterFlipsTheCurrentItem()
{
    ConnectDialogEngine e;
    frmConnectWorkstation dialog(e);
    dialog.lstWorkstation()->setCurrentRow(0);
    // Return toggles only the current row. Row 0 goes from ticked to cleared, which also clears
    // "Check All".
    QTest::keyClick(dialog.lstWorkstation(), Qt::Key_Return);
    QCOMPARE(e.choices(), (QStringList{"N", "Y", "Y"}));
    QCOMPARE(dialog.lstWorkstation()->item(0)->checkState(), Qt::Unchecked);
    QVERIFY(!dialog.chkAll()->isChecked());
}

void TestConnectDialog::noActiveWorkstation()
{
    m_db->execute("UPDATE Build_File..tbVeVodZAZWorkstation SET Active = 0");
    ConnectDialogEngine e;
    frmConnectWorkstation dialog(e);
    QCOMPARE(dialog.lstWorkstation()->count(), 0);
    QVERIFY(!dialog.cmdConnect()->isEnabled());
    QVERIFY(!gblWorkstationsFound);
    // Sets the listed sockets active again so the later tests see three items.
    m_db->execute("UPDATE Build_File..tbVeVodZAZWorkstation SET Active = 1 WHERE SocketNum IN ('5001','5002','5004')");
}

void TestConnectDialog::automaticStartConfirmsItself()
{
    gblAutoStart = true;
    ConnectDialogEngine e;
    frmConnectWorkstation dialog(e);
    // No button is clicked here; because gblAutoStart is set, the dialog accepts itself and exec()
    // returns.
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QVERIFY(gblConnectRequested);
    QCOMPARE(e.choices(), (QStringList{"Y", "Y", "Y"}));
}

void TestConnectDialog::cancelConnectsNothing()
{
    ConnectDialogEngine e;
    frmConnectWorkstation dialog(e);
    // The zero-delay timer queues the click so that it runs inside exec()'s event loop. Clicked
    // now, it would come before exec() starts and the call would block.
    QTimer::singleShot(0, dialog.cmdCancel(), &QPushButton::click);
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QVERIFY(!gblConnectRequested);
}

RELAYON_TEST_MAIN(TestConnectDialog)
#include "tst_connectdialog.moc"
