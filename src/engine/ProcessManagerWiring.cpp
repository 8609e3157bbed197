// The engine's links to the network monitor and the volume manager.
#include "ProcessManager.h"

#include "NetworkMonitor.h"
#include "VolumeManager.h"

#include <QPointer>

QCoro::Task<> ProcessManager::processItems(LoginSet set, NetworkMonitor *networkMonitor)
{
    // Read at each use: the run waits for the path to become connected.
    QPointer<NetworkMonitor> monitor = networkMonitor;
    co_await processItems(std::move(set), [monitor] { return monitor && monitor->isConnected(); });
}

std::unique_ptr<VolumeService> ProcessManager::makeVolumeService()
{
    return std::make_unique<VolumeManager>();
}
