#include "Workspace.h"

Workspace::~Workspace() = default;

QDebug operator<<(QDebug debug, const RunningApplication &app)
{
    QDebugStateSaver saver(debug);
    debug.nospace() << "RunningApplication(" << app.bundleIdentifier << ", " << app.pid << ')';
    return debug;
}

bool Workspace::isRunning(const QString &bundleIdentifier)
{
    return !bundleIdentifier.isEmpty() && !runningInstances(bundleIdentifier).isEmpty();
}

QStringList Workspace::webLinkSchemes()
{
    return {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("ftp"),
            QStringLiteral("sftp"), QStringLiteral("smb"),   QStringLiteral("file"),
            QStringLiteral("mailto")};
}

bool Workspace::isWebLinkUrl(const QUrl &url)
{
    if (!url.isValid() || url.isRelative())
        return false;
    const QString scheme = url.scheme().toLower();
    if (!webLinkSchemes().contains(scheme))
        return false;
    // A link without a host is no web address ("http:foo"); file and mailto
    // carry none by nature.
    if (scheme != QLatin1String("file") && scheme != QLatin1String("mailto") && url.host().isEmpty())
        return false;
    if (scheme == QLatin1String("file")) {
        // Only this machine's files; a host would mean a network path.
        const QString host = url.host();
        return (host.isEmpty() || host == QLatin1String("localhost")) && !url.path().isEmpty();
    }
    return true;
}
