#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

// The name of the Wi-Fi network the machine is associated with.
class WifiInfo
{
public:
    virtual ~WifiInfo();

    // None without a Wi-Fi association, without a network name (a hidden
    // network) or when the name cannot be read.
    virtual QCoro::Task<std::optional<QString>> currentSsid() = 0;
};
