#pragma once

#include <QString>

// Levels of the system log, ordered by rank. Values outside the enumeration
// are logged as "unknown".
enum class LogLevel : int {
    Debug = 0,
    Info = 1,
    Default = 2,
    Error = 3,
    Fault = 4,
};

// The one logging function of the application: writes to the journal and,
// once the file log is open, to the file log.
void logMessage(const QString &message, LogLevel level, const char *file, const char *function, int line);

#define VLOG(level, message) ::logMessage((message), LogLevel::level, __FILE__, __func__, __LINE__)
