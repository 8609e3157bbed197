/*
 * Turns the mounter's result into the engine's error type and gives each error its short text for
 * the log. An empty optional from fromVolumeResult() means success, so callers test it before they
 * read a kind.
 */
#include "MountError.h"

#include <platform/VolumeMounter.h>

std::optional<MountError> MountError::fromVolumeResult(const VolumeResult &result)
{
    using VK = VolumeResult::Kind;
    switch (result.kind) {
    case VK::Done:
        return std::nullopt;
    case VK::NoSuchShare:
        return MountError{Kind::NoSuchShare, result.message};
    case VK::AccessDenied:
        return MountError{Kind::AccessDenied, result.message};
    case VK::ServerUnreachable:
        return MountError{Kind::ServerUnreachable, result.message};
    case VK::TimedOut:
        return timedOut();
    case VK::Failed:
        break;
    }
    // Failed leaves the switch by its break, so it ends here with the system's message kept in the
    // text.
    return executionError(result.message);
}

QString MountError::localizedDescription() const
{
    switch (kind) {
    case Kind::NoSuchShare:
        return QStringLiteral("no such share");
    case Kind::AccessDenied:
        return QStringLiteral("access denied");
    case Kind::ServerUnreachable:
        return QStringLiteral("server unreachable");
    case Kind::TimedOut:
        return QStringLiteral("timed out");
    case Kind::LaunchFailed:
        return QStringLiteral("not an SMB address");
    case Kind::ExecutionError:
        break;
    }
    return QStringLiteral("mount failed");
}

QDebug operator<<(QDebug debug, const MountError &error)
{
    // The saver gives the caller's stream its own spacing back, which nospace() changes for this
    // one line.
    QDebugStateSaver saver(debug);
    debug.nospace() << "MountError(" << int(error.kind) << ", " << error.text << ')';
    return debug;
}
