#include "FileWorkers.h"

#include <QHash>
#include <QMutex>
#include <QThreadPool>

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

void FileWorkers::startOnPool(std::function<void()> work)
{
    pool()->start(std::move(work));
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
    Job<FileStatus> job = start<FileStatus>([path] { return FileProbe::status(path); });
    underWay.insert(path, job);
    return job;
}
