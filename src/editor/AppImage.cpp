#include "AppImage.h"

#include <core/IconCache.h>

AppImage::AppImage(IconCache *cache, UserDefaults *defaults, QObject *parent)
    : QObject(parent), m_cache(cache), m_defaults(defaults)
{
}

AppImage::~AppImage() = default;

QIcon AppImage::icon(const LoginItem &item)
{
    if (m_cache && !item.path.isEmpty())
        return m_cache->icon(item.path);
    return QIcon::fromTheme(QStringLiteral("application-x-executable"));
}
