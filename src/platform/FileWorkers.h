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

// Where file system work runs, off the windows' thread: a small pool of its
// own. The pool is never waited for, so a worker stuck in a stalled file
// system call (an unreachable share) does not keep the process from
// quitting; answers that come after their deadline are dropped.
//
// Work is queued by the file system it touches (its mount, from the mount
// table, so the path itself is never touched to find it): an unreachable
// share holds at most `perFileSystem` workers, and a local file never waits
// behind it.
namespace FileWorkers {

// At most this many workers in all, and this many on one file system; more
// wait their turn.
constexpr int maxThreads = 64;
constexpr int perFileSystem = 8;
// How long a window waits for an answer about one file before it goes on
// without it.
constexpr std::chrono::milliseconds answerDeadline{2000};

QThreadPool *pool();

// Waits up to `bound` for every worker to end; false when one is still in
// a file system call (a share that does not answer). For the end of the
// process only.
bool waitForIdle(std::chrono::milliseconds bound);

// A piece of work under way.
template<typename T>
struct Job
{
    QFuture<T> future;
    std::chrono::steady_clock::time_point startedAt = std::chrono::steady_clock::now();

    // What is left of `deadline` counted from the start of the work.
    std::chrono::milliseconds left(std::chrono::milliseconds deadline) const
    {
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - startedAt);
        return std::max(deadline - spent, std::chrono::milliseconds::zero());
    }

    bool isFinished() const { return future.isFinished(); }

    // Copies of a job are the same job; another one is not, even with the
    // same work.
    bool operator==(const Job &other) const { return identity == other.identity; }
    std::shared_ptr<char> identity = std::make_shared<char>();
};

// The queue that work on `path` waits in: the mount point that holds it (for
// GVfs's FUSE mount, the volume's folder within it). Work whose place is not
// known (an empty or relative path) shares one queue of its own.
QString fileSystemOf(const QString &path);
QString fileSystemOf(const QString &path, const QList<MountEntry> &mounts);

// Runs work on the pool, in the queue of the file system that holds `where`.
void startOnPool(const QString &where, std::function<void()> work);

template<typename T>
Job<T> start(const QString &where, std::function<T()> work)
{
    auto promise = std::make_shared<QPromise<T>>();
    Job<T> job{promise->future()};
    promise->start();
    startOnPool(where, [promise, work = std::move(work)] {
        promise->addResult(work());
        promise->finish();
    });
    return job;
}

// The answer of a job, awaited for at most `deadline`; nothing when it did
// not come in time (the job goes on, its answer is dropped).
template<typename T>
QCoro::Task<std::optional<T>> await(Job<T> job, std::chrono::milliseconds deadline)
{
    // Even a job already done answers through the event loop: the awaiter's
    // caller (a row being drawn, an icon asked for) is never called back
    // before it has returned.
    QFutureWatcher<T> watcher;
    // Connected by qCoro below before the event loop can deliver anything.
    watcher.setFuture(job.future);
    const auto finished = co_await qCoro(&watcher, &QFutureWatcherBase::finished, deadline);
    if (!finished || !job.future.isFinished())
        co_return std::nullopt;
    co_return job.future.result();
}

// stat() of a path on the pool. While an answer for the same path is under
// way, asking again joins it rather than taking another worker.
Job<FileStatus> status(const QString &path);

} // namespace FileWorkers
