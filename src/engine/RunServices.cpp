#include "RunServices.h"

#include "ShellManager.h"

#include <cmath>

ScriptBridge::~ScriptBridge() = default;
InAppRunner::~InAppRunner() = default;
VolumeService::~VolumeService() = default;

void VolumeService::setChangeHandler(std::function<void()>) {}

QString decimalText(double value)
{
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15)
        return QString::number(value, 'f', 1);
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

ShellManagerInAppRunner::ShellManagerInAppRunner(ProcessRunner *runner, UserDefaults *defaults)
    : m_runner(runner)
    , m_defaults(defaults)
{
}

QString ShellManagerInAppRunner::timeoutMessage(double timeoutSeconds)
{
    return ShellManager::timeoutDescription(timeoutSeconds);
}

QCoro::Task<InAppRunner::Result> ShellManagerInAppRunner::run(LoginItem item, double timeoutSeconds)
{
    ShellManager shell(*m_runner, *m_defaults);
    const ShellManager::Result result = co_await shell.runProcessWithTimeoutAsync(item, timeoutSeconds);
    co_return Result{result.ok, result.output, result.errorCode, result.errorDescription};
}
