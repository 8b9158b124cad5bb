/*
 * Builds the code-table look in widgets and keeps those widgets and a CodeTableEngine in step.
 * CodeTableView creates controls in twips and records them by name. bind() routes user actions on
 * named controls to engine calls. The engine's changed and gridChanged signals run sync and
 * syncGrid, which copy its state back; m_syncing keeps that copying from echoing into the engine.
 * Its event filter passes typed characters through the engine's key(), which may swallow them,
 * swap them or move the focus. CodeTableWindow draws the body, header band, titles and close
 * image, whose picture follows engine.closeImage; subclasses lay out rows and then call finish()
 * to load and bind. CodeTableDialog is the modal search dialog built on the same view.
 */
#include "CodeTableWindow.h"

#include "Globals.h"
#include "WindowPlacement.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>

namespace {

// Header band colour, applied through the header frame's Window palette role in the window
// constructor.
const QColor kBand(28, 92, 181);
// Hint band background and text colours, written into the hint label's style sheet.
const QColor kHintBand(192, 255, 192);
const QColor kHintText(0, 128, 0);

// The close image's pictures: normal, pressed, hover (the cmdIcon order).
QPixmap closePicture(int look)
{
    // Any look other than Pressed or Hover draws the normal disc. Pressed also uses a larger
    // inset: 5 gives a 22 px disc against 24 px for inset 4, so the disc seems to sink.
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor disc = look == CloseImage::Pressed ? QColor(150, 20, 20)
                        : look == CloseImage::Hover ? QColor(230, 60, 60)
                                                    : QColor(200, 40, 40);
    p.setBrush(disc);
    p.setPen(QPen(Qt::white, 2));
    const int inset = look == CloseImage::Pressed ? 5 : 4;
    p.drawEllipse(QRectF(inset, inset, 32 - 2 * inset, 32 - 2 * inset));
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(11, 11), QPointF(21, 21));
    p.drawLine(QPointF(21, 11), QPointF(11, 21));
    return pm;
}

// The header icon: a small table.
QPixmap tablePicture()
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QPen(Qt::white, 1.5));
    p.setBrush(QColor(255, 255, 255, 60));
    p.drawRect(QRectF(4, 6, 24, 20));
    p.fillRect(QRectF(4, 6, 24, 5), Qt::white);
    for (int y : {16, 21})
        p.drawLine(QPointF(4, y), QPointF(28, y));
    p.drawLine(QPointF(12, 6), QPointF(12, 26));
    return pm;
}

// A valid colour fills Base, Window and Button in every colour group. An invalid QColor instead
// restores the application's palette for this widget, which is how sync removes a colour it set
// earlier.
void setBackground(QWidget *w, const QColor &colour)
{
    QPalette pal = w->palette();
    if (colour.isValid()) {
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            pal.setColor(group, QPalette::Base, colour);
            pal.setColor(group, QPalette::Window, colour);
            pal.setColor(group, QPalette::Button, colour);
        }
        // A control shown on a colour of its own stays readable while it is disabled: the
        // selected line's values in a closed entry frame are there to be read.
        for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
            pal.setColor(QPalette::Disabled, role, pal.color(QPalette::Active, role));
    } else {
        pal = QApplication::palette(w);
    }
    w->setPalette(pal);
}

// BoxIcon::None, and any value not listed, gives no icon.
QMessageBox::Icon iconOf(BoxIcon icon)
{
    switch (icon) {
    case BoxIcon::Information:
        return QMessageBox::Information;
    case BoxIcon::Exclamation:
        return QMessageBox::Warning;
    case BoxIcon::Question:
        return QMessageBox::Question;
    case BoxIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

// Both entries share one lambda that runs a blocking modal box over the active window, which may
// be null. show ignores the result. ask is true only when Yes is the result; closing the box any
// other way counts as no.
CodeTableBoxes messageBoxes()
{
    CodeTableBoxes boxes;
    auto box = [](const CodeTableBox &b, QMessageBox::StandardButtons buttons) {
        QMessageBox m(iconOf(b.icon), b.caption.isEmpty() ? kProgramTitle : b.caption, b.text, buttons,
                      QApplication::activeWindow());
        return m.exec();
    };
    boxes.show = [box](const CodeTableBox &b) { box(b, QMessageBox::Ok); };
    boxes.ask = [box](const CodeTableBox &b) { return box(b, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes; };
    return boxes;
}

void CodeTableCombo::showPopup()
{
    // Emitted before the popup opens, so the engine's dropDown runs first. If the engine answers
    // by emitting changed, sync (directly connected) refills the items before the list is shown.
    emit aboutToDropDown();
    QComboBox::showPopup();
}

// ---------------------------------------------------------------------------------------
// CodeTableView

int CodeTableView::px(int twips)
{
    // At 96 dpi the default button of 1095 x 375 twips comes out as 73 x 25 pixels.
    return twipsToPixels(nullptr, twips);
}

// The view is a child of root, so it is deleted with it. Controls go on root until setParentWidget
// names another parent.
CodeTableView::CodeTableView(CodeTableEngine &engine, QWidget *root)
    : QObject(root), m_engine(engine), m_root(root), m_parent(root)
{
    connect(&engine, &CodeTableEngine::changed, this, &CodeTableView::sync);
    connect(&engine, &CodeTableEngine::gridChanged, this, &CodeTableView::syncGrid);
    // Names with no widget are ignored. sync comes first because a disabled widget does not accept
    // the focus.
    connect(&engine, &CodeTableEngine::focusRequested, this, [this](const QString &name) {
        if (QWidget *w = widget(name)) {
            sync(); // a control the same command enables takes the focus
            w->setFocus(Qt::OtherFocusReason);
        }
    });
}

// Only named widgets are registered, so captions from label() and hint() are never bound or
// synced. A repeated name replaces the earlier widget in m_widgets, while m_names keeps both.
QWidget *CodeTableView::place(QWidget *w, const QString &name, int x, int y, int width, int height)
{
    if (!name.isEmpty()) {
        w->setObjectName(name);
        m_widgets.insert(name, w);
        m_names.insert(w, name);
    }
    // Geometry is in pixels relative to the current parent, converted one value at a time.
    w->setGeometry(px(x), px(y), px(width), px(height));
    return w;
}

QWidget *CodeTableView::widget(const QString &name) const
{
    return m_widgets.value(name);
}

QLineEdit *CodeTableView::lineEdit(const QString &name, int x, int y, int w, int h)
{
    return make<QLineEdit>(name, x, y, w, h);
}

QLabel *CodeTableView::label(const QString &text, int x, int y, int w, int h)
{
    // No name, so the caption stays as given and the engine never sees it.
    return make<QLabel>(QString(), x, y, w, h, text);
}

QLabel *CodeTableView::boxLabel(const QString &name, int x, int y, int w, int h)
{
    // Named, so sync keeps its text; the filled background lets a colour from setBackground show.
    auto *l = make<QLabel>(name, x, y, w, h);
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    l->setAutoFillBackground(true);
    return l;
}

QCheckBox *CodeTableView::checkBox(const QString &name, const QString &text, int x, int y, int w, int h)
{
    return make<QCheckBox>(name, x, y, w, h, text);
}

QRadioButton *CodeTableView::option(const QString &name, const QString &text, int x, int y, int w, int h)
{
    auto *r = make<QRadioButton>(name, x, y, w, h, text);
    r->setAutoExclusive(false); // the engine keeps one or none selected
    return r;
}

CodeTableCombo *CodeTableView::comboBox(const QString &name, bool editable, int x, int y, int w, int h)
{
    auto *c = make<CodeTableCombo>(name, x, y, w, h);
    c->setEditable(editable);
    if (editable) {
        // NoInsert stops Return from adding typed text as a new item, so the items stay the
        // engine's list.
        c->setInsertPolicy(QComboBox::NoInsert);
        // The edit line is mapped to the combo's name, so its focus and key events reach the
        // engine as the combo's.
        m_names.insert(c->lineEdit(), name);
    }
    return c;
}

QPushButton *CodeTableView::button(const QString &name, const QString &text, int x, int y, int w, int h)
{
    auto *b = make<QPushButton>(name, x, y, w, h, text);
    // No button becomes a dialog's default when it takes the focus, so Return is left to the key
    // filter, which hands the engine character 13.
    b->setAutoDefault(false);
    return b;
}

QGroupBox *CodeTableView::frame(const QString &name, const QString &title, int x, int y, int w, int h)
{
    return make<QGroupBox>(name, x, y, w, h, title);
}

QPlainTextEdit *CodeTableView::textArea(const QString &name, int x, int y, int w, int h)
{
    auto *t = make<QPlainTextEdit>(name, x, y, w, h);
    // Tab moves the focus on rather than being typed, which matches the other controls.
    t->setTabChangesFocus(true);
    return t;
}

QTableWidget *CodeTableView::grid(int x, int y, int w, int h)
{
    // Named by the engine's grid name so it sits in m_widgets; bind and sync skip it in their
    // generic loops and handle it on its own. A second call replaces m_grid.
    m_grid = make<QTableWidget>(m_engine.gridName(), x, y, w, h);
    m_grid->verticalHeader()->hide();
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setWordWrap(false);
    m_grid->verticalHeader()->setDefaultSectionSize(18);
    m_grid->horizontalHeader()->setHighlightSections(false);
    m_grid->horizontalHeader()->setMinimumSectionSize(4);
    // Tracking on both grid and viewport delivers MouseMove without a pressed button;
    // CodeTableWindow's filter relies on it to reset the close picture.
    m_grid->setMouseTracking(true);
    m_grid->viewport()->setMouseTracking(true);
    return m_grid;
}

QLabel *CodeTableView::hint(const QString &text, int x, int y, int w, int h)
{
    auto *l = make<QLabel>(QString(), x, y, w, h, text);
    l->setStyleSheet(QStringLiteral("QLabel { background: rgb(%1,%2,%3); color: rgb(%4,%5,%6); border-radius: 8px;"
                                    " padding-left: 6px; font-weight: bold; }")
                         .arg(kHintBand.red())
                         .arg(kHintBand.green())
                         .arg(kHintBand.blue())
                         .arg(kHintText.red())
                         .arg(kHintText.green())
                         .arg(kHintText.blue()));
    l->setWordWrap(true);
    return l;
}

void CodeTableView::highlightOnFocus(const QString &name, const QColor &colour)
{
    // The colour is used by sync only while the named control has the focus; otherwise the control
    // gets no colour.
    m_focusColours.insert(name, colour);
}

// Only names the engine knows through hasControl get the filter and signals. The signals chosen
// fire for user actions, not for programmatic setText, setCurrentIndex or setChecked, so sync's
// writes do not return to the engine. QPlainTextEdit has no such signal, so its textChanged is
// ignored while m_syncing is set. Labels and frames that the engine knows get only the filter.
void CodeTableView::bind()
{
    for (auto it = m_widgets.cbegin(); it != m_widgets.cend(); ++it) {
        const QString name = it.key();
        QWidget *w = it.value();
        if (w == m_grid || !m_engine.hasControl(name))
            continue;
        w->installEventFilter(this);
        if (auto *e = qobject_cast<QLineEdit *>(w)) {
            connect(e, &QLineEdit::textEdited, this, [this, name](const QString &t) { m_engine.edit(name, t); });
        } else if (auto *c = qobject_cast<CodeTableCombo *>(w)) {
            connect(c, &QComboBox::activated, this, [this, name](int i) { m_engine.choose(name, i); });
            connect(c, &CodeTableCombo::aboutToDropDown, this, [this, name] { m_engine.dropDown(name); });
            if (c->isEditable()) {
                c->lineEdit()->installEventFilter(this);
                connect(c->lineEdit(), &QLineEdit::textEdited, this,
                        [this, name](const QString &t) { m_engine.edit(name, t); });
            }
        } else if (auto *b = qobject_cast<QPushButton *>(w)) {
            connect(b, &QPushButton::clicked, this, [this, name] { m_engine.press(name); });
        } else if (auto *r = qobject_cast<QRadioButton *>(w)) {
            connect(r, &QRadioButton::clicked, this, [this, name](bool on) { m_engine.tick(name, on); });
        } else if (auto *k = qobject_cast<QCheckBox *>(w)) {
            connect(k, &QCheckBox::clicked, this, [this, name](bool on) { m_engine.tick(name, on); });
        } else if (auto *t = qobject_cast<QPlainTextEdit *>(w)) {
            connect(t, &QPlainTextEdit::textChanged, this, [this, name, t] {
                if (!m_syncing)
                    m_engine.edit(name, t->toPlainText());
            });
        }
    }
    // The grid gets its focus events through m_names under the grid name. Its viewport is filtered
    // separately to track mouse presses.
    if (m_grid) {
        m_grid->installEventFilter(this);
        m_gridViewport = m_grid->viewport();
        m_gridViewport->installEventFilter(this);
        m_names.insert(m_grid, m_engine.gridName());
        // A mouse press sets m_clicking, so the currentCellChanged it causes is ignored; the click
        // then reports clickLine once and clears the flag. Keyboard moves give changeLine.
        connect(m_grid, &QTableWidget::cellClicked, this, [this](int row, int) {
            m_clicking = false;
            m_engine.clickLine(row);
        });
        connect(m_grid, &QTableWidget::currentCellChanged, this, [this](int row, int, int previous, int) {
            // row >= 0 skips the clearing of the grid; row != previous skips moves within a line.
            if (!m_syncing && !m_clicking && row != previous && row >= 0)
                m_engine.changeLine(row);
        });
    }
    // The grid is filled first, then the other controls.
    syncGrid();
    sync();
}

// For each bound control it copies enabled and the state of the widget's kind from the engine.
// m_syncing keeps the writes from reaching the engine through textChanged or focus-in.
void CodeTableView::sync()
{
    m_syncing = true;
    for (auto it = m_widgets.cbegin(); it != m_widgets.cend(); ++it) {
        const QString &name = it.key();
        QWidget *w = it.value();
        if (w == m_grid || !m_engine.hasControl(name))
            continue;
        const CodeTableControl &c = m_engine.control(name);
        w->setEnabled(c.enabled);
        if (auto *e = qobject_cast<QLineEdit *>(w)) {
            // Only what changed is set: setting a line edit's limit or text again puts its
            // cursor at the end and drops its selection and its undo steps, and this runs on
            // every key the engine sees.
            if (c.maxLength > 0 && e->maxLength() != c.maxLength)
                e->setMaxLength(c.maxLength);
            if (e->text() != c.text)
                e->setText(c.text);
        } else if (auto *l = qobject_cast<QLabel *>(w)) {
            l->setText(c.text);
        } else if (auto *cb = qobject_cast<QComboBox *>(w)) {
            // The list is compared first because clear() also resets the current index and edit
            // text.
            QStringList items;
            for (int i = 0; i < cb->count(); ++i)
                items << cb->itemText(i);
            if (items != c.items) {
                cb->clear();
                cb->addItems(c.items);
            }
            if (cb->currentIndex() != c.index)
                cb->setCurrentIndex(c.index);
            if (cb->isEditable() && cb->currentText() != c.text)
                cb->setEditText(c.text);
        } else if (auto *b = qobject_cast<QAbstractButton *>(w)) {
            if (b->isCheckable() && b->isChecked() != c.checked)
                b->setChecked(c.checked);
        } else if (auto *t = qobject_cast<QPlainTextEdit *>(w)) {
            if (t->toPlainText() != c.text)
                t->setPlainText(c.text);
        }
        // A control registered for focus highlighting ignores the engine's background: it gets its
        // focus colour only while focused, and no colour otherwise.
        QColor colour = toQColor(c.background);
        if (m_focusColours.contains(name))
            colour = w->hasFocus() ? m_focusColours.value(name) : QColor();
        // Widgets still on the default palette with no colour are left alone. A widget with a
        // changed palette and no colour is reset by setBackground.
        if (colour.isValid() || w->palette() != QApplication::palette(w))
            setBackground(w, colour);
    }
    m_syncing = false;
}

// Rebuilds the whole grid from the engine's columns and lines. The signal blocker stops
// setCurrentCell from emitting currentCellChanged, so the rebuild never sends changeLine.
void CodeTableView::syncGrid()
{
    if (!m_grid)
        return;
    m_syncing = true;
    const QSignalBlocker block(m_grid);
    const auto &columns = m_engine.columns();
    const auto &lines = m_engine.lines();
    m_grid->clear();
    m_grid->setColumnCount(int(columns.size()));
    QStringList titles;
    for (const CodeTableColumn &c : columns)
        titles << c.title;
    m_grid->setHorizontalHeaderLabels(titles);
    // Each column at its width, and never narrower than its title.
    for (int i = 0; i < columns.size(); ++i)
        m_grid->setColumnWidth(i, columns[i].title.isEmpty()
                                      ? px(columns[i].twips)
                                      : std::max(px(columns[i].twips), m_grid->horizontalHeader()->sectionSizeHint(i)));
    m_grid->setRowCount(int(lines.size()));
    for (int r = 0; r < lines.size(); ++r) {
        // Cells past the column count are dropped; a short line leaves its trailing cells without
        // items.
        for (int c = 0; c < lines[r].size() && c < columns.size(); ++c) {
            auto *item = new QTableWidgetItem(lines[r][c]);
            item->setTextAlignment(columns[c].align);
            // The first column is painted in the button colour so it reads as a row header.
            if (c == 0)
                item->setBackground(m_grid->palette().button());
            m_grid->setItem(r, c, item);
        }
    }
    const int selected = m_engine.selectedLine();
    if (selected >= 0 && selected < lines.size()) {
        m_grid->setCurrentCell(selected, 1 < columns.size() ? 1 : 0);
        m_grid->selectRow(selected);
        m_grid->scrollToItem(m_grid->item(selected, 0));
    }
    m_syncing = false;
}

// Walks the focus chain from a given widget, counting only widgets under m_root that are enabled,
// visible and take Tab focus. With controls = 2 and the next two such widgets B and C, C gets the
// focus. If the walk comes back round to the current widget or the chain ends, it stops early; if
// no step was made, the focus stays where it was.
void CodeTableView::moveFocusOn(QWidget *from, int controls)
{
    QWidget *w = from;
    for (int n = 0; n < controls; ++n) {
        QWidget *next = w->nextInFocusChain();
        while (next && next != w
               && (!(next->focusPolicy() & Qt::TabFocus) || !next->isEnabled() || !next->isVisible()
                   || !m_root->isAncestorOf(next)))
            next = next->nextInFocusChain();
        if (!next || next == w)
            break;
        w = next;
    }
    if (w != from)
        w->setFocus(Qt::TabFocusReason);
}

bool CodeTableView::eventFilter(QObject *watched, QEvent *event)
{
    // The viewport is compared only by pointer. A press sets m_clicking. Clearing on release is
    // deferred to the next event-loop turn, which also covers releases that produce no
    // cellClicked.
    if (m_grid && watched == m_gridViewport) {
        if (event->type() == QEvent::MouseButtonPress)
            m_clicking = true;
        else if (event->type() == QEvent::MouseButtonRelease)
            QTimer::singleShot(0, this, [this] { m_clicking = false; });
        return false;
    }
    // Unregistered objects pass untouched.
    const QString name = m_names.value(watched);
    if (name.isEmpty())
        return false;
    auto *w = qobject_cast<QWidget *>(watched);
    // Focus events always reach the widget too. The selectAll is deferred until the focus change,
    // and any click that caused it, has been handled.
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        if (event->type() == QEvent::FocusIn && !m_syncing) {
            m_engine.focusIn(name);
            if (m_selectOnFocus.contains(name))
                if (auto *e = qobject_cast<QLineEdit *>(w))
                    QTimer::singleShot(0, e, &QLineEdit::selectAll);
        } else if (m_focusColours.contains(name)) {
            sync();
        }
        return false;
    }
    // m_injecting lets the replacement key sent below reach the control without being filtered
    // again.
    if (event->type() != QEvent::KeyPress || m_injecting || !w)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    QChar c;
    // Return and Enter become character 13. Text typed with only Shift or keypad modifiers is
    // taken; Ctrl or Alt combinations and keys with no text pass straight to the control.
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
        c = QChar(13);
    else if (!key->text().isEmpty() && (key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == 0)
        c = key->text().at(0);
    else
        return false;
    // Navigation and editing keys reach the control as they are.
    if (c != QChar(13) && c.unicode() < 32 && c != QChar(8))
        return false;
    // The engine decides. If it does not consume the key, the control handles it as usual. If it
    // does, the original key is swallowed, and any replacement text is sent to the control as a
    // new key press.
    const KeyResult r = m_engine.key(name, c);
    if (!r.consumed)
        return false;
    if (!r.replacement.isEmpty()) {
        QKeyEvent replaced(QEvent::KeyPress, key->key(), key->modifiers(), r.replacement);
        m_injecting = true;
        QCoreApplication::sendEvent(watched, &replaced);
        m_injecting = false;
    }
    if (r.moveFocus > 0) {
        QWidget *from = w;
        // In an editable combo the watched object is its edit line, so the walk starts from the
        // combo rather than from inside it.
        if (auto *combo = qobject_cast<QComboBox *>(w->parentWidget()); combo && combo->lineEdit() == w)
            from = combo;
        moveFocusOn(from, r.moveFocus);
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// CodeTableWindow

CodeTableWindow::CodeTableWindow(CodeTableEngine &engine, int widthTwips, int heightTwips, QWidget *parent)
    : QWidget(parent), m_widthTwips(widthTwips), m_engine(engine)
{
    // The object name and title come from the engine; the view is created last, after the chrome.
    setObjectName(QStringLiteral("CodeTableWindow"));
    setWindowTitle(engine.title());
    setAccessibleName(engine.title()); // also where the title bar carries no caption
    // The sizes given are the whole window's; the frame takes about 120 x 400 twips of it.
    setFixedSize(CodeTableView::px(widthTwips - 120), CodeTableView::px(heightTwips - 400));
    setMouseTracking(true);

    m_body = new QFrame(this);
    m_body->setObjectName(QStringLiteral("fraBody"));
    // The body covers the whole window, and every control and picture goes on it.
    m_body->setGeometry(rect());
    m_body->setMouseTracking(true);
    m_body->installEventFilter(this);

    m_header = new QFrame(m_body);
    m_header->setObjectName(QStringLiteral("fraHeader"));
    // The band is 585 twips high (39 px at 96 dpi) across the full width.
    m_header->setGeometry(0, 0, width(), CodeTableView::px(585));
    m_header->setAutoFillBackground(true);
    QPalette band = m_header->palette();
    band.setColor(QPalette::Window, kBand);
    m_header->setPalette(band);
    m_header->setMouseTracking(true);
    m_header->installEventFilter(this);

    // The icon, titles and close image are siblings of the header, not its children; lowering the
    // header keeps it painted behind them.
    auto *icon = new QLabel(m_body);
    icon->setObjectName(QStringLiteral("Image1"));
    icon->setPixmap(tablePicture());
    icon->setGeometry(4, 3, 32, 32);

    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(9.75);
    font.setBold(true);
    // Creating i = 1 first stacks the white title above the black one, which sits 2 px (30 twips
    // at 96 dpi) down and right.
    for (int i : {1, 0}) { // the black one behind, 30 twips right and down
        auto *title = new QLabel(engine.title(), m_body);
        title->setObjectName(QStringLiteral("lblHeader(%1)").arg(i));
        title->setFont(font);
        title->setAttribute(Qt::WA_TranslucentBackground);
        QPalette p = title->palette();
        p.setColor(QPalette::WindowText, i == 0 ? Qt::white : Qt::black);
        title->setPalette(p);
        title->setGeometry(42 + 2 * i, 10 + 2 * i, width() - 100, 20);
    }

    // The three hidden buttons only hold the pictures. m_close shows the one indexed by
    // engine.closeImage.picture(), which therefore must be 0, 1 or 2.
    for (int i = 0; i < 3; ++i) {
        m_icons[i] = new QPushButton(m_body);
        m_icons[i]->setObjectName(QStringLiteral("cmdIcon(%1)").arg(i));
        m_icons[i]->setIcon(QIcon(closePicture(i)));
        m_icons[i]->hide();
    }
    m_close = new QLabel(m_body);
    m_close->setObjectName(QStringLiteral("imgClose"));
    m_close->setToolTip(QStringLiteral("Close Window"));
    m_close->setGeometry(width() - 36, 3, 32, 32);
    m_close->setMouseTracking(true);
    m_close->installEventFilter(this);
    m_header->lower();

    // The window is the view's root, so focus walks stay inside it, but the controls go on the
    // body.
    m_view = new CodeTableView(engine, this);
    m_view->setParentWidget(m_body);
    showClosePicture();
}

// load runs before bind, whose closing syncGrid and sync then show what load left in the engine.
// The grid's viewport is filtered so that moving over the list resets the close picture.
void CodeTableWindow::finish()
{
    m_engine.load();
    m_view->bind();
    if (QTableWidget *grid = m_view->gridWidget())
        grid->viewport()->installEventFilter(this);
    m_header->lower(); // the band goes to the back
}

void CodeTableWindow::listRows(int gridHeight, const QString &hintText, int hintHeight)
{
    // The list is inset 60 twips at the left and 180 at the right; its top at 660 clears the
    // 585-twip band. With gridHeight 3000, the hint starts at 3720.
    const int width = m_widthTwips - 240;
    m_view->grid(60, 660, width, gridHeight);
    m_view->hint(hintText, 60, 660 + gridHeight + 60, width, hintHeight);
}

void CodeTableWindow::buttonRow(int x, int y, std::initializer_list<Command> commands, int step)
{
    for (const Command &c : commands) {
        // Each button gets the default 1095 x 375 size; with the default step, 25 twips separate
        // neighbours.
        m_view->button(QString::fromLatin1(c.name), QString::fromLatin1(c.caption), x, y);
        x += step;
    }
}

void CodeTableWindow::searchRow(int y)
{
    // The caption sits 30 twips lower so its text lines up with the box beside it.
    m_view->label(QStringLiteral("Search (Code/Exam Name)"), 120, y + 30, 2500);
    searchBox(m_view->lineEdit(QStringLiteral("txtSearch"), 2650, y, 3000));
    m_view->button(QStringLiteral("cmdSearch"), QStringLiteral("..."), 5700, y, 450, 315);
}

QLineEdit *CodeTableWindow::searchBox(QLineEdit *box)
{
    QFont f = box->font();
    f.setBold(true);
    box->setFont(f);
    QPalette p = box->palette();
    p.setColor(QPalette::Base, QColor(255, 255, 225)); // tool-tip yellow
    box->setPalette(p);
    return box;
}

QWidget *CodeTableWindow::frameWidget()
{
    // Inside an MDI area the subwindow is the frame, so closing it removes the whole window from
    // the area.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
        return sub;
    return this;
}

void CodeTableWindow::closeWindow()
{
    frameWidget()->close();
}

void CodeTableWindow::showClosePicture()
{
    m_close->setPixmap(m_icons[m_engine.closeImage.picture()]->icon().pixmap(32, 32));
}

// Each activation lets the engine react first, then the close picture follows its state.
void CodeTableWindow::activated()
{
    m_engine.activate();
    showClosePicture();
}

// Hooking waits for the first show, when the MDI subwindow parent is in place; m_hooked keeps
// later shows from connecting again. A subwindow that is already active has missed
// aboutToActivate, so it is activated directly. A window outside an MDI area is activated once.
void CodeTableWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_hooked)
        return;
    m_hooked = true;
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget())) {
        connect(sub, &QMdiSubWindow::aboutToActivate, this, &CodeTableWindow::activated);
        if (sub->mdiArea() && sub->mdiArea()->activeSubWindow() == sub)
            activated();
    } else {
        activated();
    }
}

bool CodeTableWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Filters are installed before m_view and m_close exist, so early events are ignored.
    if (!m_view || !m_close)
        return false; // still being built
    CloseImage &image = m_engine.closeImage;
    const QEvent::Type t = event->type();
    // Moving over the image sets hover, pressing sets pressed. A release inside closes the window
    // on the next event-loop turn, after this event is finished; a release outside only refreshes
    // the picture.
    if (watched == m_close) {
        if (t == QEvent::MouseMove || t == QEvent::Enter) {
            image.pointerOverImage();
        } else if (t == QEvent::MouseButtonPress) {
            image.buttonDown();
        } else if (t == QEvent::MouseButtonRelease) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (m_close->rect().contains(mouse->position().toPoint())) {
                QTimer::singleShot(0, this, &CodeTableWindow::closeWindow);
                return true;
            }
        }
        showClosePicture();
        // The image's own mouse events do not go on to the body under it.
        return t == QEvent::MouseMove || t == QEvent::MouseButtonPress;
    }
    // Moving over the body, the header or the list means the pointer has left the image.
    if ((watched == m_body || watched == m_header) && t == QEvent::MouseMove) {
        image.pointerOverBody();
        showClosePicture();
    }
    if (m_view->gridWidget() && watched == m_view->gridWidget()->viewport() && t == QEvent::MouseMove) {
        image.pointerOverBody();
        showClosePicture();
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// CodeTableDialog

CodeTableDialog::CodeTableDialog(SearchDialogEngine &engine, const QString &hintText, QWidget *parent)
    : QDialog(parent ? parent : QApplication::activeWindow())
{
    // The parent falls back to the active window when none is given.
    setWindowTitle(engine.title());
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // 6375 x 5250 twips is 425 x 350 pixels at 96 dpi; there is no resizing and no min/max
    // buttons.
    setFixedSize(CodeTableView::px(6375), CodeTableView::px(5250));
    setModal(true);
    m_view = new CodeTableView(engine, this);
    // The hint sits at the top, with the list under it and Cancel at the bottom right.
    m_view->hint(hintText, 90, 90, 6100, 330);
    QTableWidget *grid = m_view->grid(90, 500, 6100, 3600);
    m_view->button(QStringLiteral("cmdCancel"), QStringLiteral("&Cancel"), 5000, 4250, 1190, 375);
    // closeRequested ends exec() with reject.
    connect(&engine, &CodeTableEngine::closeRequested, this, &QDialog::reject);
    // A double-click follows the click that already sent clickLine, so pickSelected acts on the
    // line just clicked.
    connect(grid, &QTableWidget::cellDoubleClicked, this, [this] { emit picked(); });
    connect(this, &CodeTableDialog::picked, &engine, &SearchDialogEngine::pickSelected);
    // The dialog binds directly; it has no load step like finish().
    m_view->bind();
    // The dialog is centred on the primary screen by moving its centre onto the screen's centre;
    // with no screen, it stays where the window system puts it.
    if (const QScreen *screen = QApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}
