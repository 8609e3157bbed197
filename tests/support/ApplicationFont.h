#pragma once

#include <QApplication>
#include <QFont>
#include <QScopeGuard>

namespace velmora::test {

// Sets the application's font to `points` (0: the usual one) until the
// guard goes.
[[nodiscard]] inline auto withFont(qreal points)
{
    const QFont before = QApplication::font();
    if (points > 0) {
        QFont large = before;
        large.setPointSizeF(points);
        QApplication::setFont(large);
    }
    return qScopeGuard([before] { QApplication::setFont(before); });
}

} // namespace velmora::test
