#pragma once

#include "WifiInfo.h"

#include <QDBusConnection>

#include <optional>

// Reads the network name from NetworkManager over D-Bus: the primary
// connection when it is a Wi-Fi connection, else the first active Wi-Fi
// connection; its access point's Ssid. The bus is injectable so tests can
// answer on a private session bus.
class NetworkManagerWifiInfo : public WifiInfo
{
public:
    // On the system bus, reached on the first question: made at start-up,
    // this object must not make the first window wait for the bus.
    NetworkManagerWifiInfo();
    explicit NetworkManagerWifiInfo(const QDBusConnection &bus, int callTimeoutMs = 2000);

    QCoro::Task<std::optional<QString>> currentSsid() override;

    // Ssid bytes as NetworkManager shows them: UTF-8 when valid, else Latin-1.
    static std::optional<QString> decodeSsid(const QByteArray &ssid);

private:
    std::optional<QDBusConnection> m_bus;
    int m_callTimeoutMs = 2000;
};
