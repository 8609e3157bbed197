#include "FileWorkers.h"

#include <QDir>
#include <QHash>
#include <QMutex>
#include <QThreadPool>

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

// Work of one file system: how much of it runs, and what waits.
struct Queue
{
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
    // Never deleted, as the pool: workers stuck in a share still reach it
    // while the process quits.
    static Queues *const instance = new Queues;
    return *instance;
}

void runQueued(const QString &fileSystem, std::function<void()> work);

// A worker of `fileSystem` is done: the next of its queue takes its place.
void finished(const QString &fileSystem)
{
    std::function<void()> next;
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
    }
    runQueued(fileSystem, std::move(next));
}

void runQueued(const QString &fileSystem, std::function<void()> work)
{
    FileWorkers::pool()->start([fileSystem, work = std::move(work)] {
        work();
        finished(fileSystem);
    });
}

} // namespace

bool FileWorkers::waitForIdle(std::chrono::milliseconds bound)
{
    return pool()->waitForDone(int(bound.count()));
}

QThreadPool *FileWorkers::pool()
{
    // Never deleted: QThreadPool's destructor would wait for a worker stuck
    // in a file system call, and with it the quit.
    static QThreadPool *const instance = [] {
        auto *p = new QThreadPool;
        p->setObjectName(QStringLiteral("FileWorkers"));
        p->setMaxThreadCount(maxThreads);
        p->setExpiryTimeout(30000);
        return p;
    }();
    return instance;
}

QString FileWorkers::fileSystemOf(const QString &path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return {};
    return fileSystemOf(path, currentMounts());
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

void FileWorkers::startOnPool(const QString &where, std::function<void()> work)
{
    const QString fileSystem = fileSystemOf(where);
    {
        Queues &all = queues();
        QMutexLocker lock(&all.mutex);
        Queue &queue = all.byFileSystem[fileSystem];
        if (queue.running >= perFileSystem) {
            queue.waiting.push_back(std::move(work));
            return;
        }
        ++queue.running;
    }
    runQueued(fileSystem, std::move(work));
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
