#include "ComputerImage.h"

#include <QIcon>

#include <mutex>

// The resource lives in a static library: it must be registered by hand.
static void initWidgetResources()
{
    Q_INIT_RESOURCE(widgets);
}

namespace ComputerImage {

QPixmap pixmap(const QSize &size, qreal devicePixelRatio)
{
    static std::once_flag once;
    std::call_once(once, initWidgetResources);
    const QIcon icon(QStringLiteral(":/widgets/computer.svg"));
    if (icon.isNull())
        return {};
    return icon.pixmap(size, devicePixelRatio);
}

} // namespace ComputerImage
