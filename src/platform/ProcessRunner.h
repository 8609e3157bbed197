#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <optional>

// What to run. The program and its arguments travel as an argv list; no shell
// sees them unless `program` is a shell the caller chose on purpose.
struct ProcessRequest
{
    QString program;
    QStringList arguments;
    // No value: wait as long as it takes.
    std::optional<std::chrono::milliseconds> timeout;
    // After a time-out the process group gets SIGTERM, then SIGKILL once this
    // grace has passed without an exit.
    std::chrono::milliseconds killGrace{2000};
    // True: standard error is merged into `standardOutput`.
    bool mergeOutput = false;
    // Written to the child's standard input, which is then closed (always
    // closed, so a child never waits for a keyboard).
    QByteArray standardInput;
    // Empty: inherit ours.
    QString workingDirectory;
    // No value: inherit ours.
    std::optional<QProcessEnvironment> environment;
};

enum class ProcessOutcome {
    Exited,        // ran to its end; `exitCode` holds its status (zero or not)
    Crashed,       // ended by a signal it did not ask for
    TimedOut,      // outlived the time-out and was stopped
    FailedToStart, // missing, not executable, ...; `errorString` says why
};

struct ProcessResult
{
    ProcessOutcome outcome = ProcessOutcome::FailedToStart;
    int exitCode = -1; // the status for Exited, the signal for Crashed
    qint64 pid = 0;
    // Each stream keeps at most its first and last 64 KiB, with a line saying
    // how much was left out between them (BoundedOutput).
    QByteArray standardOutput;
    QByteArray standardError; // empty when merged
    QString errorString;      // the launch error for FailedToStart

    bool started() const { return outcome != ProcessOutcome::FailedToStart; }
    bool timedOut() const { return outcome == ProcessOutcome::TimedOut; }
    bool succeeded() const { return outcome == ProcessOutcome::Exited && exitCode == 0; }
    // UTF-8, invalid sequences replaced by U+FFFD.
    QString outputText() const { return QString::fromUtf8(standardOutput); }
    QString errorText() const { return QString::fromUtf8(standardError); }
};

// Runs one program at a time per call, asynchronously on the calling (GUI)
// thread's event loop. The child gets a process group of its own so a time-out
// stops everything it started; its pipes are drained while it runs, and a
// grandchild that keeps a pipe open does not delay the result.
class ProcessRunner
{
public:
    virtual ~ProcessRunner() = default;

    virtual QCoro::Task<ProcessResult> run(ProcessRequest request) = 0;
    // At quit: every program still running is stopped as its time-out would
    // stop it (its group gets SIGTERM, then SIGKILL once its grace has
    // passed), rather than left running with no time-out. Returns once each
    // has ended, within its grace and a short bound after the SIGKILL; the
    // results reach their callers from the event loop.
    virtual void stopAll() {}

    // Seconds as the callers store them (a setting) to a time-out: a value
    // that is NaN or negative means "at once" (zero), one that is infinite or
    // too large for a duration means "none".
    static std::optional<std::chrono::milliseconds> timeoutFromSeconds(double seconds);
    static std::optional<std::chrono::milliseconds> timeoutFrom(std::chrono::duration<double> timeout);
};
