#pragma once

#include <core/system/AppleScriptQueue.h>
#include <core/system/SystemBridge.h>
#include <engine/GlobalCounter.h>
#include <engine/NetworkMonitor.h>
#include <engine/ProcessManager.h>
#include <engine/VolumeManager.h>
#include <platform/Clock.h>
#include <platform/DBusSessionManager.h>
#include <platform/DesktopLocationAuthorization.h>
#include <platform/GioVolumeMounter.h>
#include <platform/LinuxNetworkStatus.h>
#include <platform/LinuxProcessRunner.h>
#include <platform/NetworkManagerWifiInfo.h>
#include <platform/XdgAutostartEntries.h>

#include <memory>

namespace velmora::test {

// This desktop's own services, as the program gives them to its engine and
// its system bridge, for tests and benchmarks that run those for real in the
// temporary home. Outlives what it is given to.
struct DesktopServices
{
    MonotonicClock clock;
    GlobalCounter counter{&clock};
    LinuxProcessRunner runner;
    std::shared_ptr<XdgAutostartEntries> autostart = std::make_shared<XdgAutostartEntries>();
    DBusSessionManager session;
    AppleScriptQueue appleScripts{runner};
    // SMB through GIO, without a keyring.
    VolumeManager volumes{std::make_shared<GioVolumeMounter>(), &clock};

    SystemBridge::Services bridge()
    {
        SystemBridge::Services services;
        services.autostart = autostart;
        services.runner = &runner;
        services.session = &session;
        services.appleScriptQueue = &appleScripts;
        services.clock = &clock;
        return services;
    }

    ProcessManager::Dependencies engine(Workspace *workspace, UserDefaults *defaults)
    {
        ProcessManager::Dependencies dependencies;
        dependencies.clock = &clock;
        dependencies.workspace = workspace;
        dependencies.defaults = defaults;
        dependencies.counter = &counter;
        dependencies.volumes = &volumes;
        dependencies.processRunner = &runner;
        return dependencies;
    }

    // The system's network status and Wi-Fi name.
    static std::unique_ptr<NetworkMonitor> networkMonitor()
    {
        return std::make_unique<NetworkMonitor>(std::make_unique<LinuxNetworkStatus>(),
                                                std::make_unique<NetworkManagerWifiInfo>(),
                                                std::make_unique<DesktopLocationAuthorization>());
    }
};

} // namespace velmora::test
