#include "AtomicFile.h"

#include <QSaveFile>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace AtomicFile {

namespace {

QString systemReason(int error)
{
    return QString::fromLocal8Bit(strerror(error));
}

Result failed(QSaveFile &file, const QString &why)
{
    file.cancelWriting();
    return Result{false, why};
}

} // namespace

Result write(const QString &path, const QByteArray &bytes, std::optional<mode_t> mode)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Result{false, file.errorString()};
    const int fd = file.handle();
    if (mode && ::fchmod(fd, *mode) != 0)
        return failed(file, QStringLiteral("cannot set the permissions of the new file: %1").arg(systemReason(errno)));
    // Written straight to the descriptor, past QSaveFile's buffer: a short
    // write then ends in the call that fails with the reason.
    const char *data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return failed(file, systemReason(errno));
        if (written == 0)
            return failed(file, QStringLiteral("nothing could be written"));
        data += written;
        left -= written;
    }
    // Some file systems (NFS, quotas) report a full disk only here.
    if (::fsync(fd) != 0)
        return failed(file, systemReason(errno));
    if (!file.commit())
        return Result{false, file.errorString()};
    return Result{true, {}};
}

} // namespace AtomicFile
