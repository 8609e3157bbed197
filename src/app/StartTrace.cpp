#include "StartTrace.h"

#include <QByteArray>
#include <QFile>

#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {

// The process's start on the monotonic clock, from /proc/self/stat.
double processStartMs()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return -1;
    // Field 22 (start time in clock ticks since boot); field 3 follows ')'.
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    if (fields.size() < 20)
        return -1;
    return fields.at(19).toDouble() * 1000.0 / double(::sysconf(_SC_CLK_TCK));
}

double bootTimeMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

} // namespace

void startTrace(const char *what)
{
    static const bool enabled = qEnvironmentVariableIsSet("VELMORA_TRACE_START");
    if (!enabled)
        return;
    // The process start is known to 10 ms only (clock ticks); the marks
    // after the first are exact relative to it.
    static const double start = processStartMs();
    static const double first = bootTimeMs();
    const double now = bootTimeMs();
    std::fprintf(stderr, "start trace %8.1f ms since exec (±10), %7.1f ms since main  %s\n", now - start, now - first, what);
}
