#pragma once

#include <QDebug>
#include <QObject>

// One reading of the machine's network path.
struct NetworkPath
{
    bool satisfied = false;     // a usable route to a network exists
    bool wifiAvailable = false; // a Wi-Fi interface is up

    friend bool operator==(const NetworkPath &, const NetworkPath &) = default;
};

QDebug operator<<(QDebug debug, const NetworkPath &path);

// Source of network path updates. Updates are delivered on the thread that
// owns the object; the first one follows start() as soon as the path is known.
class NetworkStatus : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~NetworkStatus() override;

    virtual void start() = 0;
    virtual NetworkPath currentPath() const = 0;

Q_SIGNALS:
    void pathChanged(const NetworkPath &path);
};
