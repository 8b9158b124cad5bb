// The main window's "Search Patient" menu and "Export" button open their windows, and the
// windows show what their engines find.

#include "Engines.h"
#include "ExportResults.h"
#include "MainWindow.h"
#include "PatientSearch.h"
#include "TestSupport.h"
#include "Windows.h"
#include "frmBrowseExportResults.h"
#include "frmSearch.h"
#include "risorders/OrdersFixture.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

// Both tests share one demo hospital and the installed windows, and the second reuses the main
// window the first leaves open, so the slots rely on initTestCase state rather than per-test
// setup.
class TestSearchExport : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void searchPatientIsModalAndShowsStatuses();
    void exportButtonOpensTheExportWindow();

private:
    std::unique_ptr<DemoHospital> m_h;
};

void TestSearchExport::initTestCase()
{
    m_h = std::make_unique<DemoHospital>();
    windows::install();
}

void TestSearchExport::cleanupTestCase()
{
    // The windows close before the hospital is reset, so none is still open once its data is gone.
    windows::closeAll();
    m_h.reset();
}

void TestSearchExport::searchPatientIsModalAndShowsStatuses()
{
    MainWindow *main = windows::mainWindow();
    QStringList asked;
    bool checked = false;
    // The window runs its own modal loop: drive it from a timer once it is up.
    QTimer driver;
    driver.setInterval(10);
    connect(&driver, &QTimer::timeout, this, [&] {
        auto *dlg = qobject_cast<frmSearch *>(QApplication::activeModalWidget());
        if (!dlg || !dlg->isVisible())
            return;
        // Stopped first so the checks run once, even though the nested QTRY wait spins the event
        // loop and would fire the timer again.
        driver.stop();
        // The window closes however the checks end.
        struct Closer {
            // A failing QCOMPARE returns from the lambda early; this destructor still rejects the
            // dialog, without which trigger() would never return and the test would hang.
            QDialog *d;
            ~Closer() { d->reject(); }
        } closer{dlg};
        QCOMPARE(dlg->windowTitle(), QStringLiteral("Search"));
        QCOMPARE(dlg->cmbRevenues->currentText(), QStringLiteral("CT"));
        for (QCheckBox *box : dlg->chkRevenues)
            QVERIFY(box->isChecked());
        QCOMPARE(dlg->grdRequest->rowCount(), 0);
        // Replaces the engine's confirmation prompt: it records the question and answers no, and
        // the final QCOMPARE checks that text.
        dlg->engine().ask = [&](const QString &text, const QString &) {
            asked << text;
            return false;
        };
        // Searches the three days before the end date the window starts with.
        dlg->dtSearchStartDate->setDate(dlg->dtSearchEndDate->date().addDays(-3));
        dlg->txtSearch->setText(QStringLiteral("O'BRIEN"));
        QTest::keyClick(dlg->txtSearch, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->engine().busy(), 10000);
        QVERIFY(dlg->isVisible()); // Enter searches, it does not close the window
        QCOMPARE(dlg->grdRequest->rowCount(), 1);
        QTableWidgetItem *status = dlg->grdRequest->item(0, PatientSearch::ColStatus);
        QCOMPARE(status->text(), QStringLiteral("Released"));
        QCOMPARE(status->background().color(), QColor(0, 255, 255));
        QVERIFY(dlg->grdRequest->isColumnHidden(PatientSearch::ColStatusCode));
        // Double-clicking column 6 of the found row is what raises the question recorded in asked.
        emit dlg->grdRequest->cellDoubleClicked(0, 6);
        // Reached only when every check above passed, so QVERIFY(checked) also catches a dialog
        // that never showed.
        checked = true;
    });
    driver.start();
    main->action(QStringLiteral("mnuSearch"))->trigger(); // returns when the window is closed
    QVERIFY(checked);
    QCOMPARE(asked, QStringList{"Resend Order Message of patient: O'BRIEN, PATRICK MURPHY"});
}

void TestSearchExport::exportButtonOpensTheExportWindow()
{
    MainWindow *main = windows::mainWindow();
    // Toolbar index 9 is taken to be Export, which the next line confirms.
    QAction *button = main->toolButton(9);
    QCOMPARE(button->text(), QStringLiteral("Export"));
    button->trigger();
    frmBrowseExportResults *w = nullptr;
    for (QMdiSubWindow *sub : main->mdiArea()->subWindowList())
        if (auto *candidate = qobject_cast<frmBrowseExportResults *>(sub->widget()))
            w = candidate;
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("Export Results"));
    QVERIFY(w->chkTop100->isChecked());
    // With both dates empty, only the XR revenue filter and the top-100 limit narrow the search.
    w->txtAfterDate->clear();
    w->txtBeforeDate->clear();
    w->txtRevenueID->setText(QStringLiteral("XR"));
    w->cmdSearch->click();
    QTRY_VERIFY_WITH_TIMEOUT(!w->engine().busy(), 10000);
    QCOMPARE(w->Grid1->rowCount(), 2);
    QCOMPARE(w->lblCount->text(), QStringLiteral("2"));
    QCOMPARE(w->Grid1->horizontalHeaderItem(0)->text(), QStringLiteral("REVENUEID"));

    // Closing the window leaves its engine, and opening it again gives the same window kind.
    w->parentWidget()->close();
    button->trigger();
    // The reopened window must use the same shared export engine object, compared by address.
    QCOMPARE(&windows::exportResultsWindow()->engine(), &engines::exportEngine());
}

RELAYON_TEST_MAIN(TestSearchExport)
#include "tst_searchexport.moc"
