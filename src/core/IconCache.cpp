#include "IconCache.h"

#include <platform/DesktopEntryInfo.h>
#include <platform/MimeDetector.h>

#include <QDir>
#include <QFileInfo>

IconCache::IconCache(Provider provider)
    : m_provider(std::move(provider))
{
}

std::optional<QIcon> IconCache::lookup(const QString &path) const
{
    const auto found = m_icons.constFind(path);
    if (found == m_icons.constEnd())
        return std::nullopt;
    return *found;
}

void IconCache::insert(const QString &path, const QIcon &icon)
{
    m_icons.insert(path, icon);
}

QIcon IconCache::icon(const QString &path)
{
    if (const auto cached = lookup(path))
        return *cached;
    const QIcon icon = m_provider ? m_provider(path) : defaultIcon(path);
    insert(path, icon);
    return icon;
}

void IconCache::setProvider(Provider provider)
{
    m_provider = std::move(provider);
}

QIcon IconCache::defaultIcon(const QString &path)
{
    const QString type = MimeDetector::contentType(path);
    if (type == QLatin1String("application/x-desktop")) {
        if (const auto entry = DesktopEntryInfo::read(path); entry && !entry->icon.isEmpty()) {
            if (QDir::isAbsolutePath(entry->icon) && QFileInfo::exists(entry->icon))
                return QIcon(entry->icon);
            const QIcon themed = QIcon::fromTheme(entry->icon);
            if (!themed.isNull())
                return themed;
        }
    }
    for (const QString &name : MimeDetector::iconNames(type)) {
        const QIcon themed = QIcon::fromTheme(name);
        if (!themed.isNull())
            return themed;
    }
    return {};
}
