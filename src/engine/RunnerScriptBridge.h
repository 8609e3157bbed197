#pragma once

#include "RunServices.h"

// Script files run through a process runner alone: no AppleScript, no
// Terminal. For tests and benchmarks that have no desktop session.
class RunnerScriptBridge : public ScriptBridge
{
public:
    explicit RunnerScriptBridge(ProcessRunner *runner);

    QCoro::Task<ScriptResult> runScriptFile(QString path, Settings::Seconds timeout) override;
    QCoro::Task<> runAppleScriptFile(QString path, Settings::Seconds timeout) override;
    QCoro::Task<> runInTerminal(QString path, QString arguments) override;

    static QCoro::Task<ScriptResult> runFile(ProcessRunner *runner, QString path, Settings::Seconds timeout);

private:
    ProcessRunner *m_runner;
};
