/*
 * Makes sure that a folder is a real directory of this user with mode 0700, and names the folder
 * for script output. ensure() puts a folder it has just made through the same checks as one it
 * found, while shellOutputFolder() only builds a path and creates nothing.
 */
#include "PrivateFolder.h"

#include "XdgPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace PrivateFolder {

bool ensure(const QString &path, QString *error, bool createParents)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return fail(QStringLiteral("not an absolute path: %1").arg(path));
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    // lstat() does not follow a symbolic link, so the type check below sees the link itself.
    if (::lstat(native.constData(), &st) != 0) {
        if (createParents)
            QDir().mkpath(QFileInfo(path).absolutePath());
        // EEXIST is no failure: something else may have created the entry since the first lstat(),
        // and the second one reads what is there now.
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return fail(QStringLiteral("cannot create %1").arg(path));
        if (::lstat(native.constData(), &st) != 0)
            return fail(QStringLiteral("cannot read %1").arg(path));
    }
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode))
        return fail(QStringLiteral("%1 is not a folder").arg(path));
    if (st.st_uid != ::getuid())
        return fail(QStringLiteral("%1 belongs to another user").arg(path));
    // The mask includes the setuid, setgid and sticky bits, so 02700 is also reset to 0700.
    if ((st.st_mode & 07777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        return fail(QStringLiteral("cannot make %1 private").arg(path));
    return true;
}

QString shellOutputFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo::exists(runtime))
        return QDir::cleanPath(runtime) + QStringLiteral("/velmora");
    return XdgPaths::cacheHome() + QStringLiteral("/Velmora/shell-output");
}

} // namespace PrivateFolder
