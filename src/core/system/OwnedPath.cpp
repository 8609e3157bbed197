/*
 * Decides whether a path may be deleted. check() builds the path from its canonical folder and its
 * own last name, compares the result with the guarded folders, and returns either a reason or the
 * path to act on with its state.
 */
#include "OwnedPath.h"

#include <platform/InstallLayout.h>
#include <platform/XdgPaths.h>

#include <QDir>
#include <QFileInfo>

namespace {

QString canonicalOrClean(const QString &path)
{
    // canonicalFilePath() is empty for a path that does not exist, so a missing folder is compared
    // by its cleaned text.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

} // namespace

OwnedPath OwnedPath::check(const QString &path)
{
    // The state starts as Refused, so the early returns only have to fill in the reason.
    OwnedPath result;
    const QString cleaned = QDir::cleanPath(path);
    const QString name = QFileInfo(cleaned).fileName();
    if (path.isEmpty() || !QDir::isAbsolutePath(cleaned) || name.isEmpty() || name == QLatin1String(".")
        || name == QLatin1String("..")) {
        result.reason = QStringLiteral("\"%1\" names no file of ours").arg(path);
        return result;
    }
    const QString parent = QFileInfo(cleaned).absolutePath();
    const QString full = canonicalOrClean(parent) + QLatin1Char('/') + name;

    const QString home = canonicalOrClean(XdgPaths::home());
    const QStringList guarded = {
        home,
        canonicalOrClean(XdgPaths::configHome()),
        canonicalOrClean(XdgPaths::dataHome()),
        canonicalOrClean(XdgPaths::stateHome()),
        canonicalOrClean(XdgPaths::cacheHome()),
        canonicalOrClean(XdgPaths::autostartDir()),
        canonicalOrClean(InstallLayout::applicationsFolder()),
        canonicalOrClean(XdgPaths::home() + QStringLiteral("/.local")),
    };
    // A real folder is judged by where it really is, a link by where it sits.
    const QFileInfo info(full);
    const QString target = info.isSymLink() ? full : canonicalOrClean(full);
    // The added slash keeps the match to whole folder names: for the home "/home/ann", "/home" is
    // refused but "/home/an" does not match.
    const bool aboveHome = home.startsWith(target + QLatin1Char('/'));
    const bool systemFolder = InstallLayout::fromPrefix(target).isSystemInstall()
        && !target.startsWith(home + QLatin1Char('/'));
    if (target == QLatin1String("/") || guarded.contains(target) || aboveHome || systemFolder) {
        result.reason = QStringLiteral("%1 is not ours to delete").arg(target);
        return result;
    }
    result.path = full;
    // exists() is false for a dangling link, which can still be deleted and therefore counts as
    // Usable.
    result.state = info.exists() || info.isSymLink() ? State::Usable : State::Missing;
    return result;
}
