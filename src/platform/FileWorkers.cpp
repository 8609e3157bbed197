#include "FileWorkers.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QThreadPool>

#include <algorithm>
#include <deque>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// The mount table as of now: read again whenever the kernel tells of a
// change (a poll of mountinfo, which never waits for any file system), so a
// share mounted a moment ago already has a queue of its own.
QList<MountEntry> currentMounts()
{
    static QMutex mutex;
    static QList<MountEntry> mounts;
    static const int table = ::open(MountTable::defaultPath().toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    static bool read = false;
    QMutexLocker lock(&mutex);
    if (table < 0)
        return MountTable::read();
    pollfd changed{table, POLLPRI, 0};
    if (::poll(&changed, 1, 0) < 0 || (changed.revents & (POLLPRI | POLLERR)) != 0 || !read) {
        QByteArray text;
        char buffer[16384];
        ssize_t got = 0;
        off_t at = 0;
        // Thousands of mounts take a few hundred KiB; the bound is far above.
        constexpr off_t maxBytes = 16 * 1024 * 1024;
        while (at < maxBytes && (got = ::pread(table, buffer, sizeof buffer, at)) > 0) {
            text.append(buffer, got);
            at += got;
        }
        mounts = MountTable::parse(text);
        read = got == 0 || at >= maxBytes;
    }
    return mounts;
}

// Work of one file system: how much of it runs, where, and what waits.
struct Queue
{
    QThreadPool *pool = nullptr;
    int running = 0;
    std::deque<std::function<void()>> waiting;
};

struct Queues
{
    QMutex mutex;
    QHash<QString, Queue> byFileSystem;
};

Queues &queues()
{
    // Never deleted, as the pools: workers stuck in a share still reach it
    // while the process quits.
    static Queues *const instance = new Queues;
    return *instance;
}

void runQueued(QThreadPool *pool, const QString &fileSystem, std::function<void()> work);

// A worker of `fileSystem` is done: the next of its queue takes its place.
void finished(const QString &fileSystem)
{
    std::function<void()> next;
    QThreadPool *pool = nullptr;
    {
        Queues &all = queues();
        QMutexLocker lock(&all.mutex);
        const auto queue = all.byFileSystem.find(fileSystem);
        if (queue == all.byFileSystem.end())
            return;
        if (queue->waiting.empty()) {
            if (--queue->running <= 0)
                all.byFileSystem.erase(queue);
            return;
        }
        next = std::move(queue->waiting.front());
        queue->waiting.pop_front();
        pool = queue->pool;
    }
    runQueued(pool, fileSystem, std::move(next));
}

void runQueued(QThreadPool *pool, const QString &fileSystem, std::function<void()> work)
{
    pool->start([fileSystem, work = std::move(work)] {
        work();
        finished(fileSystem);
    });
}

// A pool that is never deleted: QThreadPool's destructor would wait for a
// worker stuck in a file system call, and with it the quit.
QThreadPool *makePool(const QString &name, int threads)
{
    auto *p = new QThreadPool;
    p->setObjectName(name);
    p->setMaxThreadCount(threads);
    p->setExpiryTimeout(30000);
    return p;
}

// The target of a symbolic link; nothing when `path` is not one (or cannot
// be read: the look-up itself will say why).
std::optional<QString> linkTarget(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    char buffer[4096];
    const ssize_t got = ::readlink(name.constData(), buffer, sizeof buffer);
    if (got <= 0 || size_t(got) >= sizeof buffer)
        return std::nullopt;
    return QFile::decodeName(QByteArray(buffer, got));
}

} // namespace

bool FileWorkers::isLocal(const QString &fsType)
{
    // Named one by one: a type not known here (a new network file system,
    // any FUSE daemon) is taken for one that may stop answering.
    static const QSet<QString> local{
        QStringLiteral("ext2"),     QStringLiteral("ext3"),     QStringLiteral("ext4"),
        QStringLiteral("xfs"),      QStringLiteral("btrfs"),    QStringLiteral("f2fs"),
        QStringLiteral("jfs"),      QStringLiteral("reiserfs"), QStringLiteral("bcachefs"),
        QStringLiteral("zfs"),      QStringLiteral("nilfs2"),   QStringLiteral("erofs"),
        QStringLiteral("squashfs"), QStringLiteral("iso9660"),  QStringLiteral("udf"),
        QStringLiteral("vfat"),     QStringLiteral("msdos"),    QStringLiteral("exfat"),
        QStringLiteral("ntfs3"),    QStringLiteral("hfsplus"),  QStringLiteral("overlay"),
        QStringLiteral("tmpfs"),    QStringLiteral("ramfs"),    QStringLiteral("devtmpfs"),
        QStringLiteral("proc"),     QStringLiteral("sysfs"),    QStringLiteral("devpts"),
        QStringLiteral("mqueue"),   QStringLiteral("cgroup"),   QStringLiteral("cgroup2"),
        QStringLiteral("securityfs"), QStringLiteral("debugfs"), QStringLiteral("tracefs"),
        QStringLiteral("configfs"), QStringLiteral("pstore"),   QStringLiteral("efivarfs"),
        QStringLiteral("bpf"),      QStringLiteral("hugetlbfs"), QStringLiteral("binfmt_misc"),
        QStringLiteral("ecryptfs"),
    };
    return local.contains(fsType);
}

QString FileWorkers::resolvedPath(const QString &path, const QList<MountEntry> &mounts)
{
    if (!path.startsWith(QLatin1Char('/')))
        return path;
    QSet<QString> mountPoints;
    for (const MountEntry &entry : mounts)
        mountPoints.insert(entry.mountPoint);
    const auto localFolder = [&mounts](const QString &folder) {
        const std::optional<MountEntry> mount = MountTable::entryFor(folder, mounts);
        // No table at all: nothing is known to be a share.
        return !mount ? mounts.isEmpty() : isLocal(mount->fsType);
    };
    std::deque<QString> left;
    for (const QString &part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        left.push_back(part);
    // `resolved` holds no symbolic link: the mount table's text applies to it.
    QString resolved = QStringLiteral("/");
    const auto join = [](const QString &folder, const QString &name) {
        return folder == QLatin1String("/") ? folder + name : folder + QLatin1Char('/') + name;
    };
    const auto rest = [&left, &join](QString from) {
        for (const QString &part : left)
            from = join(from, part);
        return QDir::cleanPath(from);
    };
    // As the kernel does, a loop of links ends after so many.
    int links = 0;
    while (!left.empty()) {
        const QString part = left.front();
        if (part == QLatin1String(".")) {
            left.pop_front();
            continue;
        }
        if (part == QLatin1String("..")) {
            left.pop_front();
            const qsizetype slash = resolved.lastIndexOf(QLatin1Char('/'));
            resolved = slash <= 0 ? QStringLiteral("/") : resolved.left(slash);
            continue;
        }
        // The link would be read in `resolved`: only where that answers for sure.
        if (!localFolder(resolved))
            return rest(resolved);
        const QString candidate = join(resolved, part);
        left.pop_front();
        // A mount point is crossed, never read: reading it would enter the
        // file system mounted there.
        if (mountPoints.contains(candidate)) {
            resolved = candidate;
            continue;
        }
        const std::optional<QString> target = links < 40 ? linkTarget(candidate) : std::nullopt;
        if (!target) {
            resolved = candidate;
            continue;
        }
        ++links;
        const QStringList parts = target->split(QLatin1Char('/'), Qt::SkipEmptyParts);
        for (auto it = parts.crbegin(); it != parts.crend(); ++it)
            left.push_front(*it);
        if (target->startsWith(QLatin1Char('/')))
            resolved = QStringLiteral("/");
    }
    return resolved;
}

bool FileWorkers::waitForIdle(std::chrono::milliseconds bound)
{
    const QDeadlineTimer deadline(bound);
    bool idle = true;
    for (QThreadPool *p : {ownFilesPool(), localPool(), pool()})
        idle = p->waitForDone(int(std::max<qint64>(deadline.remainingTime(), 0))) && idle;
    return idle;
}

QThreadPool *FileWorkers::pool()
{
    static QThreadPool *const instance = makePool(QStringLiteral("FileWorkers"), maxThreads);
    return instance;
}

QThreadPool *FileWorkers::localPool()
{
    static QThreadPool *const instance = makePool(QStringLiteral("FileWorkers local"), maxLocalThreads);
    return instance;
}

QThreadPool *FileWorkers::ownFilesPool()
{
    // One write of the sets at a time; a second thread for a backup beside it.
    static QThreadPool *const instance = makePool(QStringLiteral("FileWorkers own files"), 2);
    return instance;
}

FileWorkers::Place FileWorkers::placeOf(const QString &path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return {};
    return placeOf(path, currentMounts());
}

FileWorkers::Place FileWorkers::placeOf(const QString &path, const QList<MountEntry> &mounts)
{
    // Work of no known place may go anywhere: it waits with the shares.
    if (!path.startsWith(QLatin1Char('/')))
        return {};
    const QString resolved = resolvedPath(path, mounts);
    const std::optional<MountEntry> mount = MountTable::entryFor(QDir::cleanPath(resolved), mounts);
    return {fileSystemOf(resolved, mounts), !mount ? mounts.isEmpty() : isLocal(mount->fsType)};
}

QString FileWorkers::fileSystemOf(const QString &path)
{
    return placeOf(path).fileSystem;
}

QString FileWorkers::fileSystemOf(const QString &path, const QList<MountEntry> &mounts)
{
    if (!path.startsWith(QLatin1Char('/')))
        return {};
    const QString clean = QDir::cleanPath(path);
    const std::optional<MountEntry> mount = MountTable::entryFor(clean, mounts);
    if (!mount)
        return QStringLiteral("/");
    // GVfs shows every volume it mounted below its one FUSE mount: each
    // volume's folder is a file system of its own.
    if (mount->fsType == QLatin1String("fuse.gvfsd-fuse") && clean.size() > mount->mountPoint.size() + 1) {
        const QString inside = clean.mid(mount->mountPoint.size() + 1);
        return mount->mountPoint + QLatin1Char('/') + inside.section(QLatin1Char('/'), 0, 0);
    }
    return mount->mountPoint;
}

FileWorkers::Place FileWorkers::startOnPool(const QString &where, std::function<void()> work)
{
    const Place place = placeOf(where);
    QThreadPool *runOn = place.local ? localPool() : pool();
    {
        Queues &all = queues();
        QMutexLocker lock(&all.mutex);
        Queue &queue = all.byFileSystem[place.fileSystem];
        // A queue keeps the pool it began on until it is empty: its work
        // is counted there.
        if (!queue.pool)
            queue.pool = runOn;
        runOn = queue.pool;
        if (queue.running >= perFileSystem) {
            queue.waiting.push_back(std::move(work));
            return place;
        }
        ++queue.running;
    }
    runQueued(runOn, place.fileSystem, std::move(work));
    return place;
}

void FileWorkers::startOnOwnFilesPool(std::function<void()> work)
{
    ownFilesPool()->start(std::move(work));
}

FileWorkers::Job<FileStatus> FileWorkers::status(const QString &path)
{
    static QMutex mutex;
    static QHash<QString, Job<FileStatus>> underWay;
    QMutexLocker lock(&mutex);
    const auto found = underWay.constFind(path);
    if (found != underWay.constEnd() && !found->isFinished())
        return *found;
    if (underWay.size() > 256)
        underWay.removeIf([](const auto &entry) { return entry.value().isFinished(); });
    Job<FileStatus> job = start<FileStatus>(path, [path] { return FileProbe::status(path); });
    underWay.insert(path, job);
    return job;
}
