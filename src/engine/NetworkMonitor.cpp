/*
 * Follows the network path and the Wi-Fi name. Path updates and authorisation changes both lead to
 * updateSSID(), which numbers its reads so that only the newest stores an answer.
 */
#include "NetworkMonitor.h"

#include <core/Log.h>

#include <QPointer>

NetworkMonitor::NetworkMonitor(std::unique_ptr<NetworkStatus> status, std::unique_ptr<WifiInfo> wifi,
                               std::unique_ptr<LocationAuthorization> location, QObject *parent)
    : QObject(parent)
    , m_status(std::move(status))
    , m_wifi(std::move(wifi))
    , m_location(std::move(location))
{
    connect(m_location.get(), &LocationAuthorization::authorizationChanged, this,
            &NetworkMonitor::locationManagerDidChangeAuthorization);
    // Asked after the connect above, so that an answer given during this call is heard too.
    m_location->requestWhenInUseAuthorization();
    // Updates may come from another thread in other layers; they are always
    // handled here, on this object's thread.
    connect(m_status.get(), &NetworkStatus::pathChanged, this, &NetworkMonitor::handlePathUpdate,
            Qt::QueuedConnection);
    m_status->start();
}

NetworkMonitor::~NetworkMonitor() = default;

void NetworkMonitor::handlePathUpdate(const NetworkPath &path)
{
    m_isConnected = path.satisfied;
    Q_EMIT isConnectedChanged(m_isConnected);

    // The old flag is kept because only a flip of it asks for the name again.
    const bool wasWifi = m_isWifi;
    m_isWifi = path.wifiAvailable;
    Q_EMIT isWifiChanged(m_isWifi);
    if (wasWifi != m_isWifi)
        updateSSID();
}

void NetworkMonitor::locationManagerDidChangeAuthorization()
{
    updateSSID();
}

QCoro::Task<> NetworkMonitor::updateSSID()
{
    // With reads 1 and 2 under way, read 1 finds the counter at 2 and leaves without a signal.
    const quint64 generation = ++m_ssidGeneration;
    std::optional<QString> name;
    if (m_location->status() == LocationAuthorization::Status::AuthorizedAlways) {
        QPointer<NetworkMonitor> self(this);
        name = co_await m_wifi->currentSsid();
        // An older read that ends late must not overwrite a newer answer.
        if (!self || generation != m_ssidGeneration)
            co_return;
    }
    // Without authorisation the name is still empty here, which clears an earlier one.
    m_ssid = name;
    Q_EMIT ssidChanged();
}
