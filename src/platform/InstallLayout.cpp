/*
 * Derives the install prefix from a program's path and answers questions about it from the file
 * system. The constructor settles the prefix once as text, and the methods build on it without
 * storing anything more, so each call sees the disk as it is then. ownedPaths() lists what belongs
 * to the program, and isDedicated() checks the whole prefix against that list. isSystemInstall()
 * is the first test in both isUserWritable() and unsupportedLocationReason(), with opposite
 * effect: it rules out the former and settles the latter as supported.
 */
#include "InstallLayout.h"

#include <platform/BuildConfig.h>
#include "XdgPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>

#include <unistd.h>

namespace {

// canonicalFilePath() resolves symbolic links but returns an empty string for a path that does not
// exist; then the absolute path is only tidied as text. Paths compared with isInside() should have
// gone through the same treatment.
QString canonicalOrClean(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QDir(path).absolutePath()) : canonical;
}

// The folder counts as inside itself. An empty folder contains nothing, and the root needs its own
// case because appending a slash would give "//", which no clean path starts with.
bool isInside(const QString &path, const QString &folder)
{
    if (folder.isEmpty())
        return false;
    if (folder == QLatin1String("/"))
        return true;
    // The added slash keeps siblings apart: "/opt/app" is inside "/opt", while "/optional" is not.
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

const QString &identifier()
{
    static const QString id = QStringLiteral(VELMORA_BUNDLE_IDENTIFIER);
    return id;
}

} // namespace

InstallLayout::Places InstallLayout::Places::standard()
{
    Places places;
    places.downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    places.temporaryDirs = {QStringLiteral("/tmp"), QStringLiteral("/var/tmp")};
    const QString tmp = QDir::tempPath();
    // The temporary folder of the environment is often /tmp itself, so it is added only when it is
    // new.
    if (!places.temporaryDirs.contains(tmp))
        places.temporaryDirs << tmp;
    return places;
}

InstallLayout::InstallLayout(const QString &executablePath)
{
    // <prefix>/bin/velmora: the prefix is the parent of the program's folder.
    // By text: the program's folder need not exist (QDir::cdUp would refuse).
    const QString program = canonicalOrClean(executablePath);
    // For "/home/u/App/bin/velmora" the first step gives "/home/u/App/bin" and the second
    // "/home/u/App". Since links are resolved first, starting through a symbolic link elsewhere
    // still yields the real prefix.
    const QString programDir = QFileInfo(program).absolutePath();
    m_prefix = canonicalOrClean(QFileInfo(programDir).absolutePath());
}

InstallLayout InstallLayout::current()
{
    return InstallLayout(QCoreApplication::applicationFilePath());
}

InstallLayout InstallLayout::fromPrefix(const QString &prefix)
{
    // Goes through the constructor, so the prefix is made canonical the same way as for a running
    // program.
    return InstallLayout(prefix + QStringLiteral("/bin/velmora"));
}

QString InstallLayout::velmoraPath() const
{
    return m_prefix + QStringLiteral("/bin/velmora");
}

QString InstallLayout::brisvanePath() const
{
    return m_prefix + QStringLiteral("/libexec/velmora/brisvane");
}

QString InstallLayout::applicationsEntryPath() const
{
    return m_prefix + QStringLiteral("/share/applications/") + identifier() + QStringLiteral(".desktop");
}

QStringList InstallLayout::ownedPaths() const
{
    QStringList candidates = {
        velmoraPath(),
        m_prefix + QStringLiteral("/libexec/velmora"),
        applicationsEntryPath(),
        m_prefix + QStringLiteral("/share/mime/packages/velmora.xml"),
        m_prefix + QStringLiteral("/share/metainfo/") + identifier() + QStringLiteral(".metainfo.xml"),
        m_prefix + QStringLiteral("/share/doc/velmora"),
    };
    // Icons: share/icons/<theme>/<size>/apps/<identifier>.<ext>
    const QString icons = m_prefix + QStringLiteral("/share/icons");
    if (QFileInfo(icons).isDir()) {
        // QDir::System makes the iterator report broken symbolic links too, so an icon link whose
        // target is gone is still listed.
        QDirIterator it(icons, {identifier() + QStringLiteral(".*")}, QDir::Files | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            candidates << it.next();
    }
    QStringList existing;
    for (const QString &path : std::as_const(candidates)) {
        const QFileInfo info(path);
        // exists() follows links and is false for a dangling one; isSymLink() keeps such a link in
        // the list.
        if (info.exists() || info.isSymLink())
            existing << QDir::cleanPath(path);
    }
    return existing;
}

bool InstallLayout::isDedicated() const
{
    const QStringList owned = ownedPaths();
    // Without the program itself the prefix is not taken for an installation, however little else
    // it holds.
    if (owned.isEmpty() || !QFileInfo(velmoraPath()).exists())
        return false;
    // Hidden and system entries are included, so one stray dotfile is enough to make the answer
    // false. Links to folders are not followed, as the iterator is not told to.
    QDirIterator it(m_prefix, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        // Empty foreign folders therefore do not count against the prefix. A link to a folder is
        // judged like a file.
        if (info.isDir() && !info.isSymLink())
            continue; // folders only count through what they hold
        // Owned folders cover everything beneath them: a file in share/doc/velmora matches through
        // that folder's entry.
        const bool ours = std::any_of(owned.cbegin(), owned.cend(),
                                      [&path](const QString &o) { return isInside(path, o); });
        if (!ours)
            return false;
    }
    return true;
}

bool InstallLayout::isSystemInstall() const
{
    static const QStringList systemRoots = {
        QStringLiteral("/usr"), QStringLiteral("/opt"), QStringLiteral("/bin"), QStringLiteral("/sbin"),
        QStringLiteral("/lib"), QStringLiteral("/lib32"), QStringLiteral("/lib64"), QStringLiteral("/libx32"),
        QStringLiteral("/etc"), QStringLiteral("/snap"), QStringLiteral("/nix"), QStringLiteral("/gnu"),
        QStringLiteral("/app"), QStringLiteral("/boot"), QStringLiteral("/var/lib"),
    };
    if (m_prefix == QLatin1String("/"))
        return true;
    for (const QString &root : systemRoots) {
        if (isInside(m_prefix, root))
            return true;
    }
    const QFileInfo info(m_prefix);
    // Outside the listed roots, an existing prefix owned by another user counts as a system
    // install too; one that does not exist does not.
    return info.exists() && info.ownerId() != ::getuid();
}

bool InstallLayout::isUserWritable() const
{
    if (isSystemInstall())
        return false;
    const QFileInfo info(m_prefix);
    if (!info.isDir() || !info.isWritable())
        return false;
    const QStorageInfo storage(m_prefix);
    // The mount is asked separately from the folder's permissions. A mount that cannot be
    // determined does not count as read-only.
    return !(storage.isValid() && storage.isReadOnly());
}

bool InstallLayout::isBuildTree() const
{
    QString folder = m_prefix;
    while (!folder.isEmpty()) {
        if (QFileInfo(folder + QStringLiteral("/CMakeCache.txt")).isFile())
            return true;
        const QString parent = QFileInfo(folder).path();
        // The parent of "/" is "/" again, which ends the climb.
        if (parent == folder)
            break;
        folder = parent;
    }
    return false;
}

std::optional<QString> InstallLayout::unsupportedLocationReason(const Places &places) const
{
    // This must come before the read-only test, or a system on a read-only mount would be reported
    // as unsupported.
    if (isSystemInstall())
        return std::nullopt;
    for (const QString &tmp : places.temporaryDirs) {
        if (tmp.isEmpty())
            continue;
        // The temporary folder is made canonical like the prefix, so the two still match when it
        // is reached through a link. The message shows the path as given.
        if (isInside(m_prefix, canonicalOrClean(tmp)))
            return QStringLiteral("a temporary folder (%1)").arg(tmp);
    }
    if (!places.downloads.isEmpty()) {
        // Inside the folder, not a sibling that merely shares its name's start.
        const QString downloads = canonicalOrClean(places.downloads);
        if (m_prefix.startsWith(downloads + QLatin1Char('/')))
            return QStringLiteral("the Downloads folder");
    }
    const QStorageInfo storage(m_prefix);
    if (storage.isValid() && storage.isReady() && storage.isReadOnly())
        return QStringLiteral("a read-only volume (disk image?)");
    return std::nullopt;
}

QString InstallLayout::applicationsFolder()
{
    return XdgPaths::home() + QStringLiteral("/Applications");
}
