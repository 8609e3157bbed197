/*
 * Draws a focus ring on push buttons, check boxes and sliders through a proxy style that install()
 * puts on a single widget. The proxy lets its base style paint the control and then strokes the
 * ring on top, but only while the focus is shown for the keyboard. Check boxes also get extra room
 * for the ring, so the size and the sub-element rectangles have to change together. The ring's
 * colour comes from ReadableColor, measured against the surfaces it may lie on.
 */
#include "FocusRing.h"

#include "ReadableColor.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

#include <memory>

namespace {

// Both flags are needed: focus alone, as after a mouse click, draws no ring.
bool keyboardFocus(const QStyleOption *option)
{
    return (option->state & QStyle::State_HasFocus) && (option->state & QStyle::State_KeyboardFocusChange);
}

class RingStyle : public QProxyStyle
{
    // Used by sizeFromContents() to grow a check box and by subElementRect() to move its parts in
    // by the same amount. A 20 by 20 box becomes 26 by 26, with its content still 20 by 20.
    static constexpr int kMargin = 3;

public:
    explicit RingStyle(QStyle *base)
        : QProxyStyle(base)
    {
    }

    // A check box keeps a margin round it, where its ring goes.
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override
    {
        const QSize base = QProxyStyle::sizeFromContents(type, option, size, widget);
        return type == CT_CheckBox ? base + QSize(2 * kMargin, 2 * kMargin) : base;
    }

    QRect subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget) const override
    {
        if (element != SE_CheckBoxIndicator && element != SE_CheckBoxContents && element != SE_CheckBoxClickRect
            && element != SE_CheckBoxFocusRect)
            return QProxyStyle::subElementRect(element, option, widget);
        // The option is const and belongs to the caller, so a copy gets the smaller rectangle.
        std::unique_ptr<QStyleOption> inner(clone(option));
        inner->rect = option->rect.adjusted(kMargin, kMargin, -kMargin, -kMargin);
        return QProxyStyle::subElementRect(element, inner.get(), widget);
    }

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        if ((element != CE_PushButton && element != CE_CheckBox) || !keyboardFocus(option)) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        if (element == CE_CheckBox) {
            // The box as it is without the focus: the ring shows the focus.
            std::unique_ptr<QStyleOption> plain(clone(option));
            plain->state &= ~QStyle::State_HasFocus;
            QProxyStyle::drawControl(element, plain.get(), painter, widget);
            // Drawn on the full rectangle, not the shrunken one. A pen 2 wide at inset 1 covers
            // the outer 2 pixels, within the margin of 3.
            drawRing(option, painter, 1, FocusRing::colour(option->palette));
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
        // Inside the button's edge (a default button's edge is the accent
        // already), on its face, which styles tint towards the accent.
        const QPalette &palette = option->palette;
        const QColor face = palette.color(QPalette::Button);
        // The ring must reach 3:1 on the plain face and on the face mixed 35% towards the accent.
        QColor ring = ReadableColor::onAll(palette.color(QPalette::Highlight),
                                           {face, ReadableColor::mixed(face, palette.color(QPalette::Highlight), 0.35)},
                                           3.0);
        // onAll() returns its best shade even when none reaches the minimum, so the result is
        // measured again and the button's text colour takes over if it falls short.
        if (ReadableColor::contrast(ring, face) < 3.0)
            ring = palette.color(QPalette::ButtonText);
        drawRing(option, painter, 3, ring);
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget) const override
    {
        if (control != CC_Slider || !keyboardFocus(option)) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        // The cast gives null for an option that is not a slider's; the base style then draws it
        // unchanged, without a ring.
        if (const auto *slider = qstyleoption_cast<const QStyleOptionSlider *>(option)) {
            QStyleOptionSlider plain = *slider;
            plain.state &= ~QStyle::State_HasFocus;
            QProxyStyle::drawComplexControl(control, &plain, painter, widget);
            drawRing(option, painter, 1, FocusRing::colour(option->palette));
            return;
        }
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }

private:
    // A button option is copied as its own type, so that its text, icon and features survive for
    // the base style.
    static QStyleOption *clone(const QStyleOption *option)
    {
        if (const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option))
            return new QStyleOptionButton(*button);
        return new QStyleOption(*option);
    }

    static void drawRing(const QStyleOption *option, QPainter *painter, int inset, const QColor &colour)
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(colour, 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(option->rect).adjusted(inset, inset, -inset, -inset), 3, 3);
        painter->restore();
    }
};

} // namespace

namespace FocusRing {

QColor colour(const QPalette &palette)
{
    return ReadableColor::onAll(palette.color(QPalette::Highlight),
                                {palette.color(QPalette::Window), palette.color(QPalette::Base),
                                 palette.color(QPalette::Button)},
                                3.0);
}

void install(QWidget *widget)
{
    // A second call finds the ring style in place and does nothing, so proxies do not stack.
    if (!widget || dynamic_cast<RingStyle *>(widget->style()))
        return;
    // A style of the application's kind, of the widget's own.
    QStyle *base = QStyleFactory::create(QApplication::style()->name());
    // QProxyStyle takes ownership of its base, which is why the base is newly created and not the
    // application's shared style.
    auto *style = new RingStyle(base);
    // QWidget::setStyle() does not take ownership; the parent makes the style go with the widget.
    style->setParent(widget);
    widget->setStyle(style);
}

} // namespace FocusRing
