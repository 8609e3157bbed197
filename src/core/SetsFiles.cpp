#include "SetsFiles.h"

#include <platform/AtomicFile.h>
#include <platform/FileProbe.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryFile>

#include <algorithm>
#include <cstring>
#include <functional>

#include <dirent.h>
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

// The names in `folder` that `wanted` accepts, in the directory's order,
// read straight from it: QDir's listing made a file information of every
// entry and compiled its name patterns anew each time, and the store lists
// this folder at every start and every backup.
template<typename Wanted>
QStringList namesIn(const QString &folder, Wanted wanted)
{
    QStringList names;
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        QString decoded = QFile::decodeName(name);
        if (wanted(decoded))
            names.append(std::move(decoded));
    }
    ::closedir(dir);
    return names;
}

bool isAsciiLetterOrDigit(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// QSaveFile's name for the file it fills for `base` + ".json" or for
// `base` + "." + anything + ".json": that name and six letters or digits.
bool isTemporaryName(const QString &base, const QString &name)
{
    const QLatin1String json(".json.");
    constexpr qsizetype suffix = 6 + 6; // ".json." and six letters or digits
    if (name.size() < base.size() + suffix || !name.startsWith(base))
        return false;
    const QStringView tail = QStringView(name).last(suffix);
    if (!tail.startsWith(json) || !std::all_of(tail.begin() + json.size(), tail.end(), isAsciiLetterOrDigit))
        return false;
    const QStringView middle = QStringView(name).sliced(base.size(), name.size() - base.size() - suffix);
    return middle.isEmpty() || middle.startsWith(u'.');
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
    const FileStatus status = FileProbe::status(path);
    if (status.type == FileStatus::Type::Missing)
        return result;
    result.exists = true;
    // A FIFO here would hold the reader (a window's thread at start) until a
    // writer comes, if ever.
    if (status.type != FileStatus::Type::Regular) {
        result.error = QStringLiteral("cannot read %1: it is %2, not a regular file")
                           .arg(path, FileProbe::describe(status.type));
        return result;
    }
    QString openError;
    const int fd = FileProbe::openRegular(path, &openError);
    if (fd < 0) {
        result.error = openError;
        return result;
    }
    struct stat info {};
    if (::fstat(fd, &info) == 0) {
        result.modified = QDateTime::fromMSecsSinceEpoch(qint64(info.st_mtim.tv_sec) * 1000
                                                             + info.st_mtim.tv_nsec / 1000000,
                                                         Qt::UTC);
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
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
    QByteArray bytes = FileProbe::readUpTo(file, kMaxSize);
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
    // Renaming over a FIFO or a device would drop what the user put there.
    const FileStatus status = FileProbe::status(path);
    if (status.exists() && status.type != FileStatus::Type::Regular) {
        *error = QStringLiteral("%1 is %2, not a regular file; it is not replaced")
                     .arg(path, FileProbe::describe(status.type));
        return false;
    }
    // Private from the first byte: the sets name the user's programs and shares.
    const AtomicFile::Result written = AtomicFile::write(path, bytes, AtomicFile::kPrivate);
    if (!written)
        *error = written.error;
    return written.ok;
}

std::unique_ptr<QLockFile> lock(const QString &setsFile, QString *error, std::chrono::milliseconds wait)
{
    if (!ensureFolder(setsFile, error))
        return nullptr;
    const QString lockPath = setsFile + QStringLiteral(".lock");
    // QLockFile reads a lock file it finds: a FIFO there would hold it.
    const FileStatus status = FileProbe::status(lockPath);
    if (status.exists() && status.type != FileStatus::Type::Regular) {
        *error = QStringLiteral("cannot take the lock %1: it is %2, not a regular file")
                     .arg(lockPath, FileProbe::describe(status.type));
        return nullptr;
    }
    auto lock = std::make_unique<QLockFile>(lockPath);
    lock->setStaleLockTime(30000);
    if (lock->tryLock(int(wait.count()))) {
        // It names this process and host; private like the files it guards.
        ::chmod(QFile::encodeName(lockPath).constData(), AtomicFile::kPrivate);
        return lock;
    }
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

int removeInterruptedWrites(const QString &setsFile, QStringList *removed)
{
    const QString base = baseName(setsFile);
    const QDir folder(folderOf(setsFile));
    QStringList found;
    // Only regular files are removed, below.
    const QStringList names =
        namesIn(folder.path(), [&base](const QString &name) { return isTemporaryName(base, name); });
    for (const QString &name : names)
        found.append(folder.absoluteFilePath(name));
    if (found.isEmpty())
        return 0;
    // The sets file is written under the lock only: held here, no temporary
    // file of it belongs to a write under way. A recovery or backup file
    // may be written beside the lock, each in a moment: one left alone for
    // a minute is no longer being written.
    QString error;
    const std::unique_ptr<QLockFile> held = lock(setsFile, &error, std::chrono::milliseconds(0));
    if (!held)
        return 0;
    int count = 0;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QString &path : std::as_const(found)) {
        const QFileInfo info(path);
        if (FileProbe::status(path).type != FileStatus::Type::Regular
            || info.lastModified().toUTC().msecsTo(now) < kInterruptedAfter.count() || !QFile::remove(path))
            continue;
        ++count;
        if (removed)
            removed->append(path);
    }
    return count;
}

QString recoveryPath(const QString &setsFile)
{
    return folderOf(setsFile) + QLatin1Char('/') + baseName(setsFile) + QStringLiteral(".recovery.json");
}

QStringList backups(const QString &setsFile)
{
    const QDir folder(folderOf(setsFile));
    // "<prefix>*.json" as a name filter of QDir matches it, which ignores
    // case; a file that is not hidden, or a link to one.
    const QString prefix = backupPrefix(setsFile);
    const QLatin1String json(".json");
    QStringList names = namesIn(folder.path(), [&](const QString &name) {
        return name.size() >= prefix.size() + json.size() && name.startsWith(prefix, Qt::CaseInsensitive)
            && name.endsWith(json, Qt::CaseInsensitive) && !name.startsWith(QLatin1Char('.'))
            && QFileInfo(folder.absoluteFilePath(name)).isFile();
    });
    // Newest first: the names hold their times.
    std::sort(names.begin(), names.end(), std::greater<>());
    QStringList paths;
    for (const QString &name : names)
        paths.append(folder.absoluteFilePath(name));
    return paths;
}

std::optional<QString> keepBackup(const QString &setsFile, const QByteArray &bytes, QString *error, bool *existed,
                                  const QDateTime &now)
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
    QDateTime stamp = now.isValid() ? now.toUTC() : QDateTime::currentDateTimeUtc();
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
