#pragma once

#include "BusNames.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>

#include <chrono>
#include <optional>

// BusNames on a D-Bus connection, by the bus daemon's own methods
// (NameHasOwner, ListNames, GetConnectionUnixProcessID), each waited for at
// most `timeout` on the calling thread. A bus that let one call time out is
// not asked again for `pause`: a stalled bus costs the caller one time-out,
// not one per look.
class SessionBusNames : public BusNames
{
public:
    static constexpr std::chrono::milliseconds kTimeout{1000};
    static constexpr std::chrono::milliseconds kPause{30000};

    // On the session bus, reached on first use.
    SessionBusNames();
    explicit SessionBusNames(QDBusConnection bus, std::chrono::milliseconds timeout = kTimeout,
                             std::chrono::milliseconds pause = kPause);

    QHash<QString, qint64> owners(const QStringList &names) override;

private:
    QDBusConnection bus();
    // The daemon's answer to `method`: an error when it failed or was not
    // asked (no bus, or a pause after a time-out).
    QDBusMessage ask(const QString &method, const QVariantList &arguments);

    std::optional<QDBusConnection> m_bus;
    std::chrono::milliseconds m_timeout = kTimeout;
    std::chrono::milliseconds m_pause = kPause;
    QDeadlineTimer m_quietUntil; // expired: the bus may be asked
};
