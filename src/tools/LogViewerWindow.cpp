/*
 * Builds the Log Viewer form over a LogViewer engine and keeps the two in step. Widget signals
 * drive the engine: picking a log shows it, each keyword edit sets the search keyword, and Enter
 * or the view button finds the next match. The engine's signals drive the widgets: the text box is
 * replaced or appended to, the selection is set, and the hidden date and hour widgets follow the
 * engine. creationSteps opens the engine once the window exists, and closing stops any load before
 * closed is emitted.
 */
#include "LogViewerWindow.h"

#include "LogViewer.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The title of the header band: white letters over a black copy shifted down and right.
class ShadowTitle : public QWidget {
public:
    ShadowTitle(const QString &text, QWidget *parent) : QWidget(parent), m_text(text)
    {
        QFont f(QStringLiteral("Arial"));
        f.setPointSizeF(9.75);
        f.setBold(true);
        setFont(f);
        const QFontMetrics m(f);
        // The 4 extra pixels each way leave room for the black copy, which is drawn 2 pixels right
        // and down.
        setMinimumSize(m.horizontalAdvance(m_text) + 4, m.height() + 4);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The black copy is drawn first so the white text lands on top of it.
        QPainter p(this);
        const int baseline = fontMetrics().ascent() + 1;
        p.setPen(Qt::black);
        p.drawText(2, baseline + 2, m_text); // 30 twips
        p.setPen(Qt::white);
        p.drawText(0, baseline, m_text);
    }

private:
    QString m_text;
};

QLabel *whiteLabel(const QString &text, QWidget *parent)
{
    // White WindowText makes the label readable on the green band.
    auto *l = new QLabel(text, parent);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    l->setPalette(pal);
    return l;
}

} // namespace

LogViewerWindow::LogViewerWindow(LogViewer &engine, QWidget *parent)
    : QWidget(parent), m_engine(engine)
{
    setObjectName(QStringLiteral("frmLogViewer"));
    setWindowTitle(QStringLiteral("Log Viewer"));

    auto *band = new QFrame(this);
    band->setObjectName(QStringLiteral("shpHeader"));
    band->setAutoFillBackground(true);
    QPalette green = band->palette();
    green.setColor(QPalette::Window, QColor(0x00, 0x80, 0x00));
    band->setPalette(green);
    auto *bar = new QHBoxLayout(band);
    bar->addWidget(new ShadowTitle(QStringLiteral("Log Viewer"), band));
    bar->addSpacing(24);
    bar->addWidget(whiteLabel(QStringLiteral("Log"), band));
    m_type = new QComboBox(band);
    m_type->setObjectName(QStringLiteral("cbMessageType"));
    QFont listFont(QStringLiteral("Arial"), 9);
    listFont.setBold(true);
    m_type->setFont(listFont);
    m_type->addItems(LogViewer::logNames());
    // With no item current, activated fires only when the operator picks a log. Its index, 0 to 3,
    // is exactly what showLog expects.
    m_type->setCurrentIndex(-1); // nothing chosen
    bar->addWidget(m_type);
    bar->addSpacing(12);
    bar->addWidget(whiteLabel(QStringLiteral("Keyword"), band));
    m_keyword = new QLineEdit(band);
    m_keyword->setObjectName(QStringLiteral("txtKeyword"));
    QFont keywordFont(QStringLiteral("Verdana"));
    keywordFont.setPointSizeF(9.75);
    m_keyword->setFont(keywordFont);
    m_keyword->setMinimumWidth(220);
    bar->addWidget(m_keyword);
    m_view = new QToolButton(band);
    m_view->setObjectName(QStringLiteral("cmdView"));
    m_view->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    m_view->setToolTip(QStringLiteral("View Log"));
    bar->addWidget(m_view);
    // The date and hour of the database view are kept but not offered.
    m_date = new QDateEdit(band);
    m_date->setObjectName(QStringLiteral("dtDate"));
    m_date->setVisible(false);
    m_time = new QComboBox(band);
    m_time->setObjectName(QStringLiteral("cboTime"));
    // Items 0 to 23 make each index equal its hour, which the dateHourChanged handler relies on
    // when it calls setCurrentIndex(hour).
    for (int h = 0; h < 24; ++h)
        m_time->addItem(QString::number(h));
    m_time->setVisible(false);
    auto *timeLabel = whiteLabel(QStringLiteral("Time (24 Hrs.)"), band);
    timeLabel->setVisible(false);
    bar->addWidget(timeLabel);
    bar->addWidget(m_date);
    bar->addWidget(m_time);
    bar->addStretch();
    m_close = new QPushButton(QStringLiteral("&Close"), band);
    m_close->setObjectName(QStringLiteral("cmdClose"));
    m_close->setAutoDefault(false);
    bar->addWidget(m_close);

    m_box = new QPlainTextEdit(this);
    m_box->setObjectName(QStringLiteral("rtbHL7"));
    m_box->setReadOnly(true);
    m_box->setUndoRedoEnabled(false);
    m_box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(band);
    layout->addWidget(m_box, 1);

    connect(m_type, &QComboBox::activated, &m_engine, &LogViewer::showLog);
    // textChanged fires on every keystroke. setKeyword ignores an unchanged keyword and restarts
    // the search at 1 for a new one.
    connect(m_keyword, &QLineEdit::textChanged, &m_engine, &LogViewer::setKeyword);
    connect(m_keyword, &QLineEdit::returnPressed, this, &LogViewerWindow::view);
    connect(m_view, &QToolButton::clicked, this, &LogViewerWindow::view);
    connect(m_close, &QPushButton::clicked, this, [this] {
        // The frame inside the main window closes, and with it this view.
        if (auto *frame = qobject_cast<QMdiSubWindow *>(parentWidget()))
            frame->close();
        else
            close();
    });

    // A reset replaces the whole box, matching the engine's m_text, so search positions line up
    // with box positions.
    connect(&m_engine, &LogViewer::textReset, this, [this](const QString &text) { m_box->setPlainText(text); });
    connect(&m_engine, &LogViewer::textAppended, this, [this](const QString &added) {
        // Insertion goes through a fresh cursor at the document end, so each row's lines follow
        // the text already shown wherever the operator's cursor is. The leading "\n" comes with
        // the lines themselves.
        QTextCursor end(m_box->document());
        end.movePosition(QTextCursor::End);
        end.insertText(added);
    });
    connect(&m_engine, &LogViewer::selectionChanged, this, &LogViewerWindow::select);
    connect(&m_engine, &LogViewer::dateHourChanged, this, [this] {
        m_date->setDate(m_engine.date());
        m_time->setCurrentIndex(m_engine.hour());
    });
}

void LogViewerWindow::creationSteps()
{
    // Clearing the keyword first feeds an empty keyword to the engine before open resets its
    // search.
    m_keyword->clear();
    m_engine.open();
    m_box->setFocus();
}

void LogViewerWindow::view()
{
    // The box takes the focus before findNext, so the selection its selectionChanged sets is shown
    // in the focused box.
    m_box->setFocus();
    m_engine.findNext();
}

void LogViewerWindow::select(qsizetype start, qsizetype length)
{
    QTextCursor c = m_box->textCursor();
    // characterCount counts a final paragraph separator, so positions are clamped to one less. For
    // "abc", characterCount is 4 and end is 3, so a start of 5 becomes 3.
    const int end = m_box->document()->characterCount() - 1;
    c.setPosition(int(qMin<qsizetype>(start, end)));
    // A length of 0 only moves the cursor, which leaves nothing selected after a miss.
    if (length > 0)
        c.setPosition(int(qMin<qsizetype>(start + length, end)), QTextCursor::KeepAnchor);
    m_box->setTextCursor(c);
    m_box->ensureCursorVisible();
}

void LogViewerWindow::closeEvent(QCloseEvent *event)
{
    // close stops a load in progress, so row renders already queued on the timer return without
    // touching the text.
    m_engine.close();
    event->accept();
    emit closed();
}
