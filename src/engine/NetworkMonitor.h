#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

#include <platform/LocationAuthorization.h>
#include <platform/NetworkStatus.h>
#include <platform/WifiInfo.h>

// Whether the machine has a usable network path, whether a Wi-Fi interface
// is up, and the current Wi-Fi network's name. One instance lives for the
// whole process; it is used on the GUI thread only.
//
// isConnected is the truth about the path: only it says that network-only
// items can start. A Wi-Fi interface that is up but not yet routed gives
// isWifi without isConnected.
class NetworkMonitor : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY isConnectedChanged)
    Q_PROPERTY(bool isWifi READ isWifi NOTIFY isWifiChanged)
    // The network name; empty when there is none.
    Q_PROPERTY(QString ssid READ ssidText NOTIFY ssidChanged)

public:
    // The system's network status, its Wi-Fi name and the permission to read it.
    NetworkMonitor(std::unique_ptr<NetworkStatus> status, std::unique_ptr<WifiInfo> wifi,
                   std::unique_ptr<LocationAuthorization> location, QObject *parent = nullptr);
    ~NetworkMonitor() override;

    bool isConnected() const { return m_isConnected; }
    bool isWifi() const { return m_isWifi; }
    // None without authorisation, without Wi-Fi or without a network name.
    // Compare lock names with this, never with ssidText(): an empty text is
    // no network name.
    std::optional<QString> ssid() const { return m_ssid; }
    QString ssidText() const { return m_ssid.value_or(QString()); }

    // Reads the network name anew (when authorised) and assigns it. When
    // several reads overlap, only the newest one's answer is kept.
    QCoro::Task<> updateSSID();

Q_SIGNALS:
    // Emitted on every assignment, also when the value stays the same.
    void isConnectedChanged(bool isConnected);
    void isWifiChanged(bool isWifi);
    void ssidChanged();

private:
    void handlePathUpdate(const NetworkPath &path);
    void locationManagerDidChangeAuthorization();

    std::unique_ptr<NetworkStatus> m_status;
    std::unique_ptr<WifiInfo> m_wifi;
    std::unique_ptr<LocationAuthorization> m_location;
    bool m_isConnected = false;
    bool m_isWifi = false;
    std::optional<QString> m_ssid;
    quint64 m_ssidGeneration = 0;
};
