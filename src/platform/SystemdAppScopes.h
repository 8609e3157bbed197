#pragma once

#include "AppScopes.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QList>
#include <QMetaType>

#include <optional>

// One property of a unit as StartTransientUnit takes it: (sv).
struct SystemdUnitProperty
{
    QString name;
    QDBusVariant value;
};
using SystemdUnitProperties = QList<SystemdUnitProperty>;
// An auxiliary unit: (sa(sv)). Velmora sends none, but the call's signature has them.
struct SystemdAuxUnit
{
    QString name;
    SystemdUnitProperties properties;
};
QDBusArgument &operator<<(QDBusArgument &argument, const SystemdUnitProperty &property);
const QDBusArgument &operator>>(const QDBusArgument &argument, SystemdUnitProperty &property);
QDBusArgument &operator<<(QDBusArgument &argument, const SystemdAuxUnit &unit);
const QDBusArgument &operator>>(const QDBusArgument &argument, SystemdAuxUnit &unit);
Q_DECLARE_METATYPE(SystemdUnitProperty)
Q_DECLARE_METATYPE(SystemdAuxUnit)

// Scopes made by the systemd user manager over the session bus
// (org.freedesktop.systemd1.Manager.StartTransientUnit with the PID).
class SystemdAppScopes : public AppScopes
{
public:
    // On the session bus, reached on first use: made at start-up, this
    // object must not make the first window wait for the bus.
    SystemdAppScopes();
    // `launcher` is the middle part of the scope names ("velmora").
    explicit SystemdAppScopes(QDBusConnection bus, QString launcher = QStringLiteral("velmora"));

    bool available() override;
    void placeInOwnScope(qint64 pid, const QString &appId, Done done = {}) override;

    static void registerTypes();

private:
    QDBusConnection bus();

    std::optional<QDBusConnection> m_bus;
    QString m_launcher;
    std::optional<bool> m_available; // asked once
};
