#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Reading a file that comes from outside (a drop, a download, a share).
// Only a regular file is opened: a FIFO, a device or a socket could block
// the reader, never end, or act on being opened, so it is refused before
// any open. No more than a bound is read.
namespace RegularFile {

// What is at the path when it is no regular file: "a FIFO", "a device",
// "a socket", "a folder"; empty for a regular file or nothing at all.
QString specialKind(const QString &path);

// The whole content, at most `maxBytes`. Nothing, with `error` set to a
// sentence for the user, when there is no such file, it is no regular
// file, it is larger than the bound, or it cannot be read.
std::optional<QByteArray> read(const QString &path, qint64 maxBytes, QString *error = nullptr);

} // namespace RegularFile
