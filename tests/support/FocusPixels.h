#pragma once

// What the keyboard focus changes in a control's pixels, as its window
// shows it: Tab from `from` to `control`, and the pixels before and after.

#include <widgets/ReadableColor.h>

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <QtTest/QtTest>

#include <algorithm>

namespace velmora::test {

struct FocusPixels
{
    bool reached = false;   // Tab took the focus to the control
    qsizetype ring = 0;     // changed pixels that stand out (3:1) on what was there
    qsizetype inside = 0;   // changed pixels more than `edge` from the control's border
    int width = 0;
    int height = 0;
};

inline FocusPixels focusPixels(QWidget *from, QWidget *control, int edge = 5)
{
    FocusPixels result;
    QWidget *window = control->window();
    from->setFocus();
    if (!QTest::qWaitFor([from] { return from->hasFocus(); }, 5000))
        return result;
    const QRect area(control->mapTo(window, QPoint(0, 0)), control->size());
    const QImage before = window->grab(area).toImage();
    for (int i = 0; i < 20 && QApplication::focusWidget() != control; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    result.reached = QApplication::focusWidget() == control;
    const QImage after = window->grab(area).toImage();
    result.width = after.width();
    result.height = after.height();
    for (int y = 0; y < after.height(); ++y) {
        for (int x = 0; x < after.width(); ++x) {
            const QColor was = before.pixelColor(x, y);
            const QColor is = after.pixelColor(x, y);
            if (was == is)
                continue;
            if (ReadableColor::contrast(is, was) >= 3.0)
                ++result.ring;
            if (std::min({x, y, after.width() - 1 - x, after.height() - 1 - y}) > edge)
                ++result.inside;
        }
    }
    return result;
}

} // namespace velmora::test
