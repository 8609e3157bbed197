#pragma once

#include <QDebug>
#include <QString>

#include <optional>

struct ProcessResult;

// Why a mount failed.
struct MountError
{
    enum class Kind {
        LaunchFailed,   // the mount tool could not run (or the address was refused); `text` says why
        ExecutionError, // the tool ended with a failure; `text` is its output, trimmed
        TimedOut,       // the time-out passed first; the tool was stopped
    };

    Kind kind = Kind::LaunchFailed;
    QString text;

    static MountError launchFailed(const QString &why) { return {Kind::LaunchFailed, why}; }
    static MountError executionError(const QString &output) { return {Kind::ExecutionError, output}; }
    static MountError timedOut() { return {Kind::TimedOut, {}}; }

    // The outcome of the mount tool as an error; nothing when it succeeded.
    // Output that is not valid UTF-8 becomes "unknown error".
    static std::optional<MountError> fromProcessResult(const ProcessResult &result);

    // The generic description that log lines show. It names the case only:
    // the tool's output may repeat the address, and with it a password.
    QString localizedDescription() const;

    friend bool operator==(const MountError &, const MountError &) = default;
};

QDebug operator<<(QDebug debug, const MountError &error);
