/*
 * Builds the message window and wires it to the application's MessagePolls engine, which the
 * window only drives and shows. Start, Stop and Process Now call the engine, and its
 * runningChanged signal decides which of Start and Stop is visible. The three process check boxes
 * forward user clicks to the engine's setters, and creationSteps starts the timers and then copies
 * the stored values back into them. F5 in the message box, or a click on the pink panel, asks
 * ServerMonitor to reconnect. Widgets are placed by hand in resizeEvent, with no layouts.
 */
#include "MessageWindow.h"

#include "CommLog.h"
#include "Globals.h"
#include "MainCommands.h"
#include "MessageBoxView.h"
#include "ServerMonitor.h"
#include "WindowPlacement.h"

#include <QDir>
#include <QFile>
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QListWidget>
#include <QShortcut>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>


const QString MessageWindow::kCaption = QStringLiteral("HL7 Result Reader and Edit Patient HL7 messages");

MessageWindow::MessageWindow(MessagePolls &polls, QWidget *parent)
    : QWidget(parent), m_polls(polls)
{
    setObjectName(QStringLiteral("frmMessageWindow"));
    setWindowTitle(kCaption);
    resize(648, 332); // 9720 x 4980 twips

    // Each button is parented to the window, so Qt deletes it with the window, and it gets the
    // object name it is looked up by.
    const auto button = [this](const QString &name, const QString &text) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(name);
        return b;
    };
    m_start = button(QStringLiteral("cmdStartStop1"), QStringLiteral("S&tart"));
    m_stop = button(QStringLiteral("cmdStartStop0"), QStringLiteral("&Stop"));
    m_processNow = button(QStringLiteral("cmdProcessNow"), QStringLiteral("Process Now"));
    m_manual = button(QStringLiteral("cmdManualProcess"), QStringLiteral("Manual Process"));
    // Escape clicks the Stop button, so it reaches the engine through the same clicked connection
    // as a mouse click.
    auto *esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(esc, &QShortcut::activated, m_stop, &QPushButton::click);
    connect(m_start, &QPushButton::clicked, &m_polls, &MessagePolls::start);
    connect(m_stop, &QPushButton::clicked, &m_polls, &MessagePolls::stop);
    connect(m_processNow, &QPushButton::clicked, &m_polls, &MessagePolls::processNow);
    connect(m_manual, &QPushButton::clicked, this, &MessageWindow::manualProcessRequested);
    // Connected before the constructor's last line calls showRunning with the engine's current
    // state, so both the first state and every later change are shown.
    connect(&m_polls, &MessagePolls::runningChanged, this, &MessageWindow::showRunning);

    m_settings = new QCheckBox(QStringLiteral("Settings"), this);
    m_settings->setObjectName(QStringLiteral("chkSettings"));
    m_woSP = new QCheckBox(QStringLiteral("w/o SP"), this);
    m_woSP->setObjectName(QStringLiteral("chkWoSP"));
    // Three states: hMode turns unchecked into 0, checked into 1 and partly checked into 2. It
    // starts checked, so hMode is 1 until the user changes it.
    m_woSP->setTristate(true);
    m_woSP->setCheckState(Qt::Checked);
    m_woSP->setStyleSheet(QStringLiteral("QCheckBox { color: white; background: #1c5cb5; }"));
    m_chkShow = new QCheckBox(QStringLiteral("Always show when connected"), this);
    m_chkShow->setObjectName(QStringLiteral("chkShow"));
    // Kept hidden, but creationSteps still sets it from gblAlwaysShowWindow.
    m_chkShow->hide();

    m_settingsFrame = new QGroupBox(this);
    m_settingsFrame->hide();
    m_chkRequests = new QCheckBox(QStringLiteral("Process Requests"), m_settingsFrame);
    m_chkRequests->setObjectName(QStringLiteral("chkRequests"));
    m_chkCompleted = new QCheckBox(QStringLiteral("Process Completed"), m_settingsFrame);
    m_chkCompleted->setObjectName(QStringLiteral("chkProcessCompleted"));
    m_chkEdit = new QCheckBox(QStringLiteral("Process Edit"), m_settingsFrame);
    m_chkEdit->setObjectName(QStringLiteral("chkProcessEdit"));
    // Checked to match the engine's default processEdit = true until creationSteps copies the
    // loaded values in.
    m_chkEdit->setChecked(true);
    m_chkRequests->setGeometry(8, 8, 200, 20);
    m_chkCompleted->setGeometry(8, 30, 200, 20);
    m_chkEdit->setGeometry(8, 52, 200, 20);
    connect(m_settings, &QCheckBox::toggled, m_settingsFrame, &QWidget::setVisible);
    // clicked, not toggled. setChecked in creationSteps does not emit clicked, so copying the
    // loaded values in does not store them again.
    connect(m_chkRequests, &QCheckBox::clicked, &m_polls, &MessagePolls::setProcessRequests);
    connect(m_chkCompleted, &QCheckBox::clicked, &m_polls, &MessagePolls::setProcessCompleted);
    connect(m_chkEdit, &QCheckBox::clicked, &m_polls, &MessagePolls::setProcessEdit);

    m_flResults = new QListWidget(this);
    m_flResults->setObjectName(QStringLiteral("flResults"));
    connect(&m_polls, &MessagePolls::resultListChanged, this, &MessageWindow::refreshResultList);

    m_setPos = new QPushButton(QStringLiteral("Set Pos"), this);
    m_setPos->setObjectName(QStringLiteral("cmdSetPos"));
    connect(m_setPos, &QPushButton::clicked, this, [this] { SaveWindowPlacement(placementWidget()); });

    m_box = new MessageBoxView(MessageBox::instance(), this);
    m_box->setObjectName(QStringLiteral("rtbHL7"));
    m_box->setStyleSheet(QStringLiteral("QListView { background: white; color: #313d65; }"));
    QFont font(QStringLiteral("Segoe UI"));
    font.setPointSizeF(9.75);
    m_box->setFont(font);
    m_box->installEventFilter(this);

    m_panel = new QFrame(this);
    m_panel->setObjectName(QStringLiteral("pctReconnect"));
    m_panel->setStyleSheet(QStringLiteral("#pctReconnect { background: #ffc0c0; }"));
    m_panel->setCursor(Qt::PointingHandCursor);
    m_panelLabel = new QLabel(QStringLiteral("Click Me or Press F5 to Re-establish Connection."), m_panel);
    m_panelLabel->setStyleSheet(QStringLiteral("background: black; color: yellow; font-weight: bold;"));
    m_panelLabel->setAlignment(Qt::AlignCenter);
    // The label covers most of the panel, and clicks on it go to the label, not the panel, so both
    // are filtered.
    m_panel->installEventFilter(this);
    m_panelLabel->installEventFilter(this);
    ServerMonitor &monitor = ServerMonitor::instance();
    // The first visibility is read from the monitor; the signal below keeps it in step afterwards.
    m_panel->setVisible(monitor.warningVisible());
    connect(&monitor, &ServerMonitor::warningVisibleChanged, m_panel, &QWidget::setVisible);
    showRunning(m_polls.running());
}

QWidget *MessageWindow::placementWidget()
{
    // Inside an MDI area the visible frame is the QMdiSubWindow parent, so its placement is the
    // one saved and restored.
    return parentWidget() && parentWidget()->inherits("QMdiSubWindow") ? parentWidget() : this;
}

int MessageWindow::hMode() const
{
    switch (m_woSP->checkState()) {
    case Qt::Unchecked: return 0;
    case Qt::Checked: return 1;
    default: return 2;
    }
}

void MessageWindow::showRunning(bool running)
{
    m_start->setVisible(!running);
    m_stop->setVisible(running);
}

void MessageWindow::refreshResultList()
{
    m_flResults->clear();
    // Only files matching *.hl7, sorted by name. A missing directory gives an empty list.
    m_flResults->addItems(QDir(gblResultDir).entryList({QStringLiteral("*.hl7")}, QDir::Files, QDir::Name));
}

void MessageWindow::creationSteps()
{
    RestoreWindowPlacement(placementWidget());
    m_chkShow->setChecked(gblAlwaysShowWindow != 0);
    refreshResultList();
    if (m_box->isVisible())
        m_box->setFocus();
    // In connection mode, once polling runs, connectButton is cleared and tray set, and
    // stateChanged tells the command listeners.
    if (m_polls.StartTimers() && gblConnectionMode) {
        MainCommands &c = MainCommands::instance();
        c.connectButton = false;
        c.tray = true;
        emit c.stateChanged();
    }
    // load runs after StartTimers. Its values are mirrored into the boxes without emitting
    // clicked.
    m_polls.load();
    m_chkRequests->setChecked(m_polls.processRequests);
    m_chkCompleted->setChecked(m_polls.processCompleted);
    m_chkEdit->setChecked(m_polls.processEdit);
}

bool MessageWindow::eventFilter(QObject *watched, QEvent *event)
{
    // F5 counts only while the message box has focus, and returning true keeps the key from
    // reaching the box.
    if (watched == m_box && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_F5) {
        ServerMonitor::instance().manualReconnect();
        return true;
    }
    // Reacts on release, so a press that is dragged off and released elsewhere does not reconnect.
    if ((watched == m_panel || watched == m_panelLabel) && event->type() == QEvent::MouseButtonRelease) {
        ServerMonitor::instance().manualReconnect();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void MessageWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int top = 28;
    int x = 4;
    // Five widgets 96 px wide, 100 px apart: x = 4, 104, 204, 304, 404.
    for (QWidget *w : std::initializer_list<QWidget *>{m_start, m_processNow, m_manual, m_settings, m_woSP}) {
        w->setGeometry(x, 4, 96, 20);
        x += 100;
    }
    // Stop shares Start's place; showRunning shows only one of the two at a time.
    m_stop->setGeometry(m_start->geometry());
    m_setPos->setGeometry(width() - 70, 4, 64, 20);
    const int listWidth = 160;
    // qMax keeps the height at zero or more when the window is shorter than the 28 px button row.
    const int h = qMax(0, height() - top);
    m_flResults->setGeometry(0, top, listWidth, h);
    m_box->setGeometry(listWidth + 4, top, qMax(0, width() - listWidth - 4), h);
    m_settingsFrame->setGeometry(listWidth + 20, top + 20, 220, 80);
    // The 340 px panel is centred: with a width of 648, x = 324 - 170 = 154.
    m_panel->setGeometry(width() / 2 - 170, top + 20, 340, 40);
    m_panelLabel->setGeometry(4, 4, 332, 32);
}
