#include "RegularFile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RegularFile {

namespace {

QString kindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return {};
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    return QStringLiteral("no regular file");
}

std::optional<QByteArray> fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return std::nullopt;
}

QString errnoText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

QString specialKind(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return kindOf(st.st_mode);
}

std::optional<QByteArray> read(const QString &path, qint64 maxBytes, QString *error)
{
    if (error)
        error->clear();
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (::stat(native.constData(), &st) != 0)
        return fail(error, QStringLiteral("it cannot be read (%1)").arg(errnoText(errno)));
    if (!S_ISREG(st.st_mode))
        return fail(error, QStringLiteral("it is %1, not a regular file").arg(kindOf(st.st_mode)));
    if (st.st_size > maxBytes)
        return fail(error, QStringLiteral("it is larger than %1 bytes").arg(maxBytes));
    // Not blocking, in case the file was swapped for a FIFO since the look;
    // what was opened is checked again.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return fail(error, QStringLiteral("it cannot be read (%1)").arg(errnoText(errno)));
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return fail(error, QStringLiteral("it is %1, not a regular file").arg(kindOf(st.st_mode)));
    QByteArray bytes;
    // One byte more than the bound tells a file that grew past it.
    const qint64 limit = maxBytes + 1;
    bytes.resize(qsizetype(std::min<qint64>(std::max<qint64>(st.st_size, 0) + 1, limit)));
    qint64 filled = 0;
    while (filled < limit) {
        if (filled == bytes.size())
            bytes.resize(qsizetype(std::min<qint64>(limit, bytes.size() * 2 + 4096)));
        const ssize_t n = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(error, QStringLiteral("it cannot be read (%1)").arg(errnoText(errno)));
        }
        if (n == 0)
            break;
        filled += n;
    }
    if (filled > maxBytes)
        return fail(error, QStringLiteral("it is larger than %1 bytes").arg(maxBytes));
    bytes.resize(qsizetype(filled));
    return bytes;
}

} // namespace RegularFile
