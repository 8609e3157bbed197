#include "MountError.h"

#include <platform/ProcessRunner.h>

#include <QStringDecoder>

std::optional<MountError> MountError::fromProcessResult(const ProcessResult &result)
{
    switch (result.outcome) {
    case ProcessOutcome::FailedToStart:
        return launchFailed(result.errorString);
    case ProcessOutcome::TimedOut:
        return timedOut();
    case ProcessOutcome::Exited:
        if (result.exitCode == 0)
            return std::nullopt;
        break;
    case ProcessOutcome::Crashed:
        break;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString output = utf8.decode(result.standardOutput + result.standardError);
    return executionError(utf8.hasError() ? QStringLiteral("unknown error") : output.trimmed());
}

QString MountError::localizedDescription() const
{
    return QStringLiteral("The operation couldn’t be completed. (Velmora.MountError error %1.)").arg(int(kind));
}

QDebug operator<<(QDebug debug, const MountError &error)
{
    QDebugStateSaver saver(debug);
    debug.nospace() << "MountError(" << int(error.kind) << ", " << error.text << ')';
    return debug;
}
