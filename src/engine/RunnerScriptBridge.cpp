/*
 * Runs script files straight through a process runner and answers the other requests without
 * starting anything. A script goes through runFile, which builds the request and awaits the
 * runner, and fromProcessResult then translates the outcome. An AppleScript is logged and answered
 * as Failed, while a Terminal hand-over is logged and simply completes, so its caller gets no sign
 * of failure.
 */
#include "RunnerScriptBridge.h"

#include <core/Log.h>
#include <core/system/SystemBridge.h>
#include <platform/ProcessRunner.h>

RunnerScriptBridge::RunnerScriptBridge(ProcessRunner *runner)
    : m_runner(runner)
{
}

QCoro::Task<ScriptBridge::ScriptResult> RunnerScriptBridge::runScriptFile(QString path, Settings::Seconds timeout)
{
    co_return co_await runFile(m_runner, path, timeout);
}

QCoro::Task<ScriptBridge::ScriptResult> RunnerScriptBridge::runAppleScriptFile(QString path, Settings::Seconds)
{
    VLOG(Error, QStringLiteral("AppleScript is not available on this system: ") + path);
    co_return notRun(SystemBridge::noAppleScript);
}

ScriptBridge::ScriptResult RunnerScriptBridge::notRun(const QString &why)
{
    ScriptResult out;
    out.outcome = ScriptResult::Outcome::Failed;
    out.errorDescription = why;
    return out;
}

QCoro::Task<> RunnerScriptBridge::runInTerminal(QString path, QString)
{
    VLOG(Error, QStringLiteral("No terminal to run ") + path);
    co_return;
}

QCoro::Task<ScriptBridge::ScriptResult> RunnerScriptBridge::runFile(ProcessRunner *runner, QString path,
                                                                   Settings::Seconds timeout)
{
    ProcessRequest request;
    // The path is the program itself and no arguments are set.
    request.program = path;
    request.timeout = ProcessRunner::timeoutFrom(timeout);
    request.killGrace = std::chrono::milliseconds(1000);
    co_return fromProcessResult(co_await runner->run(request));
}

ScriptBridge::ScriptResult RunnerScriptBridge::fromProcessResult(const ProcessResult &result)
{
    ScriptResult out;
    switch (result.outcome) {
    case ProcessOutcome::Exited:
    // Both endings count as Ran, but exitCode means a status in one and a signal number in the
    // other. A script killed by signal 9 gives signal 9 and leaves exitStatus at 0, so callers
    // must look at signal before taking 0 for success.
    case ProcessOutcome::Crashed:
        out.outcome = ScriptResult::Outcome::Ran;
        out.standardOutput = result.outputText();
        out.standardError = result.errorText();
        if (result.outcome == ProcessOutcome::Crashed)
            out.signal = result.exitCode;
        else
            out.exitStatus = result.exitCode;
        break;
    // Whatever the script wrote before it was stopped is not passed on.
    case ProcessOutcome::TimedOut:
        out.outcome = ScriptResult::Outcome::TimedOut;
        break;
    case ProcessOutcome::FailedToStart:
        out.outcome = ScriptResult::Outcome::Failed;
        out.errorDescription = result.errorString;
        break;
    }
    return out;
}
