#pragma once

#include <platform/Journal.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// Where a fuzz target's files go: a folder in memory (/dev/shm) when there
// is one, so that the writes that sync every file do not wait for a disk
// busy with other work; else the temporary folder.
inline QString fuzzScratchBase()
{
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    if (shm.isDir() && shm.isWritable())
        return shm.absoluteFilePath();
    return QDir::tempPath();
}

// A private home for a fuzz target: HOME and the XDG folders point into a
// temporary folder, and journal lines go nowhere. Returns that folder, which
// lives until the fuzzer exits and is removed then (it is in memory).
inline QTemporaryDir *makeFuzzHome()
{
    static std::unique_ptr<QTemporaryDir> kept;
    kept = std::make_unique<QTemporaryDir>(fuzzScratchBase() + QStringLiteral("/velmora-fuzz-XXXXXX"));
    QTemporaryDir *home = kept.get();
    const QByteArray path = QFile::encodeName(home->path());
    qputenv("HOME", path);
    qputenv("XDG_CONFIG_HOME", path + "/config");
    qputenv("XDG_STATE_HOME", path + "/state");
    qputenv("XDG_DATA_HOME", path + "/data");
    qputenv("XDG_CACHE_HOME", path + "/cache");
    Journal::setSink([](const JournalEntry &) {});
    return home;
}

namespace fuzzhome {

// Removes everything inside the folder open at `folder`, links as links
// (never followed). The entries are read into a buffer on the stack: an
// emptying by Qt's or the standard library's listing, which takes memory
// for each folder and entry, cost more under the sanitizer than many an
// input. False when anything stays.
inline bool emptyFolder(int folder)
{
    alignas(8) char buffer[8192];
    // Pass after pass until one removes nothing: whether a read of a folder
    // whose entries go meanwhile passes over some is the file system's
    // business.
    for (;;) {
        if (::lseek(folder, 0, SEEK_SET) != 0)
            return false;
        bool removedSome = false;
        bool stays = false;
        for (;;) {
            const long got = ::syscall(SYS_getdents64, folder, buffer, sizeof buffer);
            if (got < 0)
                return false;
            if (got == 0)
                break;
            for (long at = 0; at < got;) {
                const auto *entry = reinterpret_cast<const dirent64 *>(buffer + at);
                at += entry->d_reclen;
                const char *name = entry->d_name;
                if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                    continue;
                bool removed = ::unlinkat(folder, name, 0) == 0;
                if (!removed && errno == EISDIR) {
                    const int inner = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                    removed = inner >= 0 && emptyFolder(inner);
                    if (inner >= 0)
                        ::close(inner);
                    removed = removed && ::unlinkat(folder, name, AT_REMOVEDIR) == 0;
                }
                removedSome = removedSome || removed;
                stays = stays || !removed;
            }
        }
        if (!removedSome)
            return !stays;
    }
}

} // namespace fuzzhome

// Empties `home` (files, folders, hidden ones too), so that every input
// starts from the same state: nothing an earlier input left (sets files,
// their backups, recovery files, copies of damaged files, locks) is read,
// compared or pruned by the next one, and a crash found at one input is
// found again by that input alone.
inline void resetFuzzHome(const QTemporaryDir &home)
{
    const int folder = ::open(QFile::encodeName(home.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool emptied = folder >= 0 && fuzzhome::emptyFolder(folder);
    if (folder >= 0)
        ::close(folder);
    if (!emptied)
        std::abort(); // the next input would not start from an empty home
}

// Writes `size` bytes at `data` as the whole file at `path`, last modified
// at `modified` seconds after the epoch (0: now), with the mode QFile would
// give it. Straight to the file: an input's file goes through no buffer of
// QFile's. False when it could not.
inline bool writeFuzzFile(const QString &path, const void *data, size_t size, time_t modified = 0)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    const char *at = static_cast<const char *>(data);
    size_t left = size;
    bool ok = true;
    while (ok && left > 0) {
        const ssize_t written = ::write(fd, at, left);
        if (written < 0 && errno == EINTR)
            continue;
        ok = written > 0;
        if (ok) {
            at += written;
            left -= size_t(written);
        }
    }
    if (ok && modified != 0) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, {modified, 0}};
        ok = ::futimens(fd, times) == 0;
    }
    return ::close(fd) == 0 && ok;
}
