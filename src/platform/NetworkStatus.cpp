/*
 * Prints a NetworkPath as readable debug text, leaving the stream's own formatting as it was.
 */
#include "NetworkStatus.h"

NetworkStatus::~NetworkStatus() = default;

QDebug operator<<(QDebug debug, const NetworkPath &path)
{
    QDebugStateSaver saver(debug);
    debug.nospace() << "NetworkPath(satisfied=" << path.satisfied << ", wifi=" << path.wifiAvailable << ')';
    return debug;
}
