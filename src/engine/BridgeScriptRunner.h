#pragma once

#include "RunServices.h"

#include <QPointer>

class SystemBridge;

// The engine's view of the SystemBridge. Script items are executed as files
// (their shebang line picks the interpreter) through the process runner with
// the time-out; their path never becomes shell text. AppleScripts and
// Terminal hand-overs go to the bridge.
class BridgeScriptRunner : public ScriptBridge
{
public:
    BridgeScriptRunner(SystemBridge *bridge, ProcessRunner *runner);

    QCoro::Task<ScriptResult> runScriptFile(QString path, Settings::Seconds timeout) override;
    QCoro::Task<ScriptResult> runAppleScriptFile(QString path, Settings::Seconds timeout) override;
    QCoro::Task<> runInTerminal(QString path, QString arguments) override;

private:
    QPointer<SystemBridge> m_bridge;
    ProcessRunner *m_runner;
};
