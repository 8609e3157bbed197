#pragma once

#include "SessionManager.h"

#include <QDBusConnection>

// The desktop's session manager over D-Bus (GNOME, KDE Plasma, Xfce), then
// logind for a restart. The first service that is present and answers
// without an error takes the request.
class DBusSessionManager : public SessionManager
{
public:
    DBusSessionManager();
    DBusSessionManager(QDBusConnection sessionBus, QDBusConnection systemBus);

    QCoro::Task<SessionRequestResult> request(SessionAction action) override;

private:
    QDBusConnection m_sessionBus;
    QDBusConnection m_systemBus;
};
