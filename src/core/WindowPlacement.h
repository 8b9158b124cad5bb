#pragma once
// Windows that remember where the operator put them: size, position (in twips, relative to
// the main window's client area) and state, under "KALDRAForm", section "WindowSize", keys
// made of the window's caption and " Width", " Height", " Left", " Top", " WinState".

#include "Rgb.h"

#include <QColor>
#include <QRect>
#include <QSize>
#include <QString>

class QWidget;

// The height of the main window's tool bar in twips, which the stored top includes.
inline constexpr int kMainToolBarTwips = 840;

// Twips and pixels at the widget's screen (without a widget, the primary screen): 1440 twips
// to the inch, so 15 to a pixel at 96 dpi.
int pixelsToTwips(const QWidget *w, int pixels);
int twipsToPixels(const QWidget *w, int twips);
QSize twipsToPixels(const QWidget *w, const QSize &twips);

// window is the widget whose geometry counts: for a child of the main window, its
// sub-window frame. The caption is the window's title. A maximised window stores the size and
// place it has when it is not maximised, and a window that has no size yet stores none.
void SaveWindowPlacement(QWidget *window, int toolBarTwips = kMainToolBarTwips);
// Applies the stored placement (keys that are absent change nothing), and from then on keeps
// the window's normal geometry for SaveWindowPlacement.
void RestoreWindowPlacement(QWidget *window);
// The window's geometry when it is neither maximised nor minimised: for a sub-window of the
// main window, the one it had last (the toolkit keeps it only for top-level windows).
QRect normalGeometryOf(const QWidget *window);

// An engine's colour as the toolkit's (no colour: an invalid QColor).
inline QColor toQColor(const Rgb &rgb)
{
    return rgb.isValid() ? QColor(rgb.red, rgb.green, rgb.blue) : QColor();
}
