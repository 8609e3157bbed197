#pragma once

#include "Log.h"

#include <QDateTime>
#include <QFile>
#include <QFuture>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// The rotating file log. Every operation runs on the manager's own thread,
// fed through one FIFO, so lines reach the file in the order they were handed
// over, from whichever thread. Until configure() has opened the file, lines
// are dropped: they reach the journal only.
class LogManager
{
public:
    struct Settings
    {
        QString logDirectory;      // holds the live file and the rotated ones
        QString appName;           // live file: appName in lower case + ".log"
        QString rotatedPrefix;     // rotated files: rotatedPrefix + "-" + time + ".log"
        QString obsoleteDirectory; // earlier log folder: its old log files go at configure; empty for none
        QString obsoleteParent;    // the folder that must hold obsoleteDirectory
    };

    static constexpr qint64 maxLogFileSizeInBytes = 1048576;
    static constexpr int maxLogFilesToKeep = 7;
    static constexpr double logRotationInterval = 86400;

    // The process-wide manager over the user's state folder.
    static LogManager &shared();
    static Settings defaultSettings();
    // Where the log goes when the user's state folder cannot be found.
    static QString fallbackLogDirectory(const QString &appName);

    explicit LogManager(const Settings &settings);
    ~LogManager();
    LogManager(const LogManager &) = delete;
    LogManager &operator=(const LogManager &) = delete;

    QString logDirectory() const { return m_settings.logDirectory; }
    QString logFilePath() const { return m_logFilePath; }
    QString appName() const { return m_settings.appName; }

    LogLevel minimumLogLevelForFile() const { return LogLevel(m_minimumLevel.load()); }
    void setMinimumLogLevelForFile(LogLevel level) { m_minimumLevel.store(int(level)); }

    // Creates the folder, opens the file, rotates and cleans up, removes the
    // obsolete folder, then queues the header (without time stamp) and
    // `linesAfterHeader` (with one: lines of before, which reached only the
    // journal). Lines queued meanwhile are written after the work, into the
    // new file. `lastRotation` is when the log was last rotated (invalid:
    // never); the answer is the new date to keep ("_lastLogRotationDate"),
    // invalid when it stays. The caller keeps it: the manager writes no
    // settings of its own.
    QFuture<QDateTime> configure(const QString &header, const QStringList &linesAfterHeader,
                                 const QDateTime &lastRotation);

    // Queues one line; with a time stamp, the time is the moment of the call.
    void write(const QString &text, bool includeTimestamp);

    // Blocks until everything queued before this call has been handled.
    bool waitForIdle(int timeoutMs = 5000);

    // Whether a canonical folder holds the running program (its folder or
    // its install prefix): such a folder is never cleaned up.
    static bool holdsRunningProgram(const QString &canonicalFolder);

private:
    void enqueue(std::function<void()> job);
    void run();

    // Worker-thread operations.
    // Each answers the new rotation date to keep, invalid for none.
    QDateTime doConfigure(const QDateTime &lastRotation);
    QDateTime rotateIfNeeded(const QDateTime &lastRotation);
    void openLogFile();
    void writeLine(const QString &text, const QDateTime &time, bool includeTimestamp);
    void removeObsolete();
    void cleanupOldLogs();

    Settings m_settings;
    QString m_logFilePath;
    std::atomic<int> m_minimumLevel{int(LogLevel::Debug)};
    QFile m_file;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    bool m_configured = false; // configure() has been queued
    std::thread m_thread;
};
