/*
 * Sends script files to the process runner, and AppleScript files and terminal runs to the system
 * bridge, with both kinds of script ending in the same result type.
 */
#include "BridgeScriptRunner.h"
#include "RunnerScriptBridge.h"

#include <core/system/SystemBridge.h>
#include <platform/ProcessRunner.h>

BridgeScriptRunner::BridgeScriptRunner(SystemBridge *bridge, ProcessRunner *runner)
    : m_bridge(bridge)
    , m_runner(runner)
{
}

// The path is taken by value so that the coroutine keeps its own copy while suspended.
QCoro::Task<ScriptBridge::ScriptResult> BridgeScriptRunner::runScriptFile(QString path, Settings::Seconds timeout)
{
    co_return co_await RunnerScriptBridge::runFile(m_runner, path, timeout);
}

QCoro::Task<ScriptBridge::ScriptResult> BridgeScriptRunner::runAppleScriptFile(QString path, Settings::Seconds timeout)
{
    if (!m_bridge)
        co_return RunnerScriptBridge::notRun(SystemBridge::noAppleScript);
    co_return RunnerScriptBridge::fromProcessResult(co_await m_bridge->runAppleScriptFile(path, timeout));
}

QCoro::Task<> BridgeScriptRunner::runInTerminal(QString path, QString arguments)
{
    // Without a bridge this completes having done nothing.
    if (m_bridge)
        co_await m_bridge->runInTerminal(path, arguments);
}
