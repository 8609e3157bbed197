#pragma once

#include <QPixmap>
#include <QSize>

// The picture of a computer that the Login and About windows show: our own
// drawing, the same on every desktop (a theme's "computer" icon is often a
// symbolic glyph that turns into a plain block at this size).
namespace ComputerImage {

// `size` in device-independent pixels; null when the SVG support of Qt is
// missing.
QPixmap pixmap(const QSize &size, qreal devicePixelRatio = 1.0);

} // namespace ComputerImage
