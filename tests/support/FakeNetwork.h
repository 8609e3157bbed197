#pragma once

// A NetworkMonitor on fakes, and the fakes it owns at hand to steer it: the
// path (connected, Wi-Fi) and the network name.

#include <engine/NetworkMonitor.h>
#include <platform/fake/FakeLocationAuthorization.h>
#include <platform/fake/FakeNetworkStatus.h>
#include <platform/fake/FakeWifiInfo.h>

#include <memory>

namespace velmora::test {

struct FakeNetwork
{
    FakeNetwork()
        : FakeNetwork(std::make_unique<FakeNetworkStatus>(), std::make_unique<FakeWifiInfo>())
    {
    }

    FakeNetworkStatus &status; // owned by the monitor
    FakeWifiInfo &wifi;        // owned by the monitor
    NetworkMonitor monitor;

private:
    FakeNetwork(std::unique_ptr<FakeNetworkStatus> path, std::unique_ptr<FakeWifiInfo> name)
        : status(*path)
        , wifi(*name)
        , monitor(std::move(path), std::move(name), std::make_unique<FakeLocationAuthorization>())
    {
    }
};

} // namespace velmora::test
