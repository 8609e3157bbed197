#include "ProcessRunner.h"

#include <cmath>

std::optional<std::chrono::milliseconds> ProcessRunner::timeoutFromSeconds(double seconds)
{
    return timeoutFrom(std::chrono::duration<double>(seconds));
}

std::optional<std::chrono::milliseconds> ProcessRunner::timeoutFrom(std::chrono::duration<double> timeout)
{
    const double seconds = timeout.count();
    if (std::isnan(seconds) || seconds <= 0)
        return std::chrono::milliseconds{0};
    // Anything beyond a year is as good as no limit, and keeps the count far
    // from overflow.
    constexpr double limit = 365.0 * 24 * 3600;
    if (!std::isfinite(seconds) || seconds > limit)
        return std::nullopt;
    return std::chrono::ceil<std::chrono::milliseconds>(timeout);
}
