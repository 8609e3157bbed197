/*
 * Turns the build's identity macros into strings, passing each through one check that swaps in a
 * fixed text for an absent value.
 */
#include "AppInfo.h"

#include <platform/BuildConfig.h>

QString AppInfo::valueOr(const char *value, const QString &fallback)
{
    // The pointer is tested before it is read; null and "" both give the fallback.
    if (!value || !*value)
        return fallback;
    return QString::fromUtf8(value);
}

QString AppInfo::bundleIdentifier()
{
    return valueOr(VELMORA_BUNDLE_IDENTIFIER, fallbackBundleIdentifier());
}

QString AppInfo::appName()
{
    return valueOr(VELMORA_BUNDLE_NAME, fallbackAppName());
}

QString AppInfo::copyright()
{
    return valueOr(VELMORA_COPYRIGHT, QStringLiteral("No copyright information found."));
}

QString AppInfo::version()
{
    return valueOr(VELMORA_VERSION, QStringLiteral("No version"));
}

QString AppInfo::build()
{
    return valueOr(VELMORA_BUILD_VERSION, QStringLiteral("No build version"));
}
