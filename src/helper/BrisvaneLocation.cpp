/*
 * Works out where the velmora executable is from the place of the running program: the link
 * /proc/self/exe is resolved to a canonical directory, and two levels above it bin/velmora is
 * added.
 */
#include "BrisvaneLocation.h"

#include <climits>
#include <cstdlib>
#include <unistd.h>

namespace {

std::string parentOf(const std::string &path)
{
    const std::string::size_type slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return {};
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

} // namespace

std::string velmoraPathFrom(const std::string &brisvaneDirectory)
{
    // libexec/velmora -> libexec -> prefix
    std::string prefix = parentOf(parentOf(brisvaneDirectory));
    if (prefix.empty())
        return {};
    // The prefix "/" already ends in a slash: "/libexec/velmora" gives "/bin/velmora",
    // "/usr/libexec/velmora" gives "/usr/bin/velmora".
    if (prefix.back() != '/')
        prefix += '/';
    return prefix + "bin/velmora";
}

std::string ownExecutableDirectory()
{
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0)
        return {};
    // readlink() does not terminate what it writes; the size passed to it keeps one byte free for
    // this.
    buffer[length] = '\0';
    char resolved[PATH_MAX];
    if (!realpath(buffer, resolved))
        return parentOf(buffer);
    return parentOf(resolved);
}
