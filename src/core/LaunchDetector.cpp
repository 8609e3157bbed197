/*
 * Detects a login launch once per process and keeps the answer, because detecting it changes the
 * variable it reads.
 */
#include "LaunchDetector.h"

#include <QByteArray>
#include <QtGlobal>

bool LaunchDetector::isLoginLaunch()
{
    static const bool loginLaunch = detectHelperLaunch();
    return loginLaunch;
}

bool LaunchDetector::detectHelperLaunch()
{
    if (!qEnvironmentVariableIsSet("velmora") || qgetenv("velmora") != QByteArrayLiteral("true"))
        return false;
    qputenv("velmora", QByteArrayLiteral("false"));
    return true;
}
