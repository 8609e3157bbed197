#pragma once

#include "ProcessRunner.h"

// The real runner: QProcess, the child in a process group of its own.
class LinuxProcessRunner : public ProcessRunner
{
public:
    QCoro::Task<ProcessResult> run(ProcessRequest request) override;
};
