#pragma once

#include <QDebug>
#include <QString>

#include <optional>

struct VolumeResult;

// Why a mount failed.
struct MountError
{
    enum class Kind {
        LaunchFailed,   // the address was refused; `text` says why
        ExecutionError, // the mount failed for another reason; `text` is the system's message
        TimedOut,       // the time-out passed first; the mount was given up
        NoSuchShare,    // the server has no share of that name
        AccessDenied,   // the server refused every log-in it was given
        ServerUnreachable, // no server answered at that address
    };

    Kind kind = Kind::LaunchFailed;
    QString text;

    static MountError launchFailed(const QString &why) { return {Kind::LaunchFailed, why}; }
    static MountError executionError(const QString &output) { return {Kind::ExecutionError, output}; }
    static MountError timedOut() { return {Kind::TimedOut, {}}; }

    // The outcome of a mount or unmount as an error; nothing when it succeeded.
    static std::optional<MountError> fromVolumeResult(const VolumeResult &result);

    // The description that log lines show. It names the case only: the
    // system's text may repeat the address. "no such share", "access
    // denied", "server unreachable", "timed out", "not an SMB address", and
    // "mount failed" for anything else.
    QString localizedDescription() const;

    friend bool operator==(const MountError &, const MountError &) = default;
};

QDebug operator<<(QDebug debug, const MountError &error);
