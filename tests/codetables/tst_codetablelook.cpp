// The code-table look under the offscreen platform: the close image's states and pictures,
// typed keys going through the engine's filters into real widgets, and a grid click reaching
// the engine.

#include "CodeTableFixture.h"
#include "Globals.h"
#include "TestSupport.h"
#include "frmBuildWorkstation.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTableWidget>
#include <QtTest>

// Each slot builds its own LabHospital, engine and window, so the session connection override is
// set and cleared inside the slot. CloseButtonState is a global shared by every slot, so the slots
// that read it first set it to 0.
class TestCodeTableLook : public QObject {
    Q_OBJECT
private slots:
    void closeImageStates_data();
    void closeImageStates();
    void typedKeysGoThroughTheFilters();
    void gridClickFillsTheEntries();
    void closeImageClickClosesTheWindow();
};

// `state` is the CloseButtonState set just before the event, and `newState` is the value expected
// after it. A `picture` of -1 means the event must leave the Pressed picture that the setup drew.
// For example, "button down from 2" stays at 2 and does not redraw.
void TestCodeTableLook::closeImageStates_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("event");
    QTest::addColumn<int>("newState");
    QTest::addColumn<int>("picture"); // -1: unchanged
    QTest::newRow("over the image from 0") << 0 << "image" << 1 << int(CloseImage::Hover);
    QTest::newRow("over the image from 1") << 1 << "image" << 1 << -1;
    QTest::newRow("button down from 0") << 0 << "down" << 2 << int(CloseImage::Pressed);
    QTest::newRow("button down from 1") << 1 << "down" << 2 << int(CloseImage::Pressed);
    QTest::newRow("button down from 2") << 2 << "down" << 2 << -1;
    QTest::newRow("over the body from 1") << 1 << "body" << 0 << int(CloseImage::Normal);
    QTest::newRow("over the body from 2") << 2 << "body" << 0 << int(CloseImage::Normal);
    QTest::newRow("over the body from 0") << 0 << "body" << 0 << -1;
    QTest::newRow("activation keeps the picture") << 2 << "activate" << 0 << -1;
}

void TestCodeTableLook::closeImageStates()
{
    QFETCH(int, state);
    QFETCH(QString, event);
    QFETCH(int, newState);
    QFETCH(int, picture);
    CloseImage image;
    CloseButtonState = 0;
    // Drives the image from 0 to Hover and then to Pressed. The state is then overwritten with the
    // row's value, so each row starts from that state while the Pressed picture is showing.
    image.pointerOverImage();
    image.buttonDown(); // the window shows the pressed picture before the event
    CloseButtonState = qint16(state);
    if (event == u"image")
        image.pointerOverImage();
    else if (event == u"down")
        image.buttonDown();
    else if (event == u"body")
        image.pointerOverBody();
    else
        image.windowActivated();
    QCOMPARE(int(CloseButtonState), newState);
    // -1 rows expect Pressed, because that is the picture the setup left. This is how "over the
    // body from 0" shows that the body event at state 0 does not repaint.
    QCOMPARE(int(image.picture()), picture < 0 ? int(CloseImage::Pressed) : picture);
}

// Real key events pass through the engine's filters into the line edits. Lower case becomes upper
// case, a letter typed into the socket is dropped with one "Numbers only" box, and the name stops
// at 30 characters.
void TestCodeTableLook::typedKeysGoThroughTheFilters()
{
    LabHospital lab;
    WorkstationTable engine;
    BoxRecorder boxes;
    engine.boxes = boxes.boxes();
    frmBuildWorkstation window(engine);
    window.show();
    window.activateWindow();
    // The hasFocus checks below only hold once this window is the active one.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    engine.press("cmdNew");
    auto *name = qobject_cast<QLineEdit *>(window.control("txtWorkstation"));
    auto *socket = qobject_cast<QLineEdit *>(window.control("txtSocket"));
    QVERIFY(name && socket);
    // Polls for the focus that cmdNew moves, because it may only arrive through the event loop.
    QTRY_VERIFY_WITH_TIMEOUT(name->hasFocus(), 5000);
    QTest::keyClicks(name, "pc-lab1");
    QCOMPARE(name->text(), QString("PC-LAB1"));
    QCOMPARE(engine.text("txtWorkstation"), QString("PC-LAB1"));
    QTest::keyClick(name, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(socket->hasFocus(), 5000);
    // The 'a' of "50a1" is dropped and reported once, so "501" remains.
    QTest::keyClicks(socket, "50a1");
    QCOMPARE(socket->text(), QString("501"));
    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.lastText(), QString("Numbers only"));
    QTest::keyClick(socket, Qt::Key_Backspace);
    QCOMPARE(socket->text(), QString("50"));
    QCOMPARE(engine.text("txtSocket"), QString("50"));
    // At most 30 characters in the name box.
    QTest::keyClicks(name, QString(40, u'x'));
    QCOMPARE(name->text().size(), 30);
}

void TestCodeTableLook::gridClickFillsTheEntries()
{
    LabHospital lab;
    WorkstationTable engine;
    frmBuildWorkstation window(engine);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *grid = qobject_cast<QTableWidget *>(window.control("fgdWorkstation"));
    QVERIFY(grid);
    // Four lines load from the demo hospital, and the last one is current after loading.
    QCOMPARE(grid->rowCount(), 4);
    QCOMPARE(grid->currentRow(), 3);
    QCOMPARE(grid->horizontalHeaderItem(2)->text(), QString("Workstation"));
    const QRect cell = grid->visualItemRect(grid->item(1, 2));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(engine.selectedLine(), 1);
    QCOMPARE(qobject_cast<QLineEdit *>(window.control("txtWorkstation"))->text(), QString("LABWS-HEMA"));
    QVERIFY(window.control("cmdEdit")->isEnabled());
    QVERIFY(!window.control("cmdSave")->isEnabled());
}

void TestCodeTableLook::closeImageClickClosesTheWindow()
{
    LabHospital lab;
    WorkstationTable engine;
    // The window is deleted on close and watched through a QPointer, so closing shows up as the
    // pointer turning null.
    QPointer<frmBuildWorkstation> window = new frmBuildWorkstation(engine);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    CloseButtonState = 0;
    QLabel *image = window->imgClose();
    QCOMPARE(image->toolTip(), QString("Close Window"));
    const QPointF centre = image->rect().center();
    // A move with no button pressed is what raises the hover state. The check on engine.closeImage
    // shows that the label's events reach the engine's image.
    QMouseEvent move(QEvent::MouseMove, centre, image->mapToGlobal(centre), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(image, &move);
    QCOMPARE(int(CloseButtonState), 1);
    QCOMPARE(int(engine.closeImage.picture()), int(CloseImage::Hover));
    QTest::mousePress(image, Qt::LeftButton, {}, image->rect().center());
    QCOMPARE(int(CloseButtonState), 2);
    QTest::mouseRelease(image, Qt::LeftButton, {}, image->rect().center());
    // Deletion on close happens later through the event loop, so this polls.
    QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 5000);
    // The engine outlives its window; the next window loads afresh.
    frmBuildWorkstation again(engine);
    // A new window on the same engine loads the four lines again.
    QCOMPARE(engine.lines().size(), 4);
}

RELAYON_TEST_MAIN(TestCodeTableLook)
#include "tst_codetablelook.moc"
