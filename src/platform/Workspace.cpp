/*
 * Holds the workspace logic that is the same for every implementation: the fallback for showing an
 * item, debug output, the rules for web links and the building of gio arguments. In gioArguments a
 * link must pass isWebLinkUrl and then loses its password, while desktop entries and paths must be
 * absolute.
 */
#include "Workspace.h"

#include "CredentialMask.h"

#include <QDir>
#include <QFileInfo>

Workspace::~Workspace() = default;

void Workspace::showItem(const QString &path, OpenCallback done)
{
    // The parent folder is shown even when the item is a folder itself: "/home/a/docs" opens
    // "/home/a". `done` is handed on and not called here.
    showFolder(QFileInfo(path).absolutePath(), std::move(done));
}

QDebug operator<<(QDebug debug, const RunningApplication &app)
{
    QDebugStateSaver saver(debug);
    debug.nospace() << "RunningApplication(" << app.bundleIdentifier << ", " << app.pid << ')';
    return debug;
}

QDebug operator<<(QDebug debug, const LaunchedApplication &app)
{
    QDebugStateSaver saver(debug);
    // -1 stands for a window list that was not known, as opposed to 0 for a screen that was known
    // to be empty.
    debug.nospace() << "LaunchedApplication(" << app.bundleIdentifier << ", " << app.pid << ", "
                    << (app.windowsBefore ? app.windowsBefore->size() : -1) << " windows before)";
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

QUrl Workspace::withoutPassword(const QUrl &url)
{
    if (url.password().isEmpty())
        return url;
    QUrl copy(url);
    copy.setPassword(QString());
    return copy;
}

bool Workspace::isWebLinkUrl(const QUrl &url)
{
    // Text without a scheme, such as "foo/bar", parses as a valid but relative URL, so validity
    // alone would let it through to the scheme check.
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

// An empty list is the sign of refusal, so callers must check for it before they start gio.
QStringList Workspace::gioArguments(const DetachedStart &start, QString *error)
{
    auto refuse = [error](const QString &text) {
        if (error)
            *error = text;
        return QStringList();
    };
    switch (start.kind) {
    case DetachedStart::Kind::Application: {
        // isFile() is false for a missing file and for a folder, and true for a symbolic link that
        // leads to a file.
        const QFileInfo info(start.target);
        if (!info.isAbsolute() || !info.isFile())
            return refuse(QStringLiteral("No desktop entry at %1").arg(start.target));
        return {QStringLiteral("launch"), QStringLiteral("--"), QDir::cleanPath(info.absoluteFilePath())};
    }
    case DetachedStart::Kind::WebLink: {
        // StrictMode makes malformed text an invalid URL instead of repairing it, and isWebLinkUrl
        // then refuses it.
        const QUrl url(start.target, QUrl::StrictMode);
        // A refused link can still contain a password, so its text is masked before it goes into
        // the error.
        if (!isWebLinkUrl(url))
            return refuse(QStringLiteral("Not a web link: %1").arg(CredentialMask::masked(start.target)));
        return {QStringLiteral("open"), QStringLiteral("--"), withoutPassword(url).toString(QUrl::FullyEncoded)};
    }
    case DetachedStart::Kind::Path: {
        // Only the form of the path is checked here; unlike a desktop entry, it need not exist.
        const QFileInfo info(start.target);
        if (start.target.isEmpty() || !info.isAbsolute())
            return refuse(QStringLiteral("Not an absolute path: %1").arg(start.target));
        // A URI, so that no path can read as an option or a URI of its own.
        return {QStringLiteral("open"), QStringLiteral("--"),
                QUrl::fromLocalFile(QDir::cleanPath(info.absoluteFilePath())).toString(QUrl::FullyEncoded)};
    }
    }
    // Reached only by a value outside the enumeration. The switch has no default, so that
    // compilers can warn when a new kind is not handled.
    return refuse(QStringLiteral("Unknown kind of start"));
}
