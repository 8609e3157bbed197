#include "LinuxProcessRunner.h"

#include <QCoroProcess>
#include <QProcess>

#include <memory>

#include <signal.h>
#include <unistd.h>

namespace {

// Signals the whole group the child leads, so helpers it started stop too.
void signalGroup(qint64 pid, int sig)
{
    if (pid > 0)
        ::kill(static_cast<pid_t>(-pid), sig);
}

QCoro::Task<bool> waitUntilFinished(QProcess &process, std::optional<std::chrono::milliseconds> timeout)
{
    if (timeout)
        co_return co_await qCoro(process).waitForFinished(*timeout);
    // No limit: wait in long slices (QCoro wants a finite time-out).
    while (process.state() != QProcess::NotRunning) {
        if (co_await qCoro(process).waitForFinished(std::chrono::hours{24}))
            co_return true;
    }
    co_return true;
}

} // namespace

QCoro::Task<ProcessResult> LinuxProcessRunner::run(ProcessRequest request)
{
    ProcessResult result;
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(request.mergeOutput ? QProcess::MergedChannels : QProcess::SeparateChannels);
    if (!request.workingDirectory.isEmpty())
        process->setWorkingDirectory(request.workingDirectory);
    if (request.environment)
        process->setProcessEnvironment(*request.environment);
    // A group of its own: a time-out can then stop the child and everything it
    // spawned with one signal, and terminal signals meant for us miss it.
    process->setChildProcessModifier([] { ::setpgid(0, 0); });

    const bool started = co_await qCoro(*process).start(request.program, request.arguments);
    if (!started) {
        result.outcome = ProcessOutcome::FailedToStart;
        result.errorString = process->errorString();
        co_return result;
    }
    result.pid = process->processId();
    if (!request.standardInput.isEmpty())
        process->write(request.standardInput);
    process->closeWriteChannel();

    // QProcess reads both pipes into its buffers as data arrives, so a chatty
    // child never blocks on a full pipe, and it reports the exit when the
    // child dies even if a grandchild still holds a pipe open.
    bool finished = co_await waitUntilFinished(*process, request.timeout);
    bool timedOut = false;
    if (!finished) {
        timedOut = true;
        signalGroup(result.pid, SIGTERM);
        finished = co_await qCoro(*process).waitForFinished(request.killGrace);
        if (!finished) {
            signalGroup(result.pid, SIGKILL);
            co_await waitUntilFinished(*process, std::nullopt);
        }
    }

    result.standardOutput = process->readAllStandardOutput();
    if (!request.mergeOutput)
        result.standardError = process->readAllStandardError();
    if (timedOut) {
        result.outcome = ProcessOutcome::TimedOut;
    } else if (process->exitStatus() == QProcess::CrashExit) {
        result.outcome = ProcessOutcome::Crashed;
        result.errorString = process->errorString();
    } else {
        result.outcome = ProcessOutcome::Exited;
        result.exitCode = process->exitCode();
    }
    co_return result;
}
