/*
 * Holds the small concrete parts behind the engine's service interfaces. An in-app run builds a
 * ShellManager, awaits it and repacks its result without the error domain; a file look-up starts a
 * worker job and awaits it for a limited time. The runner and the defaults are borrowed pointers
 * that must outlive the runs.
 */
#include "RunServices.h"

#include "ShellManager.h"

#include <platform/FileWorkers.h>

#include <cmath>

ScriptBridge::~ScriptBridge() = default;
InAppRunner::~InAppRunner() = default;
VolumeService::~VolumeService() = default;
FileLookup::~FileLookup() = default;

// The handler is dropped, so a service without change notices need not override this.
void VolumeService::setChangeHandler(std::function<void()>) {}

QString decimalText(double value)
{
    // Whole numbers from 1e15 up, and inf or nan, take the general form instead.
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15)
        return QString::number(value, 'f', 1);
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

ShellManagerInAppRunner::ShellManagerInAppRunner(ProcessRunner *runner, UserDefaults *defaults)
    : m_runner(runner)
    , m_defaults(defaults)
{
}

QString ShellManagerInAppRunner::timeoutMessage(Settings::Seconds timeout)
{
    return ShellManager::timeoutDescription(timeout);
}

QCoro::Task<InAppRunner::Result> ShellManagerInAppRunner::run(LoginItem item, Settings::Seconds timeout)
{
    // Lives in the coroutine's frame, so it outlasts the awaited run.
    ShellManager shell(*m_runner, *m_defaults);
    const ShellManager::Result result = co_await shell.runProcessWithTimeoutAsync(item, timeout);
    co_return Result{result.ok, result.output, result.errorCode, result.errorDescription};
}

QCoro::Task<std::optional<FileStatus>> WorkerFileLookup::status(QString path, std::chrono::milliseconds deadline)
{
    const FileWorkers::Job<FileStatus> job = FileWorkers::status(path);
    QCoro::Task<std::optional<FileStatus>> waiting = FileWorkers::await(job, job.left(job.patience(deadline)));
    co_return co_await waiting;
}
