/*
 * Builds the main window: an MDI work area, menus, a tool bar, a status bar and a tray icon when
 * the system has a tray. Its actions are bound to MainCommands, and applyState copies that
 * object's flags onto them on every stateChanged. Actions are found by object name and tool
 * buttons by their position in m_buttons, which counts separators too, so the order in which
 * buttons and separators are added decides which flag each position shows. An event filter on the
 * whole application gives enabled command keys priority over text-box editing keys. It also tells
 * the operator why a held Build key does nothing, and makes Ctrl+A select all. addChild sizes each
 * child window and places it on a free spot found by freePlace.
 */
#include "MainWindow.h"

#include "CommLog.h"
#include "Globals.h"
#include "MainCommands.h"
#include "ServerMonitor.h"
#include "Settings.h"
#include "WindowPlacement.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

#include <algorithm>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>

namespace {

// The program's keys come first wherever the focus is. A command key of the main window is
// not taken by a text box as one of its editing keys (in the X11 key bindings Ctrl+E moves to
// the end of the line, so the examination window would never open from a search box), and
// Ctrl+A selects the whole text of a text box (those bindings make it the start of the line).
class ProgramKeys : public QObject {
public:
    // Installed on the application object, so the filter sees the events of every object in the
    // program, dialogs included.
    explicit ProgramKeys(QMainWindow *main) : QObject(main), m_main(main)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Ignoring ShortcutOverride tells the focus widget not to keep the key, so the shortcut
        // system delivers it to the action; returning true stops the text box from seeing it.
        if (event->type() == QEvent::ShortcutOverride) {
            if (isCommandKey(static_cast<QKeyEvent *>(event))) {
                event->ignore(); // the shortcut goes to the command
                return true;
            }
            // (The event goes on to the parents of the focus widget: said at its first stop.)
            QObject *first = QApplication::focusWidget() ? static_cast<QObject *>(QApplication::focusWidget())
                                                         : QApplication::activeWindow();
            // The event is filtered again at each parent it passes through; acting only at its
            // first receiver schedules the message once per key press.
            if (watched == first && isHeldBuildKey(static_cast<QKeyEvent *>(event))) {
                // Said once the key is done with, not inside its delivery.
                QTimer::singleShot(0, &MainCommands::instance(), &MainCommands::buildKeyWhileConnected);
                return true;
            }
        } else if (event->type() == QEvent::KeyPress
                   && static_cast<QKeyEvent *>(event)->keyCombination() == QKeyCombination(Qt::CTRL, Qt::Key_A)) {
            // Returns false when the target is not a text box, so Ctrl+A then goes on as usual.
            return selectAll(watched);
        }
        return false;
    }

private:
    bool isCommandKey(const QKeyEvent *key) const
    {
        // While a modal dialog is open, returning false leaves every key with the dialog's
        // widgets.
        if (QApplication::activeModalWidget())
            return false; // the commands wait until the dialog is closed
        const QKeySequence pressed(key->keyCombination());
        // Only an enabled action whose whole shortcut equals the pressed combination counts; a
        // disabled command's key stays with the text box.
        for (const QAction *a : m_main->findChildren<QAction *>())
            if (a->isEnabled() && !a->shortcut().isEmpty() && a->shortcut() == pressed)
                return true;
        return false;
    }

    // A key of the Build menu's Workstation or Examination command while they are held.
    bool isHeldBuildKey(const QKeyEvent *key) const
    {
        // Auto-repeat is excluded so that holding the key down does not queue one warning per
        // repeat.
        if (QApplication::activeModalWidget() || key->isAutoRepeat())
            return false;
        const QKeySequence pressed(key->keyCombination());
        for (const char *name : {"mnuWorkstation", "mnuExams"}) {
            const QAction *a = m_main->findChild<QAction *>(QLatin1String(name));
            if (a && !a->isEnabled() && a->shortcut() == pressed)
                return true;
        }
        return false;
    }

    static bool selectAll(QObject *watched)
    {
        // An editable combo box forwards to its line edit; for a combo that cannot be edited this
        // gives a null pointer, every cast below fails, and false is returned.
        if (auto *combo = qobject_cast<QComboBox *>(watched))
            watched = combo->lineEdit();
        if (auto *e = qobject_cast<QLineEdit *>(watched)) {
            e->selectAll();
            return true;
        }
        if (auto *t = qobject_cast<QPlainTextEdit *>(watched)) {
            t->selectAll();
            return true;
        }
        if (auto *t = qobject_cast<QTextEdit *>(watched)) {
            t->selectAll();
            return true;
        }
        return false;
    }

    QMainWindow *m_main;
};

// A sub-window closes with Ctrl+F4 only: its usual Ctrl+W is the Build menu's Workstation key.
void giveCloseKeyWay(QMdiSubWindow *sub)
{
    // These are the platform's own close keys. Any system-menu action that carries one of them is
    // moved to Ctrl+F4, so Ctrl+W reaches the Workstation command instead.
    const QList<QKeySequence> close = QKeySequence::keyBindings(QKeySequence::Close);
    if (QMenu *menu = sub->systemMenu()) {
        for (QAction *a : menu->actions()) {
            bool closes = false;
            for (const QKeySequence &k : a->shortcuts())
                closes = closes || close.contains(k);
            if (closes)
                a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F4));
        }
    }
}

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent), m_commands(MainCommands::instance()), m_keys(new ProgramKeys(this))
{
    setObjectName(QStringLiteral("mdiMain"));
    setWindowTitle(kProgramTitle);
    resize(1088, 710); // 16320 x 10650 twips

    m_mdi = new QMdiArea(this);
    m_mdi->setBackground(QColor(0x48, 0x6D, 0xB1));
    // A window larger than the work area, or moved past its edge, is reached by scrolling.
    m_mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(m_mdi);

    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    addMenuCommand(file, QStringLiteral("mnuConnect"), QStringLiteral("&Connect"), QKeySequence(Qt::CTRL | Qt::Key_F1));
    addMenuCommand(file, QStringLiteral("mnuDisconnect"), QStringLiteral("&Disconnect"), QKeySequence(Qt::CTRL | Qt::Key_F2));
    file->addSeparator();
    addMenuCommand(file, QStringLiteral("mnuTray"), QStringLiteral("Hide to &Tray"), QKeySequence(Qt::CTRL | Qt::Key_T));
    addMenuCommand(file, QStringLiteral("mnuExit"), QStringLiteral("E&xit"), QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Hiding to the tray needs a tray to come back from; without one the command is not shown.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        // Without a window icon the tray falls back to a standard computer icon, so the tray icon
        // is never blank.
        m_trayIcon = new QSystemTrayIcon(windowIcon().isNull() ? style()->standardIcon(QStyle::SP_ComputerIcon)
                                                               : windowIcon(),
                                         this);
        m_trayIcon->setToolTip(kProgramTitle);
        connect(m_trayIcon, &QSystemTrayIcon::activated, this, &MainWindow::showFromTray);
    }

    // The Build menu is hidden; its commands keep their shortcut keys.
    m_build = menuBar()->addMenu(QStringLiteral("&Build"));
    m_build->menuAction()->setVisible(false);
    // Ctrl+W here is why sub-windows move their close key (giveCloseKeyWay), and Ctrl+E is why
    // ProgramKeys lets command keys beat text-box bindings.
    for (const auto &[name, text, key] :
         {std::tuple{"mnuWorkstation", "&Workstation", Qt::Key_W}, std::tuple{"mnuExams", "&Examination", Qt::Key_E},
          std::tuple{"mnuInstruments", "&Instrument", Qt::Key_I}, std::tuple{"mnuCodes", "Instrument C&ode", Qt::Key_O},
          std::tuple{"mnuRefRange", "&Reference Range", Qt::Key_R}}) {
        QAction *a = addMenuCommand(m_build, QLatin1String(name), QLatin1String(text), QKeySequence(Qt::CTRL | key));
        addAction(a); // shortcuts work while the menu is hidden
        a->setShortcutContext(Qt::ApplicationShortcut); // and from every window of the program
    }

    QMenu *view = menuBar()->addMenu(QStringLiteral("&View"));
    addMenuCommand(view, QStringLiteral("mnuMsgWindow"), QStringLiteral("Message Window"), QKeySequence(Qt::CTRL | Qt::Key_M));
    addMenuCommand(view, QStringLiteral("mnuCommLog"), QStringLiteral("Communication &Logs"), QKeySequence(Qt::CTRL | Qt::Key_L));
    // The order generator's cycle runs on when its window is closed: this brings it back.
    addMenuCommand(view, QStringLiteral("mnuOrderGenerator"), QStringLiteral("HL7 &Order Generator"),
                   QKeySequence(Qt::CTRL | Qt::Key_G));
    QMenu *settings = menuBar()->addMenu(QStringLiteral("Settings"));
    addMenuCommand(settings, QStringLiteral("mnuStartUp"), QStringLiteral("Control Panel"), QKeySequence());
    QAction *search = menuBar()->addAction(QStringLiteral("Search Patient"));
    search->setObjectName(QStringLiteral("mnuSearch"));
    m_windowMenu = menuBar()->addMenu(QStringLiteral("&Window"));
    m_windowMenu->setObjectName(QStringLiteral("mnuWindow"));
    // The menu is rebuilt each time it is about to open, so it lists the sub-windows as they are
    // at that moment; filling it once here gives it content from the start.
    connect(m_windowMenu, &QMenu::aboutToShow, this, &MainWindow::fillWindowMenu);
    fillWindowMenu();

    m_toolBar = addToolBar(QStringLiteral("tbrMain"));
    m_toolBar->setObjectName(QStringLiteral("tbrMain"));
    m_toolBar->setMovable(false);
    m_toolBar->setIconSize(QSize(32, 32));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    QStyle *st = style();
    // The tool tips name the keys that do the same.
    addToolButton(QStringLiteral("Connect"), QStringLiteral("Ctrl+F1"), st->standardIcon(QStyle::SP_MediaPlay));
    addToolButton(QStringLiteral("Disconnect"), QStringLiteral("Ctrl+F2"), st->standardIcon(QStyle::SP_MediaStop));
    // Separators are stored in m_buttons too, so the positions are Connect 1, Disconnect 2,
    // Messages 4, Log 5, Hide 6, Export 9 and Exit 10, as applyState and the tray removal expect.
    m_buttons << m_toolBar->addSeparator();
    addToolButton(QStringLiteral("Messages"), QStringLiteral("Ctrl+M"), st->standardIcon(QStyle::SP_FileDialogDetailedView));
    addToolButton(QStringLiteral("Log"), QStringLiteral("Ctrl+L"), st->standardIcon(QStyle::SP_FileDialogContentsView));
    addToolButton(QStringLiteral("Hide"), QStringLiteral("Ctrl+T"), st->standardIcon(QStyle::SP_TitleBarMinButton));
    m_buttons << m_toolBar->addSeparator();
    m_buttons << m_toolBar->addSeparator();
    addToolButton(QStringLiteral("Export"), QString(), QIcon());
    // Room between Export and Exit, so that the one is not pressed for the other.
    auto *apart = new QWidget(m_toolBar);
    apart->setFixedWidth(48);
    m_toolBar->addWidget(apart);
    addToolButton(QStringLiteral("Exit"), QStringLiteral("Ctrl+Q"), st->standardIcon(QStyle::SP_DialogCloseButton));
    auto *load = new QFrame(m_toolBar);
    load->setObjectName(QStringLiteral("fraLoad"));
    auto *loadLayout = new QHBoxLayout(load);
    loadLayout->setContentsMargins(8, 0, 8, 0);
    m_pbLoad = new QProgressBar(load);
    m_pbLoad->setObjectName(QStringLiteral("pbLoad"));
    m_pbLoad->setMinimumWidth(200);
    loadLayout->addWidget(m_pbLoad);
    // The action returned by addWidget is kept, because in a tool bar a widget is hidden and shown
    // through its action, not through the widget.
    m_fraLoad = m_toolBar->addWidget(load);
    m_fraLoad->setVisible(false);
    auto *spacer = new QWidget(m_toolBar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The expanding spacer pushes the Trace box to the right end of the tool bar.
    m_toolBar->addWidget(spacer);
    m_trace = new QCheckBox(QStringLiteral("Trace"), m_toolBar);
    m_trace->setObjectName(QStringLiteral("chkTrace"));
    m_toolBar->addWidget(m_trace);

    m_sbServer = new QLabel(QStringLiteral("Server: "), this);
    m_sbServer->setObjectName(QStringLiteral("sbServer"));
    m_sbMode = new QLabel(QStringLiteral("Mode: "), this);
    m_sbMode->setObjectName(QStringLiteral("sbMode"));
    m_sbHost = new QLabel(QStringLiteral("Host: "), this);
    m_sbHost->setObjectName(QStringLiteral("sbHost"));
    statusBar()->setObjectName(QStringLiteral("sbStatus"));
    statusBar()->addWidget(m_sbServer, 1);
    statusBar()->addWidget(m_sbMode, 1);
    statusBar()->addWidget(m_sbHost, 1);

    // Commands.
    connect(action(QStringLiteral("mnuConnect")), &QAction::triggered, &m_commands, &MainCommands::Connect);
    connect(action(QStringLiteral("mnuDisconnect")), &QAction::triggered, &m_commands, &MainCommands::Disconnect);
    // The menu's Exit closes the window, so it goes through closeEvent: the question first, then
    // the disconnect.
    connect(action(QStringLiteral("mnuExit")), &QAction::triggered, this, &QWidget::close);
    connect(action(QStringLiteral("mnuTray")), &QAction::triggered, this, &MainWindow::hideToTray);
    connect(action(QStringLiteral("mnuMsgWindow")), &QAction::triggered, &m_commands, &MainCommands::MessageWindow);
    connect(action(QStringLiteral("mnuCommLog")), &QAction::triggered, &m_commands, &MainCommands::CommunicationLogs);
    connect(action(QStringLiteral("mnuStartUp")), &QAction::triggered, &m_commands, &MainCommands::ControlPanel);
    connect(search, &QAction::triggered, &m_commands, &MainCommands::SearchPatient);
    // The button is picked by its text, so renaming a button's text unbinds it. The tool bar's
    // Exit asks confirmExit here and emits exitRequested instead of closing the window.
    connect(m_toolBar, &QToolBar::actionTriggered, this, [this](QAction *a) {
        // A click is dispatched by the button's text.
        const QString text = a->text();
        if (text == u"Connect")
            m_commands.Connect();
        else if (text == u"Disconnect")
            m_commands.Disconnect();
        else if (text == u"Messages")
            m_commands.MessageWindow();
        else if (text == u"Log")
            m_commands.CommunicationLogs();
        else if (text == u"Export")
            m_commands.ExportResults();
        else if (text == u"Hide")
            hideToTray();
        else if (text == u"Exit" && m_commands.confirmExit())
            emit exitRequested();
    });
    // clicked fires only on the operator's click, not on setChecked, so reading the setting back
    // in creationSteps does not write it again.
    connect(m_trace, &QCheckBox::clicked, this, [](bool on) {
        SetTraceEnabled(on);
        WriteSetting(kAppProgram, QStringLiteral("HL7Relayon"), QStringLiteral("Trace"), on ? QStringLiteral("1") : QStringLiteral("0"));
    });
    connect(&m_commands, &MainCommands::stateChanged, this, &MainWindow::applyState);
    // Applied once now so that the actions match the command flags before any command runs.
    applyState();
    // Without a tray the commands are left off the menu and the tool bar (they keep their
    // states, which say whether the program is connected).
    if (!m_trayIcon) {
        // The removed Hide button stays in m_buttons, so later positions do not shift and
        // applyState still sets its enabled state.
        file->removeAction(action(QStringLiteral("mnuTray")));
        m_toolBar->removeAction(toolButton(6));
    }
}

QAction *MainWindow::addMenuCommand(QMenu *menu, const QString &name, const QString &text, const QKeySequence &key)
{
    QAction *a = menu->addAction(text);
    a->setObjectName(name);
    // An empty key sequence leaves the action without a shortcut, as with Control Panel.
    if (!key.isEmpty())
        a->setShortcut(key);
    return a;
}

QAction *MainWindow::addToolButton(const QString &text, const QString &tip, const QIcon &icon)
{
    QAction *a = m_toolBar->addAction(icon, text);
    a->setToolTip(tip);
    m_buttons << a;
    return a;
}

QAction *MainWindow::action(const QString &objectName) const
{
    return findChild<QAction *>(objectName);
}

QAction *MainWindow::toolButton(int position) const
{
    // Positions start at 1; anything outside 1..size gives a null pointer.
    return position >= 1 && position <= m_buttons.size() ? m_buttons[position - 1] : nullptr;
}

void MainWindow::applyState()
{
    const MainCommands &c = m_commands;
    action(QStringLiteral("mnuConnect"))->setEnabled(c.connectMenu);
    toolButton(1)->setEnabled(c.connectButton);
    action(QStringLiteral("mnuDisconnect"))->setEnabled(c.disconnect);
    toolButton(2)->setEnabled(c.disconnect);
    action(QStringLiteral("mnuTray"))->setEnabled(c.tray);
    toolButton(6)->setEnabled(c.tray);
    action(QStringLiteral("mnuExit"))->setEnabled(c.exitMenu);
    action(QStringLiteral("mnuMsgWindow"))->setEnabled(c.messageWindow);
    toolButton(4)->setEnabled(c.messageWindow);
    action(QStringLiteral("mnuCommLog"))->setEnabled(c.commLog);
    toolButton(5)->setEnabled(c.commLog);
    action(QStringLiteral("mnuWorkstation"))->setEnabled(c.build);
    action(QStringLiteral("mnuExams"))->setEnabled(c.build);
    // The hidden menu itself is disabled along with the two commands that depend on the build
    // flag.
    m_build->setEnabled(c.build);
}

void MainWindow::showLoadProgress(int maximum)
{
    // A negative maximum becomes 0; a 0..0 range makes the bar show a busy indicator instead of a
    // fraction.
    m_pbLoad->setRange(0, qMax(0, maximum));
    m_pbLoad->setValue(0);
    m_fraLoad->setVisible(true);
}

void MainWindow::setLoadProgress(int value)
{
    // Values past the maximum are held at it: with a maximum of 50, setting 60 shows 50.
    m_pbLoad->setValue(qMin(value, m_pbLoad->maximum()));
}

void MainWindow::hideLoadProgress()
{
    m_fraLoad->setVisible(false);
}

bool MainWindow::loadProgressVisible() const
{
    return m_fraLoad->isVisible();
}

void MainWindow::creationSteps()
{
    setWindowTitle(kProgramTitle + u' ' + kProgramVersion);
    bool ok = false;
    // Only a number counts: " 1 " turns tracing on, while a non-numeric value such as "yes" fails
    // toInt, leaves ok false, and keeps tracing off.
    const bool trace = ReadSetting(kAppProgram, QStringLiteral("HL7Relayon"), QStringLiteral("Trace"), QStringLiteral("0"))
                           .trimmed()
                           .toInt(&ok) != 0;
    m_trace->setChecked(ok && trace);
    SetTraceEnabled(ok && trace);
    // Auto-start connects only in socket mode; file mode waits for the operator.
    if (!gblConnectionMode && gblAutoStart)
        m_commands.Connect();
}

QMdiSubWindow *MainWindow::addChild(QWidget *child, const QSize &sizeTwips)
{
    // The child's own size, when it set one, before the frame takes it in.
    const QSize own = child->testAttribute(Qt::WA_Resized) ? child->size() : child->sizeHint();
    QMdiSubWindow *sub = m_mdi->addSubWindow(child);
    // The sub-window and its child are deleted when it closes, so a closed window is never
    // reopened, only created again.
    sub->setAttribute(Qt::WA_DeleteOnClose);
    giveCloseKeyWay(sub);
    // A window of a designed size keeps it (the work area scrolls to the rest); one that only
    // asks for a size is fitted into the work area.
    QSize size = sizeTwips.isValid() ? twipsToPixels(sub, sizeTwips)
                                     : fitted(sub, own.grownBy(sub->contentsMargins()));
    // Whichever way the size was found, it never goes below the sub-window's minimum size hint.
    size = size.expandedTo(sub->minimumSizeHint());
    sub->resize(size);
    // It is placed after the resize so that freePlace tests the final size, and the window skips
    // itself as an obstacle.
    sub->move(freePlace(size, sub));
    return sub;
}

QSize MainWindow::fitted(const QMdiSubWindow *sub, const QSize &size) const
{
    const QSize area = m_mdi->viewport()->size();
    // Before the work area has a size, for example before the window is shown, the size is
    // returned unfitted.
    if (area.width() <= 0 || area.height() <= 0)
        return size;
    return size.boundedTo(area).expandedTo(sub->minimumSizeHint()).expandedTo(sub->minimumSize());
}

QPoint MainWindow::freePlace(const QSize &size, const QMdiSubWindow *skip) const
{
    QList<QRect> taken;
    // The candidate spots are the origin plus, for each visible window, the spot to its right, the
    // spot below it and the spot at the left edge below it.
    QList<QPoint> places{QPoint(0, 0)};
    for (const QMdiSubWindow *other : m_mdi->subWindowList()) {
        if (other == skip || !other->isVisible() || other->isMinimized())
            continue;
        // A maximized window yields an empty rectangle and is skipped, so it blocks no spot.
        const QRect r = other->isMaximized() ? QRect() : other->geometry();
        if (r.isEmpty())
            continue;
        taken << r;
        places << QPoint(r.right() + 1, r.top()) << QPoint(r.left(), r.bottom() + 1) << QPoint(0, r.bottom() + 1);
    }
    // Sorting from the top down, then left to right, makes the first fitting spot the one highest
    // and furthest left.
    std::sort(places.begin(), places.end(), [](const QPoint &a, const QPoint &b) {
        return a.y() != b.y() ? a.y() < b.y() : a.x() < b.x();
    });
    const QRect area = m_mdi->viewport()->rect();
    QPoint best;
    qint64 bestOutside = -1;
    for (const QPoint &p : places) {
        const QRect r(p, size);
        if (p.x() < 0 || p.y() < 0
            || std::any_of(taken.cbegin(), taken.cend(), [&r](const QRect &t) { return t.intersects(r); }))
            continue;
        const QRect in = r.intersected(area);
        // This is the area that falls outside the viewport. For example, 400x300 placed at x 900
        // in a 1000-wide viewport keeps 100x300 inside, leaving 90000 outside. A spot with 0
        // outside wins at once.
        const qint64 outside = qint64(r.width()) * r.height() - qint64(in.width()) * in.height();
        if (outside == 0)
            return p;
        if (bestOutside < 0 || outside < bestOutside) {
            best = p;
            bestOutside = outside;
        }
    }
    // When every candidate overlaps a window, best is still the default point and the window goes
    // to the origin.
    return best;
}

void MainWindow::fillWindowMenu()
{
    m_windowMenu->clear();
    QAction *cascade = m_windowMenu->addAction(QStringLiteral("&Cascade"), m_mdi, &QMdiArea::cascadeSubWindows);
    cascade->setObjectName(QStringLiteral("mnuCascade"));
    QAction *tile = m_windowMenu->addAction(QStringLiteral("&Tile"), m_mdi, &QMdiArea::tileSubWindows);
    tile->setObjectName(QStringLiteral("mnuTile"));
    const QList<QMdiSubWindow *> open = m_mdi->subWindowList();
    // With no sub-windows the menu holds only Cascade and Tile.
    if (open.isEmpty())
        return;
    m_windowMenu->addSeparator();
    // n counts only visible windows; the first nine get &1 to &9 as their mnemonic keys.
    int n = 0;
    for (QMdiSubWindow *sub : open) {
        if (!sub->isVisible())
            continue;
        ++n;
        QString title = sub->windowTitle().trimmed();
        // A window without a title is listed by its widget's accessible name.
        if (title.isEmpty() && sub->widget())
            title = sub->widget()->accessibleName();
        QAction *a = m_windowMenu->addAction((n < 10 ? QStringLiteral("&%1 ").arg(n) : QString()) + title);
        a->setCheckable(true);
        a->setChecked(sub == m_mdi->activeSubWindow());
        // The QPointer makes a window closed after the menu was built a no-op when picked.
        const QPointer<QMdiSubWindow> target(sub);
        connect(a, &QAction::triggered, this, [this, target] {
            if (!target)
                return;
            if (target->isMinimized())
                target->showNormal();
            m_mdi->setActiveSubWindow(target);
            target->raise();
        });
    }
}

void MainWindow::hideToTray()
{
    // The command's enabled state is checked here too, because the tool bar's Hide reaches this
    // method by its text alone.
    if (!m_trayIcon || !action(QStringLiteral("mnuTray"))->isEnabled())
        return;
    m_trayIcon->show();
    hide();
}

void MainWindow::showFromTray()
{
    // The window always comes back maximized, whatever its size when it was hidden.
    showMaximized();
    raise();
    activateWindow();
    if (m_trayIcon)
        m_trayIcon->hide();
}

void MainWindow::setStatusTexts(const QString &server, const QString &mode, const QString &host)
{
    m_sbServer->setText(server);
    m_sbMode->setText(mode);
    m_sbHost->setText(host);
}

QString MainWindow::statusText(const QString &key) const
{
    // The keys are the status panels' object names; any other key gives an empty string.
    if (key == u"sbServer")
        return m_sbServer->text();
    if (key == u"sbMode")
        return m_sbMode->text();
    if (key == u"sbHost")
        return m_sbHost->text();
    return QString();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Asked first; the workstations are disconnected next; child windows close then, each
    // with its own closing steps; then the process ends.
    if (!m_commands.confirmExit()) {
        // Ignoring the event keeps the window open with nothing disconnected or closed.
        event->ignore();
        return;
    }
    m_commands.disconnectBeforeExit();
    m_mdi->closeAllSubWindows();
    gblStopProcessing = true;
    emit closing();
    event->accept();
    QApplication::quit();
}

void MainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // Each time the main window becomes active while no workstation was found, the workstation
    // window is offered again.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !gblWorkstationsFound
        && m_commands.showWorkstationWindow)
        m_commands.showWorkstationWindow();
}
