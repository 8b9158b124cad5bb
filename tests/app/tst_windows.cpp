// Every window as a new operator meets it, from a fresh settings store: its size, and every
// control it shows in view, uncovered and wide enough for its text; the shortcut keys from
// each kind of active window; the message window's way back after it was closed.

#include "CodeTableWindow.h"
#include "ConnectDialogEngine.h"
#include "ControlPanelWindow.h"
#include "Globals.h"
#include "HandleInputWindow.h"
#include "LogViewerWindow.h"
#include "MainCommands.h"
#include "MainWindow.h"
#include "MainWindowFixture.h"
#include "MessageWindow.h"
#include "PatientSearch.h"
#include "SearchDialogs.h"
#include "Settings.h"
#include "TestSupport.h"
#include "TraceWindow.h"
#include "WindowPlacement.h"
#include "Windows.h"
#include "Engines.h"
#include "frmBrowse.h"
#include "frmBrowseExportResults.h"
#include "frmConnectWorkstation.h"
#include "frmSearch.h"
#include "frmSearchExam.h"
#include "frmSearchSpecimen.h"
#include "OrderGenerator.h"
#include "WorkstationTable.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QHeaderView>
#include <QStyle>
#include <QScrollBar>
#include <QSystemTrayIcon>
#include <QToolBar>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

using Opener = std::function<QWidget *()>;

// What the window shows: the sub-window frame inside the main window, or the window itself.
QWidget *frameOf(QWidget *w)
{
    // A window that lives in the main window's work area has a QMdiSubWindow as its parent; that
    // frame is what the operator sees and what is sized and placed.
    auto *sub = qobject_cast<QMdiSubWindow *>(w->parentWidget());
    return sub ? static_cast<QWidget *>(sub) : w;
}

QString nameOf(const QWidget *w)
{
    // Controls with no object name are named by their class in the problem texts.
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

// The text a control must show whole: a button's, a check box's, a label's (mnemonics aside).
QString shownText(const QWidget *w)
{
    // Only buttons and one-line labels without a picture have a text measured on one line;
    // word-wrapped labels are measured by height in textProblemOf.
    QString text;
    if (auto *b = qobject_cast<const QAbstractButton *>(w))
        text = b->text();
    else if (auto *l = qobject_cast<const QLabel *>(w); l && !l->wordWrap() && l->pixmap().isNull())
        text = l->text();
    // Drops each '&' not followed by another, so "&Save" is measured as "Save" and "A&&B" as
    // "A&B", as they are drawn.
    text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    return text;
}

// Why a column title of a grid is not shown whole, or an empty text.
QString headerProblemOf(QHeaderView *header)
{
    // Only a horizontal header with a model has titles to measure; any other header yields no
    // problem.
    if (header->orientation() != Qt::Horizontal || !header->model())
        return QString();
    QStringList out;
    const QFontMetrics m(header->font());
    for (int i = 0; i < header->count(); ++i) {
        const QString title = header->model()->headerData(i, Qt::Horizontal).toString();
        // Empty titles and hidden or zero-width columns are not shown, so they cannot be cut.
        if (title.isEmpty() || header->isSectionHidden(i) || header->sectionSize(i) == 0)
            continue;
        // The width a title needs is its text plus the header margin on both sides: a 60 px title
        // with a 4 px margin needs 68 px.
        const int need = m.horizontalAdvance(title) + 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        if (header->sectionSize(i) < need)
            out << QStringLiteral("column title \"%1\" cut: %2 of %3 px").arg(title).arg(header->sectionSize(i)).arg(need);
    }
    // All cut titles together in one text, or an empty one when every title fits.
    return out.join(QStringLiteral("; "));
}

// Why a control's text is not shown whole, or an empty text.
QString textProblemOf(QWidget *control)
{
    // The kinds are tried in turn: a grid header, a frame title, a wrapped label, then a one-line
    // caption; each returns as soon as it matches.
    if (auto *header = qobject_cast<QHeaderView *>(control))
        return headerProblemOf(header);
    if (auto *box = qobject_cast<QGroupBox *>(control); box && !box->title().isEmpty()) {
        // A frame's title needs its text width plus 16 px, for the frame line and the gaps either
        // side of the title.
        const int need = QFontMetrics(box->font()).horizontalAdvance(box->title()) + 16;
        return box->width() < need ? QStringLiteral("frame title \"%1\" cut: %2 of %3 px").arg(box->title()).arg(box->width()).arg(need)
                                   : QString();
    }
    if (auto *l = qobject_cast<QLabel *>(control); l && l->wordWrap() && !l->text().isEmpty()) {
        // A wrapped label is cut when it is lower than the height its text takes at the width it
        // has.
        const int need = l->heightForWidth(l->width());
        if (l->height() < need)
            return QStringLiteral("text \"%1\" cut: %2 of %3 px high").arg(l->text()).arg(l->height()).arg(need);
        return QString();
    }
    const QString text = shownText(control);
    if (text.isEmpty())
        return QString();
    const QFontMetrics m(control->font());
    int need = m.horizontalAdvance(text);
    // A push button needs its text plus 6 px; other buttons and labels are measured by their size
    // hint, with 2 px of slack.
    if (qobject_cast<QPushButton *>(control))
        need += 6;
    else if (qobject_cast<QAbstractButton *>(control) || qobject_cast<QLabel *>(control))
        need = control->sizeHint().width() - 2; // the check box's box, the label's margins
    if (control->width() < need)
        return QStringLiteral("text \"%1\" cut: %2 of %3 px").arg(text).arg(control->width()).arg(need);
    // A caption must also be within 1 px of the font's height, or its letters are clipped top or
    // bottom.
    if (control->height() < m.height() - 1)
        return QStringLiteral("text \"%1\" cut: %2 of %3 px high").arg(text).arg(control->height()).arg(m.height());
    return QString();
}

// Why a control is not fully in the operator's view, or an empty text.
QString problemOf(QWidget *control, QWidget *root)
{
    // Visible as far as root is concerned: a control hidden itself or inside a hidden parent
    // counts as hidden.
    if (!control->isVisibleTo(root))
        return QStringLiteral("hidden");
    if (control->width() <= 0 || control->height() <= 0)
        return QStringLiteral("empty");
    // Walks up from the control to root, so the control must lie inside root; at each level the
    // widget must sit wholly inside its parent and under no sibling drawn over it.
    for (QWidget *w = control; w != root; w = w->parentWidget()) {
        QWidget *parent = w->parentWidget();
        if (!parent->rect().contains(w->geometry()))
            return QStringLiteral("cut off by ") + nameOf(parent);
        const QObjectList siblings = parent->children();
        // Siblings after w in the children list are painted above it; only visible, non-window
        // widgets whose rectangles overlap w's count as covering it.
        for (qsizetype i = siblings.indexOf(w) + 1; i < siblings.size(); ++i) {
            auto *above = qobject_cast<QWidget *>(siblings[i]);
            if (above && !above->isWindow() && above->isVisibleTo(root) && above->geometry().intersects(w->geometry()))
                return QStringLiteral("covered by %1 (%2,%3 %4x%5 over %6,%7 %8x%9)")
                    .arg(nameOf(above))
                    .arg(above->x())
                    .arg(above->y())
                    .arg(above->width())
                    .arg(above->height())
                    .arg(w->x())
                    .arg(w->y())
                    .arg(w->width())
                    .arg(w->height());
        }
    }
    // Only a control fully in view has its text measured.
    return textProblemOf(control);
}

// Whether the operator can see a sub-window's whole frame: inside the work area, or reached by
// scrolling it.
QString unreachable(QMdiArea *area, QWidget *frame)
{
    // The frame's geometry is in the viewport's coordinates, so the two rectangles compare
    // directly.
    const QRect view = area->viewport()->rect();
    const QRect r = frame->geometry();
    QStringList out;
    // Example: a viewport whose right edge is at 999 and a frame whose right edge is at 1050 give
    // 51 px, which is reachable only if the horizontal scroll bar goes to at least 51.
    const int pastRight = r.right() - view.right();
    const int pastBottom = r.bottom() - view.bottom();
    // A frame that starts left of or above the work area is a problem whatever the scroll bars
    // allow.
    if (r.left() < 0 || r.top() < 0)
        out << QStringLiteral("left or above the work area at %1,%2").arg(r.x()).arg(r.y());
    if (pastRight > 0 && (area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff
                          || area->horizontalScrollBar()->maximum() < pastRight))
        out << QStringLiteral("%1 px past the right edge, no scrolling to it").arg(pastRight);
    if (pastBottom > 0 && (area->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff
                           || area->verticalScrollBar()->maximum() < pastBottom))
        out << QStringLiteral("%1 px past the bottom edge, no scrolling to it").arg(pastBottom);
    return out.join(QStringLiteral("; "));
}

// The main window as on a screen of that size, with no sub-window open.
void smallScreen(MainWindow *main, const QSize &screen)
{
    // Every sub-window is closed and watched through a QPointer, so the wait ends only once each
    // one is gone.
    QMdiArea *area = main->mdiArea();
    QList<QPointer<QMdiSubWindow>> open;
    for (QMdiSubWindow *sub : area->subWindowList()) {
        open << sub;
        sub->close();
    }
    QTRY_VERIFY(std::all_of(open.cbegin(), open.cend(), [](const auto &sub) { return sub.isNull(); }));
    // The main window leaves its maximised state first, so that the geometry set next holds.
    main->showNormal();
    main->setGeometry(QRect(QPoint(0, 0), screen));
    QTRY_COMPARE(main->size(), screen);
    // Lets the work area lay itself out at the new size before the caller places any window.
    QCoreApplication::processEvents();
}

} // namespace

// Every test shares one main window, started in initTestCase and stopped in cleanupTestCase;
// windows a test leaves open are still there for the next one, so a test that needs a window to
// open anew closes it first.
class TestWindows : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyWindowAtItsSizeWithItsControlsInView_data();
    void everyWindowAtItsSizeWithItsControlsInView();
    void buildKeysFromEveryKindOfWindow_data();
    void buildKeysFromEveryKindOfWindow();
    void codeTableOpensOverAMaximisedWindow();
    void closedMessageWindowCanBeOpenedAgain();
    void typingOverASelectionIsWhatIsSaved_data();
    void typingOverASelectionIsWhatIsSaved();
    void closedOrderGeneratorCanBeOpenedAgain();
    void firstPlacementsCoverNothing_data();
    void firstPlacementsCoverNothing();
    void subWindowsReachableOnTheSmallestScreen_data();
    void subWindowsReachableOnTheSmallestScreen();
    void windowMenuListsAndArranges();
    void toolTipsNameKeysThatDoTheSame();
    void hideOnlyWhereATrayExists();
    void buildKeysWhileConnectedSayWhy();
    void buildKeyFromTheControlPanelShowsTheTable();

private:
    // Holds the running program's main window and a database connection for reading and resetting
    // its tables.
    MainWindowFixture m_app;
};

void TestWindows::initTestCase()
{
    m_app.start();
}

void TestWindows::cleanupTestCase()
{
    m_app.stop();
}

void TestWindows::everyWindowAtItsSizeWithItsControlsInView_data()
{
    QTest::addColumn<Opener>("open");
    QTest::addColumn<QSize>("twips"); // the Part's size; empty where it gives none
    QTest::addColumn<QStringList>("controls");

    // Splits a text of space-separated control names into a list.
    const auto words = [](const char *names) { return QString::fromLatin1(names).split(u' ', Qt::SkipEmptyParts); };
    // chkSettings is clicked before the check, so the listed controls are measured in the state
    // that click leaves.
    QTest::newRow("message window") << Opener([] {
        MessageWindow *w = windows::messageWindow();
        w->chkSettings()->click();
        return w;
    }) << QSize(9720, 4980)
                                    << words("cmdStartStop1 cmdProcessNow cmdManualProcess chkSettings chkWoSP cmdSetPos "
                                             "flResults rtbHL7 chkRequests chkProcessCompleted chkProcessEdit");
    QTest::newRow("Log") << Opener([]() -> QWidget * { return windows::logWindow(); }) << QSize()
                         << words("cmdSetPos txtLog");
    QTest::newRow("Error Log") << Opener([]() -> QWidget * { return windows::errorLogWindow(); }) << QSize()
                               << words("cmdSetPos txtLog");
    QTest::newRow("HL7 Order Generator")
        << Opener([]() -> QWidget * { return windows::orderGenerator(); }) << QSize()
        << words("cmdStart lblAAAS lblAutoStart cmdProcessNow cmdSearchCancelled cmdSearch cmdShowHL7 cmdGenerateHL7 "
                 "cmdResetStatus SetListedSWFinY cmdGenerateListed cmdSetPos lblCount optDone0 optDone1 optDone2 "
                 "chkPast24Hrs chkTop100 txtHospNum txtIDNum txtRefNum txtRequestNum txtSWFin txtRevenueID "
                 "txtAfterDate txtBeforeDate Text1 txtFName txtHL7RevenueID txtHL7RequestNum txtHL7 Grid1");
    QTest::newRow("Export Results")
        << Opener([]() -> QWidget * { return windows::exportResultsWindow(); }) << QSize()
        << words("cmdSearch cmdGenerateHL7Result cmdStop chkTop100 txtAfterDate txtBeforeDate txtHospNum txtIDNum "
                 "txtRefNum txtRequestNum txtSWFin txtRevenueID Text1 lblCurrent lblCount Grid1");
    QTest::newRow("Handle Input") << Opener([]() -> QWidget * { return windows::handleInputWindow(); })
                                  << QSize(8295, 4485) << words("txtFname cmdProcessFile cmdProcess txtInput");
    QTest::newRow("Build Workstation")
        << Opener([]() -> QWidget * { return windows::buildWorkstation(); }) << QSize(4755, 5460)
        << words("imgClose fgdWorkstation txtWorkstation txtSocket chkActive cboSection cmdNew cmdEdit cmdDelete "
                 "cmdSave");
    QTest::newRow("Build Instrument") << Opener([]() -> QWidget * { return windows::buildInstrument(); })
                                      << QSize(4755, 4680)
                                      << words("imgClose flxGrdInstrument txtInstrument cmdNew cmdRename cmdDelete cmdSave");
    QTest::newRow("Build Instrument Code") << Opener([]() -> QWidget * { return windows::buildInstrumentCode(); })
                                           << QSize(4755, 5100)
                                           << words("imgClose flxGrdInstrument txtCode cboInstrument cmdNew cmdEdit "
                                                    "cmdDelete cmdSave");
    QTest::newRow("Build Examination")
        << Opener([]() -> QWidget * { return windows::buildExaminations(); }) << QSize(9390, 5820)
        << words("imgClose cmbLIS fgdExamination txtSearch cmdSearch txtSection txtCode txtLISID txtExamName "
                 "txtInstrumentId chkProfile chkActive cmdEdit cmdSave");
    QTest::newRow("Build Reference Range")
        << Opener([]() -> QWidget * { return windows::buildReferenceRange(); }) << QSize(9555, 8700)
        << words("imgClose fgdRefRange txtSearch cmdSearch fraProperties lblCode lblExam cboInstrument txtUnit chkSex "
                 "cboSex txtSpecCode lblSpecimen cmdSearchSpecimen optRangeType(0) optRangeType(1) txtLowerLimit "
                 "txtUpperLimit txtRefRange cmdEdit cmdDelete cmdCancel cmdSave");
    QTest::newRow("Log Viewer") << Opener([]() -> QWidget * { return windows::logViewerWindow(); }) << QSize()
                                << words("cbMessageType txtKeyword cmdView cmdClose rtbHL7");
    QTest::newRow("Control Panel")
        << Opener([]() -> QWidget * { return windows::controlPanelWindow(); }) << QSize(15720, 9105)
        << words("chkAutoStart chkAlarm optLAN optFB txtRequests txtResults chkMoveFile txtMoveDir chkAutoReconnect "
                 "chkMultiOrder chkPV1 chkNumericMsgControlId chkEVN chkSPM chkUseLISCode chkMultiORC chkOBRTestName "
                 "txtHostName txtHostIP txtRequestPort txtResultPort txtPIDPxName txtHL7Version txtMsgType "
                 "txtMsgTypeACK txtOrderControl txtMSHAppAckType txtMSHAccAckType txtOBRActionCode txtPV1Location "
                 "txtLoginUserName txtLoginPassword txtTimer txtIncludeItemCodes txtExcludeItemCodes chkClient0 "
                 "chkClient1 chkClient2 chkLIS chkRIS cmdApply cmdCancel cmdConnectionSettings cmdRevenues "
                 "txtHL7MSG cmdGoTestHL7 cmdTestResultFile");
    // Deleted when closed, so the close at the end of the row leaves no window behind.
    QTest::newRow("Search") << Opener([]() -> QWidget * {
        auto *w = new frmSearch(engines::searchEngine(), windows::mainWindow());
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->loadWindow();
        w->show();
        return w;
    }) << QSize(14745, 7200)
                            << words("txtSearch chkRevenues0 chkRevenues1 chkRevenues2 chkRevenues3 chkRevenues4 "
                                     "dtSearchStartDate dtSearchEndDate cmbRevenues grdRequest");
    QTest::newRow("Connect to ZAZ Workstation") << Opener([]() -> QWidget * {
        // Static, so the engine lasts beyond every window opened with it.
        static ConnectDialogEngine engine;
        auto *w = new frmConnectWorkstation(engine, windows::mainWindow());
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->show();
        return w;
    }) << QSize(6465, 3930) << words("imgClose lstWorkstation chkAll cmdConnect cmdCancel");
    QTest::newRow("Examinations") << Opener([]() -> QWidget * {
        static ExamSearch engine;
        auto *w = new frmSearchExam(engine, windows::mainWindow());
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->show();
        return w;
    }) << QSize(6375, 5250) << words("fgdExamination cmdCancel");
    QTest::newRow("Specimens") << Opener([]() -> QWidget * {
        static SpecimenSearch engine;
        auto *w = new frmSearchSpecimen(engine, windows::mainWindow());
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->show();
        return w;
    }) << QSize(6375, 5250) << words("fgdSpecimen cmdCancel");
}

void TestWindows::everyWindowAtItsSizeWithItsControlsInView()
{
    QFETCH(Opener, open);
    QFETCH(QSize, twips);
    QFETCH(QStringList, controls);

    QWidget *window = open();
    QVERIFY(window);
    QWidget *frame = frameOf(window);
    QTRY_VERIFY(frame->isVisible());
    QCoreApplication::processEvents();

    // At the Part's size, 15 twips to a pixel at 96 dpi: an MDI child's whole frame, a
    // top-level window's client area (its frame is the window manager's).
    QStringList problems;
    if (twips.isValid() && !frame->isMaximized()) {
        // At 15 twips to a pixel, the message window's 9720 x 4980 twips come to 648 x 332 px.
        const QSize want(twipsToPixels(window, twips.width()), twipsToPixels(window, twips.height()));
        const QSize got = frame->size();
        // One pixel either way is allowed for the rounding of the twips.
        if (qAbs(got.width() - want.width()) > 1 || qAbs(got.height() - want.height()) > 1)
            problems << QStringLiteral("size %1 x %2, not %3 x %4")
                            .arg(got.width())
                            .arg(got.height())
                            .arg(want.width())
                            .arg(want.height());
    }
    // Never smaller than what its controls need, and never a title bar alone.
    if (frame->width() < 200 || frame->height() < 120)
        problems << QStringLiteral("a stub of %1 x %2").arg(frame->width()).arg(frame->height());

    // Each name must find exactly one control: none means it is not there, two would leave the
    // check ambiguous.
    for (const QString &name : controls) {
        const QList<QWidget *> found = window->findChildren<QWidget *>(name);
        if (found.size() != 1) {
            problems << name + QStringLiteral(": %1 controls of that name").arg(found.size());
            continue;
        }
        const QString problem = problemOf(found.first(), window);
        if (!problem.isEmpty())
            problems << name + QStringLiteral(": ") + problem;
    }
    // Every caption and label shown, named or not, whole.
    for (QWidget *w : window->findChildren<QWidget *>()) {
        // The named controls were checked in full above; here every other visible control has only
        // its text measured.
        if (!controls.contains(w->objectName()) && w->isVisibleTo(window)) {
            const QString problem = textProblemOf(w);
            if (!problem.isEmpty())
                problems << problem;
        }
    }
    // Closed before the failure is reported, since QFAIL returns at once and the next row must not
    // find this window open.
    frame->close();
    if (!problems.isEmpty())
        QFAIL(qPrintable(problems.join(QStringLiteral("\n   "))));
}

void TestWindows::buildKeysFromEveryKindOfWindow_data()
{
    QTest::addColumn<Opener>("open");   // the active window
    QTest::addColumn<QString>("focus"); // the control that has the focus
    QTest::addColumn<int>("key");       // with Ctrl
    QTest::addColumn<QString>("opens"); // the code table it opens

    QTest::newRow("message window, Ctrl+W")
        << Opener([]() -> QWidget * { return windows::messageWindow(); }) << "rtbHL7" << int(Qt::Key_W)
        << "frmBuildWorkstation";
    QTest::newRow("order generator, a filter box, Ctrl+W")
        << Opener([]() -> QWidget * { return windows::orderGenerator(); }) << "txtHospNum" << int(Qt::Key_W)
        << "frmBuildWorkstation";
    QTest::newRow("log viewer, its keyword box, Ctrl+O")
        << Opener([]() -> QWidget * { return windows::logViewerWindow(); }) << "txtKeyword" << int(Qt::Key_O)
        << "frmBuildInstrumentCode";
    QTest::newRow("reference ranges, search box, Ctrl+E")
        << Opener([]() -> QWidget * { return windows::buildReferenceRange(); }) << "txtSearch" << int(Qt::Key_E)
        << "frmBuildExaminations";
    QTest::newRow("examinations, search box, Ctrl+R")
        << Opener([]() -> QWidget * { return windows::buildExaminations(); }) << "txtSearch" << int(Qt::Key_R)
        << "frmBuildReferenceRange";
    // An empty focus means the key comes from the window itself.
    QTest::newRow("workstations, Ctrl+I") << Opener([]() -> QWidget * { return windows::buildWorkstation(); })
                                          << "" << int(Qt::Key_I) << "frmBuildInstrument";
}

void TestWindows::buildKeysFromEveryKindOfWindow()
{
    QFETCH(Opener, open);
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(QString, opens);

    // A table already open is closed and waited for until it is gone, so that only the key can
    // make it open; openCodeTable returns the open table or null.
    if (CodeTableWindow *old = windows::openCodeTable(opens)) {
        QPointer<QWidget> frame = old->frameWidget();
        frame->close();
        QTRY_VERIFY(frame.isNull());
    }
    // The main window must be active for its shortcuts to see the key.
    m_app.main->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_app.main));
    QWidget *window = open();
    QWidget *frame = frameOf(window);
    // The sub-window is made active, so the key comes from that kind of window and not from
    // whichever was active before.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(frame))
        sub->mdiArea()->setActiveSubWindow(sub);
    QWidget *target = focus.isEmpty() ? window : window->findChild<QWidget *>(focus);
    QVERIFY(target);
    QTRY_VERIFY(frame->isVisible());
    target->setFocus();
    // The focus may go to a control inside the target, which counts as well.
    QTRY_VERIFY(target->hasFocus() || target->isAncestorOf(QApplication::focusWidget()));
    QWidget *focused = QApplication::focusWidget();

    // Ctrl+A in a text box selects all of it, whatever the platform's editing keys.
    if (auto *box = qobject_cast<QLineEdit *>(focused)) {
        box->setText(QStringLiteral("SOME TEXT"));
        // The cursor sits mid-text, so a Ctrl+A that only moved to the start of the line would
        // leave nothing selected.
        box->setCursorPosition(4);
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(box->selectedText(), QStringLiteral("SOME TEXT"));
        // Emptied again, so the Ctrl key that follows finds the box as it was.
        box->clear();
    }

    QTest::keyClick(focused, Qt::Key(key), Qt::ControlModifier);
    CodeTableWindow *opened = windows::openCodeTable(opens);
    QVERIFY2(opened, "the key opened nothing");
    // The table the key opened is also the active sub-window, in front of the one the key came
    // from.
    QCOMPARE(m_app.main->mdiArea()->activeSubWindow(), opened->frameWidget());
}

void TestWindows::codeTableOpensOverAMaximisedWindow()
{
    QWidget *generator = frameOf(windows::orderGenerator());
    generator->showMaximized();
    QTRY_VERIFY(generator->isMaximized());
    QWidget *workstations = windows::buildWorkstation()->frameWidget();
    // The last window in stacking order is the topmost one: the new table opens on top.
    QTRY_COMPARE(m_app.main->mdiArea()->subWindowList(QMdiArea::StackingOrder).last(), workstations);
    // Opening the table brings the maximised window back to its normal size rather than leaving it
    // over the whole area.
    QVERIFY(!generator->isMaximized());
    QCOMPARE(m_app.main->mdiArea()->activeSubWindow(), workstations);
}

void TestWindows::closedMessageWindowCanBeOpenedAgain()
{
    QPointer<QWidget> frame = frameOf(windows::messageWindow());
    QAction *command = m_app.main->action(QStringLiteral("mnuMsgWindow"));
    frame->close();
    // The frame must be gone, not just hidden, before the command is expected to be enabled again.
    QTRY_VERIFY(frame.isNull());
    QTRY_VERIFY(command->isEnabled());
    command->trigger();
    QTRY_VERIFY(windows::exists("message"));
    QTRY_VERIFY(frameOf(windows::messageWindow())->isVisible());
}

void TestWindows::typingOverASelectionIsWhatIsSaved_data()
{
    // Keys: A Ctrl+A, D Delete, B Backspace, H Shift+Home, P Ctrl+V (the clipboard holds
    // 5004), Z Ctrl+Z; digits as typed.
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("saved");
    QTest::newRow("select all, type") << "A5004" << "5004" << "5004";
    QTest::newRow("select all, Delete, type") << "AD5004" << "5004" << "5004";
    QTest::newRow("select all, Backspace, type") << "AB5004" << "5004" << "5004";
    // The cursor starts at the end of "5001", so Shift+Home selects all four digits and the typing
    // replaces them.
    QTest::newRow("select to the start, type") << "H5004" << "5004" << "5004";
    QTest::newRow("paste over the selection") << "AP" << "5004" << "5004";
    // "7" replaces the selection and Ctrl+Z undoes it, giving back "5001", which is what Save
    // stores.
    QTest::newRow("typing undone") << "A7Z" << "5001" << "5001";
    // 70000 is beyond the highest port number, 65535: the box shows it, Save refuses it, and one
    // box says why.
    QTest::newRow("no port") << "A70000" << "70000" << "5001";
}

void TestWindows::typingOverASelectionIsWhatIsSaved()
{
    QFETCH(QString, keys);
    QFETCH(QString, shown);
    QFETCH(QString, saved);
    const QString socketSql =
        QStringLiteral("SELECT SocketNum FROM Build_File..tbVeVodZAZWorkstation WHERE ComputerName = 'LABWS-HEMA'");
    // Every row starts from the socket number 5001.
    QCOMPARE(m_app.db->open(socketSql).text(0, 0), QString("5001"));
    // Puts the number back and deletes the table's window on any exit, so the next row starts from
    // the same data and a new window.
    const auto restore = qScopeGuard([this] {
        m_app.db->execute(QStringLiteral(
            "UPDATE Build_File..tbVeVodZAZWorkstation SET SocketNum = '5001' WHERE ComputerName = 'LABWS-HEMA'"));
        if (CodeTableWindow *w = windows::openCodeTable(QStringLiteral("frmBuildWorkstation")))
            delete w->frameWidget();
    });
    WorkstationTable &engine = engines::codeTable<WorkstationTable>();
    QStringList boxes;
    // Message boxes are collected instead of shown, and every question is answered yes; giveBack
    // restores the usual boxes afterwards.
    engine.boxes.show = [&boxes](const CodeTableBox &b) { boxes << b.text; };
    engine.boxes.ask = [](const CodeTableBox &) { return true; };
    const auto giveBack = qScopeGuard([&engine] { engine.boxes = messageBoxes(); });

    m_app.main->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_app.main));
    CodeTableWindow *window = windows::buildWorkstation();
    int line = 0;
    // Finds the line whose third column names the workstation; the check below fails the row if
    // none does.
    while (line < engine.lines().size() && engine.cell(line, 2) != u"LABWS-HEMA")
        ++line;
    QVERIFY(line < engine.lines().size());
    engine.clickLine(line);
    qobject_cast<QPushButton *>(window->control("cmdEdit"))->click();
    auto *socket = qobject_cast<QLineEdit *>(window->control("txtSocket"));
    QVERIFY(socket && socket->isEnabled());
    QCOMPARE(socket->text(), QString("5001"));
    // Clicks near the box's right end; if the click gives no focus, the focus is set directly.
    QTest::mouseClick(socket, Qt::LeftButton, {}, QPoint(socket->width() - 4, socket->height() / 2));
    if (!socket->hasFocus())
        socket->setFocus();
    QTRY_VERIFY(socket->hasFocus());
    // Cursor at the end with nothing selected, so every row's keys start from "5001" with the
    // cursor after the last digit.
    socket->end(false);
    QGuiApplication::clipboard()->setText(QStringLiteral("5004"));
    // Each letter stands for its key as listed in the data function; any other character is typed
    // as it is.
    for (QChar k : keys) {
        if (k == u'A')
            QTest::keyClick(socket, Qt::Key_A, Qt::ControlModifier);
        else if (k == u'D')
            QTest::keyClick(socket, Qt::Key_Delete);
        else if (k == u'B')
            QTest::keyClick(socket, Qt::Key_Backspace);
        else if (k == u'H')
            QTest::keyClick(socket, Qt::Key_Home, Qt::ShiftModifier);
        else if (k == u'P')
            QTest::keyClick(socket, Qt::Key_V, Qt::ControlModifier);
        else if (k == u'Z')
            QTest::keyClick(socket, Qt::Key_Z, Qt::ControlModifier);
        else
            QTest::keyClick(socket, k.toLatin1());
    }
    QCOMPARE(socket->text(), shown);
    // The table's engine holds the same text as the box, so Save stores what the operator sees.
    QCOMPARE(engine.text("txtSocket"), shown);
    qobject_cast<QPushButton *>(window->control("cmdSave"))->click();
    QCOMPARE(m_app.db->open(socketSql).text(0, 0), saved);
    // Only a refused save shows a box, and exactly one.
    if (saved != shown) // refused, and said why
        QCOMPARE(boxes.size(), 1);
}

void TestWindows::closedOrderGeneratorCanBeOpenedAgain()
{
    OrderGenerator &generator = engines::orderGenerator();
    generator.Start();
    // Stops the generator on any exit, so its timer does not run on into later tests.
    const auto stop = qScopeGuard([&generator] { generator.Stop(); });
    // Waits for the first pass of work to end before the window is closed.
    QTRY_VERIFY(!generator.busy());
    QPointer<QWidget> frame = frameOf(windows::orderGenerator());
    frame->close();
    QTRY_VERIFY(frame.isNull());
    QVERIFY(generator.Timer1.isActive()); // closing a window stops no work

    // The way back to its Start and Stop: a command of the View menu, with its key.
    QAction *command = m_app.main->action(QStringLiteral("mnuOrderGenerator"));
    QVERIFY(command);
    QVERIFY(command->isEnabled());
    QCOMPARE(command->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_G));
    m_app.main->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_app.main));
    // Sent to the main window, since its window is gone and the shortcut must work from the main
    // window alone.
    QTest::keyClick(m_app.main, Qt::Key_G, Qt::ControlModifier);
    QMdiSubWindow *shown = m_app.main->mdiArea()->activeSubWindow();
    QVERIFY(shown);
    // The sub-window Ctrl+G shows holds the order generator's window again.
    auto *window = qobject_cast<frmBrowse *>(shown->widget());
    QVERIFY(window);
    QTRY_VERIFY(shown->isVisible());
    auto *stopButton = window->findChild<QPushButton *>(QStringLiteral("cmdStop"));
    QVERIFY(stopButton && stopButton->isVisibleTo(window));
    stopButton->click();
    // The Stop of the reopened window reaches the same generator whose work went on while it was
    // closed.
    QVERIFY(!generator.Timer1.isActive());
}

void TestWindows::firstPlacementsCoverNothing_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::newRow("1024 x 768") << QSize(1024, 768);
    QTest::newRow("1280 x 1024") << QSize(1280, 1024);
}

void TestWindows::firstPlacementsCoverNothing()
{
    QFETCH(QSize, screen);
    // Every sub-window closed and the main window at the screen's size; the guard maximises it
    // again on any exit.
    smallScreen(m_app.main, screen);
    const auto back = qScopeGuard([this] { m_app.main->showMaximized(); });
    // As the program starts: the message window, then the order generator.
    QWidget *message = frameOf(windows::messageWindow());
    QWidget *generator = frameOf(windows::orderGenerator());
    // Both windows are opened in the order the program opens them and take their first places.
    QTRY_VERIFY(message->isVisible() && generator->isVisible());
    QVERIFY2(!message->geometry().intersects(generator->geometry()),
             qPrintable(QStringLiteral("the message window at %1,%2 %3x%4 under the order generator at %5,%6 %7x%8")
                            .arg(message->x())
                            .arg(message->y())
                            .arg(message->width())
                            .arg(message->height())
                            .arg(generator->x())
                            .arg(generator->y())
                            .arg(generator->width())
                            .arg(generator->height())));
    // Placement may settle after showing, so each frame is retried until it is in reach or the
    // wait ends.
    for (QWidget *frame : {message, generator})
        QTRY_VERIFY2(unreachable(m_app.main->mdiArea(), frame).isEmpty(),
                     qPrintable(unreachable(m_app.main->mdiArea(), frame)));
}

void TestWindows::subWindowsReachableOnTheSmallestScreen_data()
{
    QTest::addColumn<Opener>("open");
    QTest::newRow("message window") << Opener([]() -> QWidget * { return windows::messageWindow(); });
    QTest::newRow("Log") << Opener([]() -> QWidget * { return windows::logWindow(); });
    QTest::newRow("Error Log") << Opener([]() -> QWidget * { return windows::errorLogWindow(); });
    QTest::newRow("HL7 Order Generator") << Opener([]() -> QWidget * { return windows::orderGenerator(); });
    QTest::newRow("Export Results") << Opener([]() -> QWidget * { return windows::exportResultsWindow(); });
    QTest::newRow("Handle Input") << Opener([]() -> QWidget * { return windows::handleInputWindow(); });
    QTest::newRow("Build Workstation") << Opener([]() -> QWidget * { return windows::buildWorkstation(); });
    QTest::newRow("Build Examination") << Opener([]() -> QWidget * { return windows::buildExaminations(); });
    QTest::newRow("Build Reference Range") << Opener([]() -> QWidget * { return windows::buildReferenceRange(); });
}

void TestWindows::subWindowsReachableOnTheSmallestScreen()
{
    QFETCH(Opener, open);
    smallScreen(m_app.main, QSize(1024, 768));
    const auto back = qScopeGuard([this] { m_app.main->showMaximized(); });
    QWidget *frame = frameOf(open());
    QTRY_VERIFY(frame->isVisible());
    // Retried, as placement may settle after the frame is shown.
    QTRY_VERIFY2(unreachable(m_app.main->mdiArea(), frame).isEmpty(), qPrintable(unreachable(m_app.main->mdiArea(), frame)));
}

void TestWindows::windowMenuListsAndArranges()
{
    QWidget *message = frameOf(windows::messageWindow());
    QWidget *generator = frameOf(windows::orderGenerator());
    auto *menu = m_app.main->findChild<QMenu *>(QStringLiteral("mnuWindow"));
    QVERIFY(menu);
    // The window list is filled when the menu is about to show, so the signal is sent as if the
    // operator opened it.
    emit menu->aboutToShow();
    QStringList entries;
    QAction *messageEntry = nullptr;
    for (QAction *a : menu->actions()) {
        entries << a->text();
        // The entry is matched on the end of its text, so any prefix before the window title is
        // allowed.
        if (a->text().endsWith(message->windowTitle()))
            messageEntry = a;
    }
    QVERIFY2(entries.contains("&Cascade") && entries.contains("&Tile"), qPrintable(entries.join(u'|')));
    QVERIFY2(messageEntry, qPrintable(entries.join(u'|')));
    QVERIFY(std::any_of(entries.cbegin(), entries.cend(),
                        [&](const QString &e) { return e.endsWith(generator->windowTitle()); }));
    // The order generator is made active first, so the entry's effect shows as a change of the
    // active window.
    m_app.main->mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(generator));
    messageEntry->trigger();
    QCOMPARE(m_app.main->mdiArea()->activeSubWindow(), message);
    // The second entry of the menu is Tile.
    menu->actions().at(1)->trigger(); // Tile
    QVERIFY(!message->geometry().intersects(generator->geometry()));
}

void TestWindows::toolTipsNameKeysThatDoTheSame()
{
    // Each tool button's text paired with the menu command that does the same.
    const std::pair<const char *, const char *> buttons[] = {{"Connect", "mnuConnect"}, {"Disconnect", "mnuDisconnect"},
                                                            {"Messages", "mnuMsgWindow"}, {"Log", "mnuCommLog"},
                                                            {"Hide", "mnuTray"},       {"Exit", "mnuExit"}};
    for (const auto &[text, command] : buttons) {
        QAction *button = nullptr;
        // Tool buttons are numbered from 1, until toolButton returns null.
        for (int i = 1; m_app.main->toolButton(i); ++i)
            if (m_app.main->toolButton(i)->text() == QLatin1String(text))
                button = m_app.main->toolButton(i);
        QVERIFY2(button, text);
        // The tool tip read as a key sequence must be the command's shortcut: Exit's must read
        // Ctrl+Q.
        QCOMPARE(QKeySequence(button->toolTip()), m_app.main->action(QLatin1String(command))->shortcut());
    }
}

void TestWindows::hideOnlyWhereATrayExists()
{
    const bool tray = QSystemTrayIcon::isSystemTrayAvailable();
    QAction *command = m_app.main->action(QStringLiteral("mnuTray"));
    // With a tray, mnuTray is a plain command placed somewhere; without one it has no place, so
    // both sides are false.
    QCOMPARE(command->menu() == nullptr && !command->associatedObjects().isEmpty(), tray);
    QAction *button = m_app.main->toolButton(6);
    // Button 6 is on the toolbar exactly when a tray exists.
    QCOMPARE(m_app.main->findChild<QToolBar *>(QStringLiteral("tbrMain"))->actions().contains(button), tray);
}

void TestWindows::buildKeysWhileConnectedSayWhy()
{
    MainCommands &commands = MainCommands::instance();
    QStringList warned;
    // The usual warning hook is kept, so the guard can give it back.
    const auto warn = commands.warn;
    commands.warn = [&warned](const QString &text, const QString &) { warned << text; };
    // With build off, the state change tells the build commands to refuse and warn instead of
    // opening a table.
    commands.build = false; // as while the workstations are connected
    emit commands.stateChanged();
    const auto restore = qScopeGuard([&commands, warn] {
        commands.warn = warn;
        commands.build = true;
        emit commands.stateChanged();
    });
    // Any open table is closed first, so a table found afterwards could only come from the keys.
    for (const QString &name : {QStringLiteral("frmBuildWorkstation"), QStringLiteral("frmBuildExaminations")})
        if (CodeTableWindow *w = windows::openCodeTable(name))
            delete w->frameWidget();
    m_app.main->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_app.main));
    // The key goes to the focused control, or to the main window when none has the focus.
    QWidget *focused = QApplication::focusWidget() ? QApplication::focusWidget() : m_app.main;
    QTest::keyClick(focused, Qt::Key_W, Qt::ControlModifier);
    // Each key gives one warning, the text for building while connected.
    QTRY_COMPARE(warned.size(), 1);
    QCOMPARE(warned.first(), MainCommands::kBuildWhileConnected);
    QTest::keyClick(focused, Qt::Key_E, Qt::ControlModifier);
    QTRY_COMPARE(warned.size(), 2);
    QVERIFY(!windows::openCodeTable(QStringLiteral("frmBuildWorkstation")));
    QVERIFY(!windows::openCodeTable(QStringLiteral("frmBuildExaminations")));
}

void TestWindows::buildKeyFromTheControlPanelShowsTheTable()
{
    if (CodeTableWindow *w = windows::openCodeTable(QStringLiteral("frmBuildInstrument")))
        delete w->frameWidget();
    ControlPanelWindow *panel = windows::controlPanelWindow();
    const auto close = qScopeGuard([panel] { panel->close(); });
    QVERIFY(QTest::qWaitForWindowActive(panel));
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : panel, Qt::Key_I, Qt::ControlModifier);
    QTRY_VERIFY(windows::openCodeTable(QStringLiteral("frmBuildInstrument")));
    QTRY_COMPARE(QApplication::activeWindow(), m_app.main);
}

// Also run at a screen of another density (QT_FONT_DPI): the windows grow with their fonts.
int main(int argc, char **argv)
{
    testsupport::isolatedHome();
    QApplication app(argc, argv);
    // Without QT_FONT_DPI the fonts are laid out at 96 dpi, where 15 twips make a pixel; with it
    // set, the windows are measured at the density it gives.
    if (!qEnvironmentVariableIsSet("QT_FONT_DPI"))
        app.setAttribute(Qt::AA_Use96Dpi, true);
    TestWindows tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_windows.moc"
