#pragma once

#include "NetworkStatus.h"

#include <QNetworkInformation>
#include <QTimer>

#include <chrono>
#include <optional>

// The network path on Linux: QNetworkInformation with its NetworkManager
// backend; where that backend cannot load (no NetworkManager, no system bus)
// the default route and the wireless interfaces are polled from /proc and
// /sys. Wi-Fi is read from /sys in both cases, so an associated interface
// counts even while the path is not usable yet.
class LinuxNetworkStatus : public NetworkStatus
{
    Q_OBJECT
public:
    struct Options
    {
        QString procRoot = QStringLiteral("/proc");
        QString sysRoot = QStringLiteral("/sys");
        bool useNetworkManager = true;
        std::chrono::milliseconds pollInterval{2000};
    };

    explicit LinuxNetworkStatus(QObject *parent = nullptr);
    explicit LinuxNetworkStatus(Options options, QObject *parent = nullptr);

    void start() override;
    NetworkPath currentPath() const override;

    // True once start() has found the NetworkManager backend.
    bool usesNetworkManager() const { return m_backend != nullptr; }

    // Reads the path now and reports it when it differs from the last one
    // (the first reading is always reported). The fallback timer calls it.
    void poll();

    // A usable path needs more than a link-local address: Site or Online.
    static bool isUsable(QNetworkInformation::Reachability reachability);
    // A default route (IPv4 or IPv6) through an interface that is up.
    static bool hasDefaultRoute(const QString &procRoot, const QString &sysRoot);
    // Some interface with wireless extensions is up.
    static bool hasWifiInterfaceUp(const QString &sysRoot);
    static NetworkPath readSystemFiles(const QString &procRoot, const QString &sysRoot);

private:
    void reportBackendPath();
    void report(const NetworkPath &path, bool onlyWhenChanged);

    Options m_options;
    QNetworkInformation *m_backend = nullptr;
    QTimer m_pollTimer;
    std::optional<NetworkPath> m_path;
};
