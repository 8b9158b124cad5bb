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
#include <QHBoxLayout>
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

    m_band = new QFrame(this);
    m_band->setObjectName(QStringLiteral("shpHeader"));
    m_band->setAutoFillBackground(true);
    QPalette blue = m_band->palette();
    blue.setColor(QPalette::Window, QColor(0x1C, 0x5C, 0xB5));
    m_band->setPalette(blue);

    const auto button = [this](const QString &name, const QString &text) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(name);
        return b;
    };
    m_start = button(QStringLiteral("cmdStartStop1"), QStringLiteral("S&tart"));
    m_stop = button(QStringLiteral("cmdStartStop0"), QStringLiteral("&Stop"));
    m_processNow = button(QStringLiteral("cmdProcessNow"), QStringLiteral("Process Now"));
    m_manual = button(QStringLiteral("cmdManualProcess"), QStringLiteral("Manual Process"));
    auto *esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(esc, &QShortcut::activated, m_stop, &QPushButton::click);
    connect(m_start, &QPushButton::clicked, &m_polls, &MessagePolls::start);
    connect(m_stop, &QPushButton::clicked, &m_polls, &MessagePolls::stop);
    connect(m_processNow, &QPushButton::clicked, &m_polls, &MessagePolls::processNow);
    connect(m_manual, &QPushButton::clicked, this, &MessageWindow::manualProcessRequested);
    connect(&m_polls, &MessagePolls::runningChanged, this, &MessageWindow::showRunning);

    m_settings = button(QStringLiteral("chkSettings"), QStringLiteral("Settings"));
    m_settings->setCheckable(true);
    m_woSP = new QCheckBox(QStringLiteral("w/o SP"), this);
    m_woSP->setObjectName(QStringLiteral("chkWoSP"));
    m_woSP->setTristate(true);
    m_woSP->setCheckState(Qt::Checked);
    m_woSP->setStyleSheet(QStringLiteral("QCheckBox { color: white; background: #1c5cb5; }"));
    m_chkShow = new QCheckBox(QStringLiteral("Always show when connected"), this);
    m_chkShow->setObjectName(QStringLiteral("chkShow"));
    m_chkShow->hide();

    m_settingsFrame = new QGroupBox(this);
    m_settingsFrame->setObjectName(QStringLiteral("fraSettings"));
    m_settingsFrame->hide();
    m_chkRequests = new QCheckBox(QStringLiteral("Process Requests"), m_settingsFrame);
    m_chkRequests->setObjectName(QStringLiteral("chkRequests"));
    m_chkCompleted = new QCheckBox(QStringLiteral("Process Completed"), m_settingsFrame);
    m_chkCompleted->setObjectName(QStringLiteral("chkProcessCompleted"));
    m_chkEdit = new QCheckBox(QStringLiteral("Process Edit"), m_settingsFrame);
    m_chkEdit->setObjectName(QStringLiteral("chkProcessEdit"));
    m_chkEdit->setChecked(true);
    auto *settingsRow = new QHBoxLayout(m_settingsFrame);
    settingsRow->setContentsMargins(6, 2, 6, 2);
    for (QCheckBox *c : {m_chkRequests, m_chkCompleted, m_chkEdit})
        settingsRow->addWidget(c);
    connect(m_settings, &QPushButton::toggled, this, [this](bool on) {
        m_settingsFrame->setVisible(on);
        m_settingsFrame->raise();
    });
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
    m_panel->installEventFilter(this);
    m_panelLabel->installEventFilter(this);
    ServerMonitor &monitor = ServerMonitor::instance();
    m_panel->setVisible(monitor.warningVisible());
    connect(&monitor, &ServerMonitor::warningVisibleChanged, m_panel, &QWidget::setVisible);
    showRunning(m_polls.running());

    // The buttons lie on the band; the warning and the settings frame over everything else.
    for (QWidget *w : std::initializer_list<QWidget *>{m_start, m_stop, m_processNow, m_manual, m_settings, m_woSP, m_setPos})
        w->raise();
    m_panel->raise();
    m_settingsFrame->raise();
    // Never narrower than the band's buttons, nor lower than the band, a few lines of the box
    // and the settings band.
    int bandWidth = 0;
    for (QWidget *w : bandControls())
        bandWidth += bandHint(w).width() + kGap;
    setMinimumSize(qMax(bandWidth + kGap + twipsToPixels(this, 200), m_settingsFrame->sizeHint().width() + 2 * kGap),
                   bandHeight() + 4 * m_box->fontMetrics().height() + twipsToPixels(this, 700));
}

QList<QWidget *> MessageWindow::bandControls() const
{
    return {m_start, m_processNow, m_manual, m_settings, m_woSP, m_setPos};
}

// "S&tart" and "&Stop" take turns in one place.
QSize MessageWindow::bandHint(QWidget *w) const
{
    return w == m_start ? m_start->sizeHint().expandedTo(m_stop->sizeHint()) : w->sizeHint();
}

int MessageWindow::bandHeight() const
{
    int h = 0;
    for (QWidget *w : bandControls())
        h = qMax(h, bandHint(w).height());
    return h + 2 * kGap;
}

QWidget *MessageWindow::placementWidget()
{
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
    m_flResults->addItems(QDir(gblResultDir).entryList({QStringLiteral("*.hl7")}, QDir::Files, QDir::Name));
}

void MessageWindow::creationSteps()
{
    RestoreWindowPlacement(placementWidget());
    m_chkShow->setChecked(gblAlwaysShowWindow != 0);
    refreshResultList();
    if (m_box->isVisible())
        m_box->setFocus();
    m_polls.StartTimers(); // in file mode the tool bar follows the polls (MainCommands)
    m_polls.load();
    m_chkRequests->setChecked(m_polls.processRequests);
    m_chkCompleted->setChecked(m_polls.processCompleted);
    m_chkEdit->setChecked(m_polls.processEdit);
}

bool MessageWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_box && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_F5) {
        ServerMonitor::instance().manualReconnect();
        return true;
    }
    if ((watched == m_panel || watched == m_panelLabel) && event->type() == QEvent::MouseButtonRelease) {
        ServerMonitor::instance().manualReconnect();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void MessageWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const auto tw = [this](int twips) { return twipsToPixels(this, twips); };
    // The header band, 200 twips narrower than the window, carries the buttons; "Set Pos"
    // sits at its right end.
    const int band = bandHeight();
    m_band->setGeometry(0, 0, qMax(0, width() - tw(200)), band);
    int x = kGap;
    for (QWidget *w : bandControls()) {
        const QSize hint = bandHint(w);
        if (w == m_setPos)
            x = qMax(x, m_band->width() - hint.width() - kGap);
        w->setGeometry(x, (band - hint.height()) / 2, hint.width(), hint.height());
        x += hint.width() + kGap;
    }
    m_stop->setGeometry(m_start->geometry());
    // The message box reaches to 250 twips from the right edge and 700 from the bottom; the
    // file list beside it is as high.
    const int top = band + kGap;
    const int bottom = qMax(top, height() - tw(700));
    const int listWidth = qMin(tw(2400), width() / 4);
    m_flResults->setGeometry(0, top, listWidth, bottom - top);
    const int boxLeft = listWidth + kGap;
    m_box->setGeometry(boxLeft, top, qMax(0, width() - tw(250) - boxLeft), bottom - top);
    // The settings frame in the band below the box; the hidden "Always show when connected"
    // 3300 twips from the right.
    const QSize frame = m_settingsFrame->sizeHint();
    const int strip = height() - bottom;
    m_settingsFrame->setGeometry(0, bottom + qMax(0, (strip - frame.height()) / 2), qMin(width(), frame.width()),
                                 qMin(strip, frame.height()));
    m_chkShow->setGeometry(width() - tw(3300), bottom + kGap, tw(3000), m_chkShow->sizeHint().height());
    // The reconnect warning in the middle of the box.
    const QSize panel(qMin(m_box->width(), 360), 44);
    m_panel->setGeometry(m_box->geometry().center().x() - panel.width() / 2, top + 20, panel.width(), panel.height());
    m_panelLabel->setGeometry(4, 4, panel.width() - 8, panel.height() - 8);
}
