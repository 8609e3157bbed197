// The engine's links to the network monitor and the volume manager.
#include "ProcessManager.h"

#include "BridgeScriptRunner.h"
#include "NetworkMonitor.h"
#include "VolumeManager.h"

#include <QPointer>

QCoro::Task<> ProcessManager::processItems(LoginSet set, NetworkMonitor *networkMonitor)
{
    // Read at each use: the run waits for the path to become connected.
    QPointer<NetworkMonitor> monitor = networkMonitor;
    std::function<bool()> isConnected = [monitor] { return monitor && monitor->isConnected(); };
    co_await processItems(std::move(set), std::move(isConnected));
}

void ProcessManager::useSystemBridge(SystemBridge *bridge)
{
    if (!bridge) {
        m_systemBridge = nullptr;
        m_ownedBridge.reset();
        return;
    }
    auto adapter = std::make_unique<BridgeScriptRunner>(bridge, m_processRunner);
    m_systemBridge = adapter.get();
    m_ownedBridge = std::move(adapter);
}
