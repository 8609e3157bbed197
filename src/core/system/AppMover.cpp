/*
 * Copies an install into the applications folder, starts the copy and has a detached shell delete
 * the old one. moveToApplicationsFolder sets the order: the refusals come first, then a full copy
 * into a staging folder, the removal of what stood at the destination and a rename into place.
 * Only after that come the start of the copy, the scheduled deletion and the quit. InstallLayout
 * tells which paths belong to an install, and the result of OwnedPath::check decides whether a
 * path may be replaced or deleted. Processes and the quit go through the hooks given to the
 * constructor.
 */
#include "AppMover.h"

#include <core/Log.h>
#include "OwnedPath.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// The constant shell text of the delayed deletion; every path reaches it as
// an argument, never as part of the text.
const QString kDeletionScript = QStringLiteral("sleep \"$1\"; shift; exec rm -rf -- \"$@\"");

// Makes the target's parent folder first, since an owned path may be a single file below the
// prefix. A link is made anew as a link instead of copying what it points at. QFile::copy does not
// overwrite, so the target must not exist yet; the fresh staging folder ensures that.
bool copyFile(const QString &from, const QString &to, QString *error)
{
    const QFileInfo info(from);
    QDir().mkpath(QFileInfo(to).absolutePath());
    if (info.isSymLink()) {
        if (QFile::link(info.symLinkTarget(), to))
            return true;
    } else if (QFile::copy(from, to)) {
        return true; // QFile::copy keeps the permissions
    }
    *error = QStringLiteral("cannot copy %1 to %2").arg(from, to);
    return false;
}

} // namespace

AppMover::Hooks AppMover::Hooks::standard()
{
    Hooks hooks;
    hooks.startDetached = [](const QString &program, const QStringList &arguments, QString *error) {
        QProcess process;
        process.setProgram(program);
        process.setArguments(arguments);
        // The child outlives this process and must not read from the input it would otherwise
        // inherit.
        process.setStandardInputFile(QProcess::nullDevice());
        if (process.startDetached())
            return true;
        // Callers may pass a null `error`, as moveToApplicationsFolder does.
        if (error)
            *error = process.errorString();
        return false;
    };
    hooks.terminate = [] {
        // Queued, so the quit runs from the event loop after the caller has returned, and
        // moveToApplicationsFolder can still report its result.
        if (QCoreApplication *app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
    };
    return hooks;
}

AppMover::AppMover(const InstallLayout &layout, const QString &applicationsFolder, Hooks hooks)
    : m_layout(layout)
    , m_applicationsFolder(applicationsFolder)
    , m_hooks(std::move(hooks))
{
}

bool AppMover::canMove(const InstallLayout &layout, const QString &applicationsFolder)
{
    if (layout.isSystemInstall() || layout.isBuildTree())
        return false;
    const QString folder = QFileInfo(applicationsFolder).canonicalFilePath();
    const QString prefix = layout.prefix();
    // The added slash keeps a sibling from matching: with the folder /home/u/Applications, a
    // prefix of /home/u/Applications2/Velmora is not inside it. A folder that does not exist has
    // an empty canonical path; nothing can lie in it yet, so the move is possible.
    return folder.isEmpty() || !(prefix == folder || prefix.startsWith(folder + QLatin1Char('/')));
}

QString AppMover::destinationPath() const
{
    // A prefix of /opt/Velmora and the folder /home/u/Applications/ give
    // /home/u/Applications/Velmora; cleanPath drops the trailing slash that would otherwise be
    // doubled.
    return QDir::cleanPath(m_applicationsFolder) + QLatin1Char('/') + QFileInfo(m_layout.prefix()).fileName();
}

bool AppMover::copyInstall(const QString &destination, QString *error) const
{
    const QString prefix = m_layout.prefix();
    const QStringList owned = m_layout.ownedPaths();
    // Each owned path keeps its place relative to the prefix. The first failure ends the copy and
    // leaves a partial tree, which the caller's staging folder removes.
    for (const QString &path : owned) {
        const QString relative = QDir(prefix).relativeFilePath(path);
        const QFileInfo info(path);
        if (info.isDir() && !info.isSymLink()) {
            // Hidden brings in dot files, and System brings in links whose target is missing.
            // Links to folders are not followed, as FollowSymlinks is not set; they reach copyFile
            // and stay links.
            QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            // Made before the loop, so that an owned folder with nothing in it is copied too.
            QDir().mkpath(destination + QLatin1Char('/') + relative);
            while (it.hasNext()) {
                const QString file = it.next();
                const QString target = destination + QLatin1Char('/') + QDir(prefix).relativeFilePath(file);
                if (it.fileInfo().isDir() && !it.fileInfo().isSymLink())
                    QDir().mkpath(target);
                else if (!copyFile(file, target, error))
                    return false;
            }
        } else if (!copyFile(path, destination + QLatin1Char('/') + relative, error)) {
            return false;
        }
    }
    return true;
}

bool AppMover::moveToApplicationsFolder()
{
    const QString current = m_layout.prefix();
    const QString destination = destinationPath();
    // The canonical path also catches a destination that is a link to the running install. It is
    // empty when nothing exists there and then matches nothing. This case returns false without a
    // log entry.
    if (QFileInfo(destination).canonicalFilePath() == current || destination == current)
        return false;

    // A prefix of "/" has no folder name, and the destination would then be the applications
    // folder itself.
    if (m_layout.isSystemInstall() || QFileInfo(current).fileName().isEmpty()) {
        VLOG(Error, QStringLiteral("Error copying application: ") + current
                 + QStringLiteral(" belongs to the system and is not moved"));
        return false;
    }
    if (m_layout.isBuildTree()) {
        // Its files belong to the build: taken out, the build would be broken.
        VLOG(Error, QStringLiteral("Error copying application: ") + current
                 + QStringLiteral(" is a build folder and is not moved; install it with cmake --install"));
        return false;
    }
    // Only an earlier Velmora install may be replaced, never someone else's folder.
    const OwnedPath target = OwnedPath::check(destination);
    // A state that is neither Refused nor Usable means there is nothing to replace: both removals
    // below are skipped and only the rename remains.
    const bool replacing = target.state == OwnedPath::State::Usable;
    // A link in its place is only a name: it is replaced, and whatever it
    // points at (another install, someone's folder) is never touched.
    const bool replacingLink = replacing && QFileInfo(target.path).isSymLink();
    // A real folder must be both a dedicated install and writable by the user before it may be
    // removed. A link skips these two tests, because they would judge what it points at.
    if (target.state == OwnedPath::State::Refused
        || (replacing && !replacingLink && !(InstallLayout::fromPrefix(destination).isDedicated()
                           && InstallLayout::fromPrefix(destination).isUserWritable()))) {
        VLOG(Error, QStringLiteral("Error copying application: ") + destination
                 + QStringLiteral(" exists and is not a Velmora installation"));
        return false;
    }

    // Copy beside the destination first, so a failed copy leaves any earlier
    // install as it was, and a finished one replaces it whole.
    QDir().mkpath(m_applicationsFolder);
    // It lies inside the applications folder so that the final rename stays within one file
    // system. Its destructor deletes the partial copy when a step below fails.
    QTemporaryDir staging(m_applicationsFolder + QStringLiteral("/.velmora-move-XXXXXX"));
    QString error;
    // The steps stop at the first failure, which leaves its reason in `error`. Nothing at the
    // destination is removed before the copy is complete, and the removals must precede the
    // rename, which needs the name to be free.
    const bool moved = [&] {
        if (!staging.isValid()) {
            error = staging.errorString();
            return false;
        }
        if (!copyInstall(staging.path(), &error))
            return false;
        if (replacingLink && !QFile::remove(target.path)) {
            error = QStringLiteral("cannot remove the link at %1").arg(destination);
            return false;
        }
        if (replacing && !replacingLink && !QDir(target.path).removeRecursively()) {
            error = QStringLiteral("cannot remove the earlier copy at %1").arg(destination);
            return false;
        }
        if (!QDir().rename(staging.path(), destination)) {
            error = QStringLiteral("cannot move the copy into place at %1").arg(destination);
            return false;
        }
        return true;
    }();
    if (!moved) {
        VLOG(Error, QStringLiteral("Error copying application: ") + error);
        return false;
    }
    staging.setAutoRemove(false); // it has become the destination
    // The staging folder was private to us; the install is not.
    QFile::setPermissions(destination, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                           | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);

    m_hooks.startDetached(InstallLayout::fromPrefix(destination).velmoraPath(), {}, nullptr);
    if (m_layout.isUserWritable())
        scheduleSelfDeletion(current);
    else
        VLOG(Info, QStringLiteral("Leaving the copy at ") + current + QStringLiteral(" in place: it is read-only"));
    m_hooks.terminate();
    return true;
}

bool AppMover::scheduleSelfDeletion(const QString &originalPath)
{
    const InstallLayout old = InstallLayout::fromPrefix(originalPath);
    QStringList paths;
    QString refusal;
    if (!old.isUserWritable()) {
        refusal = QStringLiteral("%1 is not the user's to delete").arg(old.prefix());
    } else if (old.isBuildTree()) {
        refusal = QStringLiteral("%1 is a build folder").arg(old.prefix());
    } else {
        // A dedicated install goes as one folder; in any other case only the owned paths go and
        // the prefix itself stays.
        const QStringList candidates = old.isDedicated() ? QStringList{old.prefix()} : old.ownedPaths();
        for (const QString &candidate : candidates) {
            const OwnedPath owned = OwnedPath::check(candidate);
            // One refused path cancels the whole deletion, including the paths already collected,
            // since nothing is started until the loop is over.
            if (owned.state == OwnedPath::State::Refused) {
                refusal = owned.reason;
                break;
            }
            if (owned.state == OwnedPath::State::Usable)
                paths << owned.path;
        }
        // Candidates neither refused nor usable were passed over; if no path is left, this becomes
        // a refusal and no shell is started.
        if (refusal.isEmpty() && paths.isEmpty())
            refusal = QStringLiteral("nothing of Velmora at %1").arg(old.prefix());
    }
    if (!refusal.isEmpty()) {
        VLOG(Error, QStringLiteral("Failed to schedule deletion: ") + refusal);
        return false;
    }
    // With a delay of 2 and the paths /a and /b the shell gets: -c, the script, sh, 2, /a, /b.
    // Here "sh" becomes $0 and 2 becomes $1 for sleep; shift drops the 2, and rm receives /a and
    // /b. A negative delay is raised to 0. The delay gives this process time to quit before its
    // files go.
    QStringList arguments = {QStringLiteral("-c"), kDeletionScript, QStringLiteral("sh"),
                             QString::number(std::max(0, m_hooks.deletionDelaySeconds))};
    arguments += paths;
    QString error;
    if (!m_hooks.startDetached(QStringLiteral("/bin/sh"), arguments, &error)) {
        VLOG(Error, QStringLiteral("Failed to schedule deletion: ") + error);
        return false;
    }
    return true;
}
