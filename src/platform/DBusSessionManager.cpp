#include "DBusSessionManager.h"
#include "DBusReply.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>


namespace {

struct Candidate
{
    bool systemBus;
    QString service;
    QString path;
    QString interface;
    QString method;
    QVariantList arguments;
};

QList<Candidate> candidates(SessionAction action)
{
    const bool restart = action == SessionAction::Restart;
    QList<Candidate> list;
    // GNOME: Logout mode 1 skips the confirmation dialog but is not forced
    // (mode 2 would be); Reboot asks the user.
    if (restart)
        list.append({false, QStringLiteral("org.gnome.SessionManager"), QStringLiteral("/org/gnome/SessionManager"),
                     QStringLiteral("org.gnome.SessionManager"), QStringLiteral("Reboot"), {}});
    else
        list.append({false, QStringLiteral("org.gnome.SessionManager"), QStringLiteral("/org/gnome/SessionManager"),
                     QStringLiteral("org.gnome.SessionManager"), QStringLiteral("Logout"), {QVariant::fromValue(1u)}});
    // Plasma 5.25 and later.
    list.append({false, QStringLiteral("org.kde.Shutdown"), QStringLiteral("/Shutdown"), QStringLiteral("org.kde.Shutdown"),
                 restart ? QStringLiteral("logoutAndReboot") : QStringLiteral("logout"), {}});
    // Older Plasma: logout(confirm none, type logout/reboot, mode schedule).
    list.append({false, QStringLiteral("org.kde.ksmserver"), QStringLiteral("/KSMServer"),
                 QStringLiteral("org.kde.KSMServerInterface"), QStringLiteral("logout"),
                 {0, restart ? 1 : 0, 0}});
    // Xfce: no dialog, and no saved session: one would start this program
    // again at the next login, where Brisvane is what starts it.
    if (restart)
        list.append({false, QStringLiteral("org.xfce.SessionManager"), QStringLiteral("/org/xfce/SessionManager"),
                     QStringLiteral("org.xfce.Session.Manager"), QStringLiteral("Restart"), {false}});
    else
        list.append({false, QStringLiteral("org.xfce.SessionManager"), QStringLiteral("/org/xfce/SessionManager"),
                     QStringLiteral("org.xfce.Session.Manager"), QStringLiteral("Logout"), {false, false}});
    // logind restarts politely (interactive, inhibitors honoured). It can end
    // a session only by terminating its processes, so it is not used to log out.
    if (restart)
        list.append({true, QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                     QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Reboot"), {true}});
    return list;
}

} // namespace

DBusSessionManager::DBusSessionManager() = default;

DBusSessionManager::DBusSessionManager(QDBusConnection sessionBus, QDBusConnection systemBus)
    : m_sessionBus(std::move(sessionBus))
    , m_systemBus(std::move(systemBus))
{
}

QDBusConnection DBusSessionManager::bus(bool system)
{
    std::optional<QDBusConnection> &connection = system ? m_systemBus : m_sessionBus;
    if (!connection)
        connection = system ? QDBusConnection::systemBus() : QDBusConnection::sessionBus();
    return *connection;
}

QCoro::Task<SessionRequestResult> DBusSessionManager::request(SessionAction action)
{
    SessionRequestResult result;
    for (const Candidate &candidate : candidates(action)) {
        QDBusConnection bus = this->bus(candidate.systemBus);
        if (!bus.isConnected() || !bus.interface()) {
            result.failures.append(candidate.service + QStringLiteral(": bus not connected"));
            continue;
        }
        if (!bus.interface()->isServiceRegistered(candidate.service).value())
            continue;
        QDBusMessage message =
            QDBusMessage::createMethodCall(candidate.service, candidate.path, candidate.interface, candidate.method);
        message.setArguments(candidate.arguments);
        const QDBusMessage reply = co_await dbusReply(bus.asyncCall(message, 30000));
        if (reply.type() == QDBusMessage::ErrorMessage) {
            result.failures.append(candidate.service + QStringLiteral(": ") + reply.errorName() + QStringLiteral(" ")
                                   + reply.errorMessage());
            continue;
        }
        result.accepted = true;
        result.service = candidate.service;
        co_return result;
    }
    if (result.failures.isEmpty())
        result.failures.append(QStringLiteral("no session manager is running"));
    co_return result;
}
