#pragma once

#include <QColor>
#include <QList>
#include <QPalette>

#include <optional>

class QApplication;

// Colours that carry meaning (red for a warning, the accent for a state) in
// a shade that reads on the background it is drawn on, light or dark theme.
namespace ReadableColor {

// WCAG contrast ratio of two opaque colours, 1 to 21.
double contrast(const QColor &a, const QColor &b);

// The colour `share` of the way from `from` to `to` (0: `from`, 1: `to`).
QColor mixed(const QColor &from, const QColor &to, double share);

// `wanted`, its hue kept, made lighter or darker until it has at least
// `minimum` contrast with `background` (4.5 for text, 3 for symbols).
QColor on(const QColor &wanted, const QColor &background, double minimum = 4.5);

// The same for a colour drawn on any of `backgrounds` (a list's plain and
// alternate rows): the shade nearest `wanted` that has `minimum` contrast on
// each, else the one whose worst contrast is best.
QColor onAll(const QColor &wanted, const QList<QColor> &backgrounds, double minimum = 4.5);

// The placeholder colour (which secondary texts use too) as drawn on the
// window colour: nothing when it reads (4.5:1) as it is, else a shade between
// the window text and the window colour that does. A theme may set a dark
// palette yet leave the placeholder at the light palette's dark grey.
std::optional<QColor> mendedPlaceholder(const QPalette &palette);

// Keeps the application's placeholder colour readable on its palette, now
// and after each palette change.
void keepPlaceholderReadable(QApplication *app);

// The edge the Fusion style draws around a check box, made from the window
// colour (darker, then a little lighter).
QColor checkBoxEdge(const QColor &window);

// The window colour to give a palette so that the edges of its check boxes
// (and of buttons and fields, which are made alike) stand out (3:1) on
// `background`: the palette's own when they do, else a shade between it and
// the window text. A dark theme's edges barely differ from its background.
QColor windowForEdgesOn(const QPalette &palette, const QColor &background);

} // namespace ReadableColor
