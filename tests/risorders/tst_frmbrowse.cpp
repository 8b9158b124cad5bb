// The "HL7 Order Generator" window on the demo hospital: captions and defaults, and its
// controls driving the engine.

#include "OrdersFixture.h"
#include "TestSupport.h"
#include "frmBrowse.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QtTest>

// Each private slot runs as its own test, and each builds a fresh demo hospital, engine and
// window, so no state carries from one test to the next.
class TestFrmBrowse : public QObject {
    Q_OBJECT
private slots:
    void captionsAndDefaults();
    void searchShowAndGenerate();
};

void TestFrmBrowse::captionsAndDefaults()
{
    // Declared before the engine and window, so it is destroyed after both.
    DemoHospital h;
    OrderGenerator engine;
    // The window works on the engine passed in: typing in the window later shows up in this same
    // engine object.
    frmBrowse w(engine);
    // Shown first, because isVisible() is false for any widget that was never shown.
    w.show();
    QCOMPARE(w.windowTitle(), QString("HL7 Order Generator"));
    QCOMPARE(w.cmdStart->toolTip(), QString("Start Generatre Timer"));
    QVERIFY(!w.cmdStop->isVisible());
    QCOMPARE(w.lblAAAS->text(), QString("Autostarting (click to STOP)"));
    QCOMPARE(w.lblAutoStart->text(), QString("10"));
    QVERIFY(w.cmdSearch->isDefault());
    QVERIFY(w.optDone[0]->isChecked());
    QVERIFY(w.chkPast24Hrs->isChecked());
    QCOMPARE(w.chkTop100->text(), QString("top 10"));
    QCOMPARE(w.Text1->toPlainText(), QString("X=Pending\nY=W/Result\nC=Cancelled\n(blank)=Pending"));
    // Autostart is already counting down once a second when the window opens, starting from the
    // label's 10.
    QVERIFY(w.engine().tmrAS.isActive());
    QCOMPARE(w.engine().tmrAS.interval(), 1000);
    QCOMPARE(w.engine().Timer1.interval(), 60000);
    QCOMPARE(w.Grid1->horizontalHeaderItem(8)->text(), QString("Table"));
    // A click on the countdown label stops the autostart.
    QTest::mouseClick(w.lblAAAS, Qt::LeftButton);
    QVERIFY(!w.engine().tmrAS.isActive());
    QVERIFY(!w.lblAAAS->isVisible());
}

void TestFrmBrowse::searchShowAndGenerate()
{
    DemoHospital h;
    OrderGenerator engine;
    frmBrowse w(engine);
    w.show();
    // Stops the countdown so no timed cycle runs during the checks below.
    w.engine().stopAutostart();
    QTest::keyClicks(w.txtRevenueID, "US"); // the engine has it as it is typed
    QCOMPARE(engine.search.RevenueID, QString("US"));
    w.chkPast24Hrs->click();
    QVERIFY(!engine.search.past24Hrs);
    w.cmdSearch->click();
    QVERIFY(w.Grid1->rowCount() > 0);
    QCOMPARE(w.lblCount->text(), QString::number(w.Grid1->rowCount()));
    // Clicks go to the viewport, at the centre of row 0, column 1.
    QTest::mouseClick(w.Grid1->viewport(), Qt::LeftButton, {},
                      w.Grid1->visualRect(w.Grid1->model()->index(0, 1)).center());
    QCOMPARE(w.engine().currentRow(), 0);
    QCOMPARE(w.Grid1->item(0, 1)->background().color(), QColor(0xAA, 0xBB, 0xEE));
    w.cmdShowHL7->click();
    QVERIFY(w.txtHL7->toPlainText().startsWith("MSH|"));
    QVERIFY(!w.txtFName->text().isEmpty());
    // Show HL7 only builds the message; only Generate writes the order file.
    QVERIFY(h.files().isEmpty());
    w.cmdGenerateHL7->click();
    QCOMPARE(h.files(), QStringList{w.txtFName->text() + ".hl7"});

    // The row reached with the keyboard is the one the commands act on.
    QVERIFY(w.Grid1->rowCount() > 1);
    w.Grid1->setFocus();
    QTest::keyClick(w.Grid1, Qt::Key_Down);
    QCOMPARE(w.engine().currentRow(), 1);
    w.cmdShowHL7->click();
    // Proves the message was rebuilt from row 1, since it carries that row's column 4 value.
    QVERIFY(w.txtHL7->toPlainText().contains("|" + w.Grid1->item(1, 4)->text()));
}

RELAYON_TEST_MAIN(TestFrmBrowse)
#include "tst_frmbrowse.moc"
