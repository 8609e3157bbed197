#include "SystemdAppScopes.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QRandomGenerator>
#include <QTimer>

namespace {

const QString kService = QStringLiteral("org.freedesktop.systemd1");
const QString kPath = QStringLiteral("/org/freedesktop/systemd1");
const QString kInterface = QStringLiteral("org.freedesktop.systemd1.Manager");

void later(const AppScopes::Done &done, bool ok, const QString &error)
{
    if (done)
        QTimer::singleShot(0, [done, ok, error] { done(ok, error); });
}

} // namespace

QDBusArgument &operator<<(QDBusArgument &argument, const SystemdUnitProperty &property)
{
    argument.beginStructure();
    argument << property.name << property.value;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, SystemdUnitProperty &property)
{
    argument.beginStructure();
    argument >> property.name >> property.value;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const SystemdAuxUnit &unit)
{
    argument.beginStructure();
    argument << unit.name << unit.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, SystemdAuxUnit &unit)
{
    argument.beginStructure();
    argument >> unit.name >> unit.properties;
    argument.endStructure();
    return argument;
}

void SystemdAppScopes::registerTypes()
{
    static const bool registered = [] {
        qDBusRegisterMetaType<SystemdUnitProperty>();
        qDBusRegisterMetaType<SystemdUnitProperties>();
        qDBusRegisterMetaType<SystemdAuxUnit>();
        qDBusRegisterMetaType<QList<SystemdAuxUnit>>();
        return true;
    }();
    Q_UNUSED(registered)
}

SystemdAppScopes::SystemdAppScopes()
    : m_launcher(QStringLiteral("velmora"))
{
    registerTypes();
}

SystemdAppScopes::SystemdAppScopes(QDBusConnection bus, QString launcher)
    : m_bus(std::move(bus))
    , m_launcher(std::move(launcher))
{
    registerTypes();
}

QDBusConnection SystemdAppScopes::bus()
{
    if (!m_bus)
        m_bus = QDBusConnection::sessionBus();
    return *m_bus;
}

bool SystemdAppScopes::available()
{
    if (!m_available) {
        const QDBusConnection connection = bus();
        QDBusConnectionInterface *interface = connection.isConnected() ? connection.interface() : nullptr;
        m_available = interface && interface->isServiceRegistered(kService).value();
    }
    return *m_available;
}

void SystemdAppScopes::placeInOwnScope(qint64 pid, const QString &appId, Done done)
{
    if (pid <= 0) {
        later(done, false, QStringLiteral("no process to place"));
        return;
    }
    if (!available()) {
        later(done, false, QStringLiteral("no systemd user manager on the session bus"));
        return;
    }
    const QString random = QString::number(QRandomGenerator::global()->generate(), 16);
    const QString name = scopeName(m_launcher, appId, random);
    SystemdUnitProperties properties{
        {QStringLiteral("Description"), QDBusVariant(QStringLiteral("Application launched by Velmora"))},
        {QStringLiteral("PIDs"), QDBusVariant(QVariant::fromValue(QList<uint>{uint(pid)}))},
        // An empty scope that failed is cleaned up too, not kept as failed.
        {QStringLiteral("CollectMode"), QDBusVariant(QStringLiteral("inactive-or-failed"))},
    };
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("StartTransientUnit"));
    call << name << QStringLiteral("fail") << QVariant::fromValue(properties)
         << QVariant::fromValue(QList<SystemdAuxUnit>{});
    auto *watcher = new QDBusPendingCallWatcher(bus().asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, done, name] {
        watcher->deleteLater();
        if (!done)
            return;
        if (watcher->isError())
            done(false, name + QStringLiteral(": ") + watcher->error().message());
        else
            done(true, {});
    });
}
