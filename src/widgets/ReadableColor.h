#pragma once

#include <QColor>

// Colours that carry meaning (red for a warning, the accent for a state) in
// a shade that reads on the background it is drawn on, light or dark theme.
namespace ReadableColor {

// WCAG contrast ratio of two opaque colours, 1 to 21.
double contrast(const QColor &a, const QColor &b);

// `wanted`, its hue kept, made lighter or darker until it has at least
// `minimum` contrast with `background` (4.5 for text, 3 for symbols).
QColor on(const QColor &wanted, const QColor &background, double minimum = 4.5);

} // namespace ReadableColor
