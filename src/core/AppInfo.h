#pragma once

#include <QString>

// What the application says about itself: the build's identity constants,
// each with a fixed text for when the build left it empty.
class AppInfo
{
public:
    static QString bundleIdentifier(); // "No identifier"
    static QString appName();          // "Unknown name"
    static QString copyright();        // "No copyright information found."
    static QString version();          // "No version"
    static QString build();            // "No build version"

    // `value` when it holds text, else `fallback`.
    static QString valueOr(const char *value, const QString &fallback);

    static QString fallbackBundleIdentifier() { return QStringLiteral("No identifier"); }
    static QString fallbackAppName() { return QStringLiteral("Unknown name"); }
};
