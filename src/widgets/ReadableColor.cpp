#include "ReadableColor.h"

#include <algorithm>
#include <cmath>

namespace ReadableColor {

namespace {

double channel(double c)
{
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor &color)
{
    const QColor rgb = color.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

} // namespace

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor on(const QColor &wanted, const QColor &background, double minimum)
{
    if (contrast(wanted, background) >= minimum)
        return wanted;
    // Away from the background: darker on a light one, lighter on a dark one.
    const bool darken = luminance(background) >= 0.18;
    const QColor hsl = wanted.toHsl();
    const float hue = hsl.hslHueF();
    const float saturation = hsl.hslSaturationF();
    float lightness = hsl.lightnessF();
    QColor shade = wanted;
    for (int step = 0; step < 100 && contrast(shade, background) < minimum; ++step) {
        lightness = std::clamp(lightness + (darken ? -0.01f : 0.01f), 0.0f, 1.0f);
        shade = QColor::fromHslF(hue, saturation, lightness);
        if (lightness == 0.0f || lightness == 1.0f)
            break;
    }
    return shade.toRgb();
}

} // namespace ReadableColor
