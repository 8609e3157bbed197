#include "FileProbe.h"

#include <algorithm>

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::function<void(const QString &)> &beforeOpenHook()
{
    static std::function<void(const QString &)> hook;
    return hook;
}

FileStatus::Type typeOf(mode_t mode)
{
    if (S_ISREG(mode))
        return FileStatus::Type::Regular;
    if (S_ISDIR(mode))
        return FileStatus::Type::Directory;
    if (S_ISFIFO(mode))
        return FileStatus::Type::Fifo;
    if (S_ISCHR(mode))
        return FileStatus::Type::CharDevice;
    if (S_ISBLK(mode))
        return FileStatus::Type::BlockDevice;
    if (S_ISSOCK(mode))
        return FileStatus::Type::Socket;
    return FileStatus::Type::Other;
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

QString systemError(int code)
{
    return QString::fromLocal8Bit(::strerror(code));
}

} // namespace

bool FileStatus::isSpecial() const
{
    switch (type) {
    case Type::Fifo:
    case Type::CharDevice:
    case Type::BlockDevice:
    case Type::Socket:
    case Type::Other:
        return true;
    default:
        return false;
    }
}

FileStatus FileProbe::status(const QString &path)
{
    FileStatus result;
    if (path.isEmpty()) {
        result.type = FileStatus::Type::Missing;
        return result;
    }
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        // Not there, or not reachable at all: either way nothing to open.
        result.type = FileStatus::Type::Missing;
        return result;
    }
    result.type = typeOf(st.st_mode);
    result.size = qint64(st.st_size);
    return result;
}

QString FileProbe::describe(FileStatus::Type type)
{
    switch (type) {
    case FileStatus::Type::Fifo:
        return QStringLiteral("a FIFO");
    case FileStatus::Type::CharDevice:
    case FileStatus::Type::BlockDevice:
        return QStringLiteral("a device");
    case FileStatus::Type::Socket:
        return QStringLiteral("a socket");
    case FileStatus::Type::Directory:
        return QStringLiteral("a folder");
    case FileStatus::Type::Missing:
        return QStringLiteral("missing");
    default:
        return QStringLiteral("a special file");
    }
}

QString FileProbe::notRegularMessage(const QString &path, FileStatus::Type type)
{
    return QStringLiteral("%1 is %2, not a regular file; it is not opened").arg(path, describe(type));
}

int FileProbe::openRegular(const QString &path, QString *error)
{
    const FileStatus before = status(path);
    if (before.type == FileStatus::Type::Missing) {
        setError(error, QStringLiteral("%1 does not exist").arg(path));
        return -1;
    }
    if (before.type != FileStatus::Type::Regular) {
        setError(error, notRegularMessage(path, before.type));
        return -1;
    }
    if (const auto &hook = beforeOpenHook())
        hook(path);
    // O_NONBLOCK: should a FIFO have taken the file's place since, open()
    // returns at once instead of waiting for a writer; O_NOCTTY for a
    // terminal device.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        setError(error, QStringLiteral("Cannot open %1: %2").arg(path, systemError(errno)));
        return -1;
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const FileStatus::Type now = typeOf(st.st_mode);
        ::close(fd);
        setError(error, notRegularMessage(path, now));
        return -1;
    }
    // Reads of a regular file block as usual from here on.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

std::optional<QByteArray> FileProbe::readRegular(const QString &path, qint64 maxBytes, QString *error)
{
    const int fd = openRegular(path, error);
    if (fd < 0)
        return std::nullopt;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        setError(error, QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
        return std::nullopt;
    }
    if (file.size() > maxBytes) {
        setError(error, QStringLiteral("%1 is %2 bytes, more than the %3 bytes allowed")
                            .arg(path)
                            .arg(file.size())
                            .arg(maxBytes));
        return std::nullopt;
    }
    // One byte beyond the limit catches a file that grows while it is read.
    QByteArray data = readUpTo(file, maxBytes);
    if (file.error() != QFileDevice::NoError) {
        setError(error, QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
        return std::nullopt;
    }
    if (data.size() > maxBytes) {
        setError(error, QStringLiteral("%1 is larger than the %2 bytes allowed").arg(path).arg(maxBytes));
        return std::nullopt;
    }
    return data;
}

QByteArray FileProbe::readUpTo(QFile &file, qint64 maxBytes)
{
    // QIODevice::read(n) takes n bytes first: never the whole bound at
    // once, but what the file says it holds (and one more, to see its end),
    // then pieces twice as large each for a file that grows or, as /proc's
    // do, tells a size of 0.
    const qint64 limit = std::max<qint64>(maxBytes, 0) + 1;
    const qint64 stated = std::max<qint64>(file.size() - file.pos(), 0);
    qint64 piece = std::min(std::max<qint64>(stated + 1, 4096), limit);
    QByteArray data;
    while (data.size() < limit) {
        const QByteArray more = file.read(std::min(piece, limit - data.size()));
        if (more.isEmpty())
            break; // the end, or an error (file.error())
        data += more;
        piece = std::min(piece * 2, limit);
    }
    return data;
}

void FileProbe::setBeforeOpenHook(std::function<void(const QString &)> hook)
{
    beforeOpenHook() = std::move(hook);
}
