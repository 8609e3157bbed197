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
        QString settingsFile;      // INI file holding "_lastLogRotationDate"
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
    // new file.
    QFuture<void> configure(const QString &header, const QStringList &linesAfterHeader = {});

    // Queues one line; with a time stamp, the time is the moment of the call.
    void write(const QString &text, bool includeTimestamp);

    // Blocks until everything queued before this call has been handled.
    bool waitForIdle(int timeoutMs = 5000);

    // The rotation date goes to the settings file, and every reader of that
    // file in this process waits while it is synced to disk. A start whose
    // first window must not wait holds that write until its window is shown.
    void holdSettingsWrites();
    void releaseSettingsWrites();

    // Whether a canonical folder holds the running program (its folder or
    // its install prefix): such a folder is never cleaned up.
    static bool holdsRunningProgram(const QString &canonicalFolder);

private:
    void enqueue(std::function<void()> job);
    void run();

    // Worker-thread operations.
    void doConfigure();
    void openLogFile();
    void writeLine(const QString &text, const QDateTime &time, bool includeTimestamp);
    void rotateIfNeeded();
    void removeObsolete();
    void cleanupOldLogs();
    QDateTime lastRotationDate() const;
    void storeLastRotationDate(const QDateTime &date);
    // Stores the date, or keeps it until the settings file is let go.
    void recordRotationDate(const QDateTime &date);

    Settings m_settings;
    QString m_logFilePath;
    std::atomic<int> m_minimumLevel{int(LogLevel::Debug)};
    QFile m_file;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    bool m_settingsHeld = false;
    std::optional<QDateTime> m_heldRotationDate;
    std::thread m_thread;
};
