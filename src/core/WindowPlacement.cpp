/*
 * Saves and restores a window's size, position and maximised state in twips under its caption.
 * Positions are converted with the widget's logical DPI. A keeper object installed on each window
 * records its normal geometry as it moves, so a maximised sub-window can still save where it was.
 * SaveWindowPlacement prefers the current normal geometry, then the toolkit's, then the recorded
 * one. RestoreWindowPlacement applies the stored values and installs the keeper before maximising.
 */
#include "WindowPlacement.h"

#include "Settings.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace {

const QString kSection = QStringLiteral("WindowSize");
const char *const kNormalGeometry = "relayonNormalGeometry";

// The widget's screen, or without a widget the primary screen.
double dotsPerInch(const QWidget *w)
{
    // A missing or non-positive DPI falls back to 96, so the conversions never divide by zero.
    double dpi = 96;
    if (w)
        dpi = w->logicalDpiX();
    else if (const QScreen *screen = QGuiApplication::primaryScreen())
        dpi = screen->logicalDotsPerInchX();
    return dpi > 0 ? dpi : 96;
}

// An absent or non-numeric stored value counts as 0.
int stored(const QString &caption, const char *suffix)
{
    bool ok = false;
    const int v = ReadSetting(kAppFormPlacement, kSection, caption + QLatin1String(suffix)).trimmed().toInt(&ok);
    return ok ? v : 0;
}

void store(const QString &caption, const char *suffix, int value)
{
    WriteSetting(kAppFormPlacement, kSection, caption + QLatin1String(suffix), QString::number(value));
}

bool isNormal(const QWidget *w)
{
    return !(w->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen));
}

// Keeps a sub-window's geometry of its normal state as it moves and changes size.
class NormalGeometryKeeper : public QObject {
public:
    // A child of the window, so it is destroyed with it.
    explicit NormalGeometryKeeper(QWidget *window) : QObject(window)
    {
        setObjectName(QStringLiteral("NormalGeometryKeeper"));
        window->installEventFilter(this);
        keep(window);
    }

    static void keep(QWidget *window)
    {
        // Only normal-state, non-empty geometry is recorded, so maximising keeps the last normal
        // rectangle.
        if (isNormal(window) && !window->geometry().isEmpty())
            window->setProperty(kNormalGeometry, window->geometry());
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type t = event->type();
        if (t == QEvent::Move || t == QEvent::Resize || t == QEvent::WindowStateChange)
            keep(static_cast<QWidget *>(watched));
        // The event is never consumed; the window handles it as usual.
        return false;
    }
};

void keepNormalGeometry(QWidget *window)
{
    // Found by object name among direct children, so repeated saves and restores install one
    // keeper per window.
    if (!window->findChild<QObject *>(QStringLiteral("NormalGeometryKeeper"), Qt::FindDirectChildrenOnly))
        new NormalGeometryKeeper(window);
}

} // namespace

int pixelsToTwips(const QWidget *w, int pixels)
{
    // At 1440 twips per inch and 96 DPI, 100 pixels give 1500 twips; twipsToPixels turns 1500 back
    // into 100.
    return int(std::lround(pixels * 1440.0 / dotsPerInch(w)));
}

int twipsToPixels(const QWidget *w, int twips)
{
    return int(std::lround(twips * dotsPerInch(w) / 1440.0));
}

QSize twipsToPixels(const QWidget *w, const QSize &twips)
{
    return QSize(twipsToPixels(w, twips.width()), twipsToPixels(w, twips.height()));
}

QRect normalGeometryOf(const QWidget *window)
{
    if (!window)
        return QRect();
    // normalGeometry() is used only for top-level windows; a sub-window falls back to the property
    // the keeper recorded, which is an empty rectangle if none was kept.
    if (isNormal(window))
        return window->geometry();
    if (window->isWindow() && window->normalGeometry().isValid() && !window->normalGeometry().isEmpty())
        return window->normalGeometry();
    return window->property(kNormalGeometry).toRect();
}

void SaveWindowPlacement(QWidget *window, int toolBarTwips)
{
    if (!window)
        return;
    keepNormalGeometry(window);
    const QString caption = window->windowTitle();
    const QRect g = normalGeometryOf(window);
    // With no usable geometry nothing but the state is stored.
    if (!g.isEmpty()) {
        store(caption, " Width", pixelsToTwips(window, g.width()));
        store(caption, " Height", pixelsToTwips(window, g.height()));
        store(caption, " Left", pixelsToTwips(window, g.x()));
        // At 96 DPI with y = 100 pixels and the default 840: 1500 + 840 - 200 = 2140 twips are
        // stored. Restoring takes 2140 - 650 = 1490 twips, which is 99 pixels.
        store(caption, " Top", pixelsToTwips(window, g.y()) + toolBarTwips - 200);
    }
    // A minimised window leaves the stored state as it was.
    if (!window->isMinimized())
        store(caption, " WinState", window->isMaximized() ? 2 : 0);
}

void RestoreWindowPlacement(QWidget *window)
{
    if (!window)
        return;
    const QString caption = window->windowTitle();
    QRect g = window->geometry();
    // A window with equal minimum and maximum size keeps its own size; only its position is
    // restored.
    const bool fixedBorder = window->minimumSize() == window->maximumSize();
    if (!fixedBorder) {
        const int width = stored(caption, " Width");
        const int height = stored(caption, " Height");
        // Never smaller than the window's controls need.
        const QSize least = window->minimumSizeHint().expandedTo(window->minimumSize());
        // A stored width or height of 0, absent or non-numeric, keeps the current size.
        if (width > 0)
            g.setWidth(qMax(twipsToPixels(window, width), least.width()));
        if (height > 0)
            g.setHeight(qMax(twipsToPixels(window, height), least.height()));
    }
    const int left = stored(caption, " Left");
    // A stored 0 also means absent, so a window stored at left 0 is not moved.
    if (left != 0)
        g.moveLeft(twipsToPixels(window, left));
    const int top = stored(caption, " Top");
    if (top != 0)
        g.moveTop(twipsToPixels(window, top - 650));
    window->setGeometry(g);
    // Installed after setGeometry and before showMaximized, so the restored rectangle is recorded
    // as the normal geometry.
    keepNormalGeometry(window);
    if (stored(caption, " WinState") > 0)
        window->showMaximized(); // a stored minimised state comes back maximised
}
