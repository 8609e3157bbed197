#pragma once

#include <QColor>
#include <QtTest/QtTest>

namespace velmora::test {

// The columns "window", "base" and "text" of a data table, with a light
// palette and dark ones whose window colour lies close to their rows' and
// fields' own: where a control's edge drawn from the window colour vanishes.
inline void addThemePaletteRows()
{
    QTest::addColumn<QColor>("window");
    QTest::addColumn<QColor>("base");
    QTest::addColumn<QColor>("text");
    QTest::newRow("light") << QColor(0xef, 0xef, 0xef) << QColor(Qt::white) << QColor(Qt::black);
    QTest::newRow("Adwaita dark") << QColor(0x24, 0x24, 0x24) << QColor(0x1e, 0x1e, 0x1e) << QColor(Qt::white);
    QTest::newRow("Breeze-like dark") << QColor(0x20, 0x23, 0x26) << QColor(0x14, 0x16, 0x18)
                                      << QColor(0xfc, 0xfc, 0xfc);
}

} // namespace velmora::test
