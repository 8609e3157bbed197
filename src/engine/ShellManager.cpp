/*
 * Runs one item's executable under a time limit and turns each way it can end into a Result. The
 * limit is checked against the settings first, then the arguments stored under the item's id are
 * fetched and split, and the process runner is awaited. An empty path and a program that fails to
 * start share one error domain and code; the other failures have their own.
 */
#include "ShellManager.h"

#include <core/Log.h>
#include <platform/ProcessRunner.h>
#include <platform/UserDefaults.h>

#include <QFileInfo>
#include <QLocale>

#include <cmath>

namespace {

// The shortest decimal that reads back as the same number, with ".0" after
// a whole number.
QString secondsText(double value)
{
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15)
        return QString::number(value, 'f', 1);
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

} // namespace

ShellManager::ShellManager(ProcessRunner &runner, UserDefaults &defaults)
    : m_runner(runner)
    , m_records(defaults)
{
}

QStringList ShellManager::splitArguments(const QString &text)
{
    // Splits at spaces only: runs of spaces count as one, and quotes have no meaning, so "a b" in
    // quotes becomes two arguments that keep their quote marks.
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QString ShellManager::timeoutDescription(Settings::Seconds timeout)
{
    return QStringLiteral("Process timed out after %1 seconds").arg(secondsText(timeout.count()));
}

QString ShellManager::exitDescription(int exitStatus)
{
    return QStringLiteral("exit status %1").arg(exitStatus);
}

QString ShellManager::signalDescription(int signal)
{
    return QStringLiteral("killed by signal %1").arg(signal);
}

QCoro::Task<ShellManager::Result> ShellManager::runProcessWithTimeoutAsync(LoginItem item, Settings::Seconds given)
{
    Result result;
    // From here on the checked value counts, both for the run and for the time-out message; the
    // given one appears only in the log.
    const Settings::Seconds timeout = Settings::timeOutForScript.checked(given);
    if (!Settings::timeOutForScript.accepts(given)) {
        VLOG(Default, QStringLiteral("Time-out of %1 seconds is out of range; using %2 seconds")
                          .arg(secondsText(given.count()), secondsText(timeout.count())));
    }

    QString arguments;
    // An item without a stored record runs with no arguments.
    if (const std::optional<UnixExec> exec = m_records.unixExec(item.id))
        arguments = exec->args;

    // Ends before the runner is asked, in the same form as a failed start, so callers can treat
    // both alike.
    if (item.path.isEmpty()) {
        result.errorDomain = kLaunchErrorDomain;
        result.errorCode = kLaunchErrorCode;
        result.errorDescription = QStringLiteral("No executable given");
        co_return result;
    }

    ProcessRequest request;
    // A file path, never a name to look up in PATH.
    request.program = QFileInfo(item.path).absoluteFilePath();
    request.arguments = splitArguments(arguments);
    request.mergeOutput = true;
    // Rounded up, so a limit is never shortened and a tiny positive one does not become 0: 2.0005
    // seconds gives 2001 ms.
    request.timeout = std::chrono::ceil<std::chrono::milliseconds>(timeout);
    request.killGrace = kKillGrace;

    const ProcessResult process = co_await m_runner.run(std::move(request));
    switch (process.outcome) {
    case ProcessOutcome::Exited:
        result.output = process.outputText();
        result.ok = process.exitCode == 0;
        if (!result.ok) {
            result.errorDomain = kExitErrorDomain;
            result.errorCode = kExitStatusErrorCode;
            result.errorDescription = exitDescription(process.exitCode);
        }
        break;
    // For a crash exitCode carries the signal number, not an exit status, hence the separate code
    // and text. The output is kept, as it is for a normal exit.
    case ProcessOutcome::Crashed:
        result.output = process.outputText();
        result.errorDomain = kExitErrorDomain;
        result.errorCode = kSignalErrorCode;
        result.errorDescription = signalDescription(process.exitCode);
        break;
    // Names the limit in seconds as checked, not the rounded milliseconds; output written before
    // the stop is not passed on.
    case ProcessOutcome::TimedOut:
        result.errorDomain = kTimeoutErrorDomain;
        result.errorCode = kTimeoutErrorCode;
        result.errorDescription = timeoutDescription(timeout);
        break;
    case ProcessOutcome::FailedToStart:
        result.errorDomain = kLaunchErrorDomain;
        result.errorCode = kLaunchErrorCode;
        result.errorDescription = process.errorString;
        break;
    }
    co_return result;
}
