#pragma once

#include "FileProbe.h"
#include "MountTable.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QThreadPool;

// Where file system work runs, off the windows' thread: pools of its own.
// The pools are never waited for, so a worker stuck in a stalled file
// system call (an unreachable share) does not keep the process from
// quitting; answers that come after their deadline are dropped.
//
// Work is queued by the file system it really touches: the path's symbolic
// links are followed as far as they lie on local disks (read link by link,
// never into a share), then its mount, from the mount table. An unreachable
// share holds at most `perFileSystem` workers; local file systems have a
// pool of their own that no share can take, and Velmora's own files (the
// sets) another one again, so that no look-up of an item ever holds a save.
namespace FileWorkers {

// At most this many workers for shares (and work of no known place) in
// all, this many for local file systems, and this many on one file system;
// more wait their turn.
constexpr int maxThreads = 64;
constexpr int maxLocalThreads = 16;
constexpr int perFileSystem = 8;
// How long a window waits for an answer about one file before it goes on
// without it.
constexpr std::chrono::milliseconds answerDeadline{2000};
// How long a file on a local disk may take at the least before it is given
// up: such a disk is slow, not gone (at login it is busiest), and an item
// skipped for it would be lost to the user's login.
constexpr std::chrono::milliseconds localAnswerDeadline{30000};

// The pool of the work on shares and of work whose place is not known.
QThreadPool *pool();
// The pool of the work on local file systems.
QThreadPool *localPool();
// The pool of the work on Velmora's own files.
QThreadPool *ownFilesPool();

// Waits up to `bound` in all for every worker to end; false when one is
// still in a file system call (a share that does not answer). For the end
// of the process only.
bool waitForIdle(std::chrono::milliseconds bound);

// A piece of work under way.
template<typename T>
struct Job
{
    QFuture<T> future;
    std::chrono::steady_clock::time_point startedAt = std::chrono::steady_clock::now();
    // Whether the work runs on a local file system's queue.
    bool local = false;

    // What is left of `deadline` counted from the start of the work.
    std::chrono::milliseconds left(std::chrono::milliseconds deadline) const
    {
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - startedAt);
        return std::max(deadline - spent, std::chrono::milliseconds::zero());
    }

    // `deadline`, or for work on a local disk no less than
    // localAnswerDeadline.
    std::chrono::milliseconds patience(std::chrono::milliseconds deadline) const
    {
        return local ? std::max(deadline, localAnswerDeadline) : deadline;
    }

    bool isFinished() const { return future.isFinished(); }

    // Copies of a job are the same job; another one is not, even with the
    // same work.
    bool operator==(const Job &other) const { return identity == other.identity; }
    std::shared_ptr<char> identity = std::make_shared<char>();
};

// The queue that work on `path` waits in: the mount point that holds it (for
// GVfs's FUSE mount, the volume's folder within it), taken from the text of
// a path whose symbolic links are already followed. Work whose place is not
// known (an empty or relative path) shares one queue of its own.
QString fileSystemOf(const QString &path, const QList<MountEntry> &mounts);

// `path` with its symbolic links followed as far as they lie on local file
// systems: each link is read where it lies (readlink(), which never enters
// the file system it points to), and the walk stops at the first folder of
// a file system that may not answer (a share, any FUSE or unknown type),
// which keeps the rest as written. Nothing below a mount of such a file
// system is ever touched.
QString resolvedPath(const QString &path, const QList<MountEntry> &mounts);

// Whether a file system of this type lies on this machine (a disk, memory,
// the kernel's own), rather than a share or a FUSE daemon that may stop
// answering.
bool isLocal(const QString &fsType);

// Where work on `path` runs: its queue and whether that is a local file
// system's, from the mount table as of now.
struct Place
{
    QString fileSystem;
    bool local = false;
};
Place placeOf(const QString &path);
Place placeOf(const QString &path, const QList<MountEntry> &mounts);
// placeOf(path).fileSystem.
QString fileSystemOf(const QString &path);

// Runs work on the pool, in the queue of the file system that holds `where`;
// that place.
Place startOnPool(const QString &where, std::function<void()> work);
// Runs work on Velmora's own files (the sets and their backups) on their
// own pool: never behind the look-ups of items, whatever their shares do.
void startOnOwnFilesPool(std::function<void()> work);

template<typename T>
Job<T> start(const QString &where, std::function<T()> work)
{
    auto promise = std::make_shared<QPromise<T>>();
    Job<T> job{promise->future()};
    promise->start();
    job.local = startOnPool(where, [promise, work = std::move(work)] {
                    promise->addResult(work());
                    promise->finish();
                }).local;
    return job;
}

template<typename T>
Job<T> startOnOwnFiles(std::function<T()> work)
{
    auto promise = std::make_shared<QPromise<T>>();
    Job<T> job{promise->future()};
    promise->start();
    startOnOwnFilesPool([promise, work = std::move(work)] {
        promise->addResult(work());
        promise->finish();
    });
    return job;
}

// The answer of a job, awaited for at most `deadline`; nothing when it did
// not come in time (the job goes on, its answer is dropped). A job that has
// ended by the end of the wait has answered, also when what is left of a
// deadline is nothing: of jobs started together and awaited one after the
// other, those that answered while an earlier one was awaited are not lost.
template<typename T>
QCoro::Task<std::optional<T>> await(Job<T> job, std::chrono::milliseconds deadline)
{
    // Even a job already done answers through the event loop: the awaiter's
    // caller (a row being drawn, an icon asked for) is never called back
    // before it has returned.
    QFutureWatcher<T> watcher;
    // Connected by qCoro below before the event loop can deliver anything.
    watcher.setFuture(job.future);
    [[maybe_unused]] const auto signalled = co_await qCoro(&watcher, &QFutureWatcherBase::finished, deadline);
    if (!job.future.isFinished())
        co_return std::nullopt;
    co_return job.future.result();
}

// stat() of a path on the pool. While an answer for the same path is under
// way, asking again joins it rather than taking another worker.
Job<FileStatus> status(const QString &path);

} // namespace FileWorkers
