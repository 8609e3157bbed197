/*
 * Finds the name of the current Wi-Fi network through a chain of asynchronous D-Bus property
 * reads. currentSsid() gets connection paths from the root object, ssidOfActiveConnection()
 * follows one of them to its access point, and decodeSsid() turns the bytes found there into text.
 * The reads go through property(), which gives no value when a call fails, so the caller cannot
 * tell an error from the absence of Wi-Fi. They run one after another, each with its own timeout,
 * so a slow service can hold up the answer for several timeouts.
 */
#include "NetworkManagerWifiInfo.h"
#include "DBusReply.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QStringDecoder>

namespace {

const QString Service = QStringLiteral("org.freedesktop.NetworkManager");
const QString RootPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString RootInterface = QStringLiteral("org.freedesktop.NetworkManager");
const QString ActiveInterface = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString AccessPointInterface = QStringLiteral("org.freedesktop.NetworkManager.AccessPoint");
const QString WirelessType = QStringLiteral("802-11-wireless");

// Everything a coroutine needs is copied in, so nothing dangles when the
// owner goes away while a call is under way.
QCoro::Task<std::optional<QVariant>> property(QDBusConnection bus, int timeoutMs, QString path, QString interface,
                                              QString name)
{
    QDBusMessage message = QDBusMessage::createMethodCall(Service, path,
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
    message << interface << name;
    const QDBusPendingCall call = bus.asyncCall(message, timeoutMs);
    const QDBusMessage reply = co_await dbusReply(call);
    // A timeout or a refusal by the service comes back as an error message, not a ReplyMessage.
    // The check for arguments must come before constFirst(), which needs a non-empty list.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return std::nullopt;
    // Get declares its result as a variant, so the value sits inside a QDBusVariant and is
    // unwrapped here.
    co_return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

// A value of another type gives the empty text, which isRealPath() turns down.
QString objectPath(const QVariant &value)
{
    if (value.canConvert<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return {};
}

// An array of object paths inside a variant normally arrives as a QDBusArgument still to be
// unpacked; the second branch takes a list that already has its type. Any other value gives an
// empty list.
QStringList objectPaths(const QVariant &value)
{
    QStringList paths;
    if (value.canConvert<QDBusArgument>()) {
        const QDBusArgument argument = value.value<QDBusArgument>();
        QList<QDBusObjectPath> list;
        argument >> list;
        for (const QDBusObjectPath &path : list)
            paths << path.path();
    } else if (value.canConvert<QList<QDBusObjectPath>>()) {
        for (const QDBusObjectPath &path : value.value<QList<QDBusObjectPath>>())
            paths << path.path();
    }
    return paths;
}

// D-Bus has no empty object path, so NetworkManager writes "/" for "no object"; the empty text
// stands for a failed read.
bool isRealPath(const QString &path)
{
    return !path.isEmpty() && path != QLatin1String("/");
}

// The Ssid of an active connection when it is a Wi-Fi connection.
QCoro::Task<std::optional<QString>> ssidOfActiveConnection(QDBusConnection bus, int timeoutMs, QString connection)
{
    const std::optional<QVariant> type = co_await property(bus, timeoutMs, connection, ActiveInterface,
                                                           QStringLiteral("Type"));
    // Checked first because SpecificObject leads to an access point only for a Wi-Fi connection.
    if (!type || type->toString() != WirelessType)
        co_return std::nullopt;
    const std::optional<QVariant> accessPoint = co_await property(bus, timeoutMs, connection, ActiveInterface,
                                                                  QStringLiteral("SpecificObject"));
    const QString accessPointPath = accessPoint ? objectPath(*accessPoint) : QString();
    if (!isRealPath(accessPointPath))
        co_return std::nullopt;
    const std::optional<QVariant> ssid = co_await property(bus, timeoutMs, accessPointPath, AccessPointInterface,
                                                           QStringLiteral("Ssid"));
    if (!ssid)
        co_return std::nullopt;
    co_return NetworkManagerWifiInfo::decodeSsid(ssid->toByteArray());
}

} // namespace

NetworkManagerWifiInfo::NetworkManagerWifiInfo() = default;

NetworkManagerWifiInfo::NetworkManagerWifiInfo(const QDBusConnection &bus, int callTimeoutMs)
    : m_bus(bus)
    , m_callTimeoutMs(callTimeoutMs)
{
}

QCoro::Task<std::optional<QString>> NetworkManagerWifiInfo::currentSsid()
{
    if (!m_bus)
        m_bus = QDBusConnection::systemBus();
    // Bus and timeout are copied before the first co_await, and no member is used after it, so the
    // coroutine does not need the object once it has been suspended.
    const QDBusConnection bus = *m_bus;
    const int timeoutMs = m_callTimeoutMs;
    if (!bus.isConnected())
        co_return std::nullopt;

    const std::optional<QVariant> primary = co_await property(bus, timeoutMs, RootPath, RootInterface,
                                                              QStringLiteral("PrimaryConnection"));
    const QString primaryPath = primary ? objectPath(*primary) : QString();
    if (isRealPath(primaryPath)) {
        if (std::optional<QString> ssid = co_await ssidOfActiveConnection(bus, timeoutMs, primaryPath))
            co_return ssid;
    }
    // A wired primary connection does not hide a Wi-Fi association.
    const std::optional<QVariant> active = co_await property(bus, timeoutMs, RootPath, RootInterface,
                                                             QStringLiteral("ActiveConnections"));
    if (!active)
        co_return std::nullopt;
    for (const QString &connection : objectPaths(*active)) {
        // The primary connection has already been tried above, so asking again would only repeat
        // its calls.
        if (connection == primaryPath || !isRealPath(connection))
            continue;
        if (std::optional<QString> ssid = co_await ssidOfActiveConnection(bus, timeoutMs, connection))
            co_return ssid;
    }
    co_return std::nullopt;
}

std::optional<QString> NetworkManagerWifiInfo::decodeSsid(const QByteArray &ssid)
{
    if (ssid.isEmpty())
        return std::nullopt;
    // Stateless makes a sequence cut off at the end count as an error instead of being kept for
    // further input. The bytes 43 61 66 E9 show it: E9 opens a longer sequence that never comes,
    // so hasError() is true and Latin-1 gives "Café".
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(ssid);
    if (utf8.hasError())
        text = QString::fromLatin1(ssid);
    return text;
}
