#include "SetsFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace SetsFiles {

namespace {

QString folderOf(const QString &path)
{
    return QFileInfo(path).absolutePath();
}

// "velmora-sets" for ".../velmora-sets.json".
QString baseName(const QString &setsFile)
{
    return QFileInfo(setsFile).completeBaseName();
}

QString backupPrefix(const QString &setsFile)
{
    return baseName(setsFile) + QStringLiteral(".backup-");
}

// Fixed width, so that names sort as their times do.
const QString kStampFormat = QStringLiteral("yyyyMMdd'T'HHmmss.zzz'Z'");

QString backupPath(const QString &setsFile, const QDateTime &stamp)
{
    return folderOf(setsFile) + QLatin1Char('/') + backupPrefix(setsFile) + stamp.toString(kStampFormat)
        + QStringLiteral(".json");
}

QDateTime stampOf(const QString &setsFile, const QString &backup)
{
    const QString name = QFileInfo(backup).completeBaseName(); // without ".json"
    QDateTime stamp = QDateTime::fromString(name.mid(backupPrefix(setsFile).size()), kStampFormat);
    stamp.setTimeSpec(Qt::UTC);
    return stamp;
}

bool ensureFolder(const QString &path, QString *error)
{
    const QString folder = folderOf(path);
    if (QDir().mkpath(folder))
        return true;
    QString parent = QFileInfo(folder).absolutePath();
    while (!QFileInfo::exists(parent) && parent != QFileInfo(parent).absolutePath())
        parent = QFileInfo(parent).absolutePath();
    *error = QStringLiteral("cannot create the folder %1: %2").arg(folder, whyNotWritable(parent));
    return false;
}

} // namespace

ReadResult read(const QString &path)
{
    ReadResult result;
    QFile file(path);
    if (!file.exists())
        return result;
    result.exists = true;
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return result;
    }
    if (file.size() > kMaxSize) {
        result.error = QStringLiteral("%1 is %2 bytes, larger than any list of sets (at most %3 bytes)")
                           .arg(path)
                           .arg(file.size())
                           .arg(kMaxSize);
        return result;
    }
    QByteArray bytes = file.read(kMaxSize + 1);
    if (file.error() != QFileDevice::NoError) {
        result.error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return result;
    }
    if (bytes.size() > kMaxSize) {
        result.error = QStringLiteral("%1 grew beyond %2 bytes while it was read").arg(path).arg(kMaxSize);
        return result;
    }
    result.bytes = std::move(bytes);
    return result;
}

bool write(const QString &path, const QByteArray &bytes, QString *error)
{
    if (!ensureFolder(path, error))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    // Set before the first byte: the sets name the user's programs and shares.
    if (::fchmod(file.handle(), S_IRUSR | S_IWUSR) != 0) {
        *error = QStringLiteral("cannot make %1 private: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
        file.cancelWriting();
        return false;
    }
    // Written past QSaveFile's buffer: it commits even when writing the
    // buffer out failed (a full disk), replacing the file with an empty one,
    // and a short write leaves it without the system's reason.
    const char *data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(file.handle(), data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            *error = written < 0 ? QString::fromLocal8Bit(strerror(errno)) : QStringLiteral("nothing could be written");
            file.cancelWriting();
            return false;
        }
        data += written;
        left -= written;
    }
    if (::fsync(file.handle()) != 0) {
        *error = QString::fromLocal8Bit(strerror(errno));
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

std::unique_ptr<QLockFile> lock(const QString &setsFile, QString *error, std::chrono::milliseconds wait)
{
    if (!ensureFolder(setsFile, error))
        return nullptr;
    const QString lockPath = setsFile + QStringLiteral(".lock");
    auto lock = std::make_unique<QLockFile>(lockPath);
    lock->setStaleLockTime(30000);
    if (lock->tryLock(int(wait.count())))
        return lock;
    if (lock->error() == QLockFile::LockFailedError) {
        qint64 pid = 0;
        QString host;
        QString application;
        if (lock->getLockInfo(&pid, &host, &application)) {
            *error = QStringLiteral("%1 is locked by another writer (%2, process %3 on %4)")
                         .arg(setsFile, application.isEmpty() ? QStringLiteral("unknown program") : application)
                         .arg(pid)
                         .arg(host);
        } else {
            *error = QStringLiteral("%1 is locked by another writer (%2 is held)").arg(setsFile, lockPath);
        }
        return nullptr;
    }
    // Not another writer: the lock file itself could not be made.
    const QString why = whyNotWritable(folderOf(setsFile));
    *error = QStringLiteral("cannot create the lock file %1: %2")
                 .arg(lockPath, why.isEmpty() ? QStringLiteral("unknown error") : why);
    return nullptr;
}

QString recoveryPath(const QString &setsFile)
{
    return folderOf(setsFile) + QLatin1Char('/') + baseName(setsFile) + QStringLiteral(".recovery.json");
}

QStringList backups(const QString &setsFile)
{
    const QDir folder(folderOf(setsFile));
    const QStringList names = folder.entryList({backupPrefix(setsFile) + QStringLiteral("*.json")}, QDir::Files,
                                               QDir::Name | QDir::Reversed);
    QStringList paths;
    for (const QString &name : names)
        paths.append(folder.absoluteFilePath(name));
    return paths;
}

std::optional<QString> keepBackup(const QString &setsFile, const QByteArray &bytes, QString *error, bool *existed)
{
    if (existed)
        *existed = false;
    const QStringList existing = backups(setsFile);
    for (const QString &path : existing) {
        const ReadResult kept = read(path);
        if (kept.bytes && *kept.bytes == bytes) {
            if (existed)
                *existed = true;
            return path;
        }
    }
    // Each backup is named later than the newest before it, even within one
    // millisecond or after the clock went back.
    QDateTime stamp = QDateTime::currentDateTimeUtc();
    if (!existing.isEmpty()) {
        const QDateTime newest = stampOf(setsFile, existing.first());
        if (newest.isValid() && stamp <= newest)
            stamp = newest.addMSecs(1);
    }
    QString path = backupPath(setsFile, stamp);
    while (QFileInfo::exists(path)) {
        stamp = stamp.addMSecs(1);
        path = backupPath(setsFile, stamp);
    }
    if (!write(path, bytes, error))
        return std::nullopt;
    // Only once the new copy is on disk do the oldest make room.
    const QStringList all = backups(setsFile);
    for (qsizetype i = kMaxBackups; i < all.size(); ++i) {
        if (all.at(i) != path)
            QFile::remove(all.at(i));
    }
    return path;
}

QString whyNotWritable(const QString &folder)
{
    QTemporaryFile probe(folder + QStringLiteral("/.velmora-write-check-XXXXXX"));
    if (!probe.open())
        return probe.errorString();
    if (probe.write("x", 1) != 1 || !probe.flush())
        return probe.errorString();
    return {};
}

} // namespace SetsFiles
