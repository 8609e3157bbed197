#pragma once

#include <QFontInfo>
#include <QWidget>

#include <algorithm>

// Sizes chosen for the usual 10 pt interface font grow with a larger one, so
// that the texts they hold still fit.
namespace FontScale {

// How many times the usual size the widget's font is; never below 1.
inline qreal of(const QWidget *widget)
{
    constexpr qreal usualPoints = 10;
    return std::max<qreal>(1.0, QFontInfo(widget->font()).pointSizeF() / usualPoints);
}

inline int scaled(const QWidget *widget, int usual)
{
    return qRound(usual * of(widget));
}

} // namespace FontScale
