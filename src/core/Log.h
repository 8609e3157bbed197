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

// The one logging function of the application: writes to the journal at once
// and, once the file log is open, queues the same text for the file log.
// Callable from any thread; does no file work on the caller's thread.
void logMessage(const QString &message, LogLevel level, const char *file, const char *function, int line);

#define VLOG(level, message) ::logMessage((message), LogLevel::level, __FILE__, __PRETTY_FUNCTION__, __LINE__)

namespace LogFormat {

// "[DEBUG]", "[INFO]", "[DEFAULT]", "❌ [ERROR]", "🚨 [FATAL]", else "❗ [UNKNOWN]".
QString levelText(LogLevel level);
// 0 ... 4 for the five levels, 100 for any other value.
int rank(LogLevel level);
// syslog priority: debug 7, info 6, default 5, error 3, fault 2.
int journalPriority(LogLevel level);
// The last piece of a source path, without its source-file extension.
QString fileName(const char *file);
// The bare name of a function from the compiler's full name of it
// (__PRETTY_FUNCTION__); in a lambda, the function that holds the lambda.
QString functionName(const char *function);
// That name with "()", so that it reads like a call.
QString functionText(const char *function);
// "<level text> <file>.<function>[<line>] <message>"
QString entryText(const QString &message, LogLevel level, const char *file, const char *function, int line);

} // namespace LogFormat

// Messages of the logging machinery itself: to the journal without the "App"
// category, never to the file log.
void logToDefaultLog(const QString &message, LogLevel level, const char *file, const char *function, int line);
#define VLOG_DEFAULT(level, message) ::logToDefaultLog((message), LogLevel::level, __FILE__, __PRETTY_FUNCTION__, __LINE__)
