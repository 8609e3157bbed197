#pragma once

#include <platform/ProcessRunner.h>

#include <QList>

#include <functional>

// Records every request and answers from a script: `respond` when set,
// otherwise the queued results in order, otherwise a plain exit 0.
class FakeProcessRunner : public ProcessRunner
{
public:
    QCoro::Task<ProcessResult> run(ProcessRequest request) override;
    void stopAll() override { ++stopAllCalls; }

    QList<ProcessRequest> requests;
    QList<ProcessResult> queuedResults;
    std::function<ProcessResult(const ProcessRequest &)> respond;
    int stopAllCalls = 0;
};
