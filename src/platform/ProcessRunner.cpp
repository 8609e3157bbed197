#include "ProcessRunner.h"

#include <cmath>

std::optional<std::chrono::milliseconds> ProcessRunner::timeoutFromSeconds(double seconds)
{
    if (std::isnan(seconds) || seconds <= 0)
        return std::chrono::milliseconds{0};
    // Anything beyond a year is as good as no limit, and keeps the count far
    // from overflow.
    constexpr double limit = 365.0 * 24 * 3600;
    if (!std::isfinite(seconds) || seconds > limit)
        return std::nullopt;
    return std::chrono::milliseconds{static_cast<qint64>(std::ceil(seconds * 1000.0))};
}
