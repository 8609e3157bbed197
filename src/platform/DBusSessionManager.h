#pragma once

#include "SessionManager.h"

#include <QDBusConnection>

#include <optional>

// The desktop's session manager over D-Bus (GNOME, KDE Plasma, Xfce), then
// logind for a restart. The first service that is present and answers
// without an error takes the request.
// The buses are reached on the first request: made at start-up, this object
// must not make the first window wait for them.
class DBusSessionManager : public SessionManager
{
public:
    DBusSessionManager();
    DBusSessionManager(QDBusConnection sessionBus, QDBusConnection systemBus);

    QCoro::Task<SessionRequestResult> request(SessionAction action) override;

private:
    QDBusConnection bus(bool system);

    std::optional<QDBusConnection> m_sessionBus;
    std::optional<QDBusConnection> m_systemBus;
};
