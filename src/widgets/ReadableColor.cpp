/*
 * Measures the contrast between colours and shifts a colour's lightness until it can be read. on()
 * works against one background, onAll() against several at once; both return a wanted colour that
 * already passes unchanged. On top of these, an event filter on the application repairs the
 * placeholder colour at each palette change, and windowForEdgesOn() searches for a window shade
 * whose derived check box edge stands out.
 */
#include "ReadableColor.h"

#include <QApplication>
#include <QEvent>

#include <algorithm>
#include <cmath>

namespace ReadableColor {

namespace {

// Turns a gamma-encoded sRGB component, 0 to 1, into linear light, which luminance() needs before
// it can weigh and add the three.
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

// The order of the arguments does not matter. Black and white give 1.05 / 0.05 = 21, the largest
// result. Alpha is ignored, so blend a translucent colour with over() first.
double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The direction follows the background's luminance, split at 0.18, where black and white both
// reach about 4.6:1. A minimum of 4.5 can therefore be met on either side; a higher one may not
// be, and the last shade is returned all the same.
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

QColor onAll(const QColor &wanted, const QList<QColor> &backgrounds, double minimum)
{
    const auto worst = [&backgrounds](const QColor &colour) {
        // 21 is the highest contrast there is, so an empty list leaves the wanted colour as it is.
        double least = 21;
        for (const QColor &background : backgrounds)
            least = std::min(least, contrast(colour, background));
        return least;
    };
    if (worst(wanted) >= minimum)
        return wanted;
    const QColor hsl = wanted.toHsl();
    const float hue = hsl.hslHueF();
    const float saturation = hsl.hslSaturationF();
    const float lightness = hsl.lightnessF();
    QColor best = wanted;
    double bestWorst = worst(wanted);
    // Nearest first, a step each way at a time.
    for (int step = 1; step <= 100; ++step) {
        // Darker comes first at equal distance: from 0.50 the lightness goes 0.49, 0.51, 0.48,
        // 0.52. A side that leaves the range is skipped while the other goes on.
        for (const float sign : {-1.0f, 1.0f}) {
            const float shadeLightness = lightness + sign * 0.01f * float(step);
            if (shadeLightness < 0.0f || shadeLightness > 1.0f)
                continue;
            const QColor shade = QColor::fromHslF(hue, saturation, shadeLightness).toRgb();
            const double shadeWorst = worst(shade);
            if (shadeWorst >= minimum)
                return shade;
            // Remembers the best shade so far, the answer when no step reaches the minimum.
            if (shadeWorst > bestWorst) {
                best = shade;
                bestWorst = shadeWorst;
            }
        }
    }
    return best.toRgb();
}

} // namespace ReadableColor

namespace ReadableColor {

namespace {

QColor over(const QColor &top, const QColor &bottom)
{
    // Ordinary alpha blending with an opaque result: black at 0.66 over white gives a grey of
    // 0.34.
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)),
                            float(top.greenF() * a + bottom.greenF() * (1 - a)),
                            float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

class PlaceholderMender : public QObject
{
public:
    using QObject::QObject;

    void mend()
    {
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            // Read afresh for each group, so that the second pass keeps what the first one set.
            const QPalette palette = QApplication::palette();
            QPalette groupPalette = palette;
            groupPalette.setCurrentColorGroup(group);
            // No value means no setPalette(). This also ends the cycle through eventFilter(): the
            // palette set here brings a change event, and the mended colour then passes the test.
            if (const std::optional<QColor> colour = mendedPlaceholder(groupPalette)) {
                QPalette mended = palette;
                mended.setColor(group, QPalette::PlaceholderText, *colour);
                QApplication::setPalette(mended);
            }
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
            mend();
        // The event is only observed and goes on to the application.
        return false;
    }
};

} // namespace

std::optional<QColor> mendedPlaceholder(const QPalette &palette)
{
    const QColor window = palette.color(QPalette::Window);
    // Secondary texts are text: 4.5:1.
    if (contrast(over(palette.color(QPalette::PlaceholderText), window), window) >= 4.5)
        return std::nullopt;
    // Two thirds of the way from the window colour to its text.
    QColor text = palette.color(QPalette::WindowText);
    text.setAlphaF(0.66f);
    return on(over(text, window), window, 4.5);
}

void keepPlaceholderReadable(QApplication *app)
{
    // A child of the application, so it lives as long as that does. The filter sees later changes
    // only, hence the first mend() by hand.
    auto *mender = new PlaceholderMender(app);
    app->installEventFilter(mender);
    mender->mend();
}

QColor mixed(const QColor &from, const QColor &to, double share)
{
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * share),
                            float(from.greenF() + (to.greenF() - from.greenF()) * share),
                            float(from.blueF() + (to.blueF() - from.blueF()) * share));
}

QColor checkBoxEdge(const QColor &window)
{
    // Darkening divides the brightness by 1.4 and lightening multiplies it by 1.1: 210 becomes
    // 150, then 165.
    return window.darker(140).lighter(110);
}

QColor windowForEdgesOn(const QPalette &palette, const QColor &background)
{
    const QColor window = palette.color(QPalette::Window);
    const QColor text = palette.color(QPalette::WindowText);
    // Goes from the window colour to its text in steps of 5% and takes the first shade whose edge
    // reaches 3:1, so the window changes as little as possible. If none does, the text colour
    // itself is returned.
    for (int step = 0; step <= 20; ++step) {
        const double t = step / 20.0;
        const QColor shade = mixed(window, text, t);
        if (contrast(checkBoxEdge(shade), background) >= 3)
            return step == 0 ? window : shade;
    }
    return text;
}

} // namespace ReadableColor
