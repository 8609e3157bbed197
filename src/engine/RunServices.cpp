#include "RunServices.h"

#include <core/DefaultsCoding.h>
#include <platform/ProcessRunner.h>
#include <platform/UserDefaults.h>

#include <cmath>

ScriptBridge::~ScriptBridge() = default;
InAppRunner::~InAppRunner() = default;
VolumeService::~VolumeService() = default;

QString decimalText(double value)
{
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15)
        return QString::number(value, 'f', 1);
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

ProcessRunnerInAppRunner::ProcessRunnerInAppRunner(ProcessRunner *runner)
    : m_runner(runner)
{
}

QString ProcessRunnerInAppRunner::timeoutMessage(double timeoutSeconds)
{
    return QStringLiteral("Process timed out after %1 seconds").arg(decimalText(timeoutSeconds));
}

QCoro::Task<InAppRunner::Result> ProcessRunnerInAppRunner::run(LoginItem item, double timeoutSeconds)
{
    UserDefaults &defaults = UserDefaults::standard();
    const QString key = DefaultsCoding::unixExecKey(item.id);
    QString args;
    if (defaults.contains(key)) {
        if (const auto exec = DefaultsCoding::loadObject<UnixExec>(defaults, key))
            args = exec->args;
    }
    ProcessRequest request;
    request.program = item.path;
    request.arguments = args.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    request.mergeOutput = true;
    request.timeout = ProcessRunner::timeoutFromSeconds(timeoutSeconds);
    request.killGrace = std::chrono::milliseconds(1000);
    const ProcessResult result = co_await m_runner->run(request);
    Result out;
    switch (result.outcome) {
    case ProcessOutcome::Exited:
    case ProcessOutcome::Crashed:
        out.ok = true;
        out.output = result.outputText();
        break;
    case ProcessOutcome::TimedOut:
        out.errorCode = 1;
        out.errorDescription = timeoutMessage(timeoutSeconds);
        break;
    case ProcessOutcome::FailedToStart:
        out.errorCode = 2;
        out.errorDescription = result.errorString;
        break;
    }
    co_return out;
}
