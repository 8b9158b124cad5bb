/*
 * Builds the workstation selection dialog as a view over a ConnectDialogEngine. The engine holds
 * the items, their check states, the Check All state and whether Connect is allowed, and each user
 * action is passed to it rather than changing the widgets directly. The engine's changed signal
 * calls refresh, which copies that state back into the list, the check box and the button. Connect
 * confirms the engine's choice and accepts; Cancel and the header's X reject. With gblAutoStart
 * set, Connect is pressed once, on the first show.
 */
#include "frmConnectWorkstation.h"

#include "ConnectDialogEngine.h"
#include "Globals.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

const QString frmConnectWorkstation::kCaption = QStringLiteral("Connect to ZAZ Workstation");

frmConnectWorkstation::frmConnectWorkstation(ConnectDialogEngine &engine, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_engine(engine)
{
    setObjectName(QStringLiteral("frmConnectWorkstation"));
    setWindowTitle(kCaption);
    setModal(true);
    setFixedSize(431, 262); // 6465 x 3930 twips

    auto *frame = new QFrame(this);
    auto *header = new QFrame(frame);
    header->setStyleSheet(QStringLiteral("background: #1c5cb5;"));
    auto *title = new QLabel(QStringLiteral("Select Workstation to Connect"), header);
    title->setStyleSheet(QStringLiteral("color: white; font-family: Arial; font-weight: bold;"));
    auto *close = new QToolButton(header);
    close->setObjectName(QStringLiteral("imgClose"));
    close->setToolTip(QStringLiteral("Close Window"));
    close->setText(QStringLiteral("X"));
    close->setAutoRaise(true);
    close->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->addWidget(title, 1);
    headerLayout->addWidget(close);

    m_list = new QListWidget(frame);
    m_list->setObjectName(QStringLiteral("lstWorkstation"));
    m_list->setStyleSheet(QStringLiteral("QListWidget { background: #c0ffc0; color: #008000; font-family: Tahoma; "
                                         "font-size: 9.75pt; font-weight: bold; }"));
    m_all = new QCheckBox(QStringLiteral("Check &All"), frame);
    m_all->setObjectName(QStringLiteral("chkAll"));
    m_connect = new QPushButton(QStringLiteral("&Connect"), frame);
    m_connect->setObjectName(QStringLiteral("cmdConnect"));
    // Enter elsewhere in the dialog presses Connect; in the list the event filter takes it first.
    m_connect->setDefault(true);
    // Stays disabled until refresh reads connectEnabled from the engine.
    m_connect->setEnabled(false);
    m_cancel = new QPushButton(QStringLiteral("Cance&l"), frame);
    m_cancel->setObjectName(QStringLiteral("cmdCancel"));

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_all);
    buttons->addStretch(1);
    buttons->addWidget(m_connect);
    buttons->addWidget(m_cancel);
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->addWidget(header);
    frameLayout->addWidget(m_list, 1);
    frameLayout->addLayout(buttons);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame);

    connect(&m_engine, &ConnectDialogEngine::changed, this, &frmConnectWorkstation::refresh);
    connect(m_list, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
        // Without the m_refreshing guard, the setCheckState calls in refresh would echo back into
        // the engine.
        if (!m_refreshing)
            m_engine.setItemChecked(m_list->row(item), item->checkState() == Qt::Checked);
    });
    // Enter flips the item under the cursor, as the space bar does.
    m_list->installEventFilter(this);
    // clicked fires only on user clicks, not on setChecked in refresh, so this needs no guard.
    connect(m_all, &QCheckBox::clicked, this, [this](bool on) { m_engine.setCheckAll(on); });
    connect(m_connect, &QPushButton::clicked, this, &frmConnectWorkstation::pressConnect);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(close, &QToolButton::clicked, this, &QDialog::reject);

    // The changed signal is already connected, so load may trigger a refresh before this explicit
    // one.
    m_engine.load();
    refresh();
}

void frmConnectWorkstation::refresh()
{
    m_refreshing = true;
    const auto &items = m_engine.items();
    // The list is rebuilt only when the count differs; with the same count the rows keep their
    // texts and only their check states are set.
    if (m_list->count() != items.size()) {
        m_list->clear();
        for (const auto &item : items) {
            auto *w = new QListWidgetItem(item.text, m_list);
            w->setFlags(w->flags() | Qt::ItemIsUserCheckable);
        }
    }
    for (int i = 0; i < items.size(); ++i)
        m_list->item(i)->setCheckState(items[i].checked ? Qt::Checked : Qt::Unchecked);
    m_all->setChecked(m_engine.checkAll());
    m_connect->setEnabled(m_engine.connectEnabled());
    m_refreshing = false;
}

void frmConnectWorkstation::pressConnect()
{
    // Needed because the automatic press from showEvent can come while Connect is disabled.
    if (!m_engine.connectEnabled())
        return;
    m_engine.confirm();
    accept();
}

void frmConnectWorkstation::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Automatic start: Connect is pressed as soon as the dialog is up.
    if (gblAutoStart && !m_autoPressed) {
        m_autoPressed = true;
        // Deferred with a zero timer, so the show event ends before accept closes the dialog.
        QTimer::singleShot(0, this, &frmConnectWorkstation::pressConnect);
    }
}

bool frmConnectWorkstation::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Only with a current row; otherwise Enter goes on to the default button.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && m_list->currentRow() >= 0) {
            m_engine.toggleItem(m_list->currentRow());
            // Returning true consumes the key, so Connect is not pressed as well.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
