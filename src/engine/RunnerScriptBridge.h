#pragma once

#include "RunServices.h"

#include <platform/ProcessRunner.h>

// Script files run through a process runner alone: no AppleScript, no
// Terminal. For tests and benchmarks that have no desktop session.
class RunnerScriptBridge : public ScriptBridge
{
public:
    explicit RunnerScriptBridge(ProcessRunner *runner);

    QCoro::Task<ScriptResult> runScriptFile(QString path, Settings::Seconds timeout) override;
    QCoro::Task<ScriptResult> runAppleScriptFile(QString path, Settings::Seconds timeout) override;
    QCoro::Task<> runInTerminal(QString path, QString arguments) override;

    static QCoro::Task<ScriptResult> runFile(ProcessRunner *runner, QString path, Settings::Seconds timeout);
    // What a run of a program came to, as a script's result.
    static ScriptResult fromProcessResult(const ProcessResult &result);
    // A script that could not be run, and why.
    static ScriptResult notRun(const QString &why);

private:
    ProcessRunner *m_runner;
};
