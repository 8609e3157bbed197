#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <functional>
#include <optional>

// What the file system says about a path, and reads that never hang on a
// FIFO, a device or a socket. Every call here may block for as long as the
// file system behind the path takes (a stalled network share): call them on
// a worker (FileWorkers), never on a window's thread.
struct FileStatus
{
    enum class Type {
        Unknown,   // no answer (yet, or not in time)
        Missing,
        Regular,
        Directory,
        Fifo,
        CharDevice,
        BlockDevice,
        Socket,
        Other,
    };
    Type type = Type::Unknown;
    qint64 size = 0;

    bool known() const { return type != Type::Unknown; }
    bool exists() const { return known() && type != Type::Missing; }
    // A FIFO, a device or a socket: opening one may wait for ever.
    bool isSpecial() const;
};

namespace FileProbe {

// stat() of the path, symbolic links followed (a dangling link is Missing).
FileStatus status(const QString &path);

// "a FIFO", "a device", "a socket", "a special file".
QString describe(FileStatus::Type type);
// "<path> is a FIFO, not a regular file; it is not opened", for logs and alerts.
QString notRegularMessage(const QString &path, FileStatus::Type type);

// Opens a regular file for reading; a FIFO, a device or a socket is refused
// and never opened for blocking. The path is checked with stat(), opened
// with O_NONBLOCK and checked again with fstat(), so a file swapped for a
// FIFO between the two is refused too. Returns the descriptor (close it) or
// -1 with *error set.
int openRegular(const QString &path, QString *error = nullptr);

// The whole of a regular file of at most maxBytes bytes; nothing (with
// *error set) for anything else, a larger file or a read error.
std::optional<QByteArray> readRegular(const QString &path, qint64 maxBytes, QString *error = nullptr);

// What `file` holds from where it stands, up to maxBytes + 1 bytes (one more
// than allowed: a file that grew while it was read). The memory taken
// follows what the file holds, not the bound: a 300-byte file under a 64 MiB
// bound takes a few hundred bytes. Read errors: file.error(). A file opened
// Unbuffered is read straight into what is returned, not through a buffer
// of QFile's own.
QByteArray readUpTo(QFile &file, qint64 maxBytes);

// For tests: called between the stat() and the open() of openRegular().
void setBeforeOpenHook(std::function<void(const QString &path)> hook);

} // namespace FileProbe
