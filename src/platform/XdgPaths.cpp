/*
 * Turns the base-directory environment variables into absolute, cleaned paths. The public
 * functions supply only a variable name and a default; the two helpers decide whether the
 * environment's value counts. Nothing is kept between calls, so a changed variable takes effect at
 * the next one.
 */
#include "XdgPaths.h"

#include <QDir>

namespace {

// The base directory specification says relative values are invalid and must
// be ignored.
QString absoluteOr(const char *variable, const QString &fallback)
{
    const QString value = qEnvironmentVariable(variable);
    // An unset variable reads as an empty string, so unset and empty both end in the fallback.
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return fallback;
}

// Drops relative pieces one by one: "/a/:b:/c" gives /a and /c. The fallback replaces the list
// only when no absolute piece is left. Order and duplicates are kept.
QStringList absoluteListOr(const char *variable, const QStringList &fallback)
{
    QStringList dirs;
    const QStringList pieces = qEnvironmentVariable(variable).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &dir : pieces) {
        if (QDir::isAbsolutePath(dir))
            dirs << QDir::cleanPath(dir);
    }
    return dirs.isEmpty() ? fallback : dirs;
}

} // namespace

namespace XdgPaths {

QString home()
{
    return QDir::homePath();
}

QString configHome()
{
    return absoluteOr("XDG_CONFIG_HOME", home() + QStringLiteral("/.config"));
}

QString dataHome()
{
    return absoluteOr("XDG_DATA_HOME", home() + QStringLiteral("/.local/share"));
}

QString stateHome()
{
    return absoluteOr("XDG_STATE_HOME", home() + QStringLiteral("/.local/state"));
}

QString cacheHome()
{
    return absoluteOr("XDG_CACHE_HOME", home() + QStringLiteral("/.cache"));
}

QStringList configDirs()
{
    return absoluteListOr("XDG_CONFIG_DIRS", {QStringLiteral("/etc/xdg")});
}

QStringList dataDirs()
{
    return absoluteListOr("XDG_DATA_DIRS", {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")});
}

QString autostartDir()
{
    return configHome() + QStringLiteral("/autostart");
}

} // namespace XdgPaths
